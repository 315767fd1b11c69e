// The lamps and their controller on the fake device layer, looked at with grab().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <QApplication>
#include <QPainter>

#include <thread>

#include "connection/port/DeviceLayer.h"
#include "tests/support/FakeDeviceLayer.h"
#include "connection/ZcComPort.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "connection/ui/ZcStatLt.h"
#include "platform/Messages.h"
#include "tests/support/Wait.h"

using namespace zc;

namespace {

bool WaitFor(const std::function<bool()>& pred, int ms = test::kWaitMs) { return test::PumpUntil(pred, ms); }

// Paints the widget into an image without needing it on screen. The division rounds down, so a 13
// by 13 lamp is sampled at (6, 6), clear of its edges.
QColor Centre(QWidget& w) {
  QImage img = w.grab().toImage();
  return img.pixelColor(img.width() / 2, img.height() / 2);
}

// The lamps' default lit and unlit fills. The unlit one is the dark green (0, 128, 0), which does
// not compare equal to Qt::green.
const QColor kRed(255, 0, 0), kGreen(0, 128, 0);

// Eight lamps on one controller and one port. port_ and ctl_ are plain pointers because owner_
// deletes them; the lamps are members of the fixture and outlive both.
class Lights : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = std::make_unique<TZcComponent>();
    port_ = new TZcComPort(owner_.get());
    port_->SetDeviceLayer(dlOther);
    port_->OtherLayerProc = [] { RegisterFakeDeviceLayer(); };
    port_->SetComNumber(5);
    // The name matches com number 5 above, so what a test does to dev_ arrives at port_.
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM5"));
    // Shares its owner with the port and is never handed the port; the first test checks that it
    // finds it by itself.
    ctl_ = new TZcSLController(owner_.get());
    for (auto* l : {&cts_, &dsr_, &dcd_, &ring_, &txd_, &rxd_, &err_, &brk_}) l->resize(13, 13);
    TLightSet set;
    set.CTSLight = &cts_;
    set.DSRLight = &dsr_;
    set.DCDLight = &dcd_;
    set.RINGLight = &ring_;
    set.TXDLight = &txd_;
    set.RXDLight = &rxd_;
    set.ERRORLight = &err_;
    set.BREAKLight = &brk_;
    ctl_->SetLights(set);
  }
  void TearDown() override {
    // The controller and port go first, while the lamps they refer to still exist and before the
    // device layer beneath them is replaced.
    owner_.reset();
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
  }
  std::unique_ptr<TZcComponent> owner_;
  TZcComPort* port_ = nullptr;
  TZcSLController* ctl_ = nullptr;
  std::unique_ptr<TFakeDevice> dev_;
  TZcStatusLight cts_, dsr_, dcd_, ring_, txd_, rxd_, err_, brk_;
};

TEST_F(Lights, ControllerFindsThePortAndStartsWhenItOpens) {
  EXPECT_EQ(ctl_->ComPort(), port_);
  // Asking for monitoring on a closed port raises nothing. The request is remembered, and opening
  // the port below turns it on without a second call.
  ctl_->SetMonitoring(true);  // closed: pending
  EXPECT_FALSE(ctl_->Monitoring());
  port_->SetOpen(true);
  EXPECT_TRUE(ctl_->Monitoring());
  EXPECT_TRUE(cts_.Lit());  // the fake device starts with CTS, DSR and DCD on
  EXPECT_TRUE(dcd_.Lit());
  EXPECT_FALSE(ring_.Lit());
  EXPECT_EQ(Centre(cts_), kRed);
  EXPECT_EQ(Centre(ring_), kGreen);
  port_->SetOpen(false);  // closing: pending again
  EXPECT_FALSE(ctl_->Monitoring());
  port_->SetOpen(true);
  EXPECT_TRUE(ctl_->Monitoring());
}

TEST_F(Lights, ModemLinesAndRing) {
  port_->SetOpen(true);
  ctl_->SetMonitoring(true);
  // The argument is the whole new set of lines, so whatever it leaves out goes off.
  dev_->SetModemLines(msDsrOn);  // CTS and DCD drop
  ASSERT_TRUE(WaitFor([&] { return !cts_.Lit() && !dcd_.Lit(); }));
  EXPECT_TRUE(dsr_.Lit());
  EXPECT_EQ(Centre(dcd_), kGreen);
  dev_->SetModemLines(msDsrOn | msRingOn);
  // Ring is already off again here, yet the lamp must still come on: it shows that a ring happened
  // and goes dark by timeout, not with the line.
  dev_->SetModemLines(msDsrOn | msCtsOn);
  ASSERT_TRUE(WaitFor([&] { return ring_.Lit() && cts_.Lit(); }));
  ASSERT_TRUE(WaitFor([&] { return !ring_.Lit(); }));  // after RingOffTimeout
}

