// TDialerForm "Anwahlstatus": the dialer's progress as status lines, with a
// next attempt now, more time and abort; and TZcDialerDialog, which runs a
// dialer with that form and answers whether a connection was made.
#pragma once

#include <QDialog>
#include <QStringList>
#include <exception>
#include <string>

#include "connection/modem/ModemDialer.h"

class QLabel;
class QPushButton;

namespace zc {

// Modal results of the form.
constexpr int mrDialerOk = 1;
constexpr int mrDialerAbort = 3;

class TDialerForm : public QDialog {
 public:
  static constexpr int kLines = 13;

  explicit TDialerForm(QWidget* parent = nullptr);

  // Binds the form to a dialer, shows it modally and starts the dialer
  // once the form is up; the dialer's events are cleared again afterwards.
  int Run(TZcCustomModemDialer& dialer);

  QStringList Lines() const;
  QPushButton* CycleBtn;
  QPushButton* ExtendBtn;
  QPushButton* AbortBtn;

  void AddLine(const QString& text);
  void ReplaceLine(const QString& text);

 private:
  void Bind(TZcCustomModemDialer& dialer);
  void Unbind(TZcCustomModemDialer& dialer);
  void Failed(const char* text);

  QLabel* lines_[kLines];
  int used_ = 0;
  TZcCustomModemDialer* dialer_ = nullptr;
  std::exception_ptr refused_;  // why the modem would not dial, told after the form
};

class TZcDialerDialog : public TZcComponent, public TDialerSettings {
 public:
  explicit TZcDialerDialog(TZcComponent* owner = nullptr);

  TZcCustomModem* Modem() const { return modem_; }
  void SetModem(TZcCustomModem* modem) { modem_ = modem; }

  // True when a connection was made.
  bool Execute(QWidget* parent = nullptr);

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;

 private:
  TZcCustomModem* modem_ = nullptr;
};

}  // namespace zc
