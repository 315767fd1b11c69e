// The serial port component on pty pairs mapped through [Devices].
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "connection/port/DeviceMap.h"
#include "connection/ZcComPort.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "tests/support/PtyPair.h"

using namespace zc;

namespace {

// A pty whose slave side only the port opens.
struct Pty : test::PtyPair {
  Pty() { CloseSlave(); }
  void Send(const std::string& s) const { ASSERT_TRUE(WriteAll(s)); }
  std::string Read() const { return ReadSome(); }
};

bool WaitFor(const std::function<bool()>& pred) { return test::PumpUntil(pred); }

class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zccomport-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    platform::SetSettingsFolderOverride(dir_.string());
    SetDevicePathForPort(3, a_.path);
    SetDevicePathForPort(4, b_.path);
  }
  void TearDown() override {
    platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  Pty a_, b_;
};

TEST_F(ComPort, OpensByNumberAndRaisesEveryTriggerEventOnTheGuiThread) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetBaud(38400);
  port.SetOpen(true);
  ASSERT_TRUE(port.Open());
  std::int32_t baud = 0;
  std::uint16_t parity = 0, bits = 0, stop = 0;
  ASSERT_EQ(0, GetLine(port.PortHandle(), baud, parity, bits, stop));
  EXPECT_EQ(38400, baud);
  port.SetBaud(9600);  // at once on the open port
  ASSERT_EQ(0, GetLine(port.PortHandle(), baud, parity, bits, stop));
  EXPECT_EQ(9600, baud);

  const auto gui = std::this_thread::get_id();
  bool offThread = false;
  std::string seen;
  int dataFired = 0, timerFired = 0;
  port.OnTriggerAvail = [&](TZcCustomComPort* cp, std::uint16_t count) {
    offThread |= std::this_thread::get_id() != gui;
    for (int i = 0; i < count; ++i) seen += cp->GetChar();
  };
  const int connect = port.AddDataTrigger("CONNECT", false);
  port.OnTriggerData = [&](TZcCustomComPort*, std::uint16_t h) {
    offThread |= std::this_thread::get_id() != gui;
    if (h == connect) ++dataFired;
  };
  const int timer = port.AddTimerTrigger();
  port.OnTriggerTimer = [&](TZcCustomComPort*, std::uint16_t h) {
    offThread |= std::this_thread::get_id() != gui;
    if (h == timer) ++timerFired;
  };
  port.SetTimerTrigger(static_cast<std::uint16_t>(timer), 2, true);
  a_.Send("xCONNECT 2400\r\n");
  ASSERT_TRUE(WaitFor([&] { return dataFired == 1 && timerFired == 1 && seen.size() == 15; }));
  EXPECT_EQ("xCONNECT 2400\r\n", seen);
  EXPECT_FALSE(offThread);

  port.PutString("ATZ\r");
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    got += a_.Read();
    return got == "ATZ\r";
  }));
}

TEST_F(ComPort, TriggerHandlesSurviveCloseReopenAndAPortChange) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetOpen(true);
  const int handle = port.AddDataTrigger("RING", true);
  int fired = 0;
  port.OnTriggerData = [&](TZcCustomComPort*, std::uint16_t h) { fired += h == handle; };
  port.SetOpen(false);
  port.SetOpen(true);
  a_.Send("ring\r\n");
  ASSERT_TRUE(WaitFor([&] { return fired == 1; }));

  port.SetComNumber(4);  // closes COM3, opens COM4, the same trigger handle
  ASSERT_TRUE(port.Open());
  b_.Send("RING\r\n");
  ASSERT_TRUE(WaitFor([&] { return fired == 2; }));

  // A reopen on an outside handle, as a telephony call hands one over.
  port.SetOpen(false);
  int fd = ::open(b_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  port.SetTapiMode(tmOn);
  port.SetTapiCommHandle(fd);
  port.SetOpen(true);
  ASSERT_TRUE(port.Open());
  b_.Send("RING\r\n");
  ASSERT_TRUE(WaitFor([&] { return fired == 3; }));
}

TEST_F(ComPort, FailedOpensLeaveNothingOpen) {
  TZcComPort port;
  EXPECT_THROW(port.SetOpen(true), ENoPortSelected);
  EXPECT_FALSE(port.Open());

  port.SetComNumber(9);
  SetDevicePathForPort(9, (dir_ / "nothing-here").string());
  EXPECT_THROW(port.SetOpen(true), EZcException);
  EXPECT_FALSE(port.Open());

  // A failure after the dispatcher port opened releases it again.
  port.SetComNumber(3);
  port.SetTracing(tlOn);
  EXPECT_THROW(port.SetOpen(true), ETracingNotEnabled);
  EXPECT_FALSE(port.Open());
  port.SetTracing(tlOff);
  port.SetOpen(true);  // the device is free again
  EXPECT_TRUE(port.Open());

  // A second component on the same device finds it in use.
  TZcComPort other;
  other.SetComNumber(3);
  EXPECT_THROW(other.SetOpen(true), EAlreadyOpen);
  EXPECT_FALSE(other.Open());
}

TEST_F(ComPort, AssignCopiesSettingsButNotThePort) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetBaud(57600);
  port.SetOpen(true);
  TZcComPort copy;
  copy.Assign(port);
  EXPECT_FALSE(copy.Open());
  EXPECT_EQ(57600, copy.Baud());
  EXPECT_EQ(3, copy.ComNumber());
  copy.SetOpen(false);
  EXPECT_TRUE(port.Open());
  port.PutString("still here");
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    got += a_.Read();
    return got == "still here";
  }));
}

TEST_F(ComPort, PropertyRules) {
  TZcComPort port;
  port.SetInSize(4096);
  port.SetBufferFull(5000);
  EXPECT_EQ(4500, port.BufferFull());
  port.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  EXPECT_EQ(3686, port.BufferFull());
  EXPECT_EQ(409, port.BufferResume());

  port.SetDeviceLayer(dlNoCom);
  EXPECT_EQ(dlWin32, port.DeviceLayer());

  // Users hear of the closing newest first: the callback before the window.
  std::vector<std::string> order;
  auto sink = platform::RegisterSink([&](std::uint32_t m, platform::WParam, platform::LParam) {
    if (m == msgPortClose) order.push_back("window");
    return platform::MsgResult{0};
  });
  port.RegisterUserWindow(sink);
  port.RegisterUserCallback([&](TZcCustomComPort*, bool opening) {
    if (!opening) order.push_back("callback");
  });
  port.SetComNumber(3);
  port.SetOpen(true);
  port.SetOpen(false);
  EXPECT_EQ((std::vector<std::string>{"callback", "window"}), order);
  platform::UnregisterSink(sink);
}

TEST_F(ComPort, HooksRemoveExactlyThemselves) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetOpen(true);
  std::string calls;
  auto first = port.HookTriggerTimer([&](TZcCustomComPort*, std::uint16_t) { calls += "1"; });
  auto second = port.HookTriggerTimer([&](TZcCustomComPort*, std::uint16_t) { calls += "2"; });
  port.OnTriggerTimer = [&](TZcCustomComPort*, std::uint16_t) { calls += "E"; };
  port.Unhook(first);  // unchained out of order: the other hook stays
  const int timer = port.AddTimerTrigger();
  port.SetTimerTrigger(static_cast<std::uint16_t>(timer), 1, true);
  ASSERT_TRUE(WaitFor([&] { return calls.size() >= 2; }));
  EXPECT_EQ("2E", calls);
  port.Unhook(second);
}

}  // namespace
