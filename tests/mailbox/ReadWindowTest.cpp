// The read window against zc-mailboxsim over a pty: the request sent, the
// groups and buttons by type, stepping to the end and replying after it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/DialogKit.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/ui/ReadForm.h"
#include "tests/mailbox/SimHarness.h"

namespace zc {
namespace {

using test::SimLine;

// With ZC_SCREEN_DIR set (a run under xvfb for the docs), the window as shown.
void SaveScreen(QWidget& w, const char* name) {
  const char* dir = std::getenv("ZC_SCREEN_DIR");
  if (!dir || !QTest::qWaitForWindowExposed(&w)) return;
  w.grab().save(QString(dir) + "/" + name);
}

class ReadWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes.push_back(r.text);
      return TMsgResult::Yes;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    SetModalRunner(nullptr);
  }
  void EnterRead(SimLine& line, int area) {
    ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
    line.Type(std::string(static_cast<std::size_t>(area), 'B') + "R");
    ASSERT_TRUE(line.WaitFor("****ZUBR5H1VC\\*READ"));
  }
  void Run(TfrmTermRead& form, const std::string& area, int nr, const std::function<void(TfrmTermRead&)>& body) {
    shown = false;
    SetModalRunner([&](QDialog& d) {
      shown = true;
      d.show();
      body(form);
      d.reject();
      return 0;
    });
    form.ReadMode(area, nr);
  }
  std::vector<std::string> boxes;
  bool shown = false;
};

TEST_F(ReadWindow, TheTriggerReadsTheOfferedMessageAndAReplyAfterTheLastQuotesIt) {
  SimLine line({});
  EnterRead(line, 0);
  TfrmTermRead form;
  std::vector<std::tuple<std::string, std::string, int, bool>> replies;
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
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    EXPECT_EQ(f.labFrom->text(), "ERNA");
    EXPECT_TRUE(boxes.empty());
    QTest::mouseClick(f.btnFwd, Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{"Keine weitere Nachrichten!"});
    EXPECT_EQ(f.labFrom->text(), "ERNA");
    EXPECT_TRUE(f.editAll->toPlainText().contains("AT&F&C1&D2"));
    QTest::mouseClick(f.btnQuoteArea, Qt::LeftButton);
    QTest::mouseClick(f.btnDownload, Qt::LeftButton);
  });
  EXPECT_TRUE(shown);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], std::make_tuple(std::string("ALLE"), std::string("ALLE"), 3, false));
  EXPECT_EQ(boxes.back(), "Nachricht ist keine Datei!");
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

}  // namespace
}  // namespace zc
