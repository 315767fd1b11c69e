// The settings and transfer dialogs on the offscreen platform, run the way
// the menu runs them: each fills from ZUBTERM.INI, OK writes its own section
// and nothing else, Cancel writes nothing, bad input keeps the dialog open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/Settings.h"
#include "app/ui/AsciiOptionsForm.h"
#include "app/ui/BatchUploadForm.h"
#include "app/ui/DialogKit.h"
#include "app/ui/DirectoryBrowser.h"
#include "app/ui/DownloadDirectoryForm.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ProtocolSelectForm.h"
#include "app/ui/SettingsDialogs.h"
#include "connection/records/ModemDatabase.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "tests/support/Files.h"

namespace zc {
namespace {

using namespace termcfg;

// Sections of an INI file by name, each with its lines as they stand.
std::map<std::string, std::string> Sections(const std::string& file) {
  // Lines ahead of the first header land under the empty name, and a header that occurs twice adds
  // to the same entry. The header line is part of its section's text.
  std::ifstream in(file);
  std::map<std::string, std::string> out;
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') section = line;
    out[section] += line + "\n";
  }
  return out;
}

using zc::test::ReadFile;

// Looks a child up by object name and type together, so renaming a widget in a form or changing
// its class shows up here as a failure that prints the name.
template <class W>
W* Find(QDialog& d, const char* name) {
  W* w = d.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void SetText(QDialog& d, const char* edit, const QString& text) { Find<QLineEdit>(d, edit)->setText(text); }
QString Text(QDialog& d, const char* edit) { return Find<QLineEdit>(d, edit)->text(); }
bool Checked(QDialog& d, const char* box) { return Find<QCheckBox>(d, box)->isChecked(); }
int Chosen(QDialog& d, const char* group) { return Find<TRadioGroup>(d, group)->ItemIndex(); }
// Clicks the button instead of setting the index, so whatever the form has connected to the click
// runs as it would for a user.
void Choose(QDialog& d, const char* group, int index) { Find<TRadioGroup>(d, group)->Button(index)->click(); }
void Click(QDialog& d, const char* button) { QTest::mouseClick(Find<QPushButton>(d, button), Qt::LeftButton); }

// Gives each test its own temporary settings folder, a filled INI file and a modem database with
// two entries. Message boxes and beeps are caught in members, so no test waits for a user. The
// members are public because the free functions in the case table reach into them.
class SettingsDialogsTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    // The folder overrides must be in place before LoadSettings, or the test would work on the
    // real settings instead of the temporary ones.
    platform::SetSettingsFolderOverride(root_);
    platform::SetProgramFolderOverride(root_ + "/prog");
    for (const char* d : {"prog", "Mixed/Up", "Mixed/Down", "Mixed/Other"}) QDir().mkpath(dir_.filePath(d));
    std::ofstream(root_ + "/Mixed/Up/Brief.TXT") << "Hallo";
    // Each box is recorded by its text and answered at once with answer_, which a test sets before
    // it runs the dialog.
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return answer_;
    });
    SetBeepHandler([this] { ++beeps_; });
    WriteFixture();
    LoadSettings();
    database_.SetFileName(ModemDatabasePath);
    database_.EnsureOpen();
    // A modem needs a key in Index and a section of its own name. Zyxel is written first, so a
    // list that shows Hayes first must have sorted them.
    for (const char* name : {"Zyxel", "Hayes"}) {
      platform::WritePrivateProfileString("Index", name, std::string("#"), ModemDatabasePath);
      platform::WritePrivateProfileString(name, "InitCmd", std::string("AT&F") + name + "^M", ModemDatabasePath);
    }
    database_.SetOpen(true);
    // The current modem comes from the INI file, not the database: its name is Zyxel, but its
    // InitCmd is ATZ^M where the database has AT&FZyxel^M. That difference shows which source a
    // dialog used.
    database_.ReadModemFromIni(modem_, "Modem", SettingsFileName);
  }
  void TearDown() override {
    // The message box and beep handlers capture this fixture, so they have to be removed before it
    // is destroyed.
    SetModalRunner(nullptr);
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
    FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  std::string Ini() const { return root_ + "/ZUBTERM.INI"; }
  void WriteFixture() {
    // Opening the stream truncates the file, so calling this again undoes whatever an earlier
    // dialog wrote. Keys left out on purpose of a check, such as AbortOnError, make the dialogs
    // show their defaults.
    std::ofstream(Ini()) << "[TervanTerminal]\nEmulation=VT52\nBtnCmd1=R^M\n"
                         << "[Directories]\nUploadDir=" << root_ << "/Mixed/Up\nDownloadDir=" << root_
                         << "/Mixed/Down\nFaxReceiveDir=" << root_ << "/Mixed/Other\n"
                         << "[Dialer]\nRetries=7\nRetryWait=30\nAbortOnVoice=TRUE\nAbortOnBusy=FALSE\n"
                         << "[Protocols]\nOverwriteFiles=RENAME\nSavePartials=TRUE\nRTSWhenWriting=FALSE\n"
                         << "[Zmodem]\nAutoStart=FALSE\n[B+]\nEnabled=FALSE\n"
                         << "[Kermit]\nErrorCorrection=CSUM2\nPaddingCount=3\nPaddingChar=32\n"
                         << "[ASCII]\nUploadCR=BOOGA\nUploadLF=SENDCR\nEolChar=10\nDelayAfterChar=5\n"
                         << "[Modem]\nName=Zyxel\nInitCmd=ATZ^M\nDefaultBaud=19200\nLockDTE=TRUE\n";
  }
  std::string Key(const std::string& section, const std::string& key) {
    // The marker default tells a key that is missing from one that is there with an empty value.
    return platform::GetPrivateProfileString(section, key, "<none>", SettingsFileName);
  }

  QTemporaryDir dir_;
  std::string root_;
  std::vector<std::string> boxes_;
  TMsgResult answer_ = TMsgResult::Ok;
  int beeps_ = 0;
  TZcModemDBase database_;
  TModemData modem_{};
  // Results of the dialogs that write no settings: the batch form is given batch_ by reference,
  // and picked_ is set only after the download folder form was accepted.
  std::vector<std::string> batch_;
  std::string picked_;
};

