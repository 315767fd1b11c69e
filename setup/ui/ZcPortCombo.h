// The chooser of the modem's port: the telephony lines by name, then
// "Direkt an COM"n for each of COM1 to COM16 that exists, or the single
// entry "Kein Modem verfügbar". Each entry keeps its own kind and number.
#pragma once

#include <QComboBox>

#include <cstdint>
#include <string>

#include "connection/ZcComPort.h"
#include "setup/Installer.h"

namespace zc::setup {

class TZcPortCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit TZcPortCombo(QWidget* parent = nullptr);

  TTapiMode TapiMode = tmOff;
  std::uint16_t ComNumber = 0;
  std::string DeviceName = "NULL";
  bool ShowTapiDevices = true;

  // Only the first call fills the list; selects the first entry.
  void FillList();
  bool Filled() const { return !needsFilling_; }
  void UpdateSelection();
  // What the selected entry stands for.
  TPortChoice Choice() const;

  static constexpr const char* kNoModem = "Kein Modem verfügbar";
  static constexpr const char* kDirect = "Direkt an COM";

 private:
  void AddTapiDevices();
  void AddComPorts();
  bool needsFilling_ = true;
};

}  // namespace zc::setup
