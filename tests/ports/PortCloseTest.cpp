// Closing a port from the GUI thread while its dispatch thread delivers to a
// window: the port is gone when ClosePort returns, and its device opens again.
#include <gtest/gtest.h>


#include <atomic>

#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "PortTestUtil.h"

namespace zc {
namespace {

using test::PtyPair;
using test::WaitUntil;

class CloseDuringDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.path.empty());
    ASSERT_EQ(OpenPortByName(port_, dmThreads, pty_.path, 38400, pNone, 8, 1, 4096, 4096), 0);
    SetTriggerLength(port_, 1);
  }
  void TearDown() override {
    for (int p : {port_, again_})
      if (p && ValidPort(p)) ClosePort(p);
    if (sink_) platform::UnregisterSink(sink_);
  }
  PtyPair pty_;
  int port_ = 0;
  int again_ = 0;
  platform::MsgHandle sink_ = 0;
};

TEST_F(CloseDuringDelivery, InsideTheWindowHandlerThatTheDeliveryWaitsFor) {
  int closed = 1, reopened = 1;
  std::atomic<int> calls{0};
  sink_ = platform::RegisterSink([&](std::uint32_t msg, platform::WParam, platform::LParam) -> platform::MsgResult {
    if (msg != msgTriggerAvail || calls++ > 0) return 0;
    closed = ClosePort(port_);
    reopened = OpenPortByName(again_, dmThreads, pty_.path, 38400, pNone, 8, 1, 4096, 4096);
    return 0;
  });
  ASSERT_EQ(RegisterTriggerHandler(port_, sink_, nullptr, true), 0);
  ASSERT_TRUE(pty_.WriteAll("x"));
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return calls > 0; }, 20000));
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(reopened, 0) << "the device is still held by the closed port";
  // The new port works.
  std::string out = "ok";
  EXPECT_EQ(PutBlock(again_, out.data(), 2), 0);
  EXPECT_EQ(pty_.ReadN(2), "ok");
}

TEST_F(CloseDuringDelivery, WhileTheDeliveryWaitsForTheGuiThread) {
  std::atomic<int> windowCalls{0};
  sink_ = platform::RegisterSink([&](std::uint32_t, platform::WParam, platform::LParam) -> platform::MsgResult {
    ++windowCalls;
    return 0;
  });
  ASSERT_EQ(RegisterTriggerHandler(port_, sink_, nullptr, true), 0);
  // Newer, so called first: it tells that the delivery has begun; the window
  // handler comes next and waits for this thread, which does not pump.
  test::Recorder rec;
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, test::Recorder::Proc, true, &rec), 0);
  ASSERT_TRUE(pty_.WriteAll("y"));
  ASSERT_TRUE(rec.WaitCount(1, 20000));
  EXPECT_EQ(ClosePort(port_), 0);
  EXPECT_FALSE(ValidPort(port_));
  EXPECT_EQ(OpenPortByName(again_, dmThreads, pty_.path, 38400, pNone, 8, 1, 4096, 4096), 0);
  // The delivery that was given up never runs late.
  platform::ProcessMessagesUntil([] { return false; }, 200);
  EXPECT_EQ(windowCalls, 0);
}

}  // namespace
}  // namespace zc
