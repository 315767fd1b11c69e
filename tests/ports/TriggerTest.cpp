// Triggers on the fake device layer, where input arrives at exact moments.
#include <gtest/gtest.h>

#include "tests/support/FakeDeviceLayer.h"
#include <atomic>
#include <cstring>

#include "connection/ZcErrors.h"
#include "connection/ZcUtil.h"
#include "connection/port/ZcPort.h"
#include "PortTestUtil.h"
#include "tests/support/Wait.h"

namespace zc {
namespace {

using test::Recorder;
using test::WaitUntil;

// Drives triggers end to end: a test sets up triggers on a port opened over a fake device, feeds
// bytes, line changes or output, and compares the messages that reached a recorder handler. The
// port's dispatch thread delivers the messages, so a test waits for the count it expects and then
// calls Settle to prove that nothing more follows. Kinds turns what was recorded into one line of
// text, which checks order and contents together. The recorder is handed to the port by address,
// so the port has to be closed or the handler deregistered before a recorder goes.
class TriggerTest : public ::testing::Test {
 protected:
  // The fake layer has to be registered before the open, which looks COM7 up by name. The last
  // argument, 1024, is the output buffer size that the status tests later expect to find free.
  void SetUp() override {
    RegisterFakeDeviceLayer();
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM7"));
    ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM7", 9600, pNone, 8, 1, 4096, 1024), 0);
    ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec_), 0);
  }
  // Some tests close the port themselves, hence the ValidPort check. The port is closed while the
  // fake device and rec_ still exist, and only then is the real device layer put back.
  void TearDown() override {
    if (ValidPort(port_)) ClosePort(port_);
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
  }
  // Each later message is passed to ReadOffered, and the bytes taken end up in the message's Read.
  // Tests that skip this call leave their input in the ring.
  void ReadWhatIsOffered() {
    rec_.OnMessage = [this](Recorder::Msg& m) { test::ReadOffered(port_, m); };
  }
  // Waits until the port has taken everything from the device and delivered
  // every message it gives rise to. A status trigger that always holds is
  // armed, and armed again once it fired: a trigger fires once per status
  // pass, so the second delivery comes in a later pass, after all that the
  // dispatch thread was doing when the first came.
  void Settle() {
    // The fence below proves nothing about bytes still waiting in the device, so those must be
    // taken first.
    ASSERT_TRUE(WaitUntil([&] { return dev_->Taken(); }));
    int fence = AddStatusTrigger(port_, stOutBuffFree);
    // Handles given out by the Add functions start at 2, and a negative result is an error code.
    ASSERT_GE(fence, 2);
    // The recorder counts messages of this handle as fences and keeps them out of the recorded
    // list, so Settle doesn't disturb Count or Kinds. It is set before arming because the trigger
    // may fire at once.
    Recorder::FenceHandle = static_cast<std::uint16_t>(fence);
    for (int round = 0; round < 2; ++round) {
      // Read before arming: a fence delivered before the wait begins would otherwise be missed and
      // the wait would run out.
      const int seen = Recorder::FencesSeen;
      ASSERT_EQ(SetStatusTrigger(port_, static_cast<std::uint16_t>(fence), 0, true), 0);
      ASSERT_TRUE(WaitUntil([&] { return Recorder::FencesSeen > seen; }));
    }
    // Cleared before the handle is given back, since a test's next trigger may get the same number
    // and its messages would then be counted as fences.
    Recorder::FenceHandle = 0;
    RemoveTrigger(port_, static_cast<std::uint16_t>(fence));
  }
  // Writes the messages in order of arrival, separated by blanks: 7 bytes available give "A7", and
  // a 7-byte text matched by handle 2 gives "D2:7". The mask drops the upper word of L, which
  // holds the port handle.
  std::string Kinds() {
    std::string s;
    for (auto& m : rec_.Snapshot()) {
      if (!s.empty()) s += ' ';
      if (m.Message == msgTriggerAvail) s += "A" + std::to_string(m.W);
      if (m.Message == msgTriggerData) s += "D" + std::to_string(m.W) + ":" + std::to_string(m.L & 0xFFFF);
      if (m.Message == msgTriggerTimer) s += "T" + std::to_string(m.W);
      if (m.Message == msgTriggerStatus) s += "S" + std::to_string(m.W);
    }
    return s;
  }
  std::unique_ptr<TFakeDevice> dev_;
  int port_ = 0;
  Recorder rec_;
};

