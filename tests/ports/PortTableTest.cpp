// The port table, line settings and flow control, on the fake and null layers.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/FakeDeviceLayer.h"
#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"
#include "PortTestUtil.h"

namespace zc {
namespace {

using test::WaitUntil;

class FakePort : public ::testing::Test {
 protected:
  // The fake layer is registered before the open, so that "COM2" is looked up there. dev_ is the
  // test's view of the device behind the port: what a test sets on it the port meets, and what the
  // port sends or sets can be read back. The ring sizes, 4096 in and 256 out, are what the flow
  // limits and the full ring test count on.
  void SetUp() override {
    RegisterFakeDeviceLayer();
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM2"));
    ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM2", 19200, pEven, 7, 1, 4096, 256), 0);
  }
  // Some tests close the port themselves, hence the check. The close comes while the fake layer is
  // still registered; then the usual layer goes back, so that later tests do not open fake
  // devices.
  void TearDown() override {
    if (ValidPort(port_)) ClosePort(port_);
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
  }
  std::unique_ptr<TFakeDevice> dev_;
  int port_ = 0;
};

TEST_F(FakePort, OpenAppliesTheLineAndLinesStayDownUntilRaised) {
  TDcb d = dev_->Dcb();
  EXPECT_EQ(d.BaudRate, 19200u);
  EXPECT_EQ(d.Parity, pEven);
  EXPECT_EQ(d.ByteSize, 7);
  // In a DCB the code 0 means one stop bit, not none.
  EXPECT_EQ(d.StopBits, 0);
  EXPECT_FALSE(dev_->Dtr());
  EXPECT_FALSE(dev_->Rts());
  ASSERT_EQ(SetDTR(port_, true), 0);
  ASSERT_EQ(SetRTS(port_, true), 0);
  EXPECT_TRUE(dev_->Dtr());
  // A later settings change keeps the raised lines.
  ASSERT_EQ(SetLine(port_, 38400, 5, 9, 3), 0);
  EXPECT_TRUE(dev_->Dtr());
  EXPECT_TRUE(dev_->Rts());
  // The SetLine call above changed the speed alone: parity 5, data bits 9 and stop bits 3 each
  // mean "keep". So 7 data bits, even parity and one stop bit from the open are still reported.
  std::int32_t baud;
  std::uint16_t parity, data, stop;
  ASSERT_EQ(GetLine(port_, baud, parity, data, stop), 0);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(parity, pEven);
  EXPECT_EQ(data, 7);
  EXPECT_EQ(stop, 1);
}

TEST_F(FakePort, StopBitsTable) {
  // dcbStop holds the DCB code: 0 for one stop bit, 1 for one and a half, 2 for two. Asking for
  // two with 5 data bits gives 1, with 8 data bits 2. A stop value of 0 gives one stop bit, and 7
  // is taken as two.
  struct Case {
    std::uint16_t data, stop;
    std::uint8_t dcbStop;
  } cases[] = {{8, 1, 0}, {8, 2, 2}, {8, 0, 0}, {8, 7, 2}, {5, 2, 1}, {5, 1, 0}, {5, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data << "/" << c.stop);
    // The first call sets the data bits with one stop bit, so that no row depends on the one
    // before. The second changes the stop bits alone. In the row {5, 3, 0} the 3 keeps the one
    // stop bit just set, which is why the code stays 0.
    ASSERT_EQ(SetLine(port_, 0, 5, c.data, 1), 0);
    ASSERT_EQ(SetLine(port_, 0, 5, 9, c.stop), 0);
    EXPECT_EQ(dev_->Dcb().StopBits, c.dcbStop);
  }
  EXPECT_EQ(SetLine(port_, 0, 5, 4, 3), ecNotSupported);
}

TEST_F(FakePort, HardwareFlow) {
  // Both calls are refused: 5000 is more than the input ring's 4096 bytes, and a resume mark of
  // 200 lies above the stop mark of 100. The check after them shows that a refused call leaves the
  // DCB's RTS control as it was.
  EXPECT_EQ(SetHWFlow(port_, 5000, 10, hwfUseRTS), ecBadArgument);
  EXPECT_EQ(SetHWFlow(port_, 100, 200, hwfUseRTS), ecBadArgument);
  EXPECT_EQ(dev_->Dcb().Flags & dcbRtsControlMask, 0u);
  SetDTR(port_, true);
  ASSERT_EQ(SetHWFlow(port_, 3686, 409, hwfUseRTS | hwfRequireCTS), 0);
  TDcb d = dev_->Dcb();
  EXPECT_EQ(d.Flags & dcbRtsControlMask, dcbRtsHandshake);
  EXPECT_NE(d.Flags & dcbOutxCtsFlow, 0u);
  // SetHWFlow takes both marks as bytes used, but XoffLim counts the room left: 4096 - 3686 = 410
  // bytes free when the sender is stopped. XonLim counts bytes used and passes through as 409.
  EXPECT_EQ(d.XoffLim, 4096 - 3686);
  EXPECT_EQ(d.XonLim, 409);
  // DTR is not used for flow: it keeps following SetDTR (raised) and is not handshaking.
  EXPECT_EQ(d.Flags & dcbDtrControlMask, dcbDtrEnable);
  // The handshake survives further settings changes while RTS is "off".
  ASSERT_EQ(SetLine(port_, 9600, 5, 9, 3), 0);
  EXPECT_EQ(dev_->Dcb().Flags & dcbRtsControlMask, dcbRtsHandshake);
  ASSERT_EQ(ClearHWFlow(port_), 0);
  EXPECT_EQ(dev_->Dcb().Flags & 0x202Cu, 0u);
}

TEST_F(FakePort, SoftwareFlowAndChars) {
  ASSERT_EQ(SetSWFlow(port_, 1000, 100, swfReceiveBit | swfTransmitBit), 0);
  TDcb d = dev_->Dcb();
  EXPECT_NE(d.Flags & dcbInX, 0u);
  EXPECT_NE(d.Flags & dcbOutX, 0u);
  // 17 is the ASCII code of XON (Ctrl-Q), in force although no characters were set yet.
  // SetFlowChars takes the XON character first and XOFF second, and changes them while the flow
  // control is on.
  EXPECT_EQ(d.XonChar, 17);
  ASSERT_EQ(SetFlowChars(port_, 'Q', 'S'), 0);
  EXPECT_EQ(dev_->Dcb().XoffChar, 'S');
  ASSERT_EQ(ClearSWFlow(port_), 0);
  EXPECT_EQ(dev_->Dcb().Flags & (dcbInX | dcbOutX), 0u);
}

TEST_F(FakePort, OutputRingFillsExactlyAndDrains) {
  // Stalled before the first byte is put; otherwise the port could send part of the block and the
  // counts below would depend on timing.
  dev_->StallWrites(true);
  std::string block(256, 'z');
  EXPECT_EQ(PutBlock(port_, block.data(), 0), 0);
  ASSERT_EQ(PutBlock(port_, block.data(), 256), 0);
  EXPECT_EQ(OutBuffUsed(port_), 256);
  EXPECT_EQ(OutBuffFree(port_), 0);
  // All 256 bytes of the ring can be used, none is kept back to tell full from empty, and one byte
  // more is refused.
  EXPECT_EQ(PutChar(port_, 'x'), ecOutputBufferTooSmall);
  dev_->StallWrites(false);
  ASSERT_TRUE(dev_->WaitOutput(256, 10000));
  // Polled, since the device can have the last bytes before the ring counts them as gone.
  ASSERT_TRUE(WaitUntil([&] { return OutBuffUsed(port_) == 0; }));
  EXPECT_EQ(dev_->TakeOutput(), block);
}

TEST_F(FakePort, PartialWritesAdvanceByWhatWasWritten) {
  // 200 bytes in pieces of at most 7 take at least 29 writes (28 × 7 = 196, then 4). The letters
  // repeat every 26 bytes, so a piece sent twice or skipped would shift the text and show in the
  // comparison.
  dev_->SetWriteChunk(7);
  std::string data;
  for (int i = 0; i < 200; ++i) data += static_cast<char>('a' + i % 26);
  ASSERT_EQ(PutBlock(port_, data.data(), 200), 0);
  ASSERT_TRUE(dev_->WaitOutput(200, 10000));
  ASSERT_TRUE(WaitUntil([&] { return OutBuffUsed(port_) == 0; }));
  EXPECT_EQ(dev_->Output(), data);
}

TEST_F(FakePort, FlushWhileTheDeviceStallsDoesNotHang) {
  dev_->StallWrites(true);
  std::string block(200, 'q');
  // Two blocks of 200 do not fit in the 256-byte ring, so each round needs the flush before it to
  // have emptied it, even with the device taking nothing.
  for (int i = 0; i < 200; ++i) {
    PutBlock(port_, block.data(), 200);
    ASSERT_EQ(FlushOutBuffer(port_), 0);
    EXPECT_EQ(OutBuffUsed(port_), 0);
  }
  dev_->StallWrites(false);
  ASSERT_EQ(PutString(port_, "end"), 0);
  // Searched for and not compared, as bytes of an earlier block may have reached the device ahead
  // of it.
  ASSERT_TRUE(WaitUntil([&] { return dev_->Output().find("end") != std::string::npos; }));
}

TEST_F(FakePort, UserDataOptionsAndSizes) {
  int x = 0;
  void* got = nullptr;
  // User data slots run from 1 to 10; the numbers just outside are refused.
  EXPECT_EQ(SetUserData(port_, &x, 0), ecBadArgument);
  EXPECT_EQ(SetUserData(port_, &x, 11), ecBadArgument);
  ASSERT_EQ(SetUserData(port_, &x, 10), 0);
  ASSERT_EQ(GetUserData(port_, got, 10), 0);
  EXPECT_EQ(got, &x);
  EXPECT_TRUE(PortOptionsSet(port_, poReadDirect));
  // Setting options adds to those already on: poReadDirect stays. poMsrShadow is not taken up,
  // though it comes in the same call as poEventWord, which is.
  SetPortOptions(port_, poMsrShadow | poEventWord);
  EXPECT_FALSE(PortOptionsSet(port_, poMsrShadow));
  EXPECT_TRUE(PortOptionsSet(port_, poEventWord | poReadDirect));
  ClearPortOptions(port_, poReadDirect);
  EXPECT_FALSE(PortOptionsSet(port_, poReadDirect));
  std::uint16_t in, out;
  ASSERT_EQ(GetBufferSizes(port_, in, out), 0);
  EXPECT_EQ(in, 4096);
  EXPECT_EQ(out, 256);
  EXPECT_EQ(SetProtocolActive(port_, true), 0);
  EXPECT_EQ(StartStopDispatchThreads(port_, true), dmThreads);
}

TEST_F(FakePort, BadHandlesAndTheOpenErrors) {
  std::int32_t b;
  std::uint16_t p, d, s;
  // Calls that return a status report ecBadHandle for a handle that is zero, negative or too high.
  // Those that return a count or a state have no room for an error and give 0 or false.
  EXPECT_EQ(GetLine(0, b, p, d, s), ecBadHandle);
  EXPECT_EQ(ClosePort(51), ecBadHandle);
  EXPECT_EQ(PutChar(-3, 'a'), ecBadHandle);
  EXPECT_EQ(OutBuffUsed(0), 0);
  EXPECT_FALSE(CharReady(0));
  EXPECT_EQ(GetModemStatus(0, 0xFF), 0);
  int other = 0;
  EXPECT_EQ(OpenPortByName(other, 4, "COM2", 9600, 0, 8, 1, 64, 64), ecAccessDenied);  // in use
  EXPECT_EQ(OpenPortByName(other, 4, "COM99", 9600, 0, 8, 1, 64, 64), ecFileNotFound);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(IsPortAvailable(2));  // there, though in use
  EXPECT_FALSE(IsPortAvailable(99));
  EXPECT_EQ(DumpTrace(port_, "x", true), ecTracingNotEnabled);
  EXPECT_EQ(StartLogging(port_), ecLoggingNotEnabled);
  // Rates can come as codes: 0xFF16 is 9600 and 0xFEFF is 115200. A code without a rate, such as
  // 0xFF19, comes back unchanged, and so does a plain rate.
  EXPECT_EQ(MapBaudCode(0xFEFF), 115200);
  EXPECT_EQ(MapBaudCode(0xFF10 + 6), 9600);
  EXPECT_EQ(MapBaudCode(0xFF10 + 9), 0xFF10 + 9);
  EXPECT_EQ(MapBaudCode(57600), 57600);
}

TEST_F(FakePort, SendBreakRaisesAndClears) {
  ASSERT_EQ(SendBreak(port_, 1, false), 0);
  // Checked without waiting: the break must be over when SendBreak returns.
  EXPECT_FALSE(dev_->BreakOn());
}

TEST_F(FakePort, ModemStatusDeltas) {
  ASSERT_TRUE(DCDState(port_));
  dev_->SetModemLines(msCtsOn | msDsrOn | msDcdOn | msRingOn);
  dev_->SetModemLines(msCtsOn | msDsrOn);  // the ring ends, carrier drops
  // 0x04 is the ring's trailing edge and 0x08 a change of carrier. Polling with GetModemStatus
  // leaves both set, so RingDelta still finds its bit; reading it there clears it, and the second
  // call gives false.
  ASSERT_TRUE(WaitUntil([&] { return (GetModemStatus(port_, 0xFF) & 0x0C) == 0x0C; })) << int(GetModemStatus(port_, 0xFF));
  EXPECT_TRUE(RingDelta(port_));
  EXPECT_FALSE(RingDelta(port_));
  EXPECT_FALSE(DCDState(port_));
  EXPECT_EQ(GetModemStatus(port_, 0xFF) & 0x08, 0);  // DCDState cleared its delta
}

TEST(NullLayer, FiftyPortsAndTheFiftyFirst) {
  RegisterNullDeviceLayer();
  std::vector<int> ports;
  // The null layer lets the same name be opened again and again, so only the table's size sets the
  // limit.
  for (int i = 0; i < MaxPorts; ++i) {
    int p = 0;
    ASSERT_EQ(OpenPortByName(p, 4, "COM1", 9600, 0, 8, 1, 1024, 1024), 0);
    ports.push_back(p);
  }
  int p = 0;
  EXPECT_EQ(OpenPortByName(p, 4, "COM1", 9600, 0, 8, 1, 1024, 1024), ecNoHandles);
  ASSERT_EQ(ClosePort(ports[17]), 0);
  ASSERT_EQ(OpenPortByName(p, 4, "COM1", 9600, 0, 8, 1, 1024, 1024), 0);
  // The freed entry is used again under the same handle, so the loop over ports closes the new
  // port too.
  EXPECT_EQ(p, ports[17]);
  for (int h : ports) EXPECT_EQ(ClosePort(h), 0);
  RegisterWin32DeviceLayer();
}

TEST(NullLayer, DropsOutputReceivesNothingAndKeepsSettings) {
  RegisterNullDeviceLayer();
  int p = 0;
  ASSERT_EQ(OpenPortByName(p, 4, "COM1", 0, 5, 9, 3, 1024, 1024), 0);  // keep everything
  std::int32_t baud;
  std::uint16_t parity, data, stop;
  ASSERT_EQ(GetLine(p, baud, parity, data, stop), 0);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(parity, pNone);
  EXPECT_EQ(data, 8);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(PutString(p, "dropped"), 0);
  EXPECT_EQ(OutBuffUsed(p), 0);
  EXPECT_FALSE(CharReady(p));
  ASSERT_EQ(SetLine(p, 2400, pOdd, 7, 2), 0);
  ASSERT_EQ(GetLine(p, baud, parity, data, stop), 0);
  EXPECT_EQ(baud, 2400);
  EXPECT_EQ(stop, 2);
  ClosePort(p);
  RegisterWin32DeviceLayer();
}

TEST(DefaultLayer, EveryEntryFailsSoOpeningFails) {
  RegisterDefaultDeviceLayer();
  int p = 0;
  EXPECT_EQ(OpenPortByName(p, 4, "COM1", 9600, 0, 8, 1, 1024, 1024), ecNullApi);
  // A failed open must not leave an entry behind in the table.
  EXPECT_FALSE(ValidPort(1));
  RegisterWin32DeviceLayer();
}

// Closing throws away what the device still holds. A drain first waits for
// it to go; when the line holds it off, the wait ends by itself (at the
// time the bytes need at the line's speed plus a margin) and the close
// goes on.
TEST_F(FakePort, DrainWaitsForTheDeviceThenCloseDiscardsTheRest) {
  // A result of 0 means drained, 1 that the wait gave up. At 19200 baud with ten bits to a
  // character (start, 7 data, parity, stop) the 12 bytes need 6.25 ms; the rest of the wait is
  // margin.
  struct Case {
    const char* what;
    bool stallRing;    // the device takes nothing from the output ring
    bool holdQueue;    // the device keeps what it took in its own queue
    bool sendInTime;   // ... until the drain waits for it
    bool drain;
    int result;
    bool arrives;
  } cases[] = {
      {"sent while the drain waits", false, true, true, true, 0, true},
      {"held in the device", false, true, false, true, 1, false},
      {"held before the device", true, false, false, true, 1, false},
      {"closed without a drain", false, true, false, false, 0, false},
  };
  const std::string last = "NO CARRIER\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case ends with a close, so all but the first need a new port.
    if (!ValidPort(port_)) {
      ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM2", 19200, pEven, 7, 1, 4096, 256), 0);
    }
    dev_->HoldQueue(c.holdQueue);
    dev_->StallWrites(c.stallRing);
    ASSERT_EQ(PutBlock(port_, last.data(), static_cast<std::uint16_t>(last.size())), 0);
    // Without a drain the close could come while the bytes are still in the ring. Waiting here
    // makes sure that it is the device's own queue that gets discarded.
    if (c.holdQueue && !c.drain) {
      ASSERT_TRUE(WaitUntil([&] { return dev_->Queued() == last; }));
    }
    std::thread sender;
    if (c.sendInTime) sender = std::thread([&] {
      // The queue is let go only once a drain is seen waiting, so DrainPort cannot return 0 just
      // because the bytes had left before it was called.
      if (dev_->WaitDraining(test::kWaitMs)) dev_->HoldQueue(false);
    });
    if (c.drain) {
      EXPECT_EQ(DrainPort(port_), c.result);
    }
    EXPECT_EQ(ClosePort(port_), 0);
    if (sender.joinable()) sender.join();
    EXPECT_EQ(dev_->TakeOutput() == last, c.arrives);
    EXPECT_EQ(dev_->Queued(), "");
    dev_->HoldQueue(false);
    dev_->StallWrites(false);
  }
  // The last case closed the port, so its old handle is refused.
  EXPECT_EQ(DrainPort(port_), ecBadHandle);
}

}  // namespace
}  // namespace zc
