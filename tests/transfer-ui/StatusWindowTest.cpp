#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "platform/Messages.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ui/StandardDisplay.h"
#include "transfer/ui/ZcMeter.h"
#include "transfer/ui/ZcProtocolStatus.h"

namespace {

using namespace zc;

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
  meter.SetPosition(10);
  EXPECT_EQ(fired, 2);
  QImage img = meter.grab().toImage();
  EXPECT_EQ(img.pixelColor(3, 8), meter.BarColor()) << "the first block is drawn";
  EXPECT_NE(img.pixelColor(300, 8), meter.BarColor()) << "the rest is empty";
}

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
    protocol_.SetStatusDisplay(&status_);
  }
  TZcProtocol protocol_;
  TZcProtocolStatus status_;
};

TEST_F(Window, ValuesOfAReport) {
  TProtocolData& d = protocol_.Data();
  protocol_.SetFileName("/dl/ABCDEFGHIJKLMNOPQRSTUVWXY.ZIP");
  d.FileSize = 10000;
  d.BlockLength = 0;
  d.ElapsedTicks = 75 * 18 + 10;  // 75.5 seconds
  d.ProtocolStatus = psBlockCheckError;
  status_.UpdateDisplay(true, false);
  TStandardDisplay* w = status_.Display();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Protokol Status");
  EXPECT_EQ(w->Value("psProtocol")->text(), "Ascii");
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
  EXPECT_EQ(w->Value("psTotalBlocks")->text(), "9");
  EXPECT_EQ(w->Value("psBlocksTransferred")->text(), "4");
  EXPECT_EQ(w->Value("psBlocksRemaining")->text(), "5");
  EXPECT_EQ(w->Meter()->Position(), 50);
  EXPECT_EQ(w->Value("psThroughput")->text(), "   67 CPS");

  d.FileSize = 0;
  status_.UpdateDisplay(false, false);
  EXPECT_EQ(w->Meter()->Position(), 0) << "an unknown size keeps the meter empty";

  status_.UpdateDisplay(false, true);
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
    QDialog modal(&main);
    if (modalRuns) {
      modal.setWindowModality(Qt::ApplicationModal);
      modal.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
    }
    status_.UpdateDisplay(true, false);
    TStandardDisplay* w = status_.Display();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->parentWidget(), modalRuns ? static_cast<QWidget*>(&modal) : &main) << modalRuns;
    EXPECT_TRUE(w->isWindow());
    int clicks = 0;
    auto c = QObject::connect(w->CancelButton(), &QPushButton::clicked, [&clicks] { ++clicks; });
    const QPoint at = w->CancelButton()->mapTo(w, w->CancelButton()->rect().center());
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks, 1) << modalRuns;
    // Esc is "Abbruch" too; the window stays until the last report.
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(clicks, 2) << modalRuns;
    EXPECT_TRUE(w->isVisible());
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
  EXPECT_EQ(status_.Display(), nullptr);
  status_.UpdateDisplay(true, false);
  ASSERT_NE(status_.Display(), nullptr);
  EXPECT_TRUE(status_.Display()->isVisible());
  status_.UpdateDisplay(false, true);
}

}  // namespace