// The 8 bytes are offered in two parts, cut where the match begins: first the x (A1), then the
// data message, then the 7 bytes of CONNECT (A7). A handler can thus tell what came before the
// text from the text itself.
TEST_F(TriggerTest, AvailBeforeMatchThenDataThenTheMatchedText) {
  ReadWhatIsOffered();
  SetTriggerLength(port_, 1);
  int h = AddDataTriggerStr(port_, "CONNECT", false);
  ASSERT_GE(h, 2);
  dev_->Input("xCONNECT");
  ASSERT_TRUE(rec_.WaitCount(3));
  Settle();
  EXPECT_EQ(Kinds(), "A1 D" + std::to_string(h) + ":7 A7");
  auto m = rec_.Snapshot();
  EXPECT_EQ(m[0].Read, "x");
  EXPECT_EQ(m[2].Read, "CONNECT");
  EXPECT_EQ(m[1].L >> 16, port_);
}

TEST_F(TriggerTest, EachByteIsFedOnceAfterAnAvailDelivery) {
  // The T that completes CONNECT must not be offered twice to TT.
  ReadWhatIsOffered();
  // With a length of 1 a single byte is enough for an avail message, so the lone x and later the
  // lone T are reported.
  SetTriggerLength(port_, 1);
  int connect = AddDataTriggerStr(port_, "CONNECT", false);
  int tt = AddDataTriggerStr(port_, "TT", false);
  dev_->Input("xCONNECT");
  ASSERT_TRUE(rec_.WaitCount(3));
  Settle();
  EXPECT_EQ(Kinds(), "A1 D" + std::to_string(connect) + ":7 A7");
  dev_->Input("T");
  ASSERT_TRUE(rec_.WaitCount(5));
  Settle();
  // TT matches across the two inputs with its full length of 2, but only the new T is left to
  // read, hence A1: the first T went with the A7 before.
  EXPECT_EQ(Kinds(), "A1 D" + std::to_string(connect) + ":7 A7 D" + std::to_string(tt) + ":2 A1");
}

// Both texts end on the B, but AB begins one byte earlier. The first offer stops before the
// earlier start, so it holds only the x, and A2 follows after both data messages.
TEST_F(TriggerTest, TwoTriggersCompletingOnOneByteOneAvailThenBothInSlotOrder) {
  ReadWhatIsOffered();
  SetTriggerLength(port_, 1);
  int ab = AddDataTriggerStr(port_, "AB", false);
  int b = AddDataTriggerStr(port_, "B", false);
  dev_->Input("xAB");
  ASSERT_TRUE(rec_.WaitCount(3));
  Settle();
  EXPECT_EQ(Kinds(), "A1 D" + std::to_string(ab) + ":2 D" + std::to_string(b) + ":1 A2");
}

