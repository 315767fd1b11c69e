// TZcProtocolStatus: the standard status display; shows TStandardDisplay
// at a file's first report, refreshes it and hides it at the last. The
// window belongs to the window the transfer runs for (OwnerWindowProc; by
// default the one running modally at the first report, else the owner
// window), so it stays above that window and takes clicks while a modal
// window waits for the transfer.
#pragma once

#include <QPointer>
#include <functional>

#include "transfer/ZcAbstractStatus.h"

class QWidget;

namespace zc {

class TStandardDisplay;

class TZcProtocolStatus : public TZcAbstractStatus {
 public:
  explicit TZcProtocolStatus(TZcComponent* owner = nullptr);
  ~TZcProtocolStatus() override;

  void UpdateDisplay(bool First, bool Last) override;
  TStandardDisplay* Display() const;
  // The window the display belongs to when no modal window runs.
  void SetOwnerWindow(QWidget* window) { ownerWindow_ = window; }
  // Asked at each file's first report: the window the transfer runs for.
  std::function<QWidget*()> OwnerWindowProc;

 protected:
  void CreateDisplay();
  void DestroyDisplay();
  void ApplyPosition() override;
  void ApplyVisible() override;

 private:
  // Gives the display to window (its parent, so it stays above it).
  void BelongTo(QWidget* window);

  // A child of the window it belongs to, which may go first.
  QPointer<TStandardDisplay> display_;
  QPointer<QWidget> ownerWindow_;
};

}  // namespace zc
