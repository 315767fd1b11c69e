// TComPortOptions "Schnittstelle": the line settings and the device, a direct
// serial port or a telephony line. It works on a private port component, so
// nothing changes until the user confirms.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "connection/port/SerialDevices.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace zc {

class TZcComPort;

class TComPortOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TComPortOptions(QWidget* parent = nullptr);
  ~TComPortOptions() override;

  // The private port takes every property of port.
  void SetComPort(const TZcComPort& port);
  // Fills the controls, shows the dialog modally; true on OK.
  bool Execute();
  // The private port with the choices written in when confirmed.
  TZcComPort* GetComPort();

  // Steps before the dialog shows (tests drive them without exec).
  void FillControls();
  void FormShow();
  void PortComboBoxChange();
  // OK: the Xon and Xoff fields must hold 0..255, else the dialog stays.
  void OKClick();

  bool ShowTapiLines = false;
  std::string DeviceName;  // the chosen telephony line
  bool Confirmed = false;
  // Tests: replaces the libserialport and [Devices] list.
  std::vector<TComEntry> (*ListPorts)() = &ListComPorts;
  // Tests: replaces the telephony lines.
  std::vector<std::string> (*ListTapiLines)() = nullptr;

  QGroupBox *BaudsBox, *ParitysBox, *DatabitsBox, *StopbitsBox, *FlowControlBox, *PortBox;
  QButtonGroup *Bauds, *Paritys, *Databits, *Stopbits;
  QCheckBox *DTRRTS, *RTSCTS, *SoftwareXmit, *SoftwareRcv;
  QLineEdit *Edit1, *Edit2;
  QComboBox* PortComboBox;
  QPushButton *OK, *Cancel, *BitBtn1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetLineControlsEnabled(bool on);
  const TComEntry* SelectedEntry() const;

  std::unique_ptr<TZcComPort> port_;
  std::vector<TComEntry> comEntries_;
};

// The speed table, in the order of the speed buttons.
extern const std::int32_t kComPortBauds[10];

// Copies the port into the settings globals. A telephony line keeps the last
// direct port in PortName and shows the telephony hint.
void StorePortSettings(const TZcComPort& port, const std::string& deviceName, std::uint16_t tapiAttempts,
                       std::uint16_t tapiRetryWait, QWidget* parent);

}  // namespace zc
