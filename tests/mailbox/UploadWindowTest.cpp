// The upload mode against zc-mailboxsim over a pty: the request from the
// trigger and from the list, the file through rz, the description record,
// skipping and aborting, and series that never end with EOM:.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "app/Settings.h"
#include "app/SettingsIni.h"
#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/UploadFiles.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/ui/ListForm.h"
#include "mailbox/ui/MailboxForms.h"
#include "mailbox/ui/UploadForm.h"
#include "platform/Folders.h"
#include "tests/mailbox/SimHarness.h"
#include "tests/mailbox/WindowHarness.h"

namespace zc {
namespace {

using test::Count;
using test::SaveScreen;
using test::SimLine;

// Fixture that plays the user of the upload mode: the file dialog is replaced by a handler that
// returns chosen, and OnUploadWindow replaces the modal loop by a function that works the window's
// controls. The counters dialogs and shown tell how often each was reached, and boxes collects the
// texts of the message boxes. A SimLine has to exist before LogIn or EnterUpload is called, since
// it binds the port that the login talks over.
class UploadWindow : public test::AnsweredBoxes {
 protected:
  void SetUp() override {
    AnsweredBoxes::SetUp();
    SetFileDialogHandler([this](const TFileDialogRequest& r) {
      EXPECT_EQ(r.kind, TFileDialogKind::Open);
      ++dialogs;
      return chosen;
    });
  }
  void TearDown() override {
    // The handlers capture this, so they have to go before the fixture does; one left behind would
    // reach into a destroyed object in the next test.
    SetFileDialogHandler(nullptr);
    MailboxErrorBoxProc = nullptr;
    AnsweredBoxes::TearDown();
  }
  void LogIn(SimLine&) {
    ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
    // Bound for each line and not once in SetUp, because the destructor of SimLine sets
    // MailboxErrorBoxProc to nullptr.
    MailboxErrorBoxProc = [this](const std::string& t) { boxes.push_back(t); };
  }
  void EnterUpload(SimLine& line) {
    LogIn(line);
    line.Type("U");
    // WaitFor takes the trigger out of the port's input, so the exchange that follows starts
    // behind it.
    ASSERT_TRUE(line.WaitFor("****ZUBU6J4SA\\*UPLOAD"));
  }
  // A file of n bytes to upload, chosen in the dialog.
  std::string MakeFile(SimLine& line, const std::string& name, std::size_t n) {
    content = test::RandomString(n, 7);
    const auto p = line.Dir() / name;
    std::ofstream(p, std::ios::binary) << content;
    chosen = p.string();
    return chosen;
  }
  // Runs each showing of the upload window with body in place of the user.
  void OnUploadWindow(TfrmTermUpl& form, const std::function<void(TfrmTermUpl&)>& body, QDialog* other = nullptr,
                      const std::function<void()>& otherBody = {}) {
    // The runner stays installed after this call returns, hence the copies of body and otherBody.
    // The form is held by reference and other by pointer, so both dialogs must live as long as
    // windows are run.
    SetModalRunner([&form, body, other, otherBody, this](QDialog& d) {
      // With other set, otherBody must be set too, since calling an empty std::function throws. A
      // click in otherBody may open the upload window, which then comes through this same runner
      // while the outer dialog is still shown.
      if (&d == other) {
        d.show();
        otherBody();
      } else {
        EXPECT_EQ(&d, &form);
        ++shown;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        body(form);
      }
      // A body that leaves its window open has it rejected here; one that closed it through a
      // button keeps the result that button gave.
      if (d.isVisible()) d.done(QDialog::Rejected);
      return 0;
    });
  }

