// TComSelectForm "Ungültige Schnittstelle": the port chooser shown when the
// configured port cannot be opened. It says why, probes every serial port
// the device list knows and offers those that open.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "connection/port/SerialDevices.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace zc {

class TComSelectForm : public QDialog {
  Q_OBJECT
 public:
  // reason: why the configured port did not open (may be empty).
  explicit TComSelectForm(const std::string& reason = {}, QWidget* parent = nullptr,
                          const std::vector<TComEntry>& entries = ListComPorts());

  struct TChoice {
    int ComNumber;
    QRadioButton* Button;
  };
  std::vector<TChoice> ComBtn;
  QLabel* HeadLabel;
  QLabel* ReasonLabel;
  QLabel* DeniedLabel;  // what to do about the ports the user may not open
  QPushButton* OkBtn;
  QPushButton* AbortBtn;

  // Opens and closes COMn with a port component of its own.
  static bool PortAvailable(int n);
  // "COMn" of the checked button; empty when none is (no port opens).
  std::string SelectedPort() const;

  // Tests: answers in place of the modal dialog (the chosen "COMn", or
  // empty for Abbruch); the second form also gets the reason shown.
  static void SetChooserHandler(std::function<std::string()> handler);
  static void SetChooserHandler(std::function<std::string(const std::string& reason)> handler);
  static void SetChooserHandler(std::nullptr_t);
  // Shows the chooser modally; the chosen "COMn", empty when aborted.
  static std::string Choose(QWidget* parent, const std::string& reason = {});
};

}  // namespace zc
