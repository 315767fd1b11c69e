// The list of everything a connection can use: the telephony lines by name and
// one "Direct to COMn" entry per usable serial port. The port settings dialog
// lets it fill its list without showing it.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "connection/ZcComPort.h"

class QComboBox;
class QPushButton;

namespace zc {

class TDeviceSelectionForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDeviceSelectionForm(QWidget* parent = nullptr);

  void AddComPorts();
  void AddTapiLines();
  void FillDeviceList();
  const std::vector<std::string>& DeviceList() const { return deviceList_; }

  TTapiMode TapiMode = tmAuto;
  std::uint8_t ComNumber = 0;
  std::string DeviceName;
  bool ShowTapiDevices = true;

  QComboBox* dsfComboBox;
  QPushButton* dsfOkBitBtn;
  QPushButton* dsfCancelBitBtn;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void dsfOkBitBtnClick();
  std::vector<std::string> deviceList_;
  bool filled_ = false;
};

}  // namespace zc
