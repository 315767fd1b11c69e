/*
 * Builds the windows as children of the main window and connects them with the core through
 * function hooks. An entry of ModeEntries runs a window's mode, and a window that starts another
 * mode goes through the same entries. DestroyMailboxForms takes the hooks away before it deletes
 * the windows, so that none reaches a deleted one.
 */
#include "mailbox/ui/MailboxForms.h"

#include <QApplication>

#include "connection/ui/MessageBox.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/ui/ListForm.h"
#include "mailbox/ui/LoginForm.h"
#include "mailbox/ui/ProgressForm.h"
#include "mailbox/ui/ReadForm.h"
#include "mailbox/ui/UploadForm.h"
#include "mailbox/ui/WriteForm.h"

namespace zc {

namespace {

QWidget* owner = nullptr;

std::string Title() { return QApplication::applicationName().toStdString(); }

}  // namespace

void CreateMailboxForms(QWidget* mainWindow) {
  owner = mainWindow;
  ModeEntries = DefaultModeEntries();

  // 1. Write window.
  frmTermWrite = new TfrmTermWrite(mainWindow);
  ModeEntries.RunWriteMode = [](const std::string& to, const std::string& area, std::int32_t nr, bool pm) {
    if (frmTermWrite) frmTermWrite->WriteMode(to, area, nr, pm);
  };

  // 2. List window.
  frmTermList = new TfrmTermList(mainWindow);
  ModeEntries.RunListMode = [](const std::string& area) {
    if (frmTermList) frmTermList->ListMode(area);
  };

  // 3. Upload window.
  frmTermUpl = new TfrmTermUpl(mainWindow);
  ModeEntries.RunUploadMode = [](const std::string& area) { RunUploadMode(area); };

  // 4. Read window.
  frmTermRead = new TfrmTermRead(mainWindow);
  ModeEntries.RunReadMode = [](const std::string& area, std::int32_t nr) {
    if (frmTermRead) frmTermRead->ReadMode(area, nr);
  };

  // The modes the windows start on top of themselves go through the same
  // entries as the triggers.
  frmTermList->RunReadMode = [](const std::string& area, std::int32_t nr) { ModeEntries.RunReadMode(area, nr); };
  frmTermList->WriteMode = [](const std::string& to, const std::string& area, std::int32_t nr, bool pm) {
    ModeEntries.RunWriteMode(to, area, nr, pm);
  };
  frmTermList->UploadMode = [](const std::string& area) { ModeEntries.RunUploadMode(area); };
  frmTermRead->RunWriteMode = [](const std::string& to, const std::string& area, std::int32_t nr, bool pm) {
    ModeEntries.RunWriteMode(to, area, nr, pm);
  };

  // The constructors store the new windows in frmLogin and frmProg, and the main window owns them
  // as its children.
  new TfrmLogin(mainWindow);
  new TfrmProg(mainWindow);
  ShowLoginDialogProc = [](TLoginValues& v, bool guest) { return frmLogin && frmLogin->Execute(v, guest); };
  MailboxErrorBoxProc = [](const std::string& text) {
    // The box goes on top of the window in use, which may be a modal one; the main window steps in
    // when none is active.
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
  ModeEntries = DefaultModeEntries();
  // Reverse order of creation. The progress, login, read and list windows clear their global
  // pointers when destroyed, so if the main window has already deleted them, delete meets null
  // here.
  delete frmProg;
  delete frmLogin;
  delete frmTermRead;
  delete frmTermUpl;
  delete frmTermList;
  delete frmTermWrite;
  owner = nullptr;
}

}  // namespace zc