// One dialog run: what the dialog shows from the file, what the user does,
// what OK leaves in the file (only `section` may change).
struct DialogCase {
  const char* caption;
  const char* section;  // "" : OK writes nothing
  // Opens the dialog and tells whether it was accepted. shows and edit are called from the modal
  // runner while the dialog is open, saved after run has returned. The Cancel test uses only run
  // and edit.
  std::function<bool(SettingsDialogsTest&)> run;
  std::function<void(QDialog&)> shows;
  std::function<void(QDialog&)> edit;
  std::function<void(SettingsDialogsTest&)> saved;
};

// Shortens the parameter list of the lambdas below. The parameter is named t, and lambdas that
// don't need it cast it to void to avoid an unused warning.
#define T SettingsDialogsTest& t

// The order of the cases matters where they share the fixture's modem_: the quick modem case
// follows the modem case and finds the record as that one left it.
std::vector<DialogCase> Cases() {
  return {
      {"Anwahl Optionen", "[Dialer]", [](T) { (void)t; return RunDialerDialog(nullptr); },
       [](QDialog& d) {
         EXPECT_EQ(Text(d, "MaximumRetriesEdit"), "7");
         EXPECT_EQ(Text(d, "TimeBetweenRetriesEdit"), "30");
         EXPECT_TRUE(Checked(d, "AbortOnVoiceBox"));
         EXPECT_TRUE(Checked(d, "AbortOnErrorBox"));  // the default
         EXPECT_EQ(Find<QLineEdit>(d, "MaximumRetriesEdit")->maxLength(), 5);
       },
       [](QDialog& d) {
         SetText(d, "MaximumRetriesEdit", "1x");  // not a number: the old value stays
         SetText(d, "TimeBetweenRetriesEdit", "45");
         Find<QCheckBox>(d, "AbortOnBusyBox")->setChecked(true);
       },
       [](T) {
         EXPECT_EQ(t.Key("Dialer", "Retries"), "7");
         EXPECT_EQ(t.Key("Dialer", "RetryWait"), "45");
         EXPECT_EQ(t.Key("Dialer", "AbortOnBusy"), "TRUE");
         // Voice comes from the file and busy from the box just ticked. The no-dialtone and error
         // flags have no key in the fixture, so they are set by default.
         EXPECT_EQ(DialAbortOptions, mdAbortOnVoice | mdAbortOnBusy | mdAbortOnNoDialtone | mdAbortOnError);
       }},
      {"Verzeichnisvorgaben", "[Directories]", [](T) { (void)t; return RunDirectoriesDialog(nullptr); },
       [](QDialog& d) {
         EXPECT_TRUE(Text(d, "UploadDirEdit").endsWith("/Mixed/Up"));  // capitals as written
       },
       [](QDialog& d) { SetText(d, "DownloadDirEdit", Text(d, "FaxDirEdit")); },
       [](T) {
         // The edit copied the fax folder's text, /Mixed/Other, into the download field, so the
         // new value is a folder known to exist.
         EXPECT_EQ(t.Key("Directories", "DownloadDir"), t.root_ + "/Mixed/Other");
         EXPECT_EQ(DownloadDirectory, t.root_ + "/Mixed/Other");
         EXPECT_TRUE(t.boxes_.empty());  // both folders exist: no question
       }},
      {"Modem Einstellungen (nicht für TAPI)", "[Modem]",
       [](T) { return RunModemDialog(nullptr, t.database_, t.modem_); },
       [](QDialog& d) {
         EXPECT_EQ(Text(d, "InitializeEdit"), "ATZ^M");
         EXPECT_EQ(Text(d, "BPSRateEdit"), "19200");
         EXPECT_TRUE(Checked(d, "LockDTEBox"));
         EXPECT_EQ(Find<QLineEdit>(d, "ConfigureEdit")->maxLength(), 255);
         EXPECT_EQ(Find<QLineEdit>(d, "RingEdit")->maxLength(), 21);
       },
       [](QDialog& d) {
         SetText(d, "InitializeEdit", "AT&F1^M \t ");  // trailing blanks and controls go
         SetText(d, "BPSRateEdit", "1000");            // no speed: the old one stays
         Find<QCheckBox>(d, "LockDTEBox")->setChecked(false);
       },
       [](T) {
         TModemData m{};
         t.database_.ReadModemFromIni(m, "Modem", SettingsFileName);
         // The typed text loses its trailing blank, tab and blank. The ^M stays because it is a
         // caret and a letter here, not a control character.
         EXPECT_EQ(m.InitCmd.str(), "AT&F1^M");
         // 1000 was refused without a message, so the 19200 from the fixture is stored again. The
         // unary plus hands over a plain value, since EXPECT_EQ takes its arguments by reference.
         EXPECT_EQ(+m.DefaultBaud, 19200);
         EXPECT_FALSE(m.LockDTE);
         // OK has to update the caller's record as well as the file, or the program would go on
         // with the old init string.
         EXPECT_EQ(t.modem_.InitCmd.str(), "AT&F1^M");
       }},
      {"Modem Information", "[Modem]", [](T) { return RunQuickModemDialog(nullptr, t.database_, t.modem_); },
       [](QDialog& d) {
         auto* list = Find<QListWidget>(d, "ModemList");
         // ASSERT_EQ leaves only this lambda, which protects the item accesses below. The runner
         // still goes on to the edit and to OK.
         ASSERT_EQ(list->count(), 2);
         EXPECT_EQ(list->item(0)->text(), "Hayes");  // sorted
         // The preselected row follows the Name in the current modem record, not the first row.
         EXPECT_EQ(list->currentItem()->text(), "Zyxel");
       },
       [](QDialog& d) { Find<QListWidget>(d, "ModemList")->setCurrentRow(0); },
       [](T) {
         // Choosing a modem copies its database entry over the current one: AT&F, the name Hayes
         // and ^M replace the earlier init string.
         EXPECT_EQ(t.Key("Modem", "InitCmd"), "AT&FHayes^M");
         EXPECT_EQ(t.modem_.Name.str(), "Hayes");
       }},
      {"Allgemeine Protokolloptionen", "[Protocols]", [](T) { (void)t; return RunGeneralProtocolDialog(nullptr); },
       [](QDialog& d) {
         EXPECT_EQ(Chosen(d, "NamingConflictGroup"), 1);  // RENAME
         EXPECT_TRUE(Checked(d, "SavePartialsBox"));
         EXPECT_FALSE(Checked(d, "RTSWhenWritingBox"));
       },
       [](QDialog& d) {
         Choose(d, "NamingConflictGroup", 2);
         Find<QCheckBox>(d, "RTSWhenWritingBox")->setChecked(true);
       },
       [](T) {
         // Button 2 stands for OVERWRITE, where button 1 showed RENAME. SavePartials was not
         // touched and must come back as it was.
         EXPECT_EQ(t.Key("Protocols", "OverwriteFiles"), "OVERWRITE");
         EXPECT_EQ(t.Key("Protocols", "RTSWhenWriting"), "TRUE");
         EXPECT_EQ(t.Key("Protocols", "SavePartials"), "TRUE");
       }},
      {"ZModem Optionen", "[Zmodem]", [](T) { (void)t; return RunZmodemDialog(nullptr); },
       [](QDialog& d) { EXPECT_EQ(Chosen(d, "AutoStartBox"), 0); },
       [](QDialog& d) { Choose(d, "AutoStartBox", 1); },
       [](T) { EXPECT_EQ(t.Key("Zmodem", "AutoStart"), "TRUE"); }},
      {"B+ Optionen", "[B+]", [](T) { (void)t; return RunBPlusDialog(nullptr); },
       [](QDialog& d) { EXPECT_EQ(Chosen(d, "EnabledBox"), 1); },
       [](QDialog& d) { Choose(d, "EnabledBox", 0); },
       [](T) {
         // The buttons run the other way round from the Zmodem dialog. Here button 1 showed FALSE
         // and button 0 stores TRUE, while there button 0 showed FALSE and button 1 stores TRUE.
         EXPECT_EQ(t.Key("B+", "Enabled"), "TRUE");
         EXPECT_TRUE(BPlusEnabled);
       }},
      {"ASCII Protocol Options", "[ASCII]", [](T) { (void)t; return RunAsciiDialog(nullptr); },
       [](QDialog& d) {
         EXPECT_EQ(Chosen(d, "ULCRHandlingBox"), 0);  // BOOGA shows as "Ja"
         EXPECT_EQ(Chosen(d, "ULLFHandlingBox"), 1);  // SENDCR
         EXPECT_EQ(Text(d, "EOLCharEdit"), "10");
         EXPECT_EQ(Text(d, "DelayAfterCharEdit"), "5");
         // The fixture has no key for this timeout, so 364 is the default.
         EXPECT_EQ(Text(d, "EOFTimeoutEdit"), "364");
       },
       [](QDialog& d) {
         Choose(d, "DLCRHandlingBox", 1);
         SetText(d, "DelayAfterLineEdit", "250");
       },
       [](T) {
         // OK stores what the group shows, so the unknown BOOGA, shown as entry 0, is replaced by
         // SEND. The valid SENDCR for line feeds goes through unchanged.
         EXPECT_EQ(t.Key("ASCII", "UploadCR"), "SEND");
         EXPECT_EQ(t.Key("ASCII", "UploadLF"), "SENDCR");
         EXPECT_EQ(t.Key("ASCII", "DownloadCR"), "ADDLF");
         EXPECT_EQ(t.Key("ASCII", "DelayAfterLine"), "250");
       }},
      {"Kermit Optionen (Uraltprotokoll)", "[Kermit]", [](T) { (void)t; return RunKermitDialog(nullptr); },
       [](QDialog& d) {
         EXPECT_EQ(Chosen(d, "ErrorCorrectionBox"), 1);
         EXPECT_EQ(Text(d, "PaddingCountEdit"), "3");
         EXPECT_EQ(Text(d, "PaddingCharEdit"), "32");
         // Not in the fixture either, so this is the default as the field shows it.
         EXPECT_EQ(Text(d, "HibitEdit"), "89");
       },
       [](QDialog& d) {
         Choose(d, "ErrorCorrectionBox", 2);
         SetText(d, "MaxLengthEdit", "94");
       },
       [](T) {
         // Entry 1 showed CSUM2 and entry 2 stores CRC. PaddingCount was only displayed, and its 3
         // has to survive the OK.
         EXPECT_EQ(t.Key("Kermit", "ErrorCorrection"), "CRC");
         EXPECT_EQ(t.Key("Kermit", "MaxPacketLength"), "94");
         EXPECT_EQ(t.Key("Kermit", "PaddingCount"), "3");
       }},
      {"Protokollauswahl", "", [](T) { (void)t; return TProtocolSelectForm::Choose(nullptr) == 7; },
       [](QDialog& d) {
         // The rows count from 0 and the result from 1: the edit selects row 6, and run counts as
         // accepted only when Choose returns 7. Any other result, such as that of a cancelled
         // dialog, makes run return false.
         EXPECT_EQ(Find<QListWidget>(d, "ProtocolList")->count(), 9);
         EXPECT_EQ(d.property(kHelpContextProperty).toInt(), 15);
       },
       [](QDialog& d) { Find<QListWidget>(d, "ProtocolList")->setCurrentRow(6); }, [](T) { (void)t; }},
      {"Batch Upload", "",
       [](T) {
         // The form gets batch_ by reference and puts the collected files there on OK. Cancel must
         // leave it alone, which the Cancel test checks at its end.
         TBatchUploadForm form(t.batch_, nullptr);
         return RunModal(form) == QDialog::Accepted;
       },
       [](QDialog& d) {
         auto* b = d.findChild<TDirectoryBrowser*>();
         ASSERT_NE(b, nullptr);
         EXPECT_TRUE(b->Directory().endsWith("/Mixed/Up"));
         // Nothing has been collected yet, and OK is enabled only while the outgoing list has
         // entries.
         EXPECT_FALSE(Find<QPushButton>(d, "OkBtn")->isEnabled());
         EXPECT_EQ(d.property(kHelpContextProperty).toInt(), 16);
       },
       [](QDialog& d) {
         // A plain name is looked up in the browser's folder, so Brief.TXT becomes the full path
         // under /Mixed/Up that saved expects.
         SetText(d, "MaskEdit", "Brief.TXT");
         Click(d, "AddBtn");
       },
       [](T) {
         ASSERT_EQ(t.batch_.size(), 1u);
         EXPECT_EQ(t.batch_[0], t.root_ + "/Mixed/Up/Brief.TXT");  // case kept
       }},
      {"Download Verzeichnis", "",
       [](T) {
         TDownloadDirectoryForm form(nullptr);
         if (RunModal(form) != QDialog::Accepted) return false;
         // Read while the form still exists, because it is a local of this lambda.
         t.picked_ = form.Directory();
         return true;
       },
       [](QDialog& d) { EXPECT_TRUE(Text(d, "DownloadDirEdit").endsWith("/Mixed/Down")); },
       [](QDialog& d) {
         // Emitting itemActivated does what a double click or Return on the entry does, without
         // depending on where the row is drawn.
         auto* list = Find<QListWidget>(d, "DirectoryListBox");
         // Up one level, then into Other, by the list.
         emit list->itemActivated(list->findItems("..", Qt::MatchExactly).value(0));
         // This lookup has to follow the first activation: only then does the list hold the
         // folders in Mixed. The path goes from /Mixed/Down to /Mixed and on to /Mixed/Other.
         emit list->itemActivated(list->findItems("Other", Qt::MatchExactly).value(0));
       },
       [](T) { EXPECT_EQ(t.picked_, t.root_ + "/Mixed/Other"); }},
      {"Terminal Emulation", "[TervanTerminal]", [](T) { (void)t; return RunEmulationDialog(nullptr); },
       [](QDialog& d) { EXPECT_EQ(Find<QComboBox>(d, "EmulatorTypes")->currentText(), "VT52"); },
       [](QDialog& d) { Find<QComboBox>(d, "EmulatorTypes")->setCurrentIndex(3); },
       [](T) {
         EXPECT_EQ(t.Key("TervanTerminal", "Emulation"), "VT100");
         // The button command sits in the section this dialog may change, so the section
         // comparison would not notice its loss. It is checked by itself.
         EXPECT_EQ(t.Key("TervanTerminal", "BtnCmd1"), "R^M");
       }},
  };
}