TEST_F(TriggerTest, MatchesOverlapSplitAndIgnoreCase) {
  struct Case {
    const char* trigger;
    bool ignoreCase;
    std::vector<std::string> chunks;
    std::size_t matches;
  } cases[] = {
      {"ABA", false, {"ABABA"}, 2},
      {"ok", true, {"OK Ok ok oK"}, 4},
      {"ok", false, {"OK Ok ok"}, 1},
      {"CONNECT", false, {"CON", "NE", "CT"}, 1},
      {"AAB", false, {"AAAAB"}, 1},
      {"", false, {"anything"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger);
    // The length is passed explicitly. The empty text has length 0 and still gets a handle, yet it
    // must never match.
    int h = AddDataTrigger(port_, c.trigger, static_cast<std::uint16_t>(std::strlen(c.trigger)), c.ignoreCase);
    ASSERT_GE(h, 2);
    // Settling after each chunk makes the port take them as separate reads, so CON, NE, CT matches
    // only if the partial match is kept between reads.
    for (const auto& chunk : c.chunks) {
      dev_->Input(chunk);
      Settle();
    }
    std::size_t n = 0;
    for (auto& m : rec_.Snapshot()) n += m.Message == msgTriggerData && m.W == h;
    EXPECT_EQ(n, c.matches);
    RemoveTrigger(port_, static_cast<std::uint16_t>(h));
    // Nobody reads in this test, so the ring is emptied for the next case. The recorded messages
    // go too, under the lock because the dispatch thread adds to the same list.
    FlushInBuffer(port_);
    std::lock_guard<std::mutex> g(rec_.Mu);
    rec_.Msgs.clear();
  }
}

// The 8 bytes stay unread and unannounced, yet the matcher still sees them: only the data message
// for the 4 bytes of RING arrives.
TEST_F(TriggerTest, AvailLengthZeroSendsNoAvailButDataStillFires) {
  SetTriggerLength(port_, 0);
  int h = AddDataTriggerStr(port_, "RING", false);
  dev_->Input("xxRINGyy");
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  EXPECT_EQ(Kinds(), "D" + std::to_string(h) + ":4");
}

TEST_F(TriggerTest, LimitsAndHandleRules) {
  std::string t21(21, 'a'), t22(22, 'a');
  EXPECT_GE(AddDataTriggerStr(port_, t21.c_str(), false), 2);
  EXPECT_EQ(AddDataTriggerStr(port_, t22.c_str(), false), ecTriggerTooLong);
  // Starts at 1 because the 21-byte text already holds a slot; the refused 22-byte one took none.
  // Timer and status triggers are counted against limits of their own.
  for (int i = 1; i < MaxDataTriggers; ++i) EXPECT_GE(AddDataTriggerStr(port_, "x", false), 2);
  EXPECT_EQ(AddDataTriggerStr(port_, "x", false), ecNoMoreTriggers);
  for (int i = 0; i < MaxTimerTriggers; ++i) EXPECT_GE(AddTimerTrigger(port_), 2);
  EXPECT_EQ(AddTimerTrigger(port_), ecNoMoreTriggers);
  EXPECT_EQ(AddStatusTrigger(port_, 6), ecBadArgument);
  for (int i = 0; i < MaxStatusTriggers; ++i) EXPECT_GE(AddStatusTrigger(port_, stOutSent), 2);
  EXPECT_EQ(AddStatusTrigger(port_, stOutSent), ecNoMoreTriggers);
  EXPECT_EQ(SetTimerTrigger(port_, 2, 1, true), ecBadTriggerHandle);  // a data trigger's handle
  // The avail length answers to handle 1: the 5 set here reads back as 0 from the saved tables
  // after the removals. Removing handle 0 reports success as well.
  SetTriggerLength(port_, 5);
  EXPECT_EQ(RemoveTrigger(port_, 1), 0);
  EXPECT_EQ(RemoveTrigger(port_, 0), 0);
  EXPECT_EQ(RemoveTrigger(port_, 42), 0);
  TTriggerSave s;
  SaveTriggers(port_, s);
  EXPECT_EQ(s.AvailLength, 0);
  EXPECT_EQ(RemoveTrigger(port_, 2), 0);
  EXPECT_GE(AddDataTriggerStr(port_, "again", false), 2);  // the freed handle 2 is the lowest
  // Handles is indexed by the handle itself, so entry 2 shows that the new data trigger took over
  // the freed number.
  SaveTriggers(port_, s);
  EXPECT_EQ(s.Handles[2].Kind, tkData);
  EXPECT_EQ(AddDataTrigger(0, "x", 1, false), ecBadHandle);
}

TEST_F(TriggerTest, StatusKindsFireOnceUntilRearmed) {
  int sent = AddStatusTrigger(port_, stOutSent);
  int freeT = AddStatusTrigger(port_, stOutBuffFree);
  int modem = AddStatusTrigger(port_, stModem);
  int line = AddStatusTrigger(port_, stLine);
  int brk = AddStatusTrigger(port_, stLine);
  // The output ring is empty, so 1024 bytes are free, the threshold of 100 is already met, and the
  // trigger fires on arming. The message carries the free count, not the threshold.
  ASSERT_EQ(SetStatusTrigger(port_, freeT, 100, true), 0);
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  auto m = rec_.Snapshot();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].W, freeT);
  EXPECT_EQ(m[0].L & 0xFFFF, 1024);
  EXPECT_EQ(GetStatusTriggerKind(port_, static_cast<std::uint16_t>(freeT)), stOutBuffFree);

  SetStatusTrigger(port_, sent, 0, true);
  SetStatusTrigger(port_, modem, msCtsOn, true);
  // Two triggers of the same kind with different masks: the parity error must fire only this one
  // and the break only the next.
  SetStatusTrigger(port_, line, lsParity, true);
  SetStatusTrigger(port_, brk, lsBreak, true);
  // None of the four conditions has come about yet, so arming alone must add nothing to the one
  // message already there.
  Settle();
  EXPECT_EQ(rec_.Count(), 1u);
  PutChar(port_, 'a');
  ASSERT_TRUE(rec_.WaitCount(2));
  dev_->SetModemLines(msDsrOn | msDcdOn);  // CTS drops
  ASSERT_TRUE(rec_.WaitCount(3));
  dev_->LineError(ceParity);
  ASSERT_TRUE(rec_.WaitCount(4));
  Settle();
  // Reading the error takes it back, so the second call returns 0.
  EXPECT_EQ(GetLineError(port_), 3);
  EXPECT_EQ(GetLineError(port_), 0);
  dev_->Break();
  ASSERT_TRUE(rec_.WaitCount(5));
  Settle();
  EXPECT_EQ(Kinds(), "S" + std::to_string(freeT) + " S" + std::to_string(sent) + " S" + std::to_string(modem) +
                         " S" + std::to_string(line) + " S" + std::to_string(brk));
  EXPECT_TRUE(BreakReceived(port_));
  EXPECT_FALSE(BreakReceived(port_));
  EXPECT_FALSE(CTSState(port_));
  EXPECT_TRUE(DSRState(port_));
  // Nothing fires again without re-arming.
  PutChar(port_, 'b');
  dev_->Break();
  Settle();
  EXPECT_EQ(rec_.Count(), 5u);
}

