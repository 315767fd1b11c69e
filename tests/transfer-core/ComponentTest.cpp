// The protocol component over an in-memory line with a small engine of the
// test's own: start, finish, events, cancel, options and the links.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connection/ZcExceptions.h"
#include "platform/Messages.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ZcProtocolLog.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace {

using namespace zc;

// A small engine: sends "HELLO", waits for "OK", then finishes; a time-out
// or a cancel ends it. Its transmit side asks for a file name first.
struct EchoData : TEngineData {
  // 0 until HELLO has gone out, 1 while waiting for OK, and 9 once EchoEnd has run.
  int state = 0;
  // Input gathered over several calls, so an O and a K that arrive apart still make OK.
  std::string got;
  bool askName = false;
};

std::atomic<int> gInitCount{0};
// Written by EchoSetOption alone, so a test can tell whether the component passed the value on to
// the active engine.
std::uint32_t gKermitMaxLenInRecord = 0;

// Creates the EchoData that the other functions reach through EngineAs, so it has to run before
// them. The block length of 64 turns up again in the history lines of the log test.
int EchoInit(TProtocolData& P, std::uint16_t type) {
  P.Engine = std::make_unique<EchoData>();
  P.ProtocolType = type;
  P.BlockLength = 64;
  ++gInitCount;
  return 0;
}

int EchoSetOption(TProtocolData& P, TEngineOption option, std::uint32_t value) {
  if (option == eoKermitMaxLen) gKermitMaxLenInRecord = value;
  if (option == eoBlockCheckMethod) P.BlockCheckMethod = static_cast<std::uint16_t>(value);
  return 0;
}

// Replaces the whole engine record, so a second start begins at state 0 with no old input. With
// the 9 left by an earlier run, EchoMachine would return at once.
void EchoPrepare(TProtocolData& P) {
  ResetStatus(P);
  ShowFirstStatus(P);
  P.EngineAs<EchoData>() = EchoData{};
}

void EchoPrepareTransmit(TProtocolData& P) {
  EchoPrepare(P);
  // Set after EchoPrepare, which has just overwritten the record and would clear the flag again.
  P.EngineAs<EchoData>().askName = true;
}

void EchoEnd(TProtocolData& P, std::uint16_t log) {
  auto& e = P.EngineAs<EchoData>();
  // Set before the callbacks below, so a trigger that arrives from here on finds the engine ended
  // and cannot log or finish a second time.
  e.state = 9;
  if (P.LogProc) P.LogProc(P, log);
  ShowLastStatus(P);
  FinishProtocol(P);
}

// One step per trigger, used for both directions. Returns 1 when the transfer is over and 0 while
// it waits for more. Stops are checked first, then the opening state, the time-out and at last the
// input, so a cancel wins over whatever has been received.
std::uint16_t EchoMachine(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger) {
  auto& e = P.EngineAs<EchoData>();
  if (e.state == 9) return 1;
  trigger = FrameTriggerHandle(P, msg, trigger);
  TFrameStop stop = FrameCheckStop(P, msg, trigger);
  // A cancel alone puts bytes on the line; other stops end the transfer silently. The bytes go out
  // before EchoEnd finishes the protocol.
  if (stop == TFrameStop::Cancel) P.Port->PutBlock(std::span<const std::uint8_t>(
                                      reinterpret_cast<const std::uint8_t*>("CAN"), 3));
  if (stop != TFrameStop::None) {
    EchoEnd(P, lfTransmitFail);
    return 1;
  }
  FrameStatus(P, trigger);
  // The first call gets here whatever its trigger was, since the opening needs no input.
  if (e.state == 0) {
    if (e.askName) {
      std::string name;
      // False means there is no further file. The transfer then ends before HELLO is sent, so the
      // line stays silent.
      if (!P.NextFileProc(P, name)) {
        EchoEnd(P, lfTransmitFail);
        return 1;
      }
      P.PathName = name;
    }
    static const std::uint8_t hello[] = {'H', 'E', 'L', 'L', 'O'};
    P.Port->PutBlock(hello);
    // Armed once and not renewed by this machine, so without an OK the timer runs out and ends the
    // transfer.
    P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.TimeoutTrigger), 18, true);
    e.state = 1;
    return 0;
  }
  if (trigger == P.TimeoutTrigger) {
    // The status goes in before EchoEnd, because the finish code is taken from it: the test below
    // expects ecTimeout.
    P.ProtocolStatus = psTimeout;
    EchoEnd(P, lfTransmitFail);
    return 1;
  }
  std::uint8_t buf[64];
  while (std::size_t n = P.Port->GetBlock(buf)) e.got.append(reinterpret_cast<char*>(buf), n);
  if (e.got.find("OK") != std::string::npos) {
    // Made-up totals; the log test finds this 100 as the byte count in its history lines.
    P.FileSize = 100;
    P.BytesTransferred = 100;
    EchoEnd(P, lfTransmitOk);
    return 1;
  }
  return 0;
}