TEST_F(SettingsDialogsTest, EachDialogFillsFromTheFileAndOkWritesOnlyItsSection) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.caption);
    // Dialogs fill from the globals as loaded.
    WriteFixture();
    // The file is rewritten first, then the globals are dropped and loaded from it, so no case
    // sees another's settings. modem_ is not read again: after the modem case it has a new
    // InitCmd, but its name is still Zyxel.
    FreeSettings();
    LoadSettings();
    boxes_.clear();
    const auto before = Sections(Ini());
    // Proves that the dialog was opened at all. A run that returned true without one would skip
    // the checks made inside the runner.
    bool ran = false;
    SetModalRunner([&](QDialog& d) {
      ran = true;
      d.show();
      EXPECT_EQ(d.windowTitle().toStdString(), c.caption);
      c.shows(d);
      c.edit(d);
      Click(d, "OkBtn");
      // The click on OK has already set the result, so returning it gives the caller what a real
      // modal loop would return.
      return d.result();
    });
    EXPECT_TRUE(c.run(*this));
    EXPECT_TRUE(ran);
    c.saved(*this);
    // Not const, because the lookup below uses operator[]. A section that OK removed then reads as
    // empty text and differs from what it was.
    auto after = Sections(Ini());
    for (auto& [section, text] : before)
      if (section != c.section) {
        EXPECT_EQ(after[section], text) << section << " changed";
      }
    // The loop above would also pass if OK had written nothing, so a case that names a section
    // must have changed it. Cases without one are done: for them the loop compared each section.
    if (*c.section) {
      EXPECT_NE(after[c.section], before.count(c.section) ? before.at(c.section) : "");
    }
  }
}