  // The path the file dialog answers with; an empty string stands for a cancelled dialog.
  std::string chosen;
  std::string content;
  int dialogs = 0;
  int shown = 0;
};

TEST_F(UploadWindow, TheTriggerUploadsAFileDescribesItAndEndsWithEom) {
  SimLine line({});
  EnterUpload(line);
  MakeFile(line, "bericht.txt", 20000);
  TfrmTermUpl form;
  OnUploadWindow(form, [&](TfrmTermUpl& f) {
    EXPECT_EQ(f.windowTitle(), "Datei speichern");
    EXPECT_EQ(f.edFile->text(), "bericht.txt");
    EXPECT_EQ(f.labBytes->text(), "20000");
    EXPECT_EQ(f.labDate->text(), "26.12.26");
    // UploadMode gets an empty area below, so the 12 can only have come from the mailbox's answer
    // to NEXTFILE:.
    EXPECT_EQ(f.UplTo, "12");
    QTest::keyClicks(f.editAll, "erste");
    QTest::keyClick(f.editAll, Qt::Key_Return);
    QTest::keyClicks(f.editAll, "zweite");
    SaveScreen(f, "mailbox-upload.png");
    // This size is also the one looked up in the settings at the end of the test.
    f.resize(600, 300);
    EXPECT_EQ(f.btnSave->x(), f.panButtons->width() - 90);
    EXPECT_EQ(f.btnSkip->x(), f.panButtons->width() - 225);
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_TRUE(form.UploadMode(""));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"Nachricht gespeichert"});
  const std::string got = test::ReadFile(line.Dir() / "up" / "bericht.txt");
  EXPECT_TRUE(got == content) << got.size();
  // EXIT: is the last record of the mode, so once it is logged the earlier ones are there as well.
  const std::string log = line.LogWith("< EXIT:");
  EXPECT_NE(log.find("< WRITE:0,\n< CRC:"), std::string::npos);
  // Each line of the text is put behind a blank: "erste" and "zweite" become " erste zweite",
  // which gives "SUBJ: erste zweite".
  const auto save = log.find("< SAVE:\n< TO:12\n< FILE:bericht.txt\n< SUBJ: erste zweite\n< CRC:");
  ASSERT_NE(save, std::string::npos);
  // Each search starts at the previous hit, which proves the order: description stored, then EOM:,
  // then EXIT:.
  const auto eom = log.find("> EOM:", save);
  ASSERT_NE(eom, std::string::npos);
  EXPECT_NE(log.find("< EXIT:", eom), std::string::npos);
  // One request brought bericht.txt, the second was answered with EOM:.
  EXPECT_EQ(Count(log, "< NEXTFILE:"), 2);
  EXPECT_EQ(line.StopSim(), 0);

  // The size it was closed at comes back with the next window.
  termcfg::TIniFile ini;
  // SimLine points the settings folder at its own temporary directory, so these values come from
  // this run and not from the user's settings.
  ini.SetFileName(termcfg::SettingsFileName);
  ini.SetSection("UplFile");
  EXPECT_EQ(ini.ReadInteger("Width", 0), 600);
  EXPECT_EQ(ini.ReadInteger("Height", 0), 300);
  TfrmTermUpl again;
  EXPECT_EQ(again.width(), 600);
  EXPECT_EQ(again.height(), 300);
}

TEST_F(UploadWindow, UmlautsInTheFileNameShowAsTypedAndDescribeTheFile) {
  SimLine line({});
  EnterUpload(line);
  const std::string name = "mein brief für jürgen.txt";
  MakeFile(line, name, 3000);
  TfrmTermUpl form;
  OnUploadWindow(form, [&](TfrmTermUpl& f) {
    EXPECT_EQ(f.edFile->text().toStdString(), name);
    QTest::keyClicks(f.editAll, "Brief");
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
  });
  EXPECT_TRUE(form.UploadMode(""));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(boxes, std::vector<std::string>{"Nachricht gespeichert"});
  const std::string log = line.LogWith("< EXIT:");
  // The name is compared byte for byte as UTF-8, so a wrong conversion on the way out or in the
  // mailbox's reading would show here.
  EXPECT_NE(log.find("! described: " + name), std::string::npos) << log;
  EXPECT_EQ(line.StopSim(), 0);
}

TEST_F(UploadWindow, FromTheListTheAreaFollowsAndACancelledDialogSendsOnlyExit) {
  SimLine line({});
  LogIn(line);
  line.Type("BBL");
  ASSERT_TRUE(line.WaitFor("****ZUBL3N6PB\\*LIST"));
  TfrmTermUpl form;
  TfrmTermList list;
  // Stands in for the program's own wiring between the two windows, so that the list's button
  // reaches the local form.
  list.UploadMode = [&](const std::string& area) { form.UploadMode(area); };
  chosen.clear();
  OnUploadWindow(
      form, [](TfrmTermUpl&) {}, &list, [&] { QTest::mouseClick(list.btnUpl, Qt::LeftButton); });
  list.ListMode("");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(shown, 0);
  const std::string log = line.LogWith("< EXIT:\n< CRC:");
  // The area selected in the list, 12, follows the comma; started from the trigger with no area,
  // the same record ends right after it.
  const auto write = log.find("< WRITE:0,12\n< CRC:");
  ASSERT_NE(write, std::string::npos);
  const auto exit = log.find("< EXIT:", write);
  ASSERT_NE(exit, std::string::npos);
  EXPECT_EQ(log.find("< UPL:"), std::string::npos);
  // The list's own EXIT: after the upload mode's.
  EXPECT_EQ(Count(line.Log(), "< EXIT:"), 2);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(line.StopSim(), 0);
}

TEST_F(UploadWindow, SkippingAsksFirstAndNoKeepsTheWindowWithItsText) {
  SimLine line({});
  EnterUpload(line);
  MakeFile(line, "a.bin", 3000);
  TfrmTermUpl form;
  // Taken in order: the first click on the skip button is answered No, the second Yes.
  answers = {TMsgResult::No, TMsgResult::Yes};
  OnUploadWindow(form, [&](TfrmTermUpl& f) {
    QTest::keyClicks(f.editAll, "nur ein Test");
    QTest::mouseClick(f.btnSkip, Qt::LeftButton);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.editAll->toPlainText(), "nur ein Test");
    QTest::mouseClick(f.btnSkip, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_TRUE(form.UploadMode(""));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(boxes, std::vector<std::string>(2, "Datei wirklich nicht Speichern?"));
  const std::string log = line.LogWith("< EXIT:");
  // Skipping drops only the description, not the series: a second NEXTFILE: goes out and its EOM:
  // makes UploadMode return true.
  EXPECT_EQ(Count(log, "< NEXTFILE:"), 2);
  EXPECT_EQ(log.find("< SAVEMSG:"), std::string::npos);
  EXPECT_EQ(line.StopSim(), 0);
}

// However a series ends without EOM:, ZubTerm leaves the mode (with EXIT:
// unless the mailbox refused the upload itself) and returns False.
TEST_F(UploadWindow, SeriesWithoutEomEndTheMode) {
  const auto userAborts = [](TfrmTermUpl& f) { QTest::mouseClick(f.btnAbort, Qt::LeftButton); };
  const auto lineAborts = [](TfrmTermUpl& f) {
    AbortFlag = true;  // the line went: the window's timer closes it
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isVisible(); }, 10000));
  };
  // The numbers are what the case must lead to: file dialogs opened, upload windows shown and
  // NEXTFILE: records sent. exit tells whether an EXIT: goes out, and a null box means no message
  // at all. Where shown is 0 the user function never runs. A refused UPL: comes after the file was
  // chosen and still sends EXIT:, while a refused WRITE: ends the mode before the file dialog and
  // without one.
  struct Case {
    const char* name;
    std::vector<std::string> fault;
    std::function<void(TfrmTermUpl&)> user;
    int dialogs, shown, nextFiles;
    bool exit;
    const char* box;
  } cases[] = {
      {"user aborts", {}, userAborts, 1, 1, 1, true, nullptr},
      {"line aborts", {}, lineAborts, 1, 1, 1, false, nullptr},
      {"never EOM:", {"--fault", "nextfile-empty"}, userAborts, 1, 0, kMaxIdleNextFile, true, nullptr},
      {"NEXTFILE: refused", {"--fault", "nak=NEXTFILE:"}, userAborts, 1, 0, 1, true, nullptr},
      {"upload refused", {"--fault", "nak=UPL:"}, userAborts, 1, 0, 0, true, "Upload fehlgeschlagen!"},
      {"WRITE: refused", {"--fault", "nak=WRITE:"}, userAborts, 0, 0, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    // These belong to the fixture and would add up over the cases; the log starts empty by itself
    // because each SimLine has its own directory.
    dialogs = shown = 0;
    SimLine line(c.fault);
    EnterUpload(line);
    MakeFile(line, "b.bin", 500);
    TfrmTermUpl form;
    OnUploadWindow(form, c.user);
    EXPECT_FALSE(form.UploadMode(""));
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    // Every exchange waited for its answer: the log is whole.
    const std::string log = line.Log();
    EXPECT_EQ(Count(log, "< NEXTFILE:"), c.nextFiles);
    EXPECT_EQ(log.find("< EXIT:") != std::string::npos, c.exit);
    EXPECT_EQ(line.StopSim(), 0);
  }
}

// While the save runs, ESC and skipping do nothing and closing asks; No
// keeps the window until the save is done. Without a save running ESC
// closes it and the next file is asked for.
TEST_F(UploadWindow, TheSaveExchangeHoldsTheWindowAndEscClosesOtherwise) {
  // 1500 stays below the SaveReplySilenceMs of 3000 that SimLine sets, so the save is slow but
  // still gets its answer.
  SimLine line({"--fault", "save-delay=1500"});
  EnterUpload(line);
  MakeFile(line, "e.bin", 700);
  TfrmTermUpl form;
  // One answer is enough because only closing asks; ESC and the skip button must not bring up a
  // box while the save runs.
  answers = {TMsgResult::No};
  std::vector<bool> visible;
  OnUploadWindow(form, [&](TfrmTermUpl& f) {
    // Once the mailbox has the record and sits on its answer.
    test::OnceWhen meanwhile([&] { return line.Log().find("! storing slowly") != std::string::npos; },
                             [&] {
                               EXPECT_TRUE(f.UplBusy);
                               QTest::keyClick(f.editAll, Qt::Key_Escape);
                               visible.push_back(f.isVisible());
                               QTest::mouseClick(f.btnSkip, Qt::LeftButton);
                               visible.push_back(f.isVisible());
                               f.close();
                               visible.push_back(f.isVisible());
                             });
    // The click returns only after the save exchange has ended, so the steps above have to be
    // armed beforehand and run from inside it.
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
  });
  EXPECT_TRUE(form.UploadMode(""));
  // Also proves that the steps ran at all: without them the vector would be empty.
  EXPECT_EQ(visible, std::vector<bool>(3, true));
  EXPECT_EQ(boxes, (std::vector<std::string>{"ZubTerm kommuniziert mit der Mailbox! Wollen Sie trozdem abbrechen?",
                                             "Nachricht gespeichert"}));
  EXPECT_EQ(Count(line.Log(), "< SAVE:"), 1);

  boxes.clear();
  line.Type("U");
  // SimLine counts triggers since the line was opened, so the first one is still in the count;
  // waiting for a single one would return at once.
  ASSERT_TRUE(line.WaitFor("****ZUBU6J4SA\\*UPLOAD", 10000, 2));
  MakeFile(line, "f.bin", 700);
  OnUploadWindow(form, [&](TfrmTermUpl& f) {
    QTest::keyClick(f.editAll, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_TRUE(form.UploadMode(""));
  EXPECT_TRUE(boxes.empty());
  const std::string log = line.Log();
  // Two for each run: one that brings the file and one answered with EOM:.
  EXPECT_EQ(Count(log, "< NEXTFILE:"), 4);
  EXPECT_EQ(Count(log, "< SAVE:"), 1);
  EXPECT_EQ(line.StopSim(), 0);
}

// The program's forms: the upload trigger's entry and the list's "&Upload"
// both reach the upload window.
TEST_F(UploadWindow, TheTriggerAndTheListReachTheProgramsWindow) {
  SimLine line({});
  EnterUpload(line);
  QWidget main;
  CreateMailboxForms(&main);
  ASSERT_NE(frmTermUpl, nullptr);
  MailboxErrorBoxProc = [this](const std::string& t) { boxes.push_back(t); };
  std::vector<std::string> windows;
  // Names are noted before any click, so a window opened from the list is recorded after the list
  // itself.
  SetModalRunner([&](QDialog& d) {
    windows.push_back(d.objectName().toStdString());
    d.show();
    if (&d == frmTermList) QTest::mouseClick(frmTermList->btnUpl, Qt::LeftButton);
    if (&d == frmTermUpl) {
      EXPECT_EQ(frmTermUpl->edFile->text().toStdString(), std::filesystem::path(chosen).filename().string());
      QTest::mouseClick(frmTermUpl->btnAbort, Qt::LeftButton);
    }
    if (d.isVisible()) d.done(QDialog::Rejected);
    return 0;
  });
  MakeFile(line, "c.bin", 800);
  ModeEntries.RunUploadMode("");
  EXPECT_EQ(windows, std::vector<std::string>{"frmTermUpl"});
  EXPECT_NE(line.LogWith("< EXIT:").find("< WRITE:0,\n"), std::string::npos);

  line.Type("BBL");
  ASSERT_TRUE(line.WaitFor("****ZUBL3N6PB\\*LIST"));
  windows.clear();
  MakeFile(line, "d.bin", 900);
  ModeEntries.RunListMode("");
  EXPECT_EQ(windows, (std::vector<std::string>{"frmTermList", "frmTermUpl"}));
  // Three in all: one from the upload started by the trigger, then one from the upload out of the
  // list and one from the list.
  const std::string log = line.LogWith("< EXIT:", 3);
  const auto write = log.find("< WRITE:0,12\n");
  ASSERT_NE(write, std::string::npos);
  EXPECT_NE(log.find("< UPL:", write), std::string::npos);
  EXPECT_EQ(Count(log.substr(write), "< EXIT:"), 2);  // the upload's, then the list's
  EXPECT_TRUE(boxes.empty());
  DestroyMailboxForms();
  EXPECT_EQ(frmTermUpl, nullptr);
  EXPECT_EQ(line.StopSim(), 0);
}

// A description typed or pasted past its limit stops there: the SUBJ: line
// goes out whole within 255.
TEST_F(UploadWindow, TheDescriptionStopsAtItsLimit) {
  const auto dir = std::filesystem::temp_directory_path() / ("zcupl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // No SimLine here to redirect the settings, so the test does it itself, and before the form is
  // created.
  platform::SetSettingsFolderOverride(dir.string());
  TfrmTermUpl form;
  form.show();
  QTest::keyClicks(form.editAll, QString(300, 'a'));
  EXPECT_EQ(form.Description().size(), kMaxDescription);
  // The first line costs a blank too: of 300 keys 249 stay, and with the blank they make 250.
  // "SUBJ:" adds 5, which gives 255.
  EXPECT_EQ(form.editAll->toPlainText(), QString(kMaxDescription - 1, 'a'));
  // Full: a key in the middle changes nothing.
  form.editAll->moveCursor(QTextCursor::Start);
  // The new key is refused; it must not push the last character out at the end.
  QTest::keyClicks(form.editAll, "b");
  EXPECT_EQ(form.editAll->toPlainText(), QString(kMaxDescription - 1, 'a'));
  // Each line costs its blank; a paste keeps what fits.
  form.editAll->clear();
  form.editAll->insertPlainText(QString(100, 'x') + "\n" + QString(100, 'y') + "\n" + QString(100, 'z'));
  EXPECT_EQ(form.Description().size(), kMaxDescription);
  // Three blanks and 100 + 100 + 47 characters make 250.
  EXPECT_EQ(form.editAll->toPlainText(), QString(100, 'x') + "\n" + QString(100, 'y') + "\n" + QString(47, 'z'));
  // A character Windows-1252 lacks counts as the one byte it becomes.
  form.editAll->clear();
  form.editAll->insertPlainText(QString(240, 'u') + QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀"));
  // The blank and 240 letters leave room for nine more characters. Each of these takes two units
  // in a QString, so counting units would stop at 249 and miss the limit.
  EXPECT_EQ(form.Description().size(), kMaxDescription);
  // Hidden while the override still holds, so a size stored on closing stays in the temporary
  // folder.
  form.hide();
  platform::SetSettingsFolderOverride("");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace zc
