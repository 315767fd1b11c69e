// TfrmLogin: asks for user name and password when the phone book has none
// or the mailbox refused them, or for a guest's name and phone number.
#pragma once

#include <QDialog>

#include "mailbox/MailboxUi.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zc {

class TfrmLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLogin(QWidget* parent = nullptr);
  ~TfrmLogin() override;

  QLabel *labHeader, *labUsername, *labPwd;
  QLineEdit *edUsername, *edPwd;
  QPushButton *btnAbort, *btnGAST, *btnLogin;
  bool GuestLogin = false;

  // Sets the mode and texts, runs the dialog; true on "OK" with the values written back.
  bool Execute(TLoginValues& values, bool guest);
  void btnGASTClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void accept() override;

 private:
  void SetGuestTexts(bool guest);
};

extern TfrmLogin* frmLogin;

}  // namespace zc