const TProtocolEngine kEcho = {"echo", ptKermit, ptKermit, EchoInit, nullptr, EchoPrepare, EchoMachine,
                               EchoPrepareTransmit, EchoMachine, EchoSetOption, nullptr};
// Covers two types, so a change of block check can move from ptXmodem to ptXmodemCRC and stay with
// this engine.
const TProtocolEngine kEchoX = {"echox", ptXmodem, ptXmodemCRC, EchoInit, nullptr, EchoPrepare, EchoMachine,
                                EchoPrepareTransmit, EchoMachine, EchoSetOption, nullptr};

std::string Text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

class Component : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProtocolEngine(kEcho);  // after static registration: this one wins
    RegisterProtocolEngine(kEchoX);
    line_ = std::make_shared<MemoryLine>();
    protocol_ = std::make_unique<TZcProtocol>();
    protocol_->SetLine(line_, 19200);
    protocol_->OnProtocolFinish = [this](TZcCustomProtocol&, int code) {
      finishes_.push_back(code);
      finishedOnGui_ = platform::IsGuiThread();
    };
    protocol_->OnProtocolError = [this](TZcCustomProtocol&, int code) { errors_.push_back(code); };
    protocol_->OnProtocolStatus = [this](TZcCustomProtocol&, std::uint16_t o) { statuses_.push_back(o); };
    protocol_->SetProtocolType(ptKermit);
  }
  // Runs posted messages until the finish event came.
  bool WaitFinish() {
    // The finish event is delivered by a posted message, so it cannot come unless this thread
    // pumps.
    return zc::test::PumpUntil([this] { return !finishes_.empty(); });
  }
  std::shared_ptr<MemoryLine> line_;
  std::unique_ptr<TZcProtocol> protocol_;
  std::vector<int> finishes_, errors_;
  std::vector<std::uint16_t> statuses_;
  bool finishedOnGui_ = false;
};

TEST_F(Component, ATransferStartsAndFinishesLeavingNoTrigger) {
  protocol_->StartReceive();
  EXPECT_TRUE(line_->Registered());
  EXPECT_TRUE(line_->ProtocolActive());
  // HELLO is expected before any pumping: the start call itself runs the engine's first step.
  EXPECT_EQ(Text(line_->TakeOutput()), "HELLO");
  line_->Feed(std::vector<std::uint8_t>{'O', 'K'});
  line_->Pump();
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finishes_, std::vector<int>{0});
  EXPECT_TRUE(finishedOnGui_);
  EXPECT_EQ(line_->TriggersInUse(), 0);
  EXPECT_FALSE(line_->Registered());
  EXPECT_FALSE(line_->ProtocolActive());
  EXPECT_FALSE(protocol_->Running());
  EXPECT_EQ(statuses_.front(), soFirst);
  EXPECT_EQ(statuses_.back(), soLast);
}

