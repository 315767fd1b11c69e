// The write window against zc-mailboxsim over a pty: the request each
// caller sends, what the window shows of the mailbox's proposal, the
// message record as the simulator logged it, saving a file, a slow and a
// failed save; and printing a long message to a PDF.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <set>
#include <sstream>

#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/Progress.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/ui/ListForm.h"
#include "mailbox/ui/MailboxForms.h"
#include "mailbox/ui/MessagePrint.h"
#include "mailbox/ui/ReadForm.h"
#include "mailbox/ui/WriteForm.h"
#include "tests/mailbox/PdfText.h"
#include "tests/mailbox/SimHarness.h"
#include "tests/mailbox/WindowHarness.h"

namespace zc {
namespace {

using test::SaveScreen;
using test::SimLine;

// Runs the write window from the caller's request to the stored message and compares the
// simulator's log with what the window showed. EnterWrite brings the mailbox into its write mode,
// Run calls WriteMode with a body in place of the user, and Sent, MessageRecord and IndexOf take
// the log apart afterwards. A save blocks until the mailbox has answered, so the test that looks
// at a running save acts from the progress display. AbortFlag is shared with the program and has
// to be down again when a test ends. The last test needs no mailbox and prints to a PDF.
constexpr const char* kBusyQuestion = "ZubTerm kommuniziert mit der Mailbox! Wollen Sie trozdem abbrechen?";

// What ZubTerm sent, line by line, from the simulator's log ("< " lines),
// with the simulator's own notes ("! ") among them.
std::vector<std::string> Sent(const std::string& log) {
  // The simulator's own answers ("> ") drop out. Notes keep their "! ", so they can't be taken for
  // something sent, and stay in place, so a test can compare when a record went out with when it
  // was stored.
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind("< ", 0) == 0) out.push_back(l.substr(2));
    if (l.rfind("! ", 0) == 0) out.push_back(l);
  }
  return out;
}

// The message record: the lines after SAVEMSG: up to the CRC line.
std::vector<std::string> MessageRecord(const std::string& log) {
  // SAVEMSG: has a CRC line of its own, and the record follows it with a second one. So SAVEMSG:,
  // CRC:, TEXT:|a, SAVE:, CRC: gives the two lines TEXT:|a and SAVE:. Notes written in between are
  // left out; without SAVEMSG: the result is empty.
  const auto sent = Sent(log);
  std::vector<std::string> record;
  auto it = std::find(sent.begin(), sent.end(), "SAVEMSG:");
  if (it == sent.end()) return record;
  it = std::find_if(it, sent.end(), [](const std::string& s) { return s.rfind("CRC:", 0) == 0; });
  for (++it; it != sent.end() && it->rfind("CRC:", 0) != 0; ++it)
    if (it->rfind("! ", 0) != 0) record.push_back(*it);
  return record;
}

// A string that isn't there gives v.size(). Comparing with size() therefore asks whether it was
// sent, and a missing line counts as later than every line that is there.
std::size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

class WriteWindow : public test::AnsweredBoxes {
 protected:
  void SetUp() override {
    AnsweredBoxes::SetUp();
    // The busy question is answered No, so that closing during a save leaves the window open;
    // everything else gets Ok. The tests here leave answers empty, which is why otherwise decides.
    otherwise = [](const std::string& text) { return text == kBusyQuestion ? TMsgResult::No : TMsgResult::Ok; };
  }
  // Handlers and views set by a test point at its locals, so none may stay for the next test.
  void TearDown() override {
    SetFileDialogHandler(nullptr);
    SetProgressView(nullptr);
    AnsweredBoxes::TearDown();
  }
  // Logged in, the menu's W pressed: the mailbox is in its write mode.
  void EnterWrite(SimLine& line) {
    ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
    line.Type("W");
    ASSERT_TRUE(line.WaitFor("****ZUBW4M8ZT\\*WRITE"));
  }
  bool Run(TfrmTermWrite& form, const std::string& to, const std::string& area, int nr, bool pm,
           const std::function<void(TfrmTermWrite&)>& body) {
    // Stays false when WriteMode shows no window, as after a refusal. The runner holds references
    // to this call's arguments, so each window has to be opened through a new Run.
    shown = false;
    SetModalRunner([&](QDialog& d) {
      shown = true;
      d.show();
      body(form);
      // Also reached when an ASSERT leaves body early, since that returns from body alone; a
      // window still open is then closed and WriteMode can end.
      if (d.isVisible()) d.reject();
      return 0;
    });
    return form.WriteMode(to, area, nr, pm);
  }
  bool shown = false;
};

