// The read window against zc-mailboxsim over a pty: the request sent, the
// groups and buttons by type, stepping to the end and replying after it,
// more text, refused and empty answers, closing while the line is busy, and
// printing a long message.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "app/ui/DialogKit.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ui/MessagePrint.h"
#include "mailbox/ui/ReadForm.h"
#include "tests/mailbox/SimHarness.h"
#include "tests/mailbox/WindowHarness.h"

namespace zc {
namespace {

using test::SaveScreen;
using test::SimLine;

// One area holding a message of lines text lines ("  Zeile 001 ..."), and
// a short one after it.
std::string LongMessageData(int lines) {
  // The process id keeps test runs going on at once apart. The caller removes the file.
  const auto file = std::filesystem::temp_directory_path() / ("zcread-" + std::to_string(::getpid()) + ".mbx");
  std::ofstream out(file);
  out << "user DEMO zubdemo\narea 1 TEXT Allgemeines\nentry 1 SYSOP ALLE 24.12.26 Ein langer Brief\n";
  for (int i = 1; i <= lines; ++i) {
    char line[64];
    // Of the three blanks the first ends the keyword; the other two belong to the text and must
    // still be there in the window.
    std::snprintf(line, sizeof line, "text   Zeile %03d von %d\n", i, lines);
    out << line;
  }
  out << "entry 2 HANS ALLE 25.12.26 Kurz\ntext Nur eine Zeile.\n";
  return file.string();
}

// Fixture for the read window. A test first brings the simulated mailbox into the read mode with
// EnterRead, then opens the window with Run and acts in it as the user. The boxes that came up are
// collected in boxes, and answers holds the replies to give.
class ReadWindow : public test::AnsweredBoxes {
 protected:
  void TearDown() override {
    // A handler set by a test refers to that test's local variables, which are gone by now.
    SetPrinterSetupHandler(nullptr);
    AnsweredBoxes::TearDown();
  }
  // Logs in and types one B for each step of area, then R, so area 0 sends just "R". An ASSERT in
  // here leaves only this helper, not the test that called it.
  void EnterRead(SimLine& line, int area) {
    ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
    line.Type(std::string(static_cast<std::size_t>(area), 'B') + "R");
    ASSERT_TRUE(line.WaitFor("****ZUBR5H1VC\\*READ"));
  }
  void Run(TfrmTermRead& form, const std::string& area, int nr, const std::function<void(TfrmTermRead&)>& body) {
    // The body has to be set up before ReadMode, which returns only after the window is done. It
    // sets shown, so a test can tell a body that ran from a window that never opened.
    test::ActForTheUser(shown, [&] { body(form); });
    form.ReadMode(area, nr);
  }
  bool shown = false;
};

// A document has at least one block, so an empty text counts as 1, not 0.
int TextLines(TfrmTermRead& f) { return f.editAll->document()->blockCount(); }

// The pages of a PDF: its "/Type /Page" objects (not "/Pages").
int PageObjects(const std::string& pdf) {
  int n = 0;
  for (auto at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 1)) {
    auto p = at + 5;
    while (p < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[p]))) ++p;
    // For "/Type /Pages" the character after the five compared ones is 's', so the page tree is
    // left out. The size check covers a match at the very end of the data.
    if (pdf.compare(p, 5, "/Page") == 0 && (p + 5 >= pdf.size() || pdf[p + 5] != 's')) ++n;
  }
  return n;
}

TEST_F(ReadWindow, TheTriggerReadsTheOfferedMessageAndAReplyAfterTheLastQuotesIt) {
  SimLine line({});
  EnterRead(line, 0);
  TfrmTermRead form;
  std::vector<std::tuple<std::string, std::string, int, bool>> replies;
  // Takes the place of the write window: the reply is only noted here and checked after the mode
  // has ended.
  form.RunWriteMode = [&](const std::string& to, const std::string& area, std::int32_t nr, bool pm) {
    replies.emplace_back(to, area, nr, pm);
  };
  Run(form, "", -1, [&](TfrmTermRead& f) {
    EXPECT_EQ(f.windowTitle(), "Nachricht lesen");
    EXPECT_EQ(f.labFrom->text(), "SYSOP");
    EXPECT_TRUE(f.btnQuoteArea->isVisible());
    EXPECT_TRUE(f.btnQuotePM->isVisible());
    EXPECT_FALSE(f.gboxFile->isVisible());
    // The empty second line stays.
    EXPECT_TRUE(f.editAll->toPlainText().startsWith("Hallo zusammen,\n\ndie Mailbox"));
    SaveScreen(f, "mailbox-read-message.png");
    // Two steps lead from message 1 to message 3, the last one.
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    EXPECT_EQ(f.labFrom->text(), "ERNA");
    EXPECT_TRUE(boxes.empty());
    // The answer to this step holds no message. The window must keep the one it shows, as the
    // reply below is still to quote number 3 and not the -1 of an empty answer.
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{"Keine weitere Nachrichten!"});
    EXPECT_EQ(f.labFrom->text(), "ERNA");
    EXPECT_TRUE(f.editAll->toPlainText().contains("AT&F&C1&D2"));
    QTest::mouseClick(f.btnQuoteArea, Qt::LeftButton);
    // A text message offers nothing to download, so this ends in a box.
    QTest::mouseClick(f.btnDownload, Qt::LeftButton);
  });
  EXPECT_TRUE(shown);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], std::make_tuple(std::string("ALLE"), std::string("ALLE"), 3, false));
  EXPECT_EQ(boxes.back(), "Nachricht ist keine Datei!");
  // In the log "<" marks what the mailbox received and ">" what it sent.
  const std::string log = line.LogWith("< EXIT:");
  EXPECT_NE(log.find("< READ:-1"), std::string::npos);
  EXPECT_EQ(line.StopSim(), 0);
}