TEST_F(Lights, BreakHeldAndErrorShown) {
  port_->SetOpen(true);
  ctl_->SetMonitoring(true);
  dev_->Break();
  ASSERT_TRUE(WaitFor([&] { return brk_.Lit(); }));
  // Read after the lamp is seen lit, so the measured time can only fall short of the real one. The
  // bound of one second leaves room for that.
  const auto lit = std::chrono::steady_clock::now();
  EXPECT_EQ(Centre(brk_), kRed);
  EXPECT_FALSE(err_.Lit());
  ASSERT_TRUE(WaitFor([&] { return !brk_.Lit(); }));
  // 36 ticks are about two seconds; a busy machine only makes them longer.
  EXPECT_GE(std::chrono::steady_clock::now() - lit, std::chrono::milliseconds(1000));
  dev_->LineError(ceFrame);
  ASSERT_TRUE(WaitFor([&] { return err_.Lit(); }));
  EXPECT_FALSE(brk_.Lit());
  ASSERT_TRUE(WaitFor([&] { return !err_.Lit(); }));
}

TEST_F(Lights, DataLampsAndTheOwnersHandlersStillRun) {
  int ownerAvail = 0, ownerStatus = 0;
  // The owner's handlers are in place before monitoring starts, so the controller has to pass
  // events on to them. This one also takes the data out of the port; the buffer holds more than
  // the 3000 bytes sent.
  port_->OnTriggerAvail = [&](TZcCustomComPort* cp, std::uint16_t n) {
    ++ownerAvail;
    char buf[8192];
    cp->GetBlock(buf, n);
  };
  port_->OnTriggerStatus = [&](TZcCustomComPort*, std::uint16_t) { ++ownerStatus; };
  port_->SetOpen(true);
  ctl_->SetMonitoring(true);
  dev_->Input(std::string(3000, 'd'));
  ASSERT_TRUE(WaitFor([&] { return rxd_.Lit(); }));
  // Waiting for dark matters as much as waiting for lit: without it a later check for lit could
  // pass on the earlier burst.
  ASSERT_TRUE(WaitFor([&] { return !rxd_.Lit(); }));
  EXPECT_GE(ownerAvail, 1);
  port_->PutString("hello");
  ASSERT_TRUE(WaitFor([&] { return txd_.Lit(); }));
  ASSERT_TRUE(WaitFor([&] { return !txd_.Lit(); }));
  EXPECT_EQ(dev_->Output(), "hello");
  EXPECT_GE(ownerStatus, 1);
  // A second burst lights RXD again.
  dev_->Input("more");
  ASSERT_TRUE(WaitFor([&] { return rxd_.Lit(); }));
  ctl_->SetMonitoring(false);
  EXPECT_FALSE(ctl_->Monitoring());
}

// As in a download: the transfer on the dispatch thread reads every byte,
// nothing on the GUI side reads, and each burst still lights RXD anew.
TEST_F(Lights, EveryBurstLightsRxdAgainWhileATransferTakesTheData) {
  struct Taker {
    // Atomic because the handler adds to it on the dispatch thread while the test's thread
    // compares it with sent.
    std::atomic<std::size_t> got{0};
    static std::uint16_t Proc(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t l, void* ctx) {
      if (msg != msgTriggerAvail) return 0;
      char buf[8192];
      // The port handle is the upper half of l. Going through unsigned first keeps the shift from
      // spreading a sign bit: 0x00020000 gives 2.
      const int port = static_cast<int>(static_cast<std::uint32_t>(l) >> 16);
      // Never asks for more than buf holds, even when w reports more; the rest stays for a later
      // message.
      const int n = GetBlock(port, buf, std::min<std::uint16_t>(w, sizeof buf));
      if (n > 0) static_cast<Taker*>(ctx)->got += static_cast<std::size_t>(n);
      return 0;
    }
  } taker;
  port_->SetOpen(true);
  ctl_->SetMonitoring(true);
  const int h = port_->PortHandle();
  // taker travels as the context pointer and comes back as ctx, which is how the static Proc
  // reaches the counter.
  ASSERT_EQ(0, RegisterTriggerHandler(h, 0, Taker::Proc, true, &taker));
  std::size_t sent = 0;
  for (int burst = 0; burst < 3; ++burst) {
    SCOPED_TRACE(burst);
    // Bursts of 1000, 4000 and 7000 bytes, each with its own letter, so sent runs 1000, 5000,
    // 12000.
    const std::string data(1000 + 3000 * burst, static_cast<char>('a' + burst));
    dev_->Input(data);
    sent += data.size();
    ASSERT_TRUE(WaitFor([&] { return rxd_.Lit(); }));
    // Both conditions must hold before the next burst: a dark lamp, so that lighting is a new
    // event, and every byte taken, so that no leftover data lights it.
    ASSERT_TRUE(WaitFor([&] { return !rxd_.Lit() && taker.got == sent; }));
  }
  // Removed while taker still exists, since the handler holds its address.
  DeregisterTriggerHandler(h, 0, Taker::Proc, &taker);
}

