// The list window against zc-mailboxsim over a pty: what the window shows
// of a list record, what its commands send (from the simulator's record
// log), the marks around a download, and the column positions kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "app/Settings.h"
#include "app/SettingsIni.h"
#include "app/ui/DialogKit.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/ListEntries.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ui/BmpListBox.h"
#include "mailbox/ui/ListForm.h"
#include "mailbox/ui/MailboxForms.h"
#include "mailbox/ui/ReadForm.h"
#include "tests/mailbox/SimHarness.h"
#include "transfer/ui/StandardDisplay.h"
#include "transfer/ui/ZcProtocolStatus.h"
#include "tests/mailbox/WindowHarness.h"

namespace zc {
namespace {

using test::SaveScreen;
using test::SimLine;

// A list of 10 messages (two pages), one with a "|" in its
// subject and one without any.
std::string PagedData() {
  const auto file = std::filesystem::temp_directory_path() / ("zclist-" + std::to_string(::getpid()) + ".mbx");
  std::ofstream out(file);
  out << "user DEMO zubdemo\narea 1 PM Post\n";
  for (int i = 1; i <= 10; ++i) {
    if (i == 2)
      out << "entry 2 HANS DEMO 01.12.26 Frage | Antwort\n";
    else if (i == 3)
      out << "entry 3 ERNA DEMO 02.12.26\n";
    else
      out << "entry " << i << " SYSOP DEMO 03.12.26 Nachricht " << i << "\n";
    out << "text Zeile\n";
  }
  return file.string();
}

class ListWindow : public test::AnsweredBoxes {
 protected:
  // Logs in, moves to the area'th area of the data file and opens the list.
  void EnterList(SimLine& line, int area) {
    // No case here waits for a silence to end: the mailbox's own limits, so
    // a loaded machine does not turn a slow answer into a missing one.
    MailboxTimes.LoginFirstSilenceMs = 20000;
    MailboxTimes.LoginReplySilenceMs = 10000;
    MailboxTimes.ReplySilenceMs = 10000;
    ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
    line.Type(std::string(static_cast<std::size_t>(area), 'B') + "L");
    ASSERT_TRUE(line.WaitFor("****ZUBL3N6PB\\*LIST"));
  }
  // Runs the list mode with body in place of the user.
  bool Run(TfrmTermList& form, const std::function<void(TfrmTermList&)>& body) {
    test::ActForTheUser(shown, [&] { body(form); });
    return form.ListMode("");
  }
  static QString Row(TfrmTermList& f, int i) { return f.listEntrys->item(i)->text(); }
  static void Key(TfrmTermList& f, Qt::Key k) { QTest::keyClick(f.listEntrys, k); }

