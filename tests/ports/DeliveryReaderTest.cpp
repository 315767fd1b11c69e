// A reader that is not the handler being called during a delivery: the
// command mode runs inside the component's window handler, reads on the GUI
// thread long after that send timed out, and so reads while the dispatch
// thread calls the other handlers and makes the next deliveries. It must get
// each byte once, in order, and the handlers theirs as before.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "tests/support/FakeDeviceLayer.h"
#include "PortTestUtil.h"

namespace zc {
namespace {

using test::PumpUntil;
using test::Recorder;
using test::WaitUntil;

class DeliveryReader : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFakeDeviceLayer();
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM8"));
    ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM8", 9600, pNone, 8, 1, 4096, 1024), 0);
    // The component's way: readers count during a delivery instead of taking.
    ClearPortOptions(port_, poReadDirect);
  }
  void TearDown() override {
    if (ValidPort(port_)) ClosePort(port_);
    if (sink_) platform::UnregisterSink(sink_);
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
  }
  // Everything unread now, read as the command mode does, byte by byte.
  std::string Drain() {
    std::string s;
    char c;
    while (CharReady(port_) && GetChar(port_, c) == 0) s += c;
    return s;
  }
  std::string Offered(std::uint16_t n) {
    std::string s(n, '\0');
    s.resize(static_cast<std::size_t>(std::max(0, GetBlock(port_, s.data(), n))));
    return s;
  }
  std::unique_ptr<TFakeDevice> dev_;
  int port_ = 0;
  platform::MsgHandle sink_ = 0;
  std::string events_;  // GUI thread
};

// The mode between its own deliveries: its window handler is the component's,
// the last; a procedure handler (the modem engine) comes first. Whatever the
// mode reads while that one runs is its own, not counted again for the window.
TEST_F(DeliveryReader, OutsideReaderWhileAProcedureHandlerRunsGetsEachByteOnce) {
  sink_ = platform::RegisterSink([&](std::uint32_t msg, platform::WParam w, platform::LParam) -> platform::MsgResult {
    if (msg == msgTriggerAvail) events_ += "W" + std::to_string(w) + " ";
    return 0;
  });
  ASSERT_EQ(RegisterTriggerHandler(port_, sink_, nullptr, false), 0);
  Recorder first;
  std::atomic<bool> entered{false}, outsideRead{false};
  first.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message != msgTriggerAvail || entered.exchange(true)) return;
    EXPECT_TRUE(WaitUntil([&] { return outsideRead.load(); }));
  };
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &first), 0);
  SetTriggerLength(port_, 1);

  dev_->Input("abcdefgh");
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  std::string got;
  char c;
  for (int i = 0; i < 3 && GetChar(port_, c) == 0; ++i) got += c;
  EXPECT_EQ(got, "abc");
  outsideRead = true;
  ASSERT_TRUE(PumpUntil([&] {
    got += Drain();
    return events_.size() >= 3;
  }));
  got += Drain();
  // The next bytes make the next delivery, which comes after the first ended.
  // Not read until then: between deliveries a reader may take them before
  // the dispatch thread looks, and then rightly nothing is delivered.
  dev_->Input("ij");
  ASSERT_TRUE(PumpUntil([&] { return first.Count() >= 2 && events_.size() >= 6; }));
  got += Drain();
  EXPECT_EQ(got, "abcdefghij");
  EXPECT_EQ(events_, "W8 W2 ");
  auto msgs = first.Snapshot();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].W, 8);
  EXPECT_EQ(msgs[1].W, 2);
  ClosePort(port_);  // before the recorder goes
}