TEST_F(Lights, WithoutRingLampNoRingTimerAndNoRingBit) {
  TLightSet set;
  set.CTSLight = &cts_;
  // Replaces the fixture's full set before monitoring starts, so triggers are set up for the CTS
  // lamp alone.
  ctl_->SetLights(set);
  port_->SetOpen(true);
  ctl_->SetMonitoring(true);
  TTriggerSave s;
  ASSERT_EQ(SaveTriggers(port_->PortHandle(), s), 0);
  int timers = 0;
  // Adds one for each timer slot in use.
  for (auto& t : s.Timers) timers += t.InUse;
  EXPECT_EQ(timers, 0);
  // Stays 0 when no modem status trigger is found, so a missing trigger fails the check too. The
  // watched lines are in the high byte of Value.
  std::uint16_t mask = 0;
  for (auto& st : s.Status)
    if (st.Handle && st.Kind == stModem) mask = st.Value >> 8;
  EXPECT_EQ(mask, msCtsOn);
}

TEST_F(Lights, TwoControllersUnchainInAnyOrder) {
  // Hooks the same port as ctl_. It is deleted further down, before its lamp rxd2 goes out of
  // scope.
  auto* other = new TZcSLController(owner_.get());
  TZcStatusLight rxd2;
  TLightSet set;
  set.RXDLight = &rxd2;
  other->SetLights(set);
  int ownerAvail = 0;
  port_->OnTriggerAvail = [&](TZcCustomComPort* cp, std::uint16_t) {
    ++ownerAvail;
    // Empties the buffer each time, so one byte sent means one call and the exact counts below
    // hold.
    cp->FlushInBuffer();
  };
  port_->SetOpen(true);
  ctl_->SetMonitoring(true);
  other->SetMonitoring(true);
  // ctl_ hooked in first, so other's hooks sit on top of it. Leaving from beneath must keep both
  // other and the owner's handler connected.
  ctl_->SetMonitoring(false);  // the first one leaves first
  dev_->Input("x");
  ASSERT_TRUE(WaitFor([&] { return rxd2.Lit() && ownerAvail == 1; }));
  EXPECT_FALSE(rxd_.Lit());
  // Deleted while still monitoring. The owner's count reaching 2 shows that its handler is called
  // directly again.
  delete other;  // its hooks go with it
  dev_->Input("y");
  ASSERT_TRUE(WaitFor([&] { return ownerAvail == 2; }));
}

TEST(Lamp, MonitoringWithoutPortRaises) {
  // With no owner there is no port to find. Unlike a closed port, which leaves the request
  // pending, this raises.
  TZcSLController ctl;
  EXPECT_THROW(ctl.SetMonitoring(true), EPortNotAssigned);
}

TEST(Lamp, PaintsFillAndEdgesWithoutGlyph) {
  TZcStatusLight lamp;
  lamp.resize(13, 13);
  QImage img = lamp.grab().toImage();
  // Pixels run from 0 to 12: white on the left edge, grey on the right and bottom ones, the unlit
  // fill between.
  EXPECT_EQ(img.pixelColor(6, 6), kGreen);
  EXPECT_EQ(img.pixelColor(0, 5), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(12, 5), QColor(128, 128, 128));
  EXPECT_EQ(img.pixelColor(5, 12), QColor(128, 128, 128));
  lamp.SetLit(true);
  EXPECT_EQ(Centre(lamp), kRed);
  lamp.SetLitColor(Qt::yellow);
  EXPECT_EQ(Centre(lamp), QColor(Qt::yellow));
}

TEST(Lamp, GlyphSetsTheSizeAndPicksItsHalf) {
  // Two 16 by 16 pictures side by side, lit on the left and unlit on the right. Each inner square
  // covers 4 to 11 within its half, so the centre pixel (8, 8) tells which half was drawn.
  QPixmap glyph(32, 16);
  glyph.fill(Qt::blue);
  {
    QPainter p(&glyph);
    p.fillRect(4, 4, 8, 8, Qt::yellow);    // lit half
    p.fillRect(20, 4, 8, 8, Qt::darkRed);  // unlit half
  }
  TZcStatusLight lamp;
  lamp.SetGlyph(glyph);
  // With a glyph the lamp keeps the size of one half, whether asked to be larger here or smaller
  // below.
  lamp.SetBounds(0, 0, 50, 40);
  EXPECT_EQ(lamp.size(), QSize(16, 16));
  lamp.resize(3, 3);
  EXPECT_EQ(lamp.size(), QSize(16, 16));
  EXPECT_EQ(Centre(lamp), QColor(Qt::darkRed));
  lamp.SetLit(true);
  EXPECT_EQ(Centre(lamp), QColor(Qt::yellow));
  // The colour at (1, 1) is transparent: the background shows there.
  EXPECT_NE(lamp.grab().toImage().pixelColor(1, 1), QColor(Qt::blue));
}

}  // namespace