TEST_F(Component, EndingByAStatusReportsItsError) {
  protocol_->StartReceive();
  // Each round moves the line's clock to its next timer and delivers what that triggers, so the
  // test needs no real waiting. The limit of 100 keeps an engine that never ends from hanging it.
  for (int i = 0; i < 100 && protocol_->Running() && line_->AdvanceToNextTimer(); ++i) line_->Pump();
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finishes_, std::vector<int>{ecTimeout});
  EXPECT_EQ(line_->TriggersInUse(), 0);
}

TEST_F(Component, CancelSendsTheEnginesSequenceAndFinishes) {
  protocol_->StartReceive();
  // Drops the HELLO, so the next look at the output sees the cancel sequence alone.
  line_->TakeOutput();
  protocol_->CancelProtocol();
  EXPECT_EQ(Text(line_->TakeOutput()), "CAN");
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finishes_, std::vector<int>{ecCancelRequested});
  // A cancel with nothing in progress does nothing.
  protocol_->CancelProtocol();
  EXPECT_TRUE(line_->TakeOutput().empty());
}

// Three starts that must not run: a second one during a transfer, one without a line, and one with
// no protocol chosen. The first two throw, while the last returns quietly and sends no finish
// event.
TEST_F(Component, StartsThatCannotRun) {
  protocol_->StartReceive();
  EXPECT_THROW(protocol_->StartTransmit(), EProtocol) << "a second start while one runs";
  protocol_->CancelProtocol();
  ASSERT_TRUE(WaitFinish());

  TZcProtocol bare;
  bare.SetProtocolType(ptKermit);
  EXPECT_THROW(bare.StartReceive(), EPortNotAssigned);
  EXPECT_FALSE(bare.Running());

  finishes_.clear();
  protocol_->SetProtocolType(ptNoProtocol);
  protocol_->StartTransmit();
  EXPECT_FALSE(protocol_->Running());
  // Gives a stray finish message the chance to arrive; without pumping, the empty list would prove
  // nothing.
  platform::ProcessMessages();
  EXPECT_TRUE(finishes_.empty());
}

// The destructor has to take the triggers off the line and unregister, because the line lives on
// in the fixture and would otherwise call into a component that is gone.
TEST_F(Component, DestroyingMidTransferStopsItFirst) {
  protocol_->StartReceive();
  ASSERT_TRUE(line_->Registered());
  protocol_.reset();
  EXPECT_FALSE(line_->Registered());
  EXPECT_EQ(line_->TriggersInUse(), 0);
  EXPECT_FALSE(line_->ProtocolActive());
  platform::ProcessMessages();  // the finish message has no component left
}

TEST(ComponentOptions, KeptAcrossProtocolChanges) {
  RegisterProtocolEngine(kEcho);
  RegisterProtocolEngine(kEchoX);
  TZcProtocol p;
  p.SetProtocolType(ptXmodem);
  // The variable is shared by the tests of this program, so an earlier value is cleared before the
  // checks.
  gKermitMaxLenInRecord = 0;
  p.SetKermitMaxLen(94);
  EXPECT_EQ(p.KermitMaxLen(), 94);
  EXPECT_EQ(gKermitMaxLenInRecord, 0u) << "not written while another engine is active";
  p.SetProtocolType(ptKermit);
  EXPECT_EQ(gKermitMaxLenInRecord, 94u);

  p.SetProtocolType(ptXmodem);
  // The check method picks the type within the Xmodem family: CRC-16 turns ptXmodem into
  // ptXmodemCRC, and CRC-32 leaves the type as it was.
  p.SetBlockCheckMethod(bcmCrc16);
  EXPECT_EQ(p.ProtocolType(), ptXmodemCRC);
  p.SetBlockCheckMethod(bcmCrc32);
  EXPECT_EQ(p.ProtocolType(), ptXmodemCRC) << "ignored";
}