// A new message from the trigger: nothing after the comma, no recipient
// from TO:-1, and the record in the mailbox's order.
TEST_F(WriteWindow, ANewMessageFromTheTriggerGoesOutInTheMailboxsOrder) {
  SimLine line({});
  EnterWrite(line);
  TfrmTermWrite form;
  const bool result = Run(form, "", "", -1, false, [&](TfrmTermWrite& f) {
    EXPECT_EQ(f.windowTitle(), "Nachrichten Schreiben");
    EXPECT_EQ(f.edEMP->text(), "");
    EXPECT_EQ(f.editAll->toPlainText(), "");
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{"Bitte Empfänger eingeben!"});
    ASSERT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.edEMP);
    QTest::keyClicks(f.edEMP, " HANS ");
    QTest::keyClicks(f.edKOP, "ERNA");
    f.edSubj->insert("Grüße");
    // Three lines, the second empty, the first and the last equal.
    f.editAll->setPlainText("Hallo\n\nHallo");
    f.setGeometry(70, 80, 600, 420);
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_TRUE(result);
  EXPECT_TRUE(shown);
  EXPECT_EQ(boxes.back(), "Nachricht gespeichert");
  const std::string log = line.LogWith("< EXIT:");
  const auto sent = Sent(log);
  EXPECT_LT(IndexOf(sent, "WRITE:0,"), sent.size()) << log;
  // The recipient is trimmed and umlauts go out as Windows-1252 bytes. The literal is split before
  // the e because the hex escape would take it in as another digit.
  EXPECT_EQ(MessageRecord(log), (std::vector<std::string>{"TEXT:|Hallo", "TEXT:|", "TEXT:|Hallo", "TYP:TEXT", "SAVE:",
                                                          "TO:HANS", "TO:ERNA", "SUBJ:Gr\xfc\xdf" "e"}))
      << log;
  EXPECT_LT(IndexOf(sent, "! stored: Gr\xfc\xdf" "e"), IndexOf(sent, "EXIT:"));
  // [WriteMsg] keeps where the window was; the next one opens there.
  TfrmTermWrite next;
  next.show();
  EXPECT_EQ(next.geometry(), QRect(70, 80, 600, 420));
  EXPECT_EQ(line.StopSim(), 0);
}

