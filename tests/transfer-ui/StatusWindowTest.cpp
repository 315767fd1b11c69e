/*
 * Checks the status window and its meter first from hand-set values, then from receives whose
 * other side has gone silent. The meter tests need no protocol. The Window tests fill the
 * protocol's data record themselves and call UpdateDisplay, whose first flag opens the window and
 * whose second closes it. The SilentLine tests start a receive on a memory line and move its clock
 * from timer to timer, so status text, cancel button, finish code and history line can be checked
 * together without real waiting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>

#include "platform/Clock.h"
#include "platform/Messages.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ZcProtocolLog.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ui/StandardDisplay.h"
#include "transfer/ui/ZcMeter.h"
#include "transfer/ui/ZcProtocolStatus.h"

namespace {

using namespace zc;

// At 100 the bar is 36 blocks of step 10 plus a partial one of 5, which makes 365 of the 369
// width. Below that a begun block counts as a whole one: half of 365 is 182.5, shown as 19 blocks,
// and position 1 already shows one.
TEST(Meter, BlocksOfTheStatusWindowsMeter) {
  struct Case {
    int position;
    int blocks;
    bool partial;
    int partialWidth;
  } cases[] = {
      {0, 0, false, 0},
      {1, 1, false, 0},
      {50, 19, false, 0},
      {100, 36, true, 5},
  };
  TZcMeter meter;
  meter.SetBounds(64, 5, 369, 16);
  meter.SetStep(10);
  for (const auto& c : cases) {
    meter.SetPosition(c.position);
    EXPECT_EQ(meter.BlockCount(), c.blocks) << c.position;
    EXPECT_EQ(meter.PartialBlock(), c.partial) << c.position;
    if (c.partial) {
      EXPECT_EQ(meter.PartialWidth(), c.partialWidth) << c.position;
    }
  }
}

TEST(Meter, PosChangeFiresOnlyWhenTheBarChanges) {
  TZcMeter meter;
  meter.SetBounds(0, 0, 369, 16);
  meter.SetStep(10);
  int fired = 0;
  meter.OnPosChange = [&](TZcMeter&) { ++fired; };
  meter.SetPosition(1);
  meter.SetPosition(2);  // still one block
  EXPECT_EQ(fired, 1);
  // Several blocks appear in this one step, yet the event fires once: it counts changes of the
  // bar, not blocks.
  meter.SetPosition(10);
  EXPECT_EQ(fired, 2);
  QImage img = meter.grab().toImage();
  EXPECT_EQ(img.pixelColor(3, 8), meter.BarColor()) << "the first block is drawn";
  EXPECT_NE(img.pixelColor(300, 8), meter.BarColor()) << "the rest is empty";
}

// The one hook the test's engine has. It only records the type, so no transfer runs and the tests
// can write the data record without an engine changing it.
int InitNone(TProtocolData& P, std::uint16_t type) {
  P.ProtocolType = type;
  return 0;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProtocolEngine({"none", ptAscii, ptAscii, InitNone, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr});
    protocol_.SetLine(std::make_shared<MemoryLine>(), 38400);
    protocol_.SetProtocolType(ptAscii);
    status_.SetProtocol(&protocol_);
    // The link has to be made both ways: the status reads its values from the protocol, and the
    // protocol sends its reports to the status.
    protocol_.SetStatusDisplay(&status_);
  }
  TZcProtocol protocol_;
  TZcProtocolStatus status_;
};

TEST_F(Window, ValuesOfAReport) {
  TProtocolData& d = protocol_.Data();
  protocol_.SetFileName("/dl/ABCDEFGHIJKLMNOPQRSTUVWXY.ZIP");
  d.FileSize = 10000;
  // A block length of zero must give block counts of 0, not a division by zero.
  d.BlockLength = 0;
  d.ElapsedTicks = 75 * 18 + 10;  // 75.5 seconds
  d.ProtocolStatus = psBlockCheckError;
  status_.UpdateDisplay(true, false);
  TStandardDisplay* w = status_.Display();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Protokol Status");
  EXPECT_EQ(w->Value("psProtocol")->text(), "Ascii");
  // The folder is dropped and the 29-character name is cut to its first 18 characters plus three
  // dots.
  EXPECT_EQ(w->Value("psFileName")->text(), "ABCDEFGHIJKLMNOPQR...");
  EXPECT_EQ(w->Value("psTotalBlocks")->text(), "0");
  EXPECT_EQ(w->Value("psBlocksTransferred")->text(), "0");
  EXPECT_EQ(w->Value("psBlocksRemaining")->text(), "0");
  EXPECT_EQ(w->Value("psElapsedTime")->text(), "  1:15");
  EXPECT_EQ(w->Value("psStatusMsg")->text(), "Bad checksum or CRC");
  EXPECT_EQ(w->Meter()->Position(), 0);

  d.BlockLength = 1024;
  d.BytesTransferred = 5000;
  d.BytesRemaining = 5000;
  status_.UpdateDisplay(false, false);
  // 10000 / 1024 is 9.8 and 5000 / 1024 is 4.9, both cut down to 9 and 4. The remaining count is
  // the difference of these two, 5, so the three figures add up; cutting 5000 / 1024 again would
  // give 4.
  EXPECT_EQ(w->Value("psTotalBlocks")->text(), "9");
  EXPECT_EQ(w->Value("psBlocksTransferred")->text(), "4");
  EXPECT_EQ(w->Value("psBlocksRemaining")->text(), "5");
  EXPECT_EQ(w->Meter()->Position(), 50);
  // 5000 bytes over 75 whole seconds is 66.7, which rounds to 67.
  EXPECT_EQ(w->Value("psThroughput")->text(), "   67 CPS");

  d.FileSize = 0;
  status_.UpdateDisplay(false, false);
  EXPECT_EQ(w->Meter()->Position(), 0) << "an unknown size keeps the meter empty";

  status_.UpdateDisplay(false, true);
  // The last report hides the window but does not delete it, so w may still be used here.
  EXPECT_FALSE(w->isVisible());
}

TEST_F(Window, AbbruchCancelsTheTransfer) {
  status_.UpdateDisplay(true, false);
  // Nothing runs: the click reaches the component, which has nothing to cancel.
  QTest::mouseClick(status_.Display()->CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(protocol_.Running());
  EXPECT_EQ(status_.Display()->CancelButton()->text(), "Abbruch");
}

// Where the window goes: above the window that runs modally (a mailbox
// window waiting for its download), else above the program's window; and
// the button takes a real click, through the window system's path, which
// a modal window blocks for every window outside it.
TEST_F(Window, TheWindowBelongsToTheModalWindowAndTakesClicksThere) {
  QWidget main;
  main.show();
  status_.SetOwnerWindow(&main);
  for (const bool modalRuns : {true, false}) {
    // Made anew in each pass. In the second it exists but is never shown, so it must not be chosen
    // as the parent.
    QDialog modal(&main);
    if (modalRuns) {
      modal.setWindowModality(Qt::ApplicationModal);
      modal.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
    }
    status_.UpdateDisplay(true, false);
    // Fetched again in each pass: the first pass's window is a child of the dialog and is deleted
    // with it.
    TStandardDisplay* w = status_.Display();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->parentWidget(), modalRuns ? static_cast<QWidget*>(&modal) : &main) << modalRuns;
    EXPECT_TRUE(w->isWindow());
    int clicks = 0;
    auto c = QObject::connect(w->CancelButton(), &QPushButton::clicked, [&clicks] { ++clicks; });
    // A click sent to the window handle takes window coordinates, so the button's centre is mapped
    // to w first.
    const QPoint at = w->CancelButton()->mapTo(w, w->CancelButton()->rect().center());
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks, 1) << modalRuns;
    // Esc is "Abbruch" too; the window stays until the last report.
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(clicks, 2) << modalRuns;
    EXPECT_TRUE(w->isVisible());
    // The lambda holds a reference to this pass's counter, while the button can outlive the pass.
    QObject::disconnect(c);
    status_.UpdateDisplay(false, true);
    EXPECT_FALSE(w->isVisible());
  }
}

// The window it belonged to may go first; the next transfer gets a new one.
TEST_F(Window, AWindowThatWentTakesItsDisplayAlong) {
  {
    QWidget main;
    status_.SetOwnerWindow(&main);
    status_.UpdateDisplay(true, false);
    EXPECT_EQ(status_.Display()->parentWidget(), &main);
  }
  // Qt deletes the display as a child of main, so the component must notice this and forget its
  // pointer. The report after it must also manage with the owner window gone.
  EXPECT_EQ(status_.Display(), nullptr);
  status_.UpdateDisplay(true, false);
  ASSERT_NE(status_.Display(), nullptr);
  EXPECT_TRUE(status_.Display()->isVisible());
  status_.UpdateDisplay(false, true);
}

// A line on which the other side has stopped answering: Zmodem waiting for
// its sender, B+ in the middle of a download. Time is the line's own.
struct SilentTransfer {
  // Everything is connected before StartReceive, because the first report, and with it the window,
  // comes during that call. The callbacks capture this, so the object must stay where it was
  // built.
  explicit SilentTransfer(std::uint16_t type, const std::filesystem::path& dir) {
    base = platform::MonotonicMs();
    // Starts from the real clock's reading so that time does not jump back, then counts 55 ms for
    // each tick of the line: 18 ticks later it reads base + 990.
    platform::SetClockSource([this] { return base + static_cast<std::uint64_t>(line->Now()) * 55; });
    protocol.SetLine(line, 38400);
    status.SetProtocol(&protocol);
    protocol.SetStatusDisplay(&status);
    history = (dir / (ProtocolName(type) + ".HIS")).string();
    log.SetHistoryName(history);
    log.SetProtocol(&protocol);
    protocol.SetProtocolLog(&log);
    protocol.OnProtocolFinish = [this](TZcCustomProtocol&, int code) { finish.push_back(code); };
    protocol.SetDestinationDirectory(dir.string());
    if (type == ptBPlus) {
      // The host's download request was taken; its file is open.
      protocol.ProcessENQ();
      line->TakeOutput();
      TProtocolData& d = protocol.Data();
      // The path must be set before CreateReceiveFile, which takes it from this record.
      d.PathName = (dir / "B.BIN").string();
      EXPECT_TRUE(CreateReceiveFile(d, false));
    } else {
      protocol.SetProtocolType(type);
    }
    // Short waits from the settings: the test runs in no time.
    protocol.SetHandshakeWait(18);
    protocol.SetHandshakeRetry(3);
    protocol.SetFinishWait(18);
    protocol.StartReceive();
  }
  // The clock source is global and reads line, so it is taken back before the members are
  // destroyed.
  ~SilentTransfer() { platform::SetClockSource(nullptr); }
  // Lets the line's time run, a wait at a time, until done holds.
  bool RunUntil(const std::function<bool()>& done) {
    // The limit of 500 steps turns a transfer that never ends into a failed test, as does a line
    // with no timer left. The condition is asked once more at the end, since the last step may
    // have met it.
    for (int i = 0; i < 500 && !done(); ++i) {
      line->TakeOutput();  // what we send goes out; nothing comes back
      if (!line->AdvanceToNextTimer()) break;
      line->Pump();
      QCoreApplication::processEvents();
    }
    return done();
  }
  // Runs what is due now, with no time passing.
  void RunNow() {
    // A few rounds, because handling one message may post another. The line's clock is not
    // advanced, so whatever finishes here needed no time-out.
    for (int i = 0; i < 5; ++i) {
      line->TakeOutput();
      line->Pump();
      QCoreApplication::processEvents();
    }
  }
  QString StatusText() { return status.Display()->Value("psStatusMsg")->text(); }

  std::uint64_t base = 0;
  std::shared_ptr<MemoryLine> line = std::make_shared<MemoryLine>();
  TZcProtocol protocol;
  TZcProtocolStatus status;
  TZcProtocolLog log;
  std::string history;
  // A list rather than a single code, so that a finish reported twice is noticed.
  std::vector<int> finish;
};

const QString kNoAnswer = QString::fromUtf8("Keine Antwort von der Gegenseite");

class SilentLine : public ::testing::Test {
 protected:
  // Both protocols of a test share this folder; their history files stay apart because each is
  // named after its protocol.
  zc::test::TempDir dir_{"zc-silent"};
};

TEST_F(SilentLine, TheWindowSaysSoAndAbbruchEndsAtOnce) {
  for (std::uint16_t type : {ptZmodem, ptBPlus}) {
    SCOPED_TRACE(ProtocolName(type));
    SilentTransfer t(type, dir_.path());
    ASSERT_TRUE(t.status.Display()->isVisible());
    EXPECT_NE(t.StatusText(), kNoAnswer) << "not before a whole wait has passed";
    ASSERT_TRUE(t.RunUntil([&] { return t.StatusText() == kNoAnswer; })) << t.StatusText().toStdString();
    EXPECT_TRUE(t.protocol.Running());
    QTest::mouseClick(t.status.Display()->CancelButton(), Qt::LeftButton);
    t.RunNow();
    ASSERT_EQ(t.finish.size(), 1u) << "ended without waiting for an answer that will not come";
    EXPECT_EQ(t.finish[0], ecCancelRequested);
    EXPECT_FALSE(t.status.Display()->isVisible());
    // "L" marks a failed receive.
    EXPECT_EQ(zc::test::ReadFile(t.history).substr(0, 1), "L");
  }
}

TEST_F(SilentLine, LeftAloneItEndsAsATimeOutInTheHistory) {
  for (std::uint16_t type : {ptZmodem, ptBPlus}) {
    SCOPED_TRACE(ProtocolName(type));
    SilentTransfer t(type, dir_.path());
    ASSERT_TRUE(t.RunUntil([&] { return !t.finish.empty(); }));
    EXPECT_EQ(t.finish, std::vector<int>{ecTimeout}) << "the other side stopped answering: a fatal time-out";
    EXPECT_FALSE(t.status.Display()->isVisible());
    const std::string history = zc::test::ReadFile(t.history);
    EXPECT_EQ(history.substr(0, 1), "L") << history;
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << "one line for the transfer";
  }
}

}  // namespace
