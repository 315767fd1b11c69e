// zc-dialogshots FOLDER: the main window with its lamps, the port dialog, the
// B+ resume question and an information box as the program shows them (with
// the settings of $XDG_CONFIG_HOME/zubterm), saved as pictures for a person
// to look at. Run under xvfb-run.
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/ui/BPlusResumeForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtGerman.h"
#include "connection/modem/ui/DialerForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Messages.h"

namespace {

QString gFolder;

// Runs show (which opens a modal window) and saves that window as name.
void Shoot(const char* name, const std::function<void()>& show) {
  QTimer::singleShot(800, [name] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      w->grab().save(gFolder + "/" + name);
      w->close();
    }
  });
  show();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zc-dialogshots FOLDER\n");
    return 2;
  }
  gFolder = QString::fromLocal8Bit(argv[1]);
  zc::platform::InitMessages();
  zc::InstallQtGerman();
  QApplication::setApplicationName("ZubTerm für Win95/NT");
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest& r) {
    std::fprintf(stderr, "box: %s\n", r.text.c_str());
    return zc::TMsgResult::No;
  });
  zc::TMainForm form;
  if (!form.FormCreate()) return 1;
  zc::SetMessageBoxHandler(nullptr);
  form.Funktionsleiste1->trigger();
  form.show();
  QTimer::singleShot(1500, [&] {
    form.MainTerminal->ForcePaint();
    form.grab().save(gFolder + "/main-window-buttons.png");
    form.LightPanel->grab().save(gFolder + "/main-window-lamps.png");
    Shoot("dialog-schnittstelle.png", [&] { form.ParametersItem->trigger(); });
    Shoot("dialog-bplus-resume.png", [&] { zc::TBPlusResume::Ask(&form, "/home/ute/Downloads/ZUBNEWS.ZIP"); });
    Shoot("box-information.png", [&] {
      zc::ShowMessageBox(&form, "Wenn Sie mit TAPI-Modems probleme haben sollten, so benutzen Sie bitte die "
                                "Modemansteuerung über die standard COM:-Schnittstellen",
                         "ZubTerm für Win95/NT", zc::TMsgIcon::Information, zc::TMsgButtons::Ok);
    });
    {
      zc::TDialerForm dial(&form);
      dial.AddLine("Anwahlversuch 1 von 10: 0123 456789");
      dial.AddLine("Warte auf Verbindung...");
      dial.show();
      QApplication::processEvents();
      dial.grab().save(gFolder + "/dialog-anwahlstatus.png");
    }
    form.close();
  });
  return QApplication::exec();
}
