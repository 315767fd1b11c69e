// zc-dialogshot OUTDIR: starts the main window as the program does (with
// the settings of $XDG_CONFIG_HOME/zubterm), opens every settings and
// transfer dialog from its menu item and saves a picture of each, for a
// person to look at. Run under xvfb-run.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/ui/BatchUploadForm.h"
#include "app/ui/DialogKit.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProtocolSelectForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Messages.h"
#include "transfer/ProtocolCodes.h"

namespace {

// One pass handles the events now pending, and handling them can post others, such as layout and
// paint requests after a show. Repeated passes let these through before a grab. There is no timed
// wait, so slower work may still be outstanding.
void Settle() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

}  // namespace

// Exits with 2 when the directory argument is missing, with 1 when the main form cannot be created
// or a picture could not be saved, and with 0 otherwise. A disabled menu item is printed but not
// counted as a failure.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: zc-dialogshot OUTDIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  zc::platform::InitMessages();
  // Message boxes are answered with No and logged, so that a run with nobody at the screen does
  // not stop at one.
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest& r) {
    std::fprintf(stderr, "box: %s\n", r.text.c_str());
    return zc::TMsgResult::No;
  });
  zc::TMainForm form;
  if (!form.FormCreate()) return 1;
  form.show();
  int failures = 0;
  // The runner below reads name and prepare by reference when a dialog opens, so both must be set
  // before the dialog is triggered.
  QString name;
  std::function<void(QDialog&)> prepare;
  // Stands in for the modal loop: it shows the dialog, takes the picture and returns Rejected, so
  // the caller goes on as after a cancel. The preparation comes before Settle so that its changes
  // are painted when the grab happens.
  zc::SetModalRunner([&](QDialog& d) {
    d.show();
    if (prepare) prepare(d);
    Settle();
    // Saving does not create the directory; if OUTDIR does not exist, each save fails and is
    // counted.
    if (!d.grab().save(dir + "/" + name + ".png")) ++failures;
    std::printf("%s: %s\n", qPrintable(name), qPrintable(d.windowTitle()));
    d.reject();
    return static_cast<int>(QDialog::Rejected);
  });
  // Runs inside exec() below, once the main window has had time to come up. The captured locals of
  // main stay valid because main is still waiting in exec().
  QTimer::singleShot(1500, [&] {
    const std::pair<const char*, QAction*> items[] = {
        {"dialog-emulation", form.EmulationItem},     {"dialog-anwahl", form.DialerItem},
        {"dialog-verzeichnisse", form.DirectoriesItem}, {"dialog-modem", form.ModemItem},
        {"dialog-modem-information", form.ModemConfigItem}, {"dialog-protokolle-allgemein", form.GeneralItem},
        {"dialog-zmodem", form.ZmodemItem},           {"dialog-kermit", form.KermitItem},
        {"dialog-ascii", form.ASCIIItem},             {"dialog-bplus", form.BPlusItem},
        {"dialog-befehl-aendern", form.PopupMenu[1]->actions().value(0)},
    };
    for (const auto& [file, action] : items) {
      name = file;
      // The last entry comes from value(0), which yields a null pointer when the popup menu is
      // empty, hence the null test.
      if (action && action->isEnabled())
        action->trigger();
      else
        std::printf("%s: item disabled\n", file);
    }
    // The transfer dialogs, as Upload... and Download... open them.
    prepare = [](QDialog& d) {
      // Rows count from zero, so 6 selects the seventh protocol. The cast gives null for other
      // dialogs, which then stay as they are.
      if (auto* p = qobject_cast<zc::TProtocolSelectForm*>(&d)) p->ProtocolList->setCurrentRow(6);
    };
    name = "dialog-protokollauswahl";
    zc::TProtocolSelectForm::Choose(&form);
    prepare = [](QDialog& d) {
      if (auto* b = qobject_cast<zc::TBatchUploadForm*>(&d)) {
        // item(0) is null in an empty list, so the count is checked first. The file must be
        // selected before the add button's handler is called.
        if (b->FileListBox->count() > 0) {
          b->FileListBox->item(0)->setSelected(true);
          b->AddBtnClick();
        }
      }
    };
    name = "dialog-batch-upload";
    std::vector<std::string> files;
    // Although it has a Qt parent, the dialog lives on the stack. It is destroyed before the main
    // form and drops out of the parent's children then, so it is not deleted twice.
    zc::TBatchUploadForm batch(files, &form);
    zc::RunModal(batch);
    prepare = nullptr;
    zc::SetModalRunner([&](QDialog& d) {
      d.show();
      Settle();
      if (!d.grab().save(dir + "/" + name + ".png")) ++failures;
      std::printf("%s: %s\n", qPrintable(name), qPrintable(d.windowTitle()));
      d.reject();
      return static_cast<int>(QDialog::Rejected);
    });
    name = "dialog-download-verzeichnis";
    // Answers the protocol choice in code, so that Download goes on to the dialog whose picture is
    // named above.
    zc::TProtocolSelectForm::SetChooserHandler([] { return static_cast<std::uint16_t>(zc::ptZmodem); });
    form.DownloadItem->trigger();
    // The help window at the finder, searching a word.
    zc::ShowHelpCommand(&form, zc::kHelpFinder);
    if (auto* help = zc::CurrentHelpWindow()) {
      help->SearchEdit->setText("Modem");
      Settle();
      if (!help->grab().save(dir + "/help-suchen.png")) ++failures;
      // The pointer help is used again after this call, which must therefore reuse the open window
      // and not replace it.
      zc::ShowHelpContext(&form, 16);
      Settle();
      if (!help->grab().save(dir + "/help-batch-upload.png")) ++failures;
      help->close();
    }
    // Qt leaves exec() when the last visible window closes, which is why the help window is closed
    // before this one.
    form.close();
  });
  QApplication::exec();
  return failures ? 1 : 0;
}