TEST_F(TriggerTest, BreakAndParityTogether) {
  dev_->LineError(ceParity);
  dev_->Break();
  Settle();
  // Two errors are pending and come out one per call: parity as 3, then the break as 9. Only
  // BreakReceived takes the break away, after which 0 is left.
  EXPECT_EQ(GetLineError(port_), 3);
  EXPECT_EQ(GetLineError(port_), 9);  // the break bit stays for BreakReceived
  EXPECT_TRUE(BreakReceived(port_));
  EXPECT_EQ(GetLineError(port_), 0);
}

TEST_F(TriggerTest, TimerTriggerFiresAfterItsTicks) {
  int t = AddTimerTrigger(port_);
  ASSERT_EQ(SetTimerTrigger(port_, static_cast<std::uint16_t>(t), 3, true), 0);
  std::int32_t left = -1;
  ASSERT_EQ(TimerTriggerRemaining(port_, static_cast<std::uint16_t>(t), left), 0);
  // The timer is already running when it is asked, so a tick or two of the 3 may be gone.
  EXPECT_GE(left, 1);
  EXPECT_LE(left, 3);
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  EXPECT_EQ(Kinds(), "T" + std::to_string(t));
  TimerTriggerRemaining(port_, static_cast<std::uint16_t>(t), left);
  EXPECT_EQ(left, 0);
  // Disarmed before it runs out: nothing, though a later timer fires.
  int later = AddTimerTrigger(port_);
  SetTimerTrigger(port_, static_cast<std::uint16_t>(t), 2, true);
  SetTimerTrigger(port_, static_cast<std::uint16_t>(t), 0, false);
  // The 4 ticks outlast the 2 that the disarmed timer was given. Had it stayed armed, its message
  // would show up before this one.
  ASSERT_EQ(SetTimerTrigger(port_, static_cast<std::uint16_t>(later), 4, true), 0);
  ASSERT_TRUE(rec_.WaitCount(2));
  Settle();
  EXPECT_EQ(Kinds(), "T" + std::to_string(t) + " T" + std::to_string(later));
}