  bool shown = false;
};

TEST_F(ListWindow, AFileListShowsItsColumnsAndAnswersAck) {
  SimLine line({});
  EnterList(line, 2);
  TfrmTermList form;
  EXPECT_TRUE(Run(form, [&](TfrmTermList& f) {
    EXPECT_EQ(f.windowTitle(), "Brettinhalt: 12");
    EXPECT_EQ(f.labMsgs->text(), "2");
    ASSERT_EQ(f.listEntrys->count(), 2);
    EXPECT_EQ(Row(f, 0), " |1|ZUBTERM.TXT|20.12.26|5|1|Kurzbeschreibung von ZubTerm|12");
    EXPECT_EQ(f.headList->SectionCount(), 8);
    EXPECT_EQ(f.headList->SectionText(2), "Dateiname");
    EXPECT_EQ(f.headList->sectionSize(1), 45);
    EXPECT_TRUE(f.btnUpl->isVisible());
    EXPECT_FALSE(f.btnWrite->isVisible());
    EXPECT_FALSE(f.btnMore->isEnabled());
    EXPECT_EQ(f.listEntrys->currentRow(), 0);
    SaveScreen(f, "mailbox-list-files.png");
  }));
  EXPECT_TRUE(shown);
  const std::string log = line.LogWith("< EXIT:");
  const auto list = log.find("> LISTEND:");
  ASSERT_NE(list, std::string::npos);
  EXPECT_NE(log.find("< ACK:", list), std::string::npos);
  EXPECT_EQ(line.StopSim(), 0);
}

TEST_F(ListWindow, PersonalMessagesCaptionAndMessageColumns) {
  SimLine line({});
  EnterList(line, 1);
  TfrmTermList form;
  Run(form, [&](TfrmTermList& f) {
    EXPECT_EQ(f.windowTitle(), "Brettinhalt: Persönliche Nachrichten");
    ASSERT_EQ(f.listEntrys->count(), 1);
    EXPECT_EQ(Row(f, 0), " |1|SYSOP|  1|26.12.26|Ihr Zugang|-1");
    EXPECT_TRUE(f.btnWrite->isVisible());
    EXPECT_FALSE(f.btnUpl->isVisible());
    SaveScreen(f, "mailbox-list-personal.png");
  });
  EXPECT_TRUE(shown);
}

TEST_F(ListWindow, AListWithoutTypeIsRefusedWithoutAWindow) {
  SimLine line({"--fault", "list-no-type"});
  EnterList(line, 0);
  TfrmTermList form;
  EXPECT_TRUE(Run(form, [](TfrmTermList&) {}));
  EXPECT_FALSE(shown);
  const std::string log = line.LogWith("< NAK:");
  EXPECT_NE(log.find("< NAK:", log.find("> LISTEND:")), std::string::npos);
  EXPECT_EQ(log.find("< ACK:"), std::string::npos);
}

TEST_F(ListWindow, MoreAppendsKeepingTheSelectionAndRowsNameTheirOwnArea) {
  const std::string data = PagedData();
  SimLine line({"--data", data});
  EnterList(line, 0);
  TfrmTermList form;
  std::vector<std::pair<std::string, int>> reads;
  form.RunReadMode = [&](const std::string& area, std::int32_t nr) { reads.emplace_back(area, nr); };
  Run(form, [&](TfrmTermList& f) {
    ASSERT_EQ(f.listEntrys->count(), 8);
    EXPECT_TRUE(f.btnMore->isEnabled());
    f.listEntrys->setCurrentRow(3);
    QTest::mouseClick(f.btnMore, Qt::LeftButton);
    EXPECT_EQ(f.listEntrys->count(), 10);
    EXPECT_EQ(f.listEntrys->currentRow(), 3);
    EXPECT_FALSE(f.btnMore->isEnabled());

    // Entry 2's "|" is no column of its own, entry 3 has no description.
    EXPECT_EQ(Row(f, 1).count('|'), 6);
    f.listEntrys->setCurrentRow(2);
    Key(f, Qt::Key_Return);
    f.listEntrys->setCurrentRow(1);
    Key(f, Qt::Key_Space);
    EXPECT_TRUE(Row(f, 1).startsWith('*'));
  });
  ASSERT_TRUE(shown);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], (std::pair<std::string, int>{"1", 3}));
  const std::string log = line.LogWith("< MARK:2,1,ON");
  EXPECT_NE(log.find("< LISTMORE:"), std::string::npos);
  EXPECT_NE(log.find("< MARK:2,1,ON"), std::string::npos);
  std::filesystem::remove(data);
}

TEST_F(ListWindow, NoSelectionNamesTheError) {
  SimLine line({});
  EnterList(line, 0);
  TfrmTermList form;
  Run(form, [&](TfrmTermList& f) {
    f.listEntrys->setCurrentRow(-1);
    f.btnReadClick();
    f.btnMarkClick();
  });
  EXPECT_EQ(boxes, (std::vector<std::string>{"Keinen Eintrag ausgewählt!", "Keinen Eintrag ausgewählt!"}));
}

