// The chooser of the modem's port: the telephony lines by name, then
// "Direkt an COM"n for each of COM1 to COM16 that exists, or the single
// entry "Kein Modem verfügbar". Each entry keeps its own kind and number.
// A port the user may not open is left out, and Skipped() says why.
#pragma once

#include <QComboBox>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connection/port/SerialDevices.h"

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

  // Why ports were left out, one German line each (empty when none was).
  const std::vector<std::string>& Skipped() const { return skipped_; }
  // All lines of Skipped() as one text for the page, with what to do.
  std::string SkippedText() const;

  // Tests: how a device refused as "in use" is looked at again; empty
  // restores the real probe.
  static void SetAccessProbe(std::function<TPortAccess(const std::string& path)> probe);

  static constexpr const char* kNoModem = "Kein Modem verfügbar";
  static constexpr const char* kDirect = "Direkt an COM";

 private:
  void AddTapiDevices();
  void AddComPorts();
  bool needsFilling_ = true;
  std::vector<std::string> skipped_;
};

}  // namespace zc::setup