// The dispatch thread sleeps until the first armed timer is due: arming a
// nearer one, or the same one again nearer, must cut that sleep short.
TEST_F(TriggerTest, ATimerArmedNearerThanTheOneSleptOnFiresFirst) {
  const auto far = static_cast<std::uint16_t>(AddTimerTrigger(port_));
  const auto near = static_cast<std::uint16_t>(AddTimerTrigger(port_));
  ASSERT_EQ(SetTimerTrigger(port_, far, 2000, true), 0);  // 110 s, longer than any wait here
  // Lets the dispatch thread finish its work, so that the far timer is the one it sleeps on when
  // the nearer one is armed.
  Settle();
  ASSERT_EQ(SetTimerTrigger(port_, near, 2, true), 0);
  ASSERT_TRUE(rec_.WaitCount(1));
  // The same timer goes from 2000 ticks to 1, so the due time worked out for its first arming must
  // not be kept.
  ASSERT_EQ(SetTimerTrigger(port_, far, 1, true), 0);
  ASSERT_TRUE(rec_.WaitCount(2));
  Settle();
  EXPECT_EQ(Kinds(), "T" + std::to_string(near) + " T" + std::to_string(far));
}

// Only the output side moves here, so each trigger must be woken by the
// write, the drain or the flush itself: nothing looks at them on a clock.
TEST_F(TriggerTest, OutputTriggersFireWhenTheRingDrainsOrIsFlushed) {
  struct Case {
    const char* how;
    bool flush;
  } cases[] = {{"drained", false}, {"flushed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto sent = static_cast<std::uint16_t>(AddStatusTrigger(port_, stOutSent));
    const auto used = static_cast<std::uint16_t>(AddStatusTrigger(port_, stOutBuffUsed));
    const auto all = static_cast<std::uint16_t>(AddStatusTrigger(port_, stOutBuffFree));
    // Holds the 5 bytes of "hello" in the ring, so that the moment it empties is chosen by the
    // test.
    dev_->StallWrites(true);
    ASSERT_EQ(SetStatusTrigger(port_, sent, 0, true), 0);
    Settle();
    EXPECT_EQ(rec_.Count(), 0u);
    ASSERT_EQ(PutBlock(port_, "hello", 5), 0);
    ASSERT_TRUE(rec_.WaitCount(1));  // sent, though still in the ring
    EXPECT_EQ(OutBuffUsed(port_), 5);
    // The two thresholds work in opposite directions and both mean an empty ring: used must fall
    // to 0, free must rise to 1024. With "hello" in the ring they stand at 5 and 1019, so neither
    // fires yet.
    ASSERT_EQ(SetStatusTrigger(port_, used, 0, true), 0);
    ASSERT_EQ(SetStatusTrigger(port_, all, 1024, true), 0);
    Settle();
    EXPECT_EQ(rec_.Count(), 1u);
    if (c.flush)
      ASSERT_EQ(FlushOutBuffer(port_), 0);
    else
      dev_->StallWrites(false);
    ASSERT_TRUE(rec_.WaitCount(3));
    Settle();
    EXPECT_EQ(Kinds(), "S" + std::to_string(sent) + " S" + std::to_string(used) + " S" + std::to_string(all));
    auto m = rec_.Snapshot();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].L & 0xFFFF, 0);
    EXPECT_EQ(m[2].L & 0xFFFF, 1024);
    // A flush throws the bytes away before the device sees them, while a drain delivers them.
    EXPECT_EQ(dev_->TakeOutput(), c.flush ? "" : "hello");
    // In the flushed case the stall is still on and would hold up the output of whatever comes
    // next.
    dev_->StallWrites(false);
    for (auto h : {sent, used, all}) RemoveTrigger(port_, h);
    std::lock_guard<std::mutex> g(rec_.Mu);
    rec_.Msgs.clear();
  }
}