TEST_F(ListWindow, MarksGoOnlyWithASuccessfulDownload) {
  for (const bool cut : {false, true}) {
    // What is left of the transfer is drained until the line is quiet, and a
    // DOWNACK: that comes while it drains is lost: the mailbox waits
    // long enough for a loaded machine.
    std::vector<std::string> args = {"--downack-delay", "2500"};
    if (cut) args.insert(args.end(), {"--fault", "sz-cut=6000"});
    SimLine line(args);
    termcfg::DownloadDirectory = (line.Dir() / "down").string();
    EnterList(line, 2);
    TfrmTermList form;
    Run(form, [&](TfrmTermList& f) {
      f.listEntrys->setCurrentRow(1);
      Key(f, Qt::Key_Space);
      ASSERT_TRUE(Row(f, 1).startsWith('*')) << cut;
      Key(f, Qt::Key_Space);
      EXPECT_TRUE(Row(f, 1).startsWith(' ')) << cut;
      Key(f, Qt::Key_Space);
      QTest::mouseClick(f.btnDownload, Qt::LeftButton);
      EXPECT_EQ(Row(f, 1).startsWith('*'), cut);
    });
    const std::string log = line.LogWith("< DOWN:-1");
    EXPECT_NE(log.find("< MARK:2,12,OFF"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(line.Dir() / "down" / "MODEMS.TXT") && !cut, !cut);
  }
}

// A download on a slow line, stopped by the user while the list window
// waits for it modally: with the status window's "Abbruch", or by closing
// the list window and answering Yes. The transfer ends at once, the
// mailbox's confirmation is refused, the marks stay, and the mode ends
// with EXIT: as always.
TEST_F(ListWindow, ADownloadIsStoppedWhileTheWindowWaitsForIt) {
  for (const bool byClosing : {false, true}) {
    SimLine line({"--downack-delay", "1000", "--fault", "sz-cps=3000"});
    termcfg::DownloadDirectory = (line.Dir() / "down").string();
    TZcProtocolStatus status;
    status.SetProtocol(line.Protocol());
    line.Protocol()->SetStatusDisplay(&status);
    EnterList(line, 2);
    TfrmTermList form;
    form.setWindowModality(Qt::ApplicationModal);  // as it runs in the program
    bool transferred = true;
    Run(form, [&](TfrmTermList& f) {
      f.listEntrys->setCurrentRow(1);
      Key(f, Qt::Key_Space);
      ASSERT_TRUE(Row(f, 1).startsWith('*'));
      test::OnceWhen stop([&] { return status.Display() && status.Display()->isVisible() &&
                                       line.Protocol()->BytesTransferred() > 0; },
                          [&] {
                            if (byClosing) {
                              answers = {TMsgResult::Yes};
                              f.close();
                              return;
                            }
                            TStandardDisplay* w = status.Display();
                            EXPECT_EQ(w->parentWidget(), &f);
                            const QPoint at = w->CancelButton()->mapTo(w, w->CancelButton()->rect().center());
                            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
                          });
      QTest::mouseClick(f.btnDownload, Qt::LeftButton);
      EXPECT_TRUE(stop.done) << byClosing;
      transferred = !Row(f, 1).startsWith('*');
    });
    EXPECT_FALSE(transferred) << byClosing;
    const std::string log = line.LogWith("< EXIT:");
    const auto downack = log.find("> DOWNACK:");
    ASSERT_NE(downack, std::string::npos) << byClosing << log;
    EXPECT_NE(log.find("< NAK:", downack), std::string::npos) << byClosing;
    EXPECT_EQ(log.find("< ACK:", downack), std::string::npos) << byClosing;
    EXPECT_NE(log.find("< EXIT:", downack), std::string::npos) << byClosing;
    EXPECT_EQ(line.StopSim(), 0);
    line.Protocol()->SetStatusDisplay(nullptr);
  }
}

TEST_F(ListWindow, DraggedColumnsAreKeptOnClosing) {
  SimLine line({});
  EnterList(line, 2);
  {
    TfrmTermList form;
    Run(form, [&](TfrmTermList& f) { f.headList->resizeSection(2, 120); });
  }
  termcfg::TIniFile ini;
  ini.SetFileName(termcfg::SettingsFileName);
  ini.SetSection("ListMsg");
  EXPECT_EQ(ini.ReadString("AreaBin", "", 255), "0,20,65,185,235,260,300,2030");
  EXPECT_EQ(ini.ReadString("AreaPM", "", 255), "0,20,65,155,205,255,2000");
  TfrmTermList again;
  EXPECT_EQ(again.AreaBin, "0,20,65,185,235,260,300,2030");
}

// Closing while "&Mehr" waits for the mailbox asks first; No keeps the
// window and the rows that came, Yes closes it.
TEST_F(ListWindow, ClosingDuringACommandAsks) {
  const std::string data = PagedData();
  SimLine line({"--data", data, "--fault", "slow=LISTMORE:"});
  EnterList(line, 0);
  TfrmTermList form;
  Run(form, [&](TfrmTermList& f) {
    test::OnceWhen closer([&] { return f.ListBusy; }, [&] { f.close(); });
    answers = {TMsgResult::No};
    QTest::mouseClick(f.btnMore, Qt::LeftButton);
    ASSERT_TRUE(closer.done);
    EXPECT_EQ(boxes, std::vector<std::string>{"ZubTerm kommuniziert mit der Mailbox! Wollen Sie trozdem abbrechen?"});
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.listEntrys->count(), 10);
    // Outside a command the window closes without a question.
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(boxes.size(), 1u);
  });
  EXPECT_TRUE(shown);
  std::filesystem::remove(data);
}

