// ZubTerm: the terminal program for calling the ZubMail mailbox.
#include <QApplication>

#include "app/ui/MainForm.h"
#include "app/SessionTexts.h"
#include "connection/ui/MessageBox.h"
#include "platform/Messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  QApplication::setApplicationName(zc::kApplicationTitle);
  QApplication::setApplicationDisplayName(zc::kApplicationTitle);

  zc::TMainForm form;
  bool start = true;  // a failing start-up step is reported; the window still comes up
  zc::RunGuarded(&form, [&] { start = form.FormCreate(); });
  if (!start) return 0;
  form.show();
  return QApplication::exec();
}