// A type without an engine throws and also resets the type, so the component does not keep a
// number that nothing can run.
TEST(ComponentOptions, AnEngineThatIsMissingLeavesNone) {
  TZcProtocol p;
  EXPECT_THROW(p.SetProtocolType(99), EZcException);
  EXPECT_EQ(p.ProtocolType(), ptNoProtocol);
}

TEST_F(Component, NextFileNamesComeFromTheEventOrTheMask) {
  protocol_->OnProtocolNextFile = [](TZcCustomProtocol&, std::string& name) { name = "/tmp/x.bin"; };
  protocol_->StartTransmit();
  // No pumping is needed before this check: on the GUI thread the name is asked for inside the
  // start call.
  EXPECT_EQ(protocol_->FileName(), "/tmp/x.bin");
  protocol_->CancelProtocol();
  ASSERT_TRUE(WaitFinish());

  // An empty name ends the batch.
  finishes_.clear();
  // Removes what the cancelled run sent, so that empty output below shows that no HELLO went out.
  line_->TakeOutput();
  protocol_->OnProtocolNextFile = [](TZcCustomProtocol&, std::string& name) { name.clear(); };
  protocol_->StartTransmit();
  ASSERT_TRUE(WaitFinish());
  EXPECT_TRUE(line_->TakeOutput().empty());

  // Without a handler the file mask is searched.
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("zc-comp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.zip") << "1";
  finishes_.clear();
  protocol_->OnProtocolNextFile = nullptr;
  protocol_->SetFileMask((dir / "*.zip").string());
  protocol_->StartTransmit();
  EXPECT_EQ(protocol_->FileName(), (dir / "a.zip").string());
  protocol_->CancelProtocol();
  ASSERT_TRUE(WaitFinish());
  fs::remove_all(dir);
}

// The machine runs on another thread and waits for the GUI thread in a
// callback whose handler cancels: neither waits for the other, and the
// cancel runs once the machine has left its lock.
TEST_F(Component, CancelWhileACallbackIsPendingDoesNotDeadlock) {
  protocol_->StartReceive();
  TProtocolData& P = protocol_->Data();
  bool cancelled = false;
  protocol_->OnProtocolNextFile = [&](TZcCustomProtocol& cp, std::string& name) {
    cp.CancelProtocol();
    cancelled = true;
    name = "x";
  };
  {
    // Puts the running engine back to its opening state, so the next trigger asks for a file name.
    // The lock is released before the thread starts, since the machine needs it there.
    std::lock_guard<std::recursive_mutex> g(P.Lock);
    P.EngineAs<EchoData>().state = 0;
    P.EngineAs<EchoData>().askName = true;
  }
  std::thread dispatch([&] { DispatchProtocolMessage(P, msgTriggerTimer, 0); });
  // Pumping comes before the join: the other thread waits for this one to run the handler, so
  // joining first would leave both waiting.
  ASSERT_TRUE(WaitFinish());
  dispatch.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(finishes_, std::vector<int>{ecCancelRequested});
  EXPECT_EQ(line_->TriggersInUse(), 0);
}

