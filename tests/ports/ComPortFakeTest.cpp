// The port component on the fake layer: settings act at once on the open port.
#include <gtest/gtest.h>

#include "connection/port/DeviceLayer.h"
#include "tests/support/FakeDeviceLayer.h"
#include "connection/ZcComPort.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "platform/Messages.h"

using namespace zc;

namespace {

// Runs a port component against a fake COM6. dev_ is the test's handle on the device side, used to
// read back what the port set and to inject line changes.
class FakeComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM6"));
    port_.SetDeviceLayer(dlOther);
    // Called for the layer chosen by dlOther, so it has to be in place before the port is opened.
    port_.OtherLayerProc = [] { RegisterFakeDeviceLayer(); };
    port_.SetComNumber(6);
  }
  void TearDown() override {
    // The port closes first, while the fake layer and its device still exist; only then is the
    // normal layer put back.
    port_.SetOpen(false);
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
  }
  std::unique_ptr<TFakeDevice> dev_;
  TZcComPort port_;
};

TEST_F(FakeComPort, SpeedFlowAndLinesChangeOnTheOpenPort) {
  port_.SetBaud(2400);
  port_.SetOpen(true);
  // A speed set while the port was closed is applied on opening.
  EXPECT_EQ(dev_->Dcb().BaudRate, 2400u);
  EXPECT_TRUE(dev_->Dtr());  // raised as the properties say
  EXPECT_TRUE(dev_->Rts());
  port_.SetBaud(57600);
  port_.SetParity(pOdd);
  port_.SetDataBits(7);
  EXPECT_EQ(dev_->Dcb().BaudRate, 57600u);
  EXPECT_EQ(dev_->Dcb().Parity, pOdd);
  EXPECT_EQ(dev_->Dcb().ByteSize, 7);
  port_.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  // RTS control is a field with several values, so it is masked and compared as a whole; CTS flow
  // is a plain flag that only needs to be non-zero.
  EXPECT_EQ(dev_->Dcb().Flags & dcbRtsControlMask, dcbRtsHandshake);
  EXPECT_NE(dev_->Dcb().Flags & dcbOutxCtsFlow, 0u);
  EXPECT_TRUE(dev_->Dtr());  // a flow change does not drop DTR
  port_.SetSWFlowOptions(swfBoth);
  EXPECT_NE(dev_->Dcb().Flags & dcbInX, 0u);
  port_.SetHWFlowOptions(0);
  port_.SetSWFlowOptions(swfNone);
  EXPECT_EQ(dev_->Dcb().Flags & (dcbOutxCtsFlow | dcbInX | dcbOutX), 0u);
  // Without handshake, RTS goes back to being held on, not dropped.
  EXPECT_EQ(dev_->Dcb().Flags & dcbRtsControlMask, dcbRtsEnable);
  port_.SetDTR(false);
  EXPECT_FALSE(dev_->Dtr());
  port_.SetXOnChar('A');
  EXPECT_EQ(dev_->Dcb().XonChar, 'A');
}

TEST_F(FakeComPort, LineStateOperationsAndEvents) {
  port_.SetOpen(true);
  int modemEvents = 0, lineEvents = 0;
  std::uint16_t lastError = 0;
  bool lastBreak = false;
  port_.OnTriggerModemStatus = [&](TZcCustomComPort*) { ++modemEvents; };
  port_.OnTriggerLineError = [&](TZcCustomComPort*, std::uint16_t e, bool b) {
    ++lineEvents;
    lastError = e;
    lastBreak = b;
  };
  int modem = port_.AddStatusTrigger(stModem);
  port_.SetStatusTrigger(static_cast<std::uint16_t>(modem), msDcdOn, true);
  int line = port_.AddStatusTrigger(stLine);
  port_.SetStatusTrigger(static_cast<std::uint16_t>(line), lsParity | lsBreak, true);
  EXPECT_TRUE(port_.GetDCD());
  // The new set leaves out DCD, which was on until now, so DCD falls, and that is the change the
  // trigger watches.
  dev_->SetModemLines(msCtsOn | msDsrOn);
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return modemEvents == 1; }, 10000));
  EXPECT_FALSE(port_.GetDCD());
  dev_->LineError(ceParity);
  dev_->Break();
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return lineEvents == 1; }, 10000));
  // The wait ends at the first event, which may not yet hold both conditions, so either one is
  // accepted.
  EXPECT_TRUE(lastBreak || lastError == 3);
  port_.SetOpen(false);
  // CTS was on at the device, yet a closed port answers false and zero.
  EXPECT_FALSE(port_.GetCTS());
  EXPECT_EQ(port_.InBuffUsed(), 0);
}

}  // namespace
