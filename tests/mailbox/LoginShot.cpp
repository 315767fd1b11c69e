// zc-loginshot DIR: the login dialog in normal and guest mode and the
// progress window, as PNG files in DIR (for docs/screens).
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "mailbox/MailboxUi.h"
#include "mailbox/Progress.h"
#include "mailbox/ui/LoginForm.h"
#include "mailbox/ui/ProgressForm.h"

// One 300 ms timer walks the program through steps 0 to 3, at most one per tick, so a change made
// in one tick is grabbed no sooner than the next. Step 0 repeats until the login dialog is
// visible, and step 3 saves the progress window and quits. The timer runs before login.Execute is
// called, because the steps act on that dialog.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString dir = argc > 1 ? argv[1] : ".";
  zc::TfrmLogin login;
  zc::TfrmProg prog;
  zc::TLoginValues v{"DEMO", "", "", ""};
  int step = 0;
  QTimer t;
  QObject::connect(&t, &QTimer::timeout, [&] {
    if (step == 0 && login.isVisible()) {
      login.grab().save(dir + "/mailbox-login.png");
      login.btnGASTClick();
      login.edUsername->setText("Hans Meier");
      step = 1;
    } else if (step == 1) {
      login.grab().save(dir + "/mailbox-login-guest.png");
      login.reject();
      step = 2;
    } else if (step == 2) {
      zc::ShowProgress(zc::kDownloadProgressCaption);
      zc::SetProgress(60);
      step = 3;
    } else if (step == 3) {
      prog.grab().save(dir + "/mailbox-progress.png");
      app.quit();
    }
  });
  t.start(300);
  login.Execute(v, false);
  return app.exec();
}