// Each caller's request, and what the window makes of the mailbox's answer.
TEST_F(WriteWindow, TheRequestsAndWhatTheWindowOpensWith) {
  const auto data = std::filesystem::temp_directory_path() / ("zcwrite-" + std::to_string(::getpid()) + ".mbx");
  {
    // The block closes the stream, so the file is complete before a simulator reads it. After
    // "text" one blank separates: "text   drei Blanks" holds two more, and the quote puts "> "
    // before them, which makes three.
    std::ofstream f(data);
    f << "user DEMO zubdemo\narea 1 TEXT Allgemeines\nentry 2 HANS ALLE 25.12.26 Grüße aus Köln\n"
         "text Schöne Grüße\ntext\ntext   drei Blanks\narea 12 BIN Dateien\n";
  }
  // shown also stands for WriteMode's result and for EXIT:, which goes out only after a window was
  // up. The refused row therefore expects empty fields, no EXIT: and the box checked below.
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    std::string to, area;
    int nr;
    bool pm;
    std::string request;
    bool shown;
    QString emp, subj, text;
  } cases[] = {
      {"reply by PM: the mailbox's recipient without its remark, quote and subject converted",
       {},
       "",
       "1",
       2,
       true,
       "WRITEQUOTEPM:2,1",
       true,
       "HANS",
       "Re: Grüße aus Köln",
       "> Schöne Grüße\n> \n>   drei Blanks"},
      {"reply in the area: the given recipient stays", {}, "ALLE", "1", 2, false, "WRITEQUOTEAREA:2,1", true, "ALLE",
       "Re: Grüße aus Köln", "> Schöne Grüße\n> \n>   drei Blanks"},
      {"a recipient with a remark goes out whole and shows the name", {}, "HANS (privat)", "", 0, false,
       "WRITE:0,HANS (privat)", true, "HANS", "", ""},
      {"the personal area stands for nobody", {}, "-1", "", 0, false, "WRITE:0,-1", true, "", "", ""},
      {"writing refused", {"--fault", "nak=WRITE:"}, "", "", -1, false, "WRITE:0,", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    std::vector<std::string> args = {"--data", data.string()};
    args.insert(args.end(), c.sim.begin(), c.sim.end());
    SimLine line(args);
    EnterWrite(line);
    TfrmTermWrite form;
    QString emp, subj, text;
    const bool result = Run(form, c.to, c.area, c.nr, c.pm, [&](TfrmTermWrite& f) {
      emp = f.edEMP->text();
      subj = f.edSubj->text();
      text = f.editAll->toPlainText();
      EXPECT_EQ(f.focusWidget(), f.edEMP);
      if (c.pm) SaveScreen(f, "mailbox-write.png");
    });
    EXPECT_EQ(result, c.shown);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(emp, c.emp);
    EXPECT_EQ(subj, c.subj);
    EXPECT_EQ(text, c.text);
    if (!c.shown) {
      EXPECT_EQ(boxes, std::vector<std::string>{"Schreiben nicht möglich!"});
    }
    const std::string log = c.shown ? line.LogWith("< EXIT:") : line.LogWith("> NAK:");
    const auto sent = Sent(log);
    EXPECT_LT(IndexOf(sent, c.request), sent.size()) << log;
    EXPECT_EQ(IndexOf(sent, "EXIT:") < sent.size(), c.shown) << "EXIT: after a shown window only";
  }
  std::filesystem::remove(data);
}

TEST_F(WriteWindow, AFileMessageIsUploadedFirstAndNamedWithoutItsFolder) {
  SimLine line({});
  // The capital B matters: the record keeps the name as the file has it, while the uploaded copy
  // arrives as bericht.txt.
  const auto file = line.Dir() / "down" / "Bericht.txt";
  std::string content;
  for (int i = 0; i < 400; ++i) content += "Zeile " + std::to_string(i) + " des Berichts\n";
  {
    std::ofstream(file) << content;
  }
  SetFileDialogHandler([&](const TFileDialogRequest& r) {
    EXPECT_EQ(r.kind, TFileDialogKind::Open);
    return file.string();
  });
  EnterWrite(line);
  TfrmTermWrite form;
  Run(form, "", "", -1, false, [&](TfrmTermWrite& f) {
    QTest::keyClicks(f.edEMP, "HANS");
    QTest::keyClicks(f.edSubj, "Der Bericht");
    f.editAll->setPlainText("Dieser Text geht nicht mit.");
    QTest::mouseClick(f.btnFile, Qt::LeftButton);
    EXPECT_EQ(f.AttachedFile, file.string());
    EXPECT_EQ(f.editAll->toPlainText(), "\nDatei: " + QString::fromStdString(file.string()) + " versandt");
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
  });
  EXPECT_EQ(boxes, std::vector<std::string>{"Nachricht gespeichert"});
  const std::string log = line.LogWith("< EXIT:");
  const auto sent = Sent(log);
  // The bytes have to be with the mailbox before the record that names them, so UPL:, the end of
  // rz and SAVEMSG: must follow in this order.
  EXPECT_LT(IndexOf(sent, "UPL:"), IndexOf(sent, "! rz ok")) << log;
  EXPECT_LT(IndexOf(sent, "! rz ok"), IndexOf(sent, "SAVEMSG:")) << log;
  EXPECT_EQ(MessageRecord(log),
            (std::vector<std::string>{"FILE:Bericht.txt", "TYP:BIN", "SAVE:", "TO:HANS", "SUBJ:Der Bericht"}));
  // Our Zmodem sender names it in lower case; the mailbox pairs it with FILE: as DOS does.
  EXPECT_LT(IndexOf(sent, "! described: bericht.txt"), sent.size()) << log;
  EXPECT_TRUE(test::ReadFile(line.Dir() / "up" / "bericht.txt") == content) << "the file as rz got it";
  EXPECT_EQ(line.StopSim(), 0);
}