TEST_F(SettingsDialogsTest, CancelWritesNothing) {
  for (const DialogCase& c : Cases()) {
    SCOPED_TRACE(c.caption);
    FreeSettings();
    LoadSettings();
    // The whole file is compared here, not section by section, since nothing may differ. That is
    // also why the fixture needs no rewriting between cases.
    const std::string before = ReadFile(Ini());
    const TModemData modem = modem_;
    SetModalRunner([&](QDialog& d) {
      d.show();
      // The edits are made before leaving, so there are changes that Cancel has to discard.
      c.edit(d);
      // A dialog without a button of this name is rejected directly, which is what Escape does in
      // a QDialog.
      if (auto* cancel = d.findChild<QPushButton*>("CancelBtn"))
        QTest::mouseClick(cancel, Qt::LeftButton);
      else
        d.reject();
      return d.result();
    });
    EXPECT_FALSE(c.run(*this));
    EXPECT_EQ(ReadFile(Ini()), before);
    // Compares the raw bytes of the record, so a change in any of its fields is noticed without
    // listing them.
    EXPECT_EQ(std::memcmp(&modem, &modem_, sizeof modem), 0);
    // The globals are those of the file still.
    EXPECT_EQ(DialRetryWait, 30);
    // 2 is VT52 from the fixture, although the edit had picked another entry in the emulation
    // case.
    EXPECT_EQ(TermEmulation, 2);
    EXPECT_EQ(KermitBlockCheck, '2');
    EXPECT_EQ(AsciiDownloadCR, 0);
    // 2 is the stored value for RENAME. It is not the button index, which is 1 for the same
    // setting.
    EXPECT_EQ(OverwriteAction, 2);
  }
  // The batch case had added a file in the form before Cancel, so an empty list shows that the
  // form works on a copy until OK.
  EXPECT_TRUE(batch_.empty());
}