TEST_F(ReadWindow, PersonalMessagesReplyOnlyAsPm) {
  SimLine line({});
  EnterRead(line, 1);
  TfrmTermRead form;
  Run(form, "", -1, [&](TfrmTermRead& f) {
    EXPECT_TRUE(f.btnQuotePM->isVisible());
    EXPECT_FALSE(f.btnQuoteArea->isVisible());
  });
  EXPECT_TRUE(shown);
}

TEST_F(ReadWindow, AFileEntryFromTheListShowsTheFileGroup) {
  SimLine line({});
  EnterRead(line, 0);
  TfrmTermRead form;
  // Area "12" and number 1 go out as READ:1,12, the number first.
  Run(form, "12", 1, [&](TfrmTermRead& f) {
    EXPECT_EQ(f.windowTitle(), "Datei-Information");
    EXPECT_TRUE(f.gboxFile->isVisible());
    EXPECT_FALSE(f.gboxMsg->isVisible());
    EXPECT_FALSE(f.btnQuotePM->isVisible());
    EXPECT_FALSE(f.btnQuoteArea->isVisible());
    EXPECT_EQ(f.labFilename->text(), "ZUBTERM.TXT");
    EXPECT_EQ(f.labFreeDL->text(), "Ja");
    EXPECT_EQ(f.labDL->text(), "5");
    SaveScreen(f, "mailbox-read-file.png");
  });
  EXPECT_TRUE(shown);
  EXPECT_NE(line.LogWith("< READ:1,12").find("< READ:1,12"), std::string::npos);
}

TEST_F(ReadWindow, MoreAppendsUntilReadEndAndALongMessagePrintsOnSeveralPagesWithEveryLine) {
  const std::string data = LongMessageData(150);
  SimLine line({"--data", data});
  EnterRead(line, 0);
  const std::string pdf = (line.Dir() / "print.pdf").string();
  // Sends the print-out to a PDF file, so that the test can read back what was printed.
  SetPrinterSetupHandler([&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(pdf));
  });
  TfrmTermRead form;
  Run(form, "", -1, [&](TfrmTermRead& f) {
    ASSERT_EQ(TextLines(f), 20);  // the mailbox sends 20 lines a record
    // Each click brings 20 lines more: 40 at page 2, 140 at page 7 and min(150, 160) = 150 at page
    // 8. The bound on page ends the loop even if the button is never disabled.
    for (int page = 2; f.btnMore->isEnabled() && page < 20; ++page) {
      QTest::mouseClick(f.btnMore, Qt::LeftButton);
      ASSERT_EQ(TextLines(f), std::min(150, 20 * page));
    }
    EXPECT_FALSE(f.btnMore->isEnabled());
    const QStringList text = f.editAll->toPlainText().split('\n');
    ASSERT_EQ(text.size(), 150);
    EXPECT_EQ(text.front(), "  Zeile 001 von 150");
    EXPECT_EQ(text.back(), "  Zeile 150 von 150");
    // "&Datei" / "&Drucken", as the user finds it.
    QAction* print = nullptr;
    for (QAction* m : f.menu->actions())
      if (m->menu() && m->text() == "&Datei")
        for (QAction* a : m->menu()->actions())
          if (a->text() == "&Drucken") print = a;
    ASSERT_NE(print, nullptr);
    print->trigger();
  });
  ASSERT_TRUE(shown);
  EXPECT_TRUE(boxes.empty());
  const std::string log = line.LogWith("< EXIT:");
  // Pages 2 to 8 are seven requests; the first 20 lines came with the message itself.
  EXPECT_EQ(test::Count(log, "< READMORE:"), 7);

  const std::string bytes = test::ReadFile(std::filesystem::path(pdf));
  EXPECT_GT(PageObjects(bytes), 1);
  const std::string txt = (line.Dir() / "print.txt").string();
  // Needs pdftotext on the path. The quotes keep a directory name with blanks in one piece.
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0) << "pdftotext (poppler-utils)";
  const std::string printed = test::ReadFile(std::filesystem::path(txt));
  EXPECT_NE(printed.find("Von    : SYSOP"), std::string::npos);
  EXPECT_NE(printed.find("Betreff: Ein langer Brief"), std::string::npos);
  EXPECT_NE(printed.find(std::string(78, '-')), std::string::npos);
  // Looks for each line by its number, so a line lost at a page break is named in the failure. The
  // indent is left out, as the layout may change it.
  for (int i = 1; i <= 150; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "Zeile %03d von 150", i);
    EXPECT_NE(printed.find(want), std::string::npos) << want;
  }
  std::filesystem::remove(data);
}