// The bar moves while the mailbox stores; closing meanwhile asks, ESC does nothing.
class SaveWatch : public TProgressView {
 public:
  // Runs inside ProgressShown, that is in the middle of the save, where a test can press keys
  // although the click on save hasn't returned.
  std::function<void()> onSaveShown;
  std::vector<std::string> captions;
  std::vector<int> moves;  // positions while the save's window was up
  void ProgressShown(const std::string& caption) override {
    captions.push_back(caption);
    // Only the save's caption turns counting on, so another progress display can't add to moves.
    // It is set before onSaveShown, which may already cause movement.
    saving_ = caption == kSaveProgressCaption;
    if (saving_ && onSaveShown) onSaveShown();
  }
  void ProgressMoved(int position) override {
    if (saving_) moves.push_back(position);
  }
  void ProgressHidden() override { saving_ = false; }

 private:
  bool saving_ = false;
};

TEST_F(WriteWindow, TheLastAcknowledgementMayComeAfterALongSilence) {
  SimLine line({"--fault", "save-delay=4000"});
  // Longer than a reply may be silent elsewhere, shorter than the store's allowance.
  MailboxTimes.SaveReplySilenceMs = 20000;
  SaveWatch watch;
  SetProgressView(&watch);
  EnterWrite(line);
  TfrmTermWrite form;
  bool busyDuringSave = false, visibleAfterQuestion = false;
  // ESC comes first and must ask nothing: boxes below holds the busy question once, from reject()
  // alone, which the fixture answers with No.
  watch.onSaveShown = [&] {
    busyDuringSave = form.WriteBusy;
    QTest::keyClick(form.editAll, Qt::Key_Escape);
    form.reject();  // the title bar's close comes here too; answered No
    visibleAfterQuestion = form.isVisible();
  };
  Run(form, "", "", -1, false, [&](TfrmTermWrite& f) {
    QTest::keyClicks(f.edEMP, "HANS");
    f.editAll->setPlainText("Geduld");
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
  });
  EXPECT_TRUE(busyDuringSave);
  EXPECT_TRUE(visibleAfterQuestion);
  EXPECT_EQ(boxes, (std::vector<std::string>{kBusyQuestion, "Nachricht gespeichert"}));
  // A set, because a position reported twice is no movement: 0, 0, 10 would count as two, and
  // three are asked for.
  std::set<int> positions(watch.moves.begin(), watch.moves.end());
  EXPECT_GE(positions.size(), 3u) << "the bar stood still during the silence";
  EXPECT_FALSE(ProgressVisible());
  EXPECT_NE(line.LogWith("< EXIT:").find("! stored:"), std::string::npos);
}