// The change bits are part of the byte a modem trigger watches, and a reader
// that takes one back (CTSState) changes it without any line event.
TEST_F(TriggerTest, AModemTriggerSeesAChangeBitAReaderTakesBack) {
  dev_->SetModemLines(msDsrOn | msDcdOn);  // CTS drops and its change bit is set
  Settle();
  const auto modem = static_cast<std::uint16_t>(AddStatusTrigger(port_, stModem));
  // Watches only bit 0x01, which is already set when the trigger is armed. It has to change after
  // that to fire, so nothing comes yet.
  ASSERT_EQ(SetStatusTrigger(port_, modem, 0x01, true), 0);
  Settle();
  EXPECT_EQ(rec_.Count(), 0u);
  // The answer is false because CTS is down. The call also clears the change bit, and that alone
  // must wake the trigger.
  EXPECT_FALSE(CTSState(port_));
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  EXPECT_EQ(Kinds(), "S" + std::to_string(modem));
}

// A port opened again gets its tables back, armed triggers included, before
// anything else happens on it.
TEST_F(TriggerTest, ArmedTriggersThatComeBackWithTheTablesFire) {
  const auto timer = static_cast<std::uint16_t>(AddTimerTrigger(port_));
  const auto room = static_cast<std::uint16_t>(AddStatusTrigger(port_, stOutBuffFree));
  TTriggerSave s;
  ASSERT_EQ(SaveTriggers(port_, s), 0);
  ASSERT_EQ(ClosePort(port_), 0);
  // Slots are counted from 1, so one is taken off for the index. Arming happens in the saved copy,
  // after the port was closed, so neither trigger can have fired before the restore.
  TTimerTrigger& t = s.Timers[static_cast<std::size_t>(s.Handles[timer].Slot - 1)];
  t.Armed = true;
  SetTickTimer(t.Timer, 2);
  TStatusTrigger& st = s.Status[static_cast<std::size_t>(s.Handles[room].Slot - 1)];
  st.Armed = true;
  // One free byte is enough, which an empty output ring offers at once. The status message
  // therefore comes before that of the timer, which needs 2 ticks.
  st.Value = 1;
  ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM7", 9600, pNone, 8, 1, 4096, 1024), 0);
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec_), 0);
  // The new port is idle before the tables go in, so the restore itself has to get the triggers
  // looked at.
  Settle();
  ASSERT_EQ(RestoreTriggers(port_, s), 0);
  ASSERT_TRUE(rec_.WaitCount(2));
  Settle();
  EXPECT_EQ(Kinds(), "S" + std::to_string(room) + " T" + std::to_string(timer));
}

