// zc-setupshot OUTDIR: runs setup's wizard over the built medium for a user
// of its own (a temporary HOME) and saves a picture of the screen at every
// page and of the small windows. Run it under xvfb-run.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "setup/ui/InstForm.h"
#include "setup/ui/SetupForm.h"
#include "setup/ui/SmallForms.h"
#include "setup/ui/ZcPortCombo.h"

namespace {

// Runs a nested event loop for a fixed time, so queued layout and paint events are handled before
// a picture is taken. It waits on the clock, not on a condition.
void Settle(int ms = 300) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Set once in main before the first picture; both picture functions add the slash and the file
// ending.
QString gOut;

// Window id 0 grabs the whole screen, so the setup form and the wizard appear together. A failed
// save is printed and the run goes on.
void Shot(const QString& name) {
  Settle();
  const QString path = gOut + "/" + name + ".png";
  if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Renders the widget itself instead of the screen, so nothing lying behind or over it gets into
// the picture.
void ShotOf(QWidget* w, const QString& name) {
  w->show();
  Settle();
  w->grab().save(gOut + "/" + name + ".png");
  w->hide();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  if (argc < 2) {
    std::fprintf(stderr, "usage: zc-setupshot OUTDIR\n");
    return 2;
  }
  gOut = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(gOut);
  QTemporaryDir home;
  const std::string h = home.path().toStdString();
  // The environment is changed before any form exists, so what setup writes for its user lands in
  // the temporary folder, which is deleted when main returns.
  setenv("HOME", h.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
  const std::string medium = QDir(QCoreApplication::applicationDirPath() + "/../medium").canonicalPath().toStdString();
  zc::platform::SetProgramFolderOverride(medium);
  // Boxes are answered at once, so no click waits for a person; yes-or-no questions get Yes, which
  // also lets the installation start.
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest& r) {
    std::printf("box: %s\n", r.text.c_str());
    return r.buttons == zc::TMsgButtons::YesNo ? zc::TMsgResult::Yes : zc::TMsgResult::Ok;
  });

  zc::setup::TSetupForm setupForm;
  setupForm.FormCreate();
  zc::setup::TInstForm form(&setupForm, &setupForm);
  if (!form.FormCreate()) return 1;
  setupForm.show();
  form.show();
  Shot("setup-1-welcome");
  form.btnFwd->click();
  Shot("setup-2-folder");
  form.btnFwd->click();
  form.edName->setText(QStringLiteral("Erika Mustermann"));
  Shot("setup-3-name");
  form.btnFwd->click();
  Shot("setup-4-ready");
  // The progress page is seen while it works: after its second log line.
  bool shot = false;
  // The slot runs inside the installing click. Shot spins the event loop, so more rows can arrive
  // meanwhile; the flag is set before the call to keep it from nesting.
  QObject::connect(form.listInst->model(), &QAbstractItemModel::rowsInserted, &form, [&] {
    if (shot || form.listInst->count() < 2) return;
    shot = true;
    Shot("setup-5-progress");
  });
  form.btnFwd->click();
  Shot("setup-6-port");
  form.btnFwd->click();
  Shot("setup-8-finished");
  form.btnFwd->click();

  // Again, as an update: the notes page.
  zc::setup::TInstForm update(&setupForm, &setupForm);
  update.FormCreate();
  update.show();
  update.btnFwd->click();
  // Works because the run above has just installed the program for this temporary user.
  update.ChkUpdWin->click();
  update.btnFwd->click();
  Shot("setup-99-update-notes");
  update.hide();

  zc::setup::TfrmFontMissing font;
  ShotOf(&font, "setup-font-missing");
  zc::setup::TChooseDirForm chooser;
  chooser.SetCurrentDirectory(h);
  chooser.DownloadDirEdit->setText(QString::fromStdString(h + "/ZubTerm"));
  ShotOf(&chooser, "setup-choose-folder");
  zc::setup::TInfoForm info;
  ShotOf(&info, "setup-info");
  return 0;
}
