#include "mailbox/ui/LineWindow.h"

#include <QCloseEvent>

#include "app/SessionTexts.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/CmdTransfer.h"

namespace zc {

bool AskCloseWhileBusy(QWidget* parent) {
  return ShowMessageBox(parent, "ZubTerm kommuniziert mit der Mailbox! Wollen Sie trozdem abbrechen?",
                        kApplicationTitle, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes;
}

void TLineCommandWindow::Busy(const std::function<void()>& command) {
  bool& busy = BusyFlag();
  if (busy) return;
  busy = true;
  command();
  busy = false;
}

bool TLineCommandWindow::MayClose() {
  if (!BusyFlag()) return true;
  if (!AskCloseWhileBusy(this)) return false;
  // A download or upload the command waits for ends with the window.
  CancelCmdTransfer();
  return true;
}

void TLineCommandWindow::closeEvent(QCloseEvent* event) {
  // reject() asks and closes; the dialog's own close would ask once more.
  event->ignore();
  reject();
}

void TLineCommandWindow::reject() {
  if (MayClose()) QDialog::reject();
}

}  // namespace zc
