/*
 * Runs the settings dialogs modally and saves only when they end with OK. Most go through the Run
 * template, which pairs a form class with the function that saves its section. The two modem
 * dialogs edit a copy of the caller's record instead and write it to the settings file once
 * accepted. A result of false means that nothing was saved.
 */
#include "app/ui/SettingsDialogs.h"

#include <QDir>
#include <QFileInfo>

#include "app/Settings.h"
#include "app/ui/AsciiOptionsForm.h"
#include "app/ui/BPlusOptionsForm.h"
#include "app/ui/DialerParametersForm.h"
#include "app/ui/DirectorySettingsForm.h"
#include "app/ui/EmulatorForm.h"
#include "app/ui/GeneralProtocolOptionsForm.h"
#include "app/ui/KermitOptionsForm.h"
#include "app/ui/ModemForm.h"
#include "app/ui/QuickModemForm.h"
#include "app/SessionTexts.h"
#include "app/ui/ZmodemOptionsForm.h"
#include "connection/records/ModemDatabase.h"
#include "connection/ui/MessageBox.h"

namespace zc {

using namespace termcfg;

namespace {

// Passes args first and owner last, the order the form constructors expect. As save takes no
// arguments, the accepted form must already have put its values where save reads them. A null save
// skips that step.
template <class Form, class... Args>
bool Run(void (*save)(), QWidget* owner, Args&... args) {
  Form form(args..., owner);
  if (RunModal(form) != QDialog::Accepted) return false;
  if (save) save();
  return true;
}

void WriteCurrentModem(TZcModemDBase& database, const TModemData& modem) {
  database.WriteModemToIni(modem, "Modem", SettingsFileName);
}

}  // namespace

bool RunDialerDialog(QWidget* owner) { return Run<TDialerParametersForm>(SaveDialerSettings, owner); }

bool RunDirectoriesDialog(QWidget* owner) {
  if (!Run<TDirectorySettingsForm>(SaveDirectorySettings, owner)) return false;
  // Declining or failing to create a folder does not change the result, since the settings are
  // already saved by now.
  OfferMissingDirectories(owner);
  return true;
}

void OfferMissingDirectories(QWidget* owner) {
  const struct {
    const std::string& dir;
    const char* question;
  } dirs[] = {{DownloadDirectory, "Download-Verzeichnis existiert nicht. Erzeugen?"},
              {UploadDirectory, "Upload-Verzeichnis existiert nicht. Erzeugen?"}};
  // The folders are handled one after the other, so a No or a failure for the first still leads to
  // the second. If both settings name the same folder, creating it for the download ends the
  // matter for the upload too.
  for (const auto& d : dirs) {
    const QString path = QString::fromStdString(d.dir);
    // An empty setting raises no question. A path that names a file does, because isDir is false
    // for it as well; mkdir then fails and the message appears.
    if (path.isEmpty() || QFileInfo(path).isDir()) continue;
    if (!AskYesNo(owner, d.question)) continue;
    if (!QDir().mkdir(path))  // one level: the parent must exist
      ShowMessageBox(owner, "Fehler beim Verzeichnisanlegen!", kApplicationTitle, TMsgIcon::Error, TMsgButtons::Ok);
  }
}

bool RunModemDialog(QWidget* owner, TZcModemDBase& database, TModemData& modem) {
  // TModemForm writes straight into the record it is given, so it gets a copy and modem changes
  // only after OK.
  TModemData edited = modem;
  TModemForm form(edited, owner);
  if (RunModal(form) != QDialog::Accepted) return false;
  modem = edited;
  WriteCurrentModem(database, modem);
  return true;
}

bool RunQuickModemDialog(QWidget* owner, TZcModemDBase& database, TModemData& modem) {
  // Starts as a copy of the current modem because the form preselects the list entry by its name.
  TModemData chosen = modem;
  TQuickModemForm form(database, chosen, owner);
  if (RunModal(form) != QDialog::Accepted) return false;
  modem = chosen;
  WriteCurrentModem(database, modem);
  return true;
}

bool RunGeneralProtocolDialog(QWidget* owner) { return Run<TGeneralProtocolOptionsForm>(SaveProtocolSettings, owner); }
bool RunZmodemDialog(QWidget* owner) { return Run<TZmodemOptionsForm>(SaveZmodemSettings, owner); }
bool RunKermitDialog(QWidget* owner) { return Run<TKermitOptionsForm>(SaveKermitSettings, owner); }
bool RunAsciiDialog(QWidget* owner) { return Run<TAsciiOptionsForm>(SaveAsciiSettings, owner); }
bool RunBPlusDialog(QWidget* owner) { return Run<TBPlusOptionsForm>(SaveBPlusSettings, owner); }
bool RunEmulationDialog(QWidget* owner) { return Run<TEmulatorForm>(SaveTerminalSettings, owner); }

}  // namespace zc
