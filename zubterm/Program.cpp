#include "zubterm/Program.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "app/SessionTexts.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtGerman.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/CommandFrame.h"
#include "mailbox/ui/MailboxForms.h"
#include "platform/Messages.h"

namespace zc {

namespace {

// The program ends with its main window, whatever other window (a transfer's
// status, the help) is still open.
class QuitWithMainWindow : public QObject {
 public:
  explicit QuitWithMainWindow(QWidget* main) : main_(main) { main->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == main_ && event->type() == QEvent::Close)
      QTimer::singleShot(0, this, [this] {
        if (!main_->isVisible()) QApplication::quit();
      });
    return false;
  }

 private:
  QWidget* main_;
};

}  // namespace

int RunProgram(int argc, char** argv, const std::function<void(TMainForm&)>& started) {
  QApplication app(argc, argv);
  platform::InitMessages();
  // One title per window: a display name would be added to every title.
  QApplication::setApplicationName(kApplicationTitle);
  // The program speaks German, and so do Qt's own dialogs and buttons.
  InstallQtGerman();

  TMainForm form;
  // The command mode's windows follow the main window; its triggers and
  // line procedures go to the main window's session.
  CreateMailboxForms(&form);
  InstallCommandMode(form.CurrentSession());
  bool start = true;  // a failing start-up step is reported; the window still comes up
  RunGuarded(&form, [&] { start = form.FormCreate(); });
  if (!start) return 0;
  QuitWithMainWindow quit(&form);
  form.show();
  if (started) started(form);
  return QApplication::exec();
}

}  // namespace zc
