// The line procedures bound to a port component over the scripted device:
// long lines go out whole, a full output ring is waited out, a line that
// cannot go out fails the record.
#include <gtest/gtest.h>

#include <QTimer>

#include "connection/ZcComPort.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordCrc.h"
#include "mailbox/RecordLayer.h"
#include "platform/Messages.h"
#include "tests/support/FakeDeviceLayer.h"

using namespace zc;

namespace {

// Sends and receives records through a real TZcComPort whose device is a TFakeDevice, so a test
// can stall the writes, feed input and compare the exact bytes. SetUp binds the port to the line
// procedures, and TearDown undoes this along with the global times it shares with other tests.
class PortLine : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordLayerInit();
    saved_ = MailboxTimes;
    MailboxTimes.SendPauseMs = 5;
    port_ = new TZcComPort(&owner_);
    port_->SetDeviceLayer(dlOther);
    port_->OtherLayerProc = [] { RegisterFakeDeviceLayer(); };
    port_->SetComNumber(6);
    port_->SetOutSize(600);
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM6"));
    port_->SetOpen(true);
    InstallPortHooks([this] { return port_; });
  }
  void TearDown() override {
    // The hooks let go of the port before DestroyComponents, as owner_ owns it.
    InstallPortHooks([] { return static_cast<TZcCustomComPort*>(nullptr); });
    MailboxTimes = saved_;
    PutRoomWaitMs = 30000;
    owner_.DestroyComponents();
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
    RecordLayerInit();
  }
  static std::string Record(const std::vector<std::string>& lines) {
    std::string body;
    std::int32_t crc = 0;
    // The CRC runs on from line to line and leaves out the line feeds.
    for (const auto& l : lines) {
      body += l + "\n";
      crc = TextCrc32(l, crc);
    }
    return body + CrcLine(crc) + "\n";
  }
  TZcComponent owner_;
  TZcComPort* port_ = nullptr;
  std::unique_ptr<TFakeDevice> dev_;
  TMailboxTimes saved_;
};

}  // namespace

TEST_F(PortLine, ALineOf255CharactersKeepsItsLineFeed) {
  const std::string text = "TEXT:|" + std::string(249, 'w');
  ASSERT_EQ(text.size(), 255u);
  ASSERT_TRUE(SendRecord(text));
  const std::string want = Record({text});
  ASSERT_TRUE(dev_->WaitOutput(want.size(), 5000));
  EXPECT_EQ(dev_->Output(), want);
}

// The twelve lines make 10 * 75 + 2 * 76 = 902 bytes with their line feeds, more than the output
// size of 600.
TEST_F(PortLine, AFullOutputRingIsWaitedOutNotDropped) {
  dev_->StallWrites(true);
  TLineList lines;
  lines.Sorted = false;
  std::vector<std::string> text;
  for (int i = 0; i < 12; ++i) {
    text.push_back("TEXT:|Zeile " + std::to_string(i) + " " + std::string(60, 'a' + i));
    lines.AddLine(text.back());
  }
  // The timer can fire only if SendLines keeps handling events while it waits for room.
  QTimer::singleShot(300, [this] { dev_->StallWrites(false); });
  ASSERT_TRUE(SendLines(lines));
  const std::string want = Record(text);
  ASSERT_TRUE(dev_->WaitOutput(want.size(), 5000));
  EXPECT_EQ(dev_->Output(), want);
}

// Twelve lines of 87 bytes are 1044, again over 600, and here the stall outlasts the 300 ms wait.
TEST_F(PortLine, ALineThatCannotGoOutFailsTheRecord) {
  PutRoomWaitMs = 300;
  dev_->StallWrites(true);
  TLineList lines;
  lines.Sorted = false;
  for (int i = 0; i < 12; ++i) lines.AddLine("TEXT:|" + std::string(80, 'x'));
  EXPECT_FALSE(SendLines(lines));
  EXPECT_TRUE(AbortFlag);
  dev_->StallWrites(false);
}

// The trailer ends the record but is not counted, and its value of 0 is not held against the
// lines.
TEST_F(PortLine, ReceivesThroughThePort) {
  dev_->Input("noise\nLIST:1\nCRC:0\n");
  ASSERT_TRUE(platform::ProcessMessagesUntil([this] { return port_->InBuffUsed() > 0; }, 5000));
  TLineList lines;
  ASSERT_TRUE(ReceiveRecordMs(lines, 1000));
  EXPECT_EQ(lines.Count(), 2);
}
