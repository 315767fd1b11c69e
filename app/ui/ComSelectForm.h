// TComSelectForm "Ungültige Schnittstelle": the port chooser shown when the
// configured port cannot be opened. It probes COM1 to COM8 and offers those
// that open.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

class QPushButton;
class QRadioButton;

namespace zc {

class TComSelectForm : public QDialog {
  Q_OBJECT
 public:
  explicit TComSelectForm(QWidget* parent = nullptr);

  std::array<QRadioButton*, 9> ComBtn{};  // [1..8]
  QPushButton* OkBtn;
  QPushButton* AbortBtn;

  // Opens and closes COMn with a port component of its own.
  static bool PortAvailable(int n);
  // "COMn" of the checked button, "COM1" when none is.
  std::string SelectedPort() const;

  // Tests: answers in place of the modal dialog (the chosen "COMn", or
  // empty for Abbruch).
  static void SetChooserHandler(std::function<std::string()> handler);
  // Shows the chooser modally; the chosen "COMn", empty when aborted.
  static std::string Choose(QWidget* parent);
};

}  // namespace zc