// A save that fails keeps the window and its text for another try, unless
// the line's silence ended the mode: then it closes without EXIT:.
TEST_F(WriteWindow, AFailedSaveKeepsTheWindowAndItsText) {
  // keeps tells whether the window stays for another try. The two refusals leave the mode running;
  // the silence ends it, and then no EXIT: follows.
  struct Case {
    const char* fault;
    bool keeps;
  } cases[] = {{"nak=SAVEMSG:", true}, {"save-nak", true}, {"silence=SAVEMSG:", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    boxes.clear();
    SimLine line({"--fault", c.fault});
    EnterWrite(line);
    TfrmTermWrite form;
    Run(form, "", "", -1, false, [&](TfrmTermWrite& f) {
      QTest::keyClicks(f.edEMP, "HANS");
      QTest::keyClicks(f.edSubj, "Entwurf");
      f.editAll->setPlainText("Erste Zeile\nZweite Zeile");
      QTest::mouseClick(f.btnSave, Qt::LeftButton);
      EXPECT_EQ(boxes, std::vector<std::string>{"Fehler beim Speichern!"});
      EXPECT_EQ(f.isVisible(), c.keeps);
      EXPECT_EQ(f.editAll->toPlainText(), "Erste Zeile\nZweite Zeile");
      EXPECT_EQ(f.edEMP->text(), "HANS");
      EXPECT_EQ(f.edSubj->text(), "Entwurf");
      EXPECT_FALSE(f.WriteBusy);
      // A kept window has to be left by hand; that is what sends the EXIT: awaited below.
      if (c.keeps) QTest::mouseClick(f.btnAbort, Qt::LeftButton);
    });
    const std::string log = c.keeps ? line.LogWith("< EXIT:") : line.Log();
    EXPECT_EQ(log.find("! stored:"), std::string::npos);
    EXPECT_EQ(log.find("< EXIT:") != std::string::npos, c.keeps) << log;
    // The flag is global, so it is put down here before the next row or test starts.
    AbortFlag = false;
  }
}

// The line lost while the user writes: the timer closes the window, and
// the mode ends without EXIT:.
TEST_F(WriteWindow, AnAbortClosesTheWindowWithoutExit) {
  SimLine line({});
  EnterWrite(line);
  TfrmTermWrite form;
  bool closed = false;
  Run(form, "", "", -1, false, [&](TfrmTermWrite& f) {
    f.editAll->setPlainText("angefangen");
    AbortFlag = true;
    // qWaitFor runs the event loop, without which the window's timer couldn't fire. The result is
    // kept because Run closes a window that is still open, so visibility afterwards would prove
    // nothing.
    closed = QTest::qWaitFor([&] { return !f.isVisible(); }, 15000);
  });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(boxes.empty());
  AbortFlag = false;
  EXPECT_EQ(line.Log().find("< EXIT:"), std::string::npos);
}

TEST_F(WriteWindow, AVeryLongEditorLineArrivesWholeOverSeveralTextLines) {
  SimLine line({});
  EnterWrite(line);
  std::string longLine;
  // Every seventh word has three blanks after it instead of one, so that runs of blanks can meet a
  // cut and have to survive it.
  for (int i = 0; longLine.size() < 900; ++i) longLine += "Wort" + std::to_string(i) + (i % 7 ? " " : "   ");
  longLine += "Ende";
  TfrmTermWrite form;
  Run(form, "", "", -1, false, [&](TfrmTermWrite& f) {
    QTest::keyClicks(f.edEMP, "HANS");
    f.editAll->setPlainText(QString::fromStdString("Kurz\n" + longLine + "\nSchluss"));
    QTest::mouseClick(f.btnSave, Qt::LeftButton);
  });
  const auto record = MessageRecord(line.LogWith("< EXIT:"));
  ASSERT_GE(record.size(), 5u);
  EXPECT_EQ(record.front(), "TEXT:|Kurz");
  std::string joined;
  std::size_t n = 1;
  for (; n < record.size() && record[n] != "TEXT:|Schluss"; ++n) {
    ASSERT_EQ(record[n].rfind("TEXT:|", 0), 0u) << record[n];
    EXPECT_LE(record[n].size(), 255u);
    joined += record[n].substr(6);
  }
  // n began at 1, behind Kurz. TEXT:| leaves 249 of 255 characters, so three lines hold 747 and
  // more than 900 need a fourth: n ends at 5 or above.
  EXPECT_GE(n, 5u) << "900 characters need four lines";
  EXPECT_EQ(joined, longLine);
  EXPECT_EQ(record[n + 1], "TYP:TEXT");
}

// The windows as the program creates them: the list's "&Schreiben" and the
// read window's reply open this window, each ending its own mode.
TEST_F(WriteWindow, TheListsWriteAndTheReadWindowsReplyReachIt) {
  SimLine line({});
  ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
  line.Type("L");
  ASSERT_TRUE(line.WaitFor("****ZUBL3N6PB\\*LIST"));
  QWidget main;
  CreateMailboxForms(&main);
  ASSERT_NE(frmTermWrite, nullptr);
  std::vector<std::string> windows;
  // Each click returns only when the window it opened is closed, so the list's write is over
  // before its read begins. Noting a window before its clicks puts an outer one ahead of those
  // opened from it.
  SetModalRunner([&](QDialog& d) {
    d.show();
    if (&d == frmTermWrite) {
      const QString first = frmTermWrite->editAll->toPlainText().section('\n', 0, 0);
      windows.push_back("write:" + frmTermWrite->edEMP->text().toStdString() + "|" + first.toStdString());
      // An empty text is the list's new message, which is closed unsaved; a quote in the first
      // line marks the reply, which is saved.
      if (!first.isEmpty()) QTest::mouseClick(frmTermWrite->btnSave, Qt::LeftButton);
    } else {
      windows.push_back(d.objectName().toStdString() + ":" + d.windowTitle().toStdString());
      if (&d == frmTermList) {
        QTest::mouseClick(frmTermList->btnWrite, Qt::LeftButton);
        QTest::mouseClick(frmTermList->btnRead, Qt::LeftButton);
      } else if (&d == frmTermRead) {
        QTest::mouseClick(frmTermRead->btnQuoteArea, Qt::LeftButton);
      }
    }
    if (d.isVisible()) d.reject();
    return 0;
  });
  ModeEntries.RunListMode("");
  EXPECT_EQ(windows, (std::vector<std::string>{"frmTermList:Brettinhalt: 1", "write:1|", "frmTermRead:Nachricht lesen",
                                               "write:ALLE|> Hallo zusammen,"}));
  EXPECT_EQ(boxes, std::vector<std::string>{"Nachricht gespeichert"});
  // Write, write, read and list each end with their own EXIT:.
  const auto sent = Sent(line.LogWith("< EXIT:", 4));
  EXPECT_LT(IndexOf(sent, "WRITE:0,1"), IndexOf(sent, "WRITEQUOTEAREA:1,ALLE"));
  EXPECT_LT(IndexOf(sent, "WRITEQUOTEAREA:1,ALLE"), IndexOf(sent, "! stored: Re: Frohe Feiertage"));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "EXIT:"), 4);
  DestroyMailboxForms();
  EXPECT_EQ(frmTermWrite, nullptr);
}

