// zc-mainshot OUT.png: starts the main window as the program does (with
// the settings of $XDG_CONFIG_HOME/zubterm) and saves a picture of it, for
// a person to look at. Run under xvfb-run.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/ui/MainForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zc-mainshot OUT.png [--buttons]\n");
    return 2;
  }
  zc::platform::InitMessages();
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest& r) {
    std::fprintf(stderr, "box: %s\n", r.text.c_str());
    return zc::TMsgResult::Ok;
  });
  zc::TMainForm form;
  if (!form.FormCreate()) return 1;
  if (argc > 2 && QString(argv[2]) == "--buttons") form.Funktionsleiste1->trigger();
  form.show();
  const QString out = QString::fromLocal8Bit(argv[1]);
  int rc = 1;
  QTimer::singleShot(2500, [&] {
    form.MainTerminal->ForcePaint();
    rc = form.grab().save(out) ? 0 : 1;
    form.close();
  });
  QApplication::exec();
  return rc;
}
