// The serial port component on pty pairs mapped through [Devices].
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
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

// A telephony open without a handed-over device opens nothing: descriptor 0
// is standard input, never taken, changed or closed for a missing handle.
TEST_F(ComPort, ATelephonyOpenWithoutAHandleLeavesStandardInputAlone) {
  if (::fcntl(0, F_GETFD) < 0) {  // run without one
    ASSERT_EQ(::open("/dev/null", O_RDONLY), 0);
  }
  const int flags = ::fcntl(0, F_GETFL);
  for (int round = 0; round < 2; ++round) {  // fresh, and after a handle was used
    SCOPED_TRACE(round);
    {
      TZcComPort port;
      EXPECT_EQ(port.TapiCommHandle(), -1);
      port.SetHWFlowOptions(0);  // a pty has no hardware flow control
      port.SetTapiMode(tmOn);
      EXPECT_THROW(port.SetOpen(true), EBadHandle);
      EXPECT_FALSE(port.Open());
      if (round == 0) {
        port.SetTapiMode(tmOff);  // the line set up once, as a modem port is
        port.SetComNumber(4);
        port.SetOpen(true);
        port.SetOpen(false);
        port.SetTapiMode(tmOn);
        int fd = ::open(b_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        port.SetTapiCommHandle(fd);
        port.SetOpen(true);
        ASSERT_TRUE(port.Open());
        port.SetOpen(false);
        EXPECT_EQ(port.TapiCommHandle(), -1);  // the used one is not kept
        EXPECT_THROW(port.SetOpen(true), EBadHandle);
      }
    }
    EXPECT_GE(::fcntl(0, F_GETFD), 0) << "standard input was closed";
    EXPECT_EQ(::fcntl(0, F_GETFL), flags);
  }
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

// What a transfer does on the dispatch thread: reads every byte it is
// offered, ahead of the component's window.
struct LineReader {
  std::mutex mutex;
  std::string got;
  std::size_t Size() {
    std::lock_guard<std::mutex> g(mutex);
    return got.size();
  }
  std::string Got() {
    std::lock_guard<std::mutex> g(mutex);
    return got;
  }
  static std::uint16_t Proc(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t l, void* ctx) {
    if (msg != msgTriggerAvail) return 0;
    auto* self = static_cast<LineReader*>(ctx);
    char buf[8192];
    const int port = static_cast<int>(static_cast<std::uint32_t>(l) >> 16);
    const int n = GetBlock(port, buf, std::min<std::uint16_t>(w, sizeof buf));
    std::lock_guard<std::mutex> g(self->mutex);
    if (n > 0) self->got.append(buf, static_cast<std::size_t>(n));
    return 0;
  }
};

std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 2);
  return s;
}

// A GUI thread busy elsewhere while a transfer takes the data: a hook that
// only lights a lamp gets a posted notice that no sender waits for, and
// hears once, when the GUI thread is back, that data came.
TEST_F(ComPort, AnAvailHookThatReadsNothingHearsLateOfDataTheLineDidNotWaitFor) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetOpen(true);
  int notices = 0, waitedFor = 0;
  const auto hook = port.HookTriggerAvail(
      [&](TZcCustomComPort*, std::uint16_t) {
        ++notices;
        waitedFor += platform::InSendMessage();
      },
      false);
  LineReader transfer;
  const int h = port.PortHandle();
  ASSERT_EQ(0, RegisterTriggerHandler(h, 0, LineReader::Proc, true, &transfer));
  const std::string first = Pattern(3000, 1), second = "and more";
  a_.Send(first);
  ASSERT_TRUE(test::WaitUntil([&] { return transfer.Size() == first.size(); }));  // no event loop meanwhile
  a_.Send(second);
  ASSERT_TRUE(test::WaitUntil([&] { return transfer.Size() == first.size() + second.size(); }));
  EXPECT_EQ(first + second, transfer.Got());
  EXPECT_EQ(0, notices);
  ASSERT_TRUE(WaitFor([&] { return notices > 0; }));
  EXPECT_EQ(1, notices);  // one notice stood for all that came while it waited
  a_.Send("x");
  ASSERT_TRUE(WaitFor([&] { return notices == 2; }));
  EXPECT_EQ(0, waitedFor);
  DeregisterTriggerHandler(h, 0, LineReader::Proc, &transfer);
  port.Unhook(hook);
}