TEST(WritePrint, ALongMessageGoesOnFurtherPagesWithEveryLine) {
  const QString pdf =
      QString::fromStdString((std::filesystem::temp_directory_path() / ("zcwrite-" + std::to_string(::getpid()) + ".pdf")).string());
  // Stands in for the printer dialog and sends the pages to a file. It refers to pdf, so it is
  // taken out again right after the click.
  SetPrinterSetupHandler([&](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(pdf);
  });
  TfrmTermWrite form;
  form.edEMP->setText("HANS");
  form.edSubj->setText("Grüße");
  QStringList text;
  for (int i = 1; i <= 150; ++i) text += QString("Zeile %1 der Nachricht").arg(i);
  // The second of 150 lines becomes empty, leaving 149 with text; with the four lines of the head
  // 153 are expected.
  text[1] = "";
  form.editAll->setPlainText(text.join('\n'));
  QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
  SetPrinterSetupHandler(nullptr);
  const auto printed = test::ReadPdfText(pdf);
  // Removed before the checks, so a failed ASSERT leaves no file behind.
  std::filesystem::remove(pdf.toStdString());
  EXPECT_GE(printed.Pages.size(), 3u);
  // An empty line draws nothing; it only takes its place.
  const QStringList lines = printed.AllLines();
  text.removeAll("");
  ASSERT_EQ(lines.size(), 4 + text.size());
  EXPECT_EQ(lines[0], "An     : HANS");
  EXPECT_EQ(lines[1], "Betreff: Grüße");
  EXPECT_TRUE(lines[2].startsWith("Datum  : ")) << lines[2].toStdString();
  EXPECT_EQ(lines[3], QString(78, '-'));
  EXPECT_EQ(lines.mid(4), text);
}

}  // namespace
}  // namespace zc