// A handler that answers after the sender gave up: its answer is not used,
// and the next request is answered normally.
TEST_F(Component, ALateAnswerIsNeverUsed) {
  TProtocolData& P = protocol_->Data();
  int calls = 0;
  protocol_->OnProtocolNextFile = [&](TZcCustomProtocol&, std::string& name) {
    // The first answer takes 1200 ms, longer than the asking thread waits. That request returns
    // false and leaves its string alone.
    if (++calls == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    name = calls == 1 ? "late" : "second";
  };
  // Atomic because the worker sets it while this thread polls it between messages.
  std::atomic<int> stage{0};
  std::string first = "unchanged", second;
  // Both start at the opposite of the expected result, so a request that never ran fails the test.
  bool firstGot = true, secondGot = false;
  std::thread dispatch([&] {
    firstGot = P.NextFileProc(P, first);
    stage = 1;
    secondGot = P.NextFileProc(P, second);
    stage = 2;
  });
  EXPECT_TRUE(platform::ProcessMessagesUntil([&] { return stage == 2; }, 20000));
  dispatch.join();
  EXPECT_FALSE(firstGot);
  EXPECT_EQ(first, "unchanged");
  EXPECT_TRUE(secondGot);
  EXPECT_EQ(second, "second");
}

TEST(HistoryLine, ByteForByte) {
  // The time is 4 * 18 + 1 = 73 ticks. It counts as 4 whole seconds at 18 ticks each, and 12345 /
  // 4 gives the 3086 cps below.
  TZcProtocolLog::TLogValues v{lfReceiveOk, ptZmodem, 12345, 38400, 4 * 18 + 1, 0, 1024, "/dl/FILE.ZIP"};
  EXPECT_EQ(TZcProtocolLog::HistoryLine(v), "Z  12345 38400 bps 3086 cps   0 errors     0 1024 /dl/FILE.ZIP -1");
  v.Log = lfTransmitFail;
  EXPECT_EQ(TZcProtocolLog::HistoryLine(v).substr(0, 2), "l ");
  v.Log = lfReceiveFail;
  EXPECT_EQ(TZcProtocolLog::HistoryLine(v)[0], 'L');
  // A skipped file gives an empty line, not a failure entry.
  v.Log = lfTransmitSkip;
  EXPECT_EQ(TZcProtocolLog::HistoryLine(v), "");
  // Ten ticks are less than a second but count as one, so 100 bytes give 100 cps and there is no
  // division by zero.
  v = {lfTransmitOk, ptXmodem1K, 100, 2400, 10, 2, 128, "a"};
  EXPECT_EQ(TZcProtocolLog::HistoryLine(v), "s    100  2400 bps  100 cps   2 errors     0  128 a -1");
  // Values wider than their columns push the rest to the right and are not cut. 36 ticks are 2
  // seconds, and 1234567 / 2 gives 617283.
  v = {lfReceiveOk, ptBPlus, 1234567, 115200, 18 * 2, 1000, 2048, "b"};
  EXPECT_EQ(TZcProtocolLog::HistoryLine(v), "B 1234567 115200 bps 617283 cps 1000 errors     0 2048 b -1");
}

TEST_F(Component, TheLinkedLogAppendsALinePerFile) {
  namespace fs = std::filesystem;
  fs::path his = fs::temp_directory_path() / ("zc-his-" + std::to_string(::getpid()) + ".his");
  // The log appends, so a file left from an earlier run would add lines to the comparison.
  fs::remove(his);
  TZcProtocolLog log;
  log.SetHistoryName(his.string());
  // The link is set from both sides, on the component and on the log.
  protocol_->SetProtocolLog(&log);
  log.SetProtocol(protocol_.get());
  protocol_->SetFileName("/dl/A.BIN");
  for (int i = 0; i < 2; ++i) {
    finishes_.clear();
    protocol_->StartReceive();
    line_->Feed(std::vector<std::uint8_t>{'O', 'K'});
    line_->Pump();
    ASSERT_TRUE(WaitFinish());
  }
  const std::string all = zc::test::ReadFile(his);
  // The small k marks a sent file although StartReceive was used, because EchoMachine reports
  // lfTransmitOk in both directions.
  EXPECT_EQ(all, std::string("k    100 19200 bps  100 cps   0 errors     0   64 /dl/A.BIN -1\r\n") +
                     "k    100 19200 bps  100 cps   0 errors     0   64 /dl/A.BIN -1\r\n");
  // The log is a local and goes before the fixture's component, so the component must let go of
  // its pointer first.
  protocol_->SetProtocolLog(nullptr);
  fs::remove(his);
}

}  // namespace