TEST_F(TriggerTest, PassOnFalseEndsTheChainAndHandlersGoNewestFirst) {
  Recorder last;
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, false, &last), 0);
  SetTriggerLength(port_, 1);
  dev_->Input("z");
  ASSERT_TRUE(last.WaitCount(1));
  // The fence message ends at the newer handler too, but Settle still sees it because FencesSeen
  // is shared by all recorders.
  Settle();
  EXPECT_EQ(rec_.Count(), 0u);
  // Both registrations use the same procedure, so the data pointer tells which one goes. It must
  // go before the local recorder does.
  ASSERT_EQ(DeregisterTriggerHandler(port_, 0, Recorder::Proc, &last), 0);
  dev_->Input("y");
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  EXPECT_EQ(last.Count(), 1u);
}

TEST_F(TriggerTest, TwoReadersDuringOneDeliveryStartAtTheSameByte) {
  // The component's way: per-delivery counting instead of taking.
  ClearPortOptions(port_, poReadDirect);
  Recorder second;
  std::string firstRead, secondRead;
  rec_.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message != msgTriggerAvail) return;
    char c;
    for (int i = 0; i < 3 && GetChar(port_, c) == 0; ++i) firstRead += c;
  };
  second.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message != msgTriggerAvail) return;
    char buf[5];
    int n = GetBlock(port_, buf, 5);
    secondRead.assign(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(InBuffUsed(port_), 3);
  };
  // Registered last, so this recorder is called first and reads 5 of the 8 bytes, leaving 3 in its
  // own count. The older handler then starts at 'a' again.
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &second), 0);
  SetTriggerLength(port_, 1);
  dev_->Input("abcdefgh");
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  EXPECT_EQ(secondRead, "abcde");
  EXPECT_EQ(firstRead, "abc");
  // After the delivery the ring gives up what the furthest reader took: 5 bytes, not 3 and not 3 +
  // 5. Three of 8 remain, beginning with 'f'.
  EXPECT_EQ(InBuffUsed(port_), 3);
  char c = 0;
  EXPECT_EQ(GetChar(port_, c), 0);
  EXPECT_EQ(c, 'f');
  ClosePort(port_);  // before the second recorder goes
}

TEST_F(TriggerTest, WhatAHandlerFlushedNoLaterHandlerOfTheDeliveryReads) {
  // A transfer takes its last bytes and flushes the rest as it ends; the
  // handlers after it in the same delivery (and a terminal switched back on
  // meanwhile) must not get them.
  ClearPortOptions(port_, poReadDirect);
  Recorder flusher;
  // The dash tells a handler that was never called from one that read nothing.
  std::string laterRead = "-";
  rec_.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message != msgTriggerAvail) return;
    char buf[8];
    // A negative error code is turned into length 0, as it would otherwise become a huge size.
    laterRead.assign(buf, static_cast<std::size_t>(std::max(0, GetBlock(port_, buf, 8))));
  };
  flusher.OnMessage = [&](Recorder::Msg& m) {
    if (m.Message != msgTriggerAvail) return;
    char c;
    GetChar(port_, c);
    FlushInBuffer(port_);
  };
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &flusher), 0);
  SetTriggerLength(port_, 1);
  dev_->Input("OO");
  ASSERT_TRUE(rec_.WaitCount(1));
  Settle();
  EXPECT_EQ(laterRead, "");
  EXPECT_EQ(InBuffUsed(port_), 0);
  // The next bytes are everyone's again.
  dev_->Input("ok");
  ASSERT_TRUE(rec_.WaitCount(2));
  Settle();
  EXPECT_EQ(laterRead, "");  // flushed by the first handler again
  // With the flusher gone the next delivery is readable again: a flush hides bytes only from the
  // delivery it happened in.
  ASSERT_EQ(DeregisterTriggerHandler(port_, 0, Recorder::Proc, &flusher), 0);
  dev_->Input("ab");
  ASSERT_TRUE(rec_.WaitCount(3));
  Settle();
  EXPECT_EQ(laterRead, "ab");
  ClosePort(port_);  // before the flusher goes
}