// The mode itself: it starts inside the window handler of a data trigger,
// reads part of the reply, and goes on reading after the send gave up on it
// while the delivery calls the next handler. Each handler sees the bytes
// from the trigger on; the mode sees each once.
TEST_F(DeliveryReader, WindowHandlerThatOutlivesItsSendReadsOnWithoutRepeats) {
  Recorder next;
  std::atomic<bool> nextEntered{false}, modeDone{false};
  next.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message == msgTriggerData) {
      nextEntered = true;
      EXPECT_TRUE(WaitUntil([&] { return modeDone.load(); }));
      m.Read = Offered(32);
    } else if (m.Message == msgTriggerAvail) {
      m.Read = Offered(m.W);
    }
  };
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &next), 0);
  std::string modeRead, laterRead;
  sink_ = platform::RegisterSink([&](std::uint32_t msg, platform::WParam w, platform::LParam) -> platform::MsgResult {
    if (msg == msgTriggerData) {
      events_ += "D ";
      char c;
      for (int i = 0; i < 4 && GetChar(port_, c) == 0; ++i) modeRead += c;
      // Busy past the send's time-out, until the next handler has its turn.
      EXPECT_TRUE(PumpUntil([&] { return nextEntered.load(); }));
      modeRead += Drain();
      modeDone = true;
    } else if (msg == msgTriggerAvail) {
      events_ += "A" + std::to_string(w) + " ";
      laterRead += Offered(static_cast<std::uint16_t>(w));
    }
    return 0;
  });
  ASSERT_EQ(RegisterTriggerHandler(port_, sink_, nullptr, true), 0);
  const int trigger = AddDataTriggerStr(port_, "GO", false);
  ASSERT_GE(trigger, 2);
  SetTriggerLength(port_, 1);

  dev_->Input("GOabcdefghij");
  ASSERT_TRUE(PumpUntil([&] { return modeDone && next.Count() >= 1; }));
  EXPECT_EQ(modeRead, "GOabcdefghij");
  dev_->Input("kl");
  ASSERT_TRUE(PumpUntil([&] { return next.Count() >= 2 && !laterRead.empty(); }));
  EXPECT_EQ(laterRead, "kl");
  EXPECT_EQ(events_, "D A2 ");
  auto msgs = next.Snapshot();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].Message, msgTriggerData);
  EXPECT_EQ(msgs[0].W, trigger);
  EXPECT_EQ(msgs[0].Read, "GOabcdefghij");
  EXPECT_EQ(msgs[1].Message, msgTriggerAvail);
  EXPECT_EQ(msgs[1].Read, "kl");
  // What the handlers read is taken once the delivery ends.
  EXPECT_TRUE(WaitUntil([&] { return InBuffUsed(port_) == 0; }));
  ClosePort(port_);
}

// The mode flushes before each record it sends, also while a delivery runs:
// what it threw away reaches neither the handler being called nor the later
// ones, and the bytes after it are everyone's.
TEST_F(DeliveryReader, FlushByTheOutsideReaderReachesTheHandlers) {
  std::string windowRead;
  sink_ = platform::RegisterSink([&](std::uint32_t msg, platform::WParam w, platform::LParam) -> platform::MsgResult {
    if (msg == msgTriggerAvail) {
      events_ += "W" + std::to_string(w) + " ";
      windowRead += Offered(static_cast<std::uint16_t>(w));
    }
    return 0;
  });
  ASSERT_EQ(RegisterTriggerHandler(port_, sink_, nullptr, false), 0);
  Recorder first;
  std::atomic<bool> entered{false}, flushed{false};
  first.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message != msgTriggerAvail) return;
    if (!entered.exchange(true)) {
      EXPECT_TRUE(WaitUntil([&] { return flushed.load(); }));
    }
    m.Read = Offered(m.W);
  };
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &first), 0);
  SetTriggerLength(port_, 1);

  dev_->Input("stale!");
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  FlushInBuffer(port_);
  EXPECT_FALSE(CharReady(port_));
  flushed = true;
  ASSERT_TRUE(PumpUntil([&] { return events_.size() >= 3; }));
  dev_->Input("ok");
  ASSERT_TRUE(PumpUntil([&] { return first.Count() >= 2 && events_.size() >= 6; }));
  EXPECT_EQ(windowRead, "ok");
  auto msgs = first.Snapshot();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].Read, "");
  EXPECT_EQ(msgs[1].Read, "ok");
  // What the handlers read is taken once the delivery ends.
  EXPECT_TRUE(WaitUntil([&] { return InBuffUsed(port_) == 0; }));
  ClosePort(port_);
}

}  // namespace
}  // namespace zc
