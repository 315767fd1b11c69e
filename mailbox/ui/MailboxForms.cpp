#include "mailbox/ui/MailboxForms.h"

#include <QApplication>

#include "connection/ui/MessageBox.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/ui/LoginForm.h"
#include "mailbox/ui/ProgressForm.h"

namespace zc {

namespace {

QWidget* owner = nullptr;

std::string Title() { return QApplication::applicationName().toStdString(); }

}  // namespace

void CreateMailboxForms(QWidget* mainWindow) {
  owner = mainWindow;
  // The write, list, upload and read windows come here, in this order,
  // each setting its entry in ModeEntries.
  new TfrmLogin(mainWindow);
  new TfrmProg(mainWindow);
  ShowLoginDialogProc = [](TLoginValues& v, bool guest) { return frmLogin && frmLogin->Execute(v, guest); };
  MailboxErrorBoxProc = [](const std::string& text) {
    ShowMessageBox(QApplication::activeWindow() ? QApplication::activeWindow() : owner, text, Title(), TMsgIcon::Error);
  };
  MailboxInfoBoxProc = [](const std::string& text) {
    ShowMessageBox(QApplication::activeWindow() ? QApplication::activeWindow() : owner, text, Title(),
                   TMsgIcon::Information);
  };
}

void DestroyMailboxForms() {
  ShowLoginDialogProc = nullptr;
  MailboxErrorBoxProc = nullptr;
  MailboxInfoBoxProc = nullptr;
  delete frmProg;
  delete frmLogin;
  owner = nullptr;
}

}  // namespace zc