TEST_F(TriggerTest, HandlerThatClosesThePortEndsTheDelivery) {
  Recorder older;
  // Registered first, so it would be called after rec_.
  DeregisterTriggerHandler(port_, 0, Recorder::Proc, &rec_);
  // SetUp registered rec_ first, so it is taken out and put back after the older recorder to be
  // the first one called.
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &older), 0);
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec_), 0);
  int closeResult = 1;
  // The port is closed from inside its own delivery, so the close can't wait for that delivery to
  // end and must still return 0.
  rec_.OnMessage = [&](Recorder::Msg&) { closeResult = ClosePort(port_); };
  SetTriggerLength(port_, 1);
  dev_->Input("q");
  ASSERT_TRUE(rec_.WaitCount(1));
  ASSERT_TRUE(WaitUntil([&] { return !ValidPort(port_); }));
  EXPECT_EQ(closeResult, 0);
  EXPECT_EQ(older.Count(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !dev_->IsOpen(); }));
}

TEST_F(TriggerTest, ClosingFromElsewhereWaitsForARunningProcedureHandler) {
  std::atomic<bool> inside{false}, finished{false};
  rec_.OnMessage = [&](Recorder::Msg&) {
    inside = true;
    // Keeps the handler busy long enough for ClosePort to be called while it runs. The close may
    // return only once finished is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  };
  SetTriggerLength(port_, 1);
  dev_->Input("w");
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  EXPECT_EQ(ClosePort(port_), 0);
  // Once closed, the caller may free what the handler uses.
  EXPECT_TRUE(finished);
  ASSERT_TRUE(WaitUntil([&] { return !ValidPort(port_); }));
}

TEST_F(TriggerTest, SavedTriggersComeBackWithTheirHandles) {
  int h = AddDataTriggerStr(port_, "LOGIN:", true);
  int t = AddTimerTrigger(port_);
  TTriggerSave s;
  ASSERT_EQ(SaveTriggers(port_, s), 0);
  ASSERT_EQ(ClosePort(port_), 0);
  ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM7", 9600, pNone, 8, 1, 4096, 1024), 0);
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec_), 0);
  // The reopened port starts with empty tables, so the old handle is refused until the restore.
  // Passing false tests the handle without arming anything.
  EXPECT_EQ(SetTimerTrigger(port_, static_cast<std::uint16_t>(t), 100, false), ecBadTriggerHandle);
  ASSERT_EQ(RestoreTriggers(port_, s), 0);
  EXPECT_EQ(SetTimerTrigger(port_, static_cast<std::uint16_t>(t), 100, false), 0);
  dev_->Input("login:");
  ASSERT_TRUE(rec_.WaitCount(1));
  EXPECT_EQ(rec_.Snapshot()[0].W, h);
}

TEST_F(TriggerTest, EmptyRingAndPeek) {
  char c = 'x';
  EXPECT_EQ(GetChar(port_, c), ecBufferIsEmpty);
  EXPECT_EQ(PeekChar(port_, c, 1), ecBufferIsEmpty);
  EXPECT_FALSE(CharReady(port_));
  dev_->Input("hello");
  ASSERT_TRUE(WaitUntil([&] { return InBuffUsed(port_) == 5; }));
  // Positions are counted from 1, so 5 is the 'o' of "hello" and 6 lies past the end. Peeking
  // takes nothing: 5 bytes are still in use afterwards.
  EXPECT_EQ(PeekChar(port_, c, 5), 0);
  EXPECT_EQ(c, 'o');
  EXPECT_EQ(PeekChar(port_, c, 6), ecBufferIsEmpty);
  EXPECT_EQ(InBuffFree(port_), RxRingSize - 5);
  EXPECT_EQ(FlushInBuffer(port_), 0);
  EXPECT_FALSE(CharReady(port_));
}

}  // namespace
}  // namespace zc