// An abort while the list is shown (the user's abort key, a dropped line):
// the window's timer closes it and the mode ends without EXIT:.
TEST_F(ListWindow, AnAbortClosesTheWindowWithoutExit) {
  SimLine line({});
  EnterList(line, 2);
  TfrmTermList form;
  Run(form, [&](TfrmTermList& f) {
    AbortFlag = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.isVisible(); }, 10000));
  });
  EXPECT_TRUE(shown);
  AbortFlag = false;
  // The mailbox is still in the list's mode: a record of ours comes after
  // everything the mode sent.
  ASSERT_TRUE(SendRecord("MSG:"));
  const std::string log = line.LogWith("< MSG:");
  ASSERT_NE(log.find("< MSG:"), std::string::npos);
  EXPECT_EQ(log.find("< EXIT:"), std::string::npos);
}

// The program's windows as created at start: the list entry opens the list
// window, whose read opens the read window over it.
TEST_F(ListWindow, TheProgramsListEntryOpensTheListAndItsReadTheReadWindow) {
  SimLine line({});
  EnterList(line, 2);
  QWidget main;
  CreateMailboxForms(&main);
  ASSERT_NE(frmTermList, nullptr);
  ASSERT_NE(frmTermRead, nullptr);
  std::vector<std::string> windows;
  SetModalRunner([&](QDialog& d) {
    windows.push_back(d.objectName().toStdString() + ":" + d.windowTitle().toStdString());
    d.show();
    if (&d == frmTermList) {
      frmTermList->listEntrys->setCurrentRow(1);
      QTest::mouseClick(frmTermList->btnRead, Qt::LeftButton);
    } else if (&d == frmTermRead) {
      EXPECT_EQ(frmTermRead->labFilename->text(), "MODEMS.TXT");
    }
    d.reject();
    return 0;
  });
  ModeEntries.RunListMode("");
  EXPECT_EQ(windows, (std::vector<std::string>{"frmTermList:Brettinhalt: 12", "frmTermRead:Datei-Information"}));
  const std::string log = line.LogWith("> LISTEND:");
  const auto read = log.find("< READ:2,12");
  ASSERT_NE(read, std::string::npos);
  // The read mode ends inside the list's, then the list's ends.
  const std::string exits = line.LogWith("< EXIT:", 2);
  const auto first = exits.find("< EXIT:", read);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(exits.find("< EXIT:", first + 1), std::string::npos);
  DestroyMailboxForms();
  EXPECT_EQ(frmTermList, nullptr);
}

}  // namespace
}  // namespace zc
