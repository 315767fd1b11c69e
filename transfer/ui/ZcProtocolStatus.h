// TZcProtocolStatus: the standard status display; shows TStandardDisplay
// at a file's first report, refreshes it and hides it at the last.
#pragma once

#include <memory>

#include "transfer/ZcAbstractStatus.h"

namespace zc {

class TStandardDisplay;

class TZcProtocolStatus : public TZcAbstractStatus {
 public:
  explicit TZcProtocolStatus(TZcComponent* owner = nullptr);
  ~TZcProtocolStatus() override;

  void UpdateDisplay(bool First, bool Last) override;
  TStandardDisplay* Display() const { return display_.get(); }

 protected:
  void CreateDisplay();
  void DestroyDisplay();
  void ApplyPosition() override;
  void ApplyVisible() override;

 private:
  std::unique_ptr<TStandardDisplay> display_;
};

}  // namespace zc
