// A small engine on a real port: the serial port component on a pty, the
// dispatcher's threads delivering the triggers, events on the GUI thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>

#include "connection/port/DeviceMap.h"
#include "connection/ZcComPort.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ZcProtocol.h"
#include "tests/support/PtyPair.h"

using namespace zc;

namespace {

std::atomic<int> gTriggersAdded{0};
std::atomic<bool> gMachineOffGui{false};

struct PingData : TEngineData {
  int state = 0;
};

int PingInit(TProtocolData& P, std::uint16_t type) {
  P.Engine = std::make_unique<PingData>();
  P.ProtocolType = type;
  return 0;
}

void PingPrepare(TProtocolData& P) {
  ResetStatus(P);
  ShowFirstStatus(P);
  P.EngineAs<PingData>().state = 0;
}

// Sends "PING", waits for "PONG" (a time-out fails it), then finishes.
std::uint16_t PingMachine(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger) {
  auto& e = P.EngineAs<PingData>();
  if (e.state == 9) return 1;
  if (msg != 0 && !platform::IsGuiThread()) gMachineOffGui = true;
  trigger = FrameTriggerHandle(P, msg, trigger);
  auto end = [&] {
    e.state = 9;
    ShowLastStatus(P);
    FinishProtocol(P);
    return std::uint16_t{1};
  };
  if (FrameCheckStop(P, msg, trigger) != TFrameStop::None) return end();
  FrameStatus(P, trigger);
  if (e.state == 0) {
    const std::uint8_t ping[] = {'P', 'I', 'N', 'G'};
    P.Port->PutBlock(ping);
    P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.TimeoutTrigger), 364, true);
    e.state = 1;
    return 0;
  }
  if (trigger == P.TimeoutTrigger) {
    P.ProtocolStatus = psTimeout;
    return end();
  }
  std::uint8_t c = 0;
  while (P.Port->GetChar(c) == 0) {
    if (c == 'G') return end();
  }
  return 0;
}

TEST(PtyFrame, AnEngineRunsOnTheDispatcherAndLeavesNothingBehind) {
  namespace fs = std::filesystem;
  fs::path settings = fs::temp_directory_path() / ("zc-ptyframe-" + std::to_string(getpid()));
  fs::create_directories(settings);
  platform::SetSettingsFolderOverride(settings.string());
  // A sanitizer's runtime starts a thread of its own with the first one:
  // count after that.
  std::thread([] {}).join();
  const int threads0 = test::ThreadCount();
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(SetDevicePathForPort(7, pty.path));

  RegisterProtocolEngine({"ping", ptKermit, ptKermit, PingInit, nullptr, PingPrepare, PingMachine, PingPrepare,
                          PingMachine, nullptr, nullptr});
  TZcComPort port;
  port.SetComNumber(7);
  port.SetAutoOpen(true);
  TZcProtocol protocol;
  protocol.SetComPort(&port);
  protocol.SetProtocolType(ptKermit);
  int finish = 1;
  bool finishOnGui = false, done = false;
  protocol.OnProtocolFinish = [&](TZcCustomProtocol&, int code) {
    finish = code;
    finishOnGui = platform::IsGuiThread();
    done = true;
  };
  protocol.StartTransmit();
  ASSERT_TRUE(protocol.Running());
  // The peer: answers PING with PONG.
  std::thread peer([&] {
    std::string got;
    if (pty.ReadUntil(got, "PING")) pty.WriteAll("PONG");
  });
  EXPECT_TRUE(test::PumpUntil([&] { return done; }));
  peer.join();
  EXPECT_EQ(finish, 0);
  EXPECT_TRUE(finishOnGui);
  EXPECT_TRUE(gMachineOffGui) << "the machine ran on the dispatch thread";
  // Every trigger the transfer added is gone: all slots can be had again.
  int h = port.PortHandle();
  std::vector<int> timers;
  for (int i = 0; i < 10; ++i) timers.push_back(AddTimerTrigger(h));
  for (int t : timers) EXPECT_GT(t, 0);
  for (int t : timers) RemoveTrigger(h, static_cast<std::uint16_t>(t));
  std::vector<int> statuses;
  for (int i = 0; i < 10; ++i) statuses.push_back(AddStatusTrigger(h, stOutBuffFree));
  for (int t : statuses) EXPECT_GT(t, 0);
  for (int t : statuses) RemoveTrigger(h, static_cast<std::uint16_t>(t));
  port.SetOpen(false);
  // A port closed during a delivery is freed by its own thread: wait for it
  // and for its threads to end.
  EXPECT_TRUE(test::PumpUntil([h] { return !ValidPort(h); }));
  EXPECT_TRUE(test::WaitUntil([&] { return test::ThreadCount() <= threads0; })) << test::ThreadCount();
  fs::remove_all(settings);
}

}  // namespace
