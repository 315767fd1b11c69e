#include "mailbox/ui/LineWindow.h"

#include <QCloseEvent>

#include "app/SessionTexts.h"
#include "app/SettingsWindows.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/CmdTransfer.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"

namespace zc {

TMailboxWindow::TMailboxWindow(QWidget* parent, const char* section, int abortCheckMs)
    : QDialog(parent), section_(section) {
  Timer1.setInterval(abortCheckMs);
  connect(&Timer1, &QTimer::timeout, this, [this] {
    if (isVisible() && Aborted()) QDialog::reject();
  });
}

void TMailboxWindow::LoadPlacement(int designWidth, int designHeight) {
  termcfg::TWindowPlacement def;
  def.Height = designHeight;
  def.Width = designWidth;
  const auto p = termcfg::LoadWindowPlacement(section_, def);
  // Left and Top are where the frame goes (as stored from x() and y()):
  // placing the inside there would creep by the frame at each start.
  resize(p.Width, p.Height);
  move(p.Left, p.Top);
}

void TMailboxWindow::done(int r) {
  termcfg::SaveWindowPlacement(section_, {x(), y(), width(), height()});
  SaveSettings();
  QDialog::done(r);
}

bool TMailboxWindow::Aborted() { return UserAbortProc ? UserAbortProc() : AbortFlag; }

bool AskCloseWhileBusy(QWidget* parent) {
  return ShowMessageBox(parent, "ZubTerm kommuniziert mit der Mailbox! Wollen Sie trozdem abbrechen?",
                        kApplicationTitle, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes;
}

void TLineCommandWindow::Busy(const std::function<void()>& command) {
  bool& busy = BusyFlag();
  // A click that arrives while a command runs ends here; it isn't queued.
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