// Beside a lamp's hook, a window that reads still gets every byte, whole and
// in order, in step with the transfer; without it the line does not wait,
// and once it reads again it gets what comes from then on.
TEST_F(ComPort, AReadingWindowGetsEveryByteInOrderBesideALampHook) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetOpen(true);
  int notices = 0;
  const auto hook = port.HookTriggerAvail([&](TZcCustomComPort*, std::uint16_t) { ++notices; }, false);
  std::string window;
  int outsideADelivery = 0;
  auto reader = [&](TZcCustomComPort* cp, std::uint16_t n) {
    outsideADelivery += !platform::InSendMessage();
    char buf[8192];
    const int got = cp->GetBlock(buf, std::min<std::uint16_t>(n, sizeof buf));
    if (got > 0) window.append(buf, static_cast<std::size_t>(got));
  };
  port.OnTriggerAvail = reader;
  LineReader transfer;
  const int h = port.PortHandle();
  ASSERT_EQ(0, RegisterTriggerHandler(h, 0, LineReader::Proc, true, &transfer));

  const std::string bulk = Pattern(256 * 1024, 7);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bulk.size(); at += 4096) a_.Send(bulk.substr(at, 4096));
  });
  const bool whole = WaitFor([&] { return window.size() >= bulk.size() && transfer.Size() >= bulk.size(); });
  writer.join();
  ASSERT_TRUE(whole) << window.size() << " " << transfer.Size();
  EXPECT_TRUE(window == bulk);
  EXPECT_TRUE(transfer.Got() == bulk);
  EXPECT_GT(notices, 0);

  port.OnTriggerAvail = nullptr;  // the lamp alone: notices
  const int before = notices;
  a_.Send("unread by the window");
  ASSERT_TRUE(WaitFor([&] { return transfer.Size() == bulk.size() + 20 && notices > before; }));
  port.OnTriggerAvail = reader;
  a_.Send("read again");
  ASSERT_TRUE(WaitFor([&] { return window.size() == bulk.size() + 10; }));
  EXPECT_EQ("read again", window.substr(bulk.size()));
  EXPECT_EQ(bulk + "unread by the windowread again", transfer.Got());
  EXPECT_EQ(0, outsideADelivery);
  DeregisterTriggerHandler(h, 0, LineReader::Proc, &transfer);
  port.Unhook(hook);
}

// The window's messages keep their order when avail comes as a notice: the
// bytes before a trigger's text, the trigger, then its text.
TEST_F(ComPort, NoticesAndTriggerMessagesKeepTheirOrder) {
  TZcComPort port;
  port.SetComNumber(3);
  port.SetOpen(true);
  std::string seen;
  const auto hook = port.HookTriggerAvail([&](TZcCustomComPort*, std::uint16_t) { seen += 'A'; }, false);
  const int connect = port.AddDataTrigger("CONNECT", false);
  port.OnTriggerData = [&](TZcCustomComPort*, std::uint16_t t) { seen += t == connect ? 'D' : '?'; };
  LineReader transfer;
  const int h = port.PortHandle();
  ASSERT_EQ(0, RegisterTriggerHandler(h, 0, LineReader::Proc, true, &transfer));
  a_.Send("xCONNECT");
  ASSERT_TRUE(WaitFor([&] { return transfer.Size() == 8 && seen.size() >= 3; }));
  EXPECT_EQ("ADA", seen);
  EXPECT_EQ("xCONNECT", transfer.Got());
  DeregisterTriggerHandler(h, 0, LineReader::Proc, &transfer);
  port.Unhook(hook);
}

}  // namespace