// Input that is refused keeps the dialog open with its message; nothing is
// stored, and the dialog can still be left with Cancel.
TEST_F(SettingsDialogsTest, RefusedInputKeepsTheDialogOpen) {
  // Each value breaks the rule its message names: 300 is above 255, 70000 above 65535, x is no
  // number and the folder does not exist. The dialer and modem dialogs treat bad numbers
  // differently: they keep the old value and close.
  const struct {
    const char* what;
    std::function<bool()> run;
    const char* edit;
    const char* value;
    const char* message;
  } cases[] = {
      {"Kermit padding count", [] { return RunKermitDialog(nullptr); }, "PaddingCountEdit", "300",
       "You must enter a numeric value between 0 and 255."},
      {"Kermit terminator", [] { return RunKermitDialog(nullptr); }, "TerminatorEdit", "x",
       "You must enter a numeric value between 0 and 255."},
      {"ASCII end character", [] { return RunAsciiDialog(nullptr); }, "EOLCharEdit", "300",
       "You must enter a numeric value between 0 and 255."},
      {"ASCII pause", [] { return RunAsciiDialog(nullptr); }, "DelayAfterCharEdit", "70000",
       "You must enter a numeric value between 0 and 65535."},
      {"download folder", [] {
         TDownloadDirectoryForm form(nullptr);
         return RunModal(form) == QDialog::Accepted;
       }, "DownloadDirEdit", "/no/such/Folder", "Invalid directory."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(Ini());
    boxes_.clear();
    SetModalRunner([&](QDialog& d) {
      d.show();
      QLineEdit* edit = Find<QLineEdit>(d, c.edit);
      edit->setText(c.value);
      Click(d, "OkBtn");
      EXPECT_TRUE(d.isVisible());
      // The refused field gets the focus back, so the user can correct it at once. focusWidget
      // tells which child has the focus within the dialog even if the window is not active.
      EXPECT_EQ(d.focusWidget(), edit);
      Click(d, "CancelBtn");
      return d.result();
    });
    EXPECT_FALSE(c.run());
    // Exactly one message per attempt, and an assertion because the next line reads the first
    // entry.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], c.message);
    EXPECT_EQ(ReadFile(Ini()), before);
  }
  // The fixture's 3 is still in memory, so the refused 300 did not reach the global either.
  EXPECT_EQ(KermitPadCount, 3);
}

TEST_F(SettingsDialogsTest, AnOverwriteActionTheGroupCannotShowIsKept) {
  // RESUME has no button: none is shown checked, and OK must not turn it
  // into one of the three.
  platform::WritePrivateProfileString("Protocols", "OverwriteFiles", std::string("RESUME"), SettingsFileName);
  // The dialog fills from the globals, so the changed key has to be loaded before the dialog is
  // opened.
  LoadProtocolSettings();
  SetModalRunner([&](QDialog& d) {
    d.show();
    // -1 means that no button is checked. OK must take that as no choice and leave the stored
    // value alone.
    EXPECT_EQ(Chosen(d, "NamingConflictGroup"), -1);
    Click(d, "OkBtn");
    return d.result();
  });
  EXPECT_TRUE(RunGeneralProtocolDialog(nullptr));
  EXPECT_EQ(Key("Protocols", "OverwriteFiles"), "RESUME");
}

TEST_F(SettingsDialogsTest, MissingFoldersAreOfferedForCreation) {
  const std::string fresh = root_ + "/Mixed/Neu";
  // Here the parent folder is missing too. The expected boxes show that a Yes creates just the
  // last level: Neu can be made inside Mixed, but Auch fails because Fehlt is not there.
  const std::string deep = root_ + "/Fehlt/Auch";
  const struct {
    std::string download, upload;
    TMsgResult answer;
    std::vector<std::string> boxes;
    bool downloadMade;
  } cases[] = {
      {fresh, root_ + "/Mixed/Up", TMsgResult::Yes, {"Download-Verzeichnis existiert nicht. Erzeugen?"}, true},
      {root_ + "/Mixed/Down", fresh + "2", TMsgResult::No, {"Upload-Verzeichnis existiert nicht. Erzeugen?"}, false},
      {deep, root_ + "/Mixed/Up", TMsgResult::Yes,
       {"Download-Verzeichnis existiert nicht. Erzeugen?", "Fehler beim Verzeichnisanlegen!"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.download);
    boxes_.clear();
    // The same answer goes to every box of the case, so in the third one Yes also closes the error
    // message.
    answer_ = c.answer;
    SetModalRunner([&](QDialog& d) {
      d.show();
      SetText(d, "DownloadDirEdit", QString::fromStdString(c.download));
      SetText(d, "UploadDirEdit", QString::fromStdString(c.upload));
      Click(d, "OkBtn");
      return d.result();
    });
    // The dialog counts as accepted in all three cases, even where the folder was declined or
    // could not be made.
    EXPECT_TRUE(RunDirectoriesDialog(nullptr));
    EXPECT_EQ(boxes_, c.boxes);
    // The second case leaves the download folder at one that exists from the start, so it is a
    // folder although nothing was created for it.
    EXPECT_EQ(QFileInfo(QString::fromStdString(c.download)).isDir(), c.downloadMade || c.download == root_ + "/Mixed/Down");
    EXPECT_EQ(Key("Directories", "DownloadDir"), c.download);  // saved before the question
  }
  // The upload folder of the second case was answered with No. It has a name of its own because
  // the first case has already created Neu.
  EXPECT_FALSE(QFileInfo(QString::fromStdString(fresh + "2")).exists());
}

// Folders deeper than the old fixed field lengths (66 for the folders, 79 for
// the batch mask) are shown, saved and taken whole.
TEST_F(SettingsDialogsTest, LongFoldersSurviveTheirDialogs) {
  std::string deep = root_ + "/Mixed";
  while (deep.size() < 200) deep += "/Unterverzeichnis";
  // Each round adds 17 characters, so the path ends between 200 and 216 long, well above both old
  // limits, while each single folder name stays short.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(deep)));
  std::ofstream(deep + "/Brief.TXT") << "Hallo";
  for (const char* key : {"UploadDir", "DownloadDir", "FaxReceiveDir"})
    platform::WritePrivateProfileString("Directories", key, deep, Ini());
  LoadSettings();
  // Checks the loading by itself, so a path cut there is not blamed on the dialogs.
  ASSERT_EQ(DownloadDirectory, deep);
  SetModalRunner([&](QDialog& d) {
    d.show();
    for (const char* edit : {"UploadDirEdit", "DownloadDirEdit", "FaxDirEdit"})
      EXPECT_EQ(Text(d, edit).toStdString(), deep) << edit;
    Click(d, "OkBtn");
    return d.result();
  });
  EXPECT_TRUE(RunDirectoriesDialog(nullptr));
  for (const char* key : {"UploadDir", "DownloadDir", "FaxReceiveDir"}) EXPECT_EQ(Key("Directories", key), deep) << key;
  EXPECT_TRUE(boxes_.empty());

  std::vector<std::string> list;
  TBatchUploadForm form(list, nullptr);
  form.show();
  // The path goes in key by key as a user would type it. A length limit on the field would cut it,
  // and the file would then not be found.
  QTest::keyClicks(form.MaskEdit, QString::fromStdString(deep + "/Brief.TXT"));
  form.AddBtnClick();
  // The form was not run modally or accepted, so the entries are read from the form itself and not
  // from list.
  EXPECT_EQ(form.Files(), std::vector<std::string>{deep + "/Brief.TXT"});
  EXPECT_EQ(beeps_, 0);
}

// A folder typed into the name field and Return goes there, whole paths
// and ".." alike; the field is cleared for a name.
TEST_F(SettingsDialogsTest, BatchUploadGoesToATypedFolder) {
  for (const char* f : {"Mixed/Up/a.txt", "Mixed/Up/B.ZIP"}) std::ofstream(root_ + "/" + f) << "x";
  std::vector<std::string> list;
  TBatchUploadForm form(list, nullptr);
  form.show();
  const struct {
    std::string typed;
    std::string folder;
  } steps[] = {{root_ + "/Mixed", root_ + "/Mixed"}, {"Up", root_ + "/Mixed/Up"}, {"..", root_ + "/Mixed"}};
  // The steps build on each other: Up is relative to the Mixed reached by the first step, and ..
  // leads from there back to Mixed.
  for (const auto& s : steps) {
    form.MaskEdit->setFocus();
    QTest::keyClicks(form.MaskEdit, QString::fromStdString(s.typed));
    QTest::keyClick(form.MaskEdit, Qt::Key_Return);
    EXPECT_EQ(form.Browser->Directory().toStdString(), s.folder) << s.typed;
    EXPECT_EQ(form.MaskEdit->text(), "") << s.typed;
  }
  EXPECT_EQ(beeps_, 0);
  // Return in the name field must not reach OK as a default button would, which would close the
  // form.
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(list.empty());
}

TEST_F(SettingsDialogsTest, BatchUploadCollectsFilesOnceEach) {
  for (const char* f : {"Mixed/Up/a.txt", "Mixed/Up/B.ZIP", "Mixed/Up/c.zip"}) std::ofstream(root_ + "/" + f) << "x";
  std::vector<std::string> list;
  TBatchUploadForm form(list, nullptr);
  form.show();
  auto* files = form.FileListBox;
  // The three files written above and the Brief.TXT from SetUp.
  ASSERT_EQ(files->count(), 4);
  // A mask shows its files and clears the edit.
  form.MaskEdit->setText("*.zip");
  form.AddBtnClick();
  EXPECT_EQ(form.MaskEdit->text(), "");
  // The mask ignores case: *.zip finds both B.ZIP and c.zip, and c.zip comes second.
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->item(1)->text(), "c.zip");
  // Selected files go in and are deselected; twice is once.
  files->item(1)->setSelected(true);
  form.AddBtnClick();
  EXPECT_TRUE(files->selectedItems().isEmpty());
  files->item(1)->setSelected(true);
  form.AddBtnClick();
  // The second Add found the same path already in the outgoing list, so the count stays at one.
  EXPECT_EQ(form.OutgoingList->count(), 1);
  EXPECT_TRUE(form.OkBtn->isEnabled());
  // Names that are not there beep and add nothing.
  for (const char* bad : {"fehlt.txt", "Nirgends/a.txt"}) {
    form.MaskEdit->setText(bad);
    form.AddBtnClick();
  }
  // One beep for each name: a file missing from the current folder, and a path through a folder
  // that does not exist.
  EXPECT_EQ(beeps_, 2);
  form.MaskEdit->setText("B.ZIP  ");
  form.AddBtnClick();
  // Trailing blanks after the typed name are dropped. The entries keep the order in which they
  // were added, not that of the file list.
  EXPECT_EQ(form.Files(), (std::vector<std::string>{root_ + "/Mixed/Up/c.zip", root_ + "/Mixed/Up/B.ZIP"}));
  // Löschen leaves OK enabled exactly while entries remain.
  form.OutgoingList->item(0)->setSelected(true);
  form.RemoveBtnClick();
  // One of the two entries is left, so OK stays enabled. Removing the rest disables it.
  EXPECT_TRUE(form.OkBtn->isEnabled());
  form.OutgoingList->selectAll();
  form.RemoveBtnClick();
  EXPECT_FALSE(form.OkBtn->isEnabled());
  // An empty mask ends as OK does, which an empty list refuses.
  form.AddBtnClick();
  EXPECT_TRUE(form.isVisible());
  // The form was not accepted, so the caller's list is as empty as it was handed in.
  EXPECT_TRUE(list.empty());
}

// There are four stored values but three entries in each group, so one value per group cannot be
// shown as itself. It appears as entry 0 and is stored as 0 afterwards; the other three come back
// unchanged.
TEST(AsciiGroups, EveryLineEndShowsAsAnEntryAndComesBack) {
  // value -> entry shown -> value stored
  const struct {
    std::uint16_t value;
    int crEntry, lfEntry;
    std::uint16_t crBack, lfBack;
  } cases[] = {
      {0, 0, 0, 0, 0},  // aetNone
      {1, 2, 2, 1, 1},  // aetStrip
      {2, 0, 1, 0, 2},  // aetAddCRBefore: "Ja" in a CR group
      {3, 1, 0, 3, 0},  // aetAddLFAfter: "Ja" in an LF group
  };
  for (const auto& c : cases) {
    // For value 2 the CR group shows entry 0, which gives back 0, while the LF group shows entry
    // 1, which gives back 2. For value 3 it is the other way round: CR keeps it through entry 1
    // and LF turns it into 0.
    EXPECT_EQ(AsciiCRGroupIndex(c.value), c.crEntry) << c.value;
    EXPECT_EQ(AsciiLFGroupIndex(c.value), c.lfEntry) << c.value;
    EXPECT_EQ(AsciiCRGroupValue(c.crEntry), c.crBack) << c.value;
    EXPECT_EQ(AsciiLFGroupValue(c.lfEntry), c.lfBack) << c.value;
  }
}

}  // namespace
}  // namespace zc
