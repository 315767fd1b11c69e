// The call-status window a TAPI device feeds while it dials ("Anwahlstatus"):
// number, line, attempt counter, nine scrolling status lines, and a cancel
// button; TZcTapiStatus is the status component that owns it.
#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "connection/tapi/ZcTapi.h"

class QLabel;
class QPushButton;

namespace zc {

class TZcStandardTapiDisplay : public QDialog {
  Q_OBJECT
 public:
  explicit TZcStandardTapiDisplay(QWidget* parent = nullptr);

  void ClearLines();
  void AddLine(const std::string& text);
  void UpdateElapsed(const std::string& text);
  void UpdateValues(TZcCustomTapiDevice* device, std::int32_t dev, std::int32_t message, std::int32_t param1,
                    std::int32_t param2, std::int32_t param3);

  TZcCustomTapiDevice* TapiDevice = nullptr;
  QLabel* dpLabel1;
  QLabel* dpDialing;
  QLabel* dpUsing;
  QLabel* dpAttempt;
  QLabel* dpTotalAttempts;
  std::array<QLabel*, 9> dpStat{};
  QPushButton* dpCancel;
  int LinesInUse() const { return linesInUse_; }

 private:
  void dpCancelClick();
  int linesInUse_ = 0;
  bool elapsedLine_ = false;
};

class TZcTapiStatus : public TZcAbstractTapiStatus {
 public:
  explicit TZcTapiStatus(TZcComponent* owner = nullptr);
  ~TZcTapiStatus() override;
  void UpdateDisplay(bool first, bool last, std::int32_t device, std::int32_t message, std::int32_t param1,
                     std::int32_t param2, std::int32_t param3) override;
  TZcStandardTapiDisplay* Display() const { return display_; }

 protected:
  void CreateDisplay() override;
  void DestroyDisplay() override;
  void ApplyVisible() override;

 private:
  TZcStandardTapiDisplay* display_ = nullptr;
};

}  // namespace zc