TEST_F(ReadWindow, WithoutAPrinterPrintingSaysSo) {
  SimLine line({});
  EnterRead(line, 0);
  // A file in a folder that does not exist: the printer cannot start.
  SetPrinterSetupHandler([&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString((line.Dir() / "no" / "such" / "x.pdf").string()));
  });
  TfrmTermRead form;
  Run(form, "", -1, [&](TfrmTermRead& f) { f.Drucken1Click(); });
  EXPECT_EQ(boxes, std::vector<std::string>{"Drucken nicht möglich!"});
}

// What the mode does with a first answer that holds no message: a refused
// message ends it without a window and without EXIT: (the mailbox is left
// where it is), an EOM: alone ends it with EXIT:.
TEST_F(ReadWindow, AFirstAnswerWithoutAMessageOpensNoWindow) {
  struct Case {
    const char* fault;
    bool exits;
  };
  for (const Case c : {Case{"no-nr=1", false}, Case{"eom-first", true}}) {
    SimLine line({"--fault", c.fault});
    EnterRead(line, 0);
    TfrmTermRead form;
    // The body is empty because only shown matters: it stays false if no window opens.
    Run(form, "", -1, [](TfrmTermRead&) {});
    EXPECT_FALSE(shown) << c.fault;
    EXPECT_TRUE(boxes.empty()) << c.fault;
    if (c.exits) {
      const std::string log = line.LogWith("> EXIT:");
      // The search for EXIT: starts at EOM:, which proves the order. If EOM: is missing, the start
      // is npos and the check fails too.
      EXPECT_NE(log.find("< EXIT:", log.find("> EOM:")), std::string::npos);
      continue;
    }
    // The mailbox is still in the read mode: a record of ours goes after
    // everything the mode sent.
    ASSERT_TRUE(SendRecord("MSG:"));
    const std::string log = line.LogWith("< MSG:");
    const auto read = log.find("< READ:-1");
    ASSERT_NE(read, std::string::npos) << c.fault;
    EXPECT_EQ(log.find("< EXIT:"), std::string::npos) << c.fault;
    EXPECT_NE(log.find("< MSG:", read), std::string::npos) << c.fault;
    EXPECT_EQ(line.StopSim(), 0);
  }
}

// The fault takes the number from the second message, so the first opens the window normally and
// the step to the next one gets an incomplete answer.
TEST_F(ReadWindow, ARefusedNextMessageClosesTheWindowAndEndsTheMode) {
  SimLine line({"--fault", "no-nr=2"});
  EnterRead(line, 0);
  TfrmTermRead form;
  Run(form, "", -1, [&](TfrmTermRead& f) {
    ASSERT_EQ(f.labNr2->text(), "1");
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    // The window is already closed when the click returns, since the answer is handled within it.
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_TRUE(shown);
  const std::string log = line.LogWith("< EXIT:");
  EXPECT_NE(log.find("< EXIT:", log.find("< READNEXT:")), std::string::npos);
}

// Closing while "&Mehr" waits for the mailbox asks first; No keeps the
// window and the text that came, Yes closes it.
TEST_F(ReadWindow, ClosingDuringMoreAsks) {
  const std::string data = LongMessageData(60);
  SimLine line({"--data", data, "--fault", "slow=READMORE:"});
  EnterRead(line, 0);
  TfrmTermRead form;
  Run(form, "", -1, [&](TfrmTermRead& f) {
    // The click below does not return before the request is over, so closing has to come from this
    // helper, which acts once ReadBusy is set. The slowed READMORE: gives it the time.
    test::OnceWhen closer([&] { return f.ReadBusy; }, [&] { f.close(); });
    answers = {TMsgResult::No};
    QTest::mouseClick(f.btnMore, Qt::LeftButton);
    ASSERT_TRUE(closer.done);
    EXPECT_EQ(boxes, std::vector<std::string>{"ZubTerm kommuniziert mit der Mailbox! Wollen Sie trozdem abbrechen?"});
    EXPECT_TRUE(f.isVisible());
    // The request went on after No and brought its 20 lines: 20 + 20 = 40.
    EXPECT_EQ(TextLines(f), 40);

    // Arms the helper again for the second click.
    closer.done = false;
    QTest::mouseClick(f.btnMore, Qt::LeftButton);
    ASSERT_TRUE(closer.done);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_TRUE(shown);
  std::filesystem::remove(data);
}

}  // namespace
}  // namespace zc
