// The modem engine on a real port: against zc-modemsim on a pty, and on the
// scripted device where DTR, fast replies and odd responses are needed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "SimProcess.h"
#include "tests/support/FakeDeviceLayer.h"
#include "tests/support/HayesRecord.h"
#include "connection/modem/ModemEngine.h"
#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"

namespace zc {
namespace {

// Runs the engine on an open port and checks its notifications, states and error codes. Two
// fixtures share this record and the start sequence: one talks to a simulated modem process, the
// other scripts the device by hand for line signals, timing and odd replies. Start creates the
// engine, routes its notifications into notes_ and then starts it, so a test issues a command and
// waits for the note that closes it. Notifications arrive on another thread than the test's, which
// is why the notes are locked. The engine is freed before its port closes.
TModemRecord Record() {
  TModemRecord r = test::HayesRecord();
  // The pause before "+++" is the modem's guard time.
  test::SetField(r.HangupCmd, "~~~+++~~~ATH0^M");
  // Four parts, of which the third is empty and gets skipped. The simulator fixture therefore
  // waits for three answers, not four.
  test::SetField(r.ConfigCmd, "ATE0^M|ATS12=10^M||ATV1^M");
  r.NumErrors = 1;
  test::SetField(r.Errors[0], "ARQ");
  r.NumComps = 1;
  test::SetField(r.Compression[0], "V42BIS");
  r.LockDTE = 1;
  return r;
}

// The notifications an engine sends, as "msg" or "msg:w" or "msg=l".
class Notes {
 public:
  void Add(std::uint32_t msg, platform::WParam w, platform::LParam l) {
    std::lock_guard<std::mutex> g(m_);
    std::string s = Name(msg);
    // The number is part of the text to match: done:1 is a command that ended with ok, done:2 one
    // with an error, done:3 one that timed out.
    if (msg == mnDialCount || msg == mnCommandProcessed) s += ":" + std::to_string(w);
    if (msg == mnGotLineSpeed) s += "=" + std::to_string(l);
    list_.push_back(s);
    cv_.notify_all();
  }
  // Waits until a note equal to want has come; the notes up to it are taken.
  std::string WaitFor(const std::string& want, int ms = 20000) {
    std::unique_lock<std::mutex> l(m_);
    // A time-out is not signalled separately. The loop below then takes all notes there are, and
    // the caller's comparison fails showing what did come.
    cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return Has(want); });
    std::string out;
    while (!list_.empty()) {
      std::string s = list_.front();
      list_.erase(list_.begin());
      out += (out.empty() ? "" : " ") + s;
      // Notes behind the wanted one stay in the list for the next wait.
      if (s == want) break;
    }
    return out;
  }
  static std::string Name(std::uint32_t msg) {
    // Indexed by the distance from mnModemOk, so the order must follow the message numbers up to
    // mnCommandProcessed.
    static const char* names[] = {"ok",   "connect", "busy",    "voice",     "nocarrier", "nodialtone", "error",
                                  "speed", "ec",      "dc",      "cmdtimeout", "dialtimeout", "answertimeout",
                                  "count", "answercount", "ring", "connected", "failed",    "done"};
    return msg >= mnModemOk && msg <= mnCommandProcessed ? names[msg - mnModemOk] : "?";
  }

 private:
  // Expects m_ to be held already. The condition variable calls it with the lock taken, and
  // locking again would hang.
  bool Has(const std::string& want) const {
    for (const auto& s : list_)
      if (s == want) return true;
    return false;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> list_;
};

// Plays the terminal: reads whatever the port offers (the port's readers
// take bytes at once; the engine only peeks at them then).
std::uint16_t Consumer(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t l, void*) {
  if (msg != msgTriggerAvail) return 0;
  char buf[512];
  // w is the number of bytes on offer and the upper half of l is the port. With a buffer of 512,
  // an offer of 1200 is read as 512, 512 and 176.
  for (int left = w; left > 0;) {
    int n = GetBlock(l >> 16, buf, static_cast<std::uint16_t>(std::min<int>(left, sizeof buf)));
    // A read that yields nothing or fails ends the loop, which would otherwise never finish.
    if (n <= 0) break;
    left -= n;
  }
  return 0;
}

class EngineFixture : public ::testing::Test {
 protected:
  void Start(const TModemRecord& r) {
    ASSERT_EQ(CreateModemEngine(engine_, port_, r), 0);
    ASSERT_EQ(AddModemNotifyTarget(engine_, 0,
                                   [this](TModemEngine*, std::uint32_t m, platform::WParam w, platform::LParam l) {
                                     // The hook runs before the note is stored, so once WaitFor
                                     // returns a note, the hook for it has finished. It also runs
                                     // outside the lock of Notes and may block without stopping
                                     // readers.
                                     if (hook_) hook_(m);
                                     notes_.Add(m, w, l);
                                   }),
              0);
    ASSERT_EQ(StartModemEngine(engine_, true), 0);
    SetModemTildeDelay(engine_, 5);
  }
  void TearDown() override {
    // This runs as well after a test that has freed the engine itself.
    DoneModemEngine(engine_);
    // SetUp may have failed before a port was opened.
    if (ValidPort(port_)) ClosePort(port_);
  }
  int port_ = 0;
  TModemEngine* engine_ = nullptr;
  Notes notes_;
  std::function<void(std::uint32_t)> hook_;
};

class ModemEngineSimTest : public EngineFixture {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<test::Sim>(std::vector<std::string>{"--map", "0201555=CONNECT 2400/ARQ/V42BIS",
                                                                "--dial-ms", "30"},
                                       false, false);
    ASSERT_EQ(OpenPortByName(port_, dmThreads, sim_->path_, 115200, pNone, 8, 1, 8192, 4096), 0);
    // Takes the bytes off the port as a terminal would, so the engine has to recognise replies
    // without being their reader.
    ASSERT_EQ(RegisterTriggerHandler(port_, 0, Consumer, true), 0);
    Start(Record());
    ASSERT_EQ(ModemConfigure(engine_), 0);  // echo off, short guard time
    // Each part of the configuration ends with its own pair of notes. Taking them here lets the
    // tests start with an empty list.
    for (int part = 0; part < 3; ++part) ASSERT_EQ(notes_.WaitFor("done:1"), "ok done:1");
  }
  void TearDown() override {
    // The engine and port are closed while the simulator at the other end is still running.
    EngineFixture::TearDown();
    sim_.reset();
  }
  std::unique_ptr<test::Sim> sim_;
};

TEST_F(ModemEngineSimTest, CommandsEndWithOkErrorOrTimeOut) {
  ASSERT_EQ(ModemInitialize(engine_), 0);
  EXPECT_EQ(notes_.WaitFor("done:1"), "ok done:1");
  ASSERT_EQ(SendModemCommand(engine_, "ATJ^M"), 0);
  EXPECT_EQ(notes_.WaitFor("done:2"), "error done:2");
  // About two seconds at 18.2 ticks a second.
  SetModemCmdTimeout(engine_, 36);
  ASSERT_EQ(SendModemCommand(engine_, "ATQ1^M"), 0);  // a quiet modem answers nothing
  // One at a time: checked while a command waits for an answer that never
  // comes, since a fast modem may answer the first one at once.
  EXPECT_EQ(ModemInitialize(engine_), ecModemBusy);
  EXPECT_EQ(notes_.WaitFor("done:3"), "cmdtimeout done:3");
  EXPECT_EQ(ModemState(engine_), msIdle);
}

TEST_F(ModemEngineSimTest, EachDialOutcome) {
  // notes is the exact sequence expected and last the note that closes it. A failed call reports
  // "failed" before its reason; a successful one reports speed and features before "connected".
  struct Case {
    const char* number;
    const char* notes;
    const char* last;
  } cases[] = {
      {"2", "failed busy", "busy"},
      {"3", "failed nocarrier", "nocarrier"},
      {"4", "failed nodialtone", "nodialtone"},
      {"5", "failed voice", "voice"},
      {"8", "failed error", "error"},
      {"1", "connect speed=14400 connected", "connected"},
      {"0201 555", "connect speed=2400 ec dc connected", "connected"},
      // Written the way people write numbers: the modem dials the digits.
      {"020/1.555", "connect speed=2400 ec dc connected", "connected"},
      {"7", "connect speed=300 connected", "connected"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ModemDial(engine_, c.number), 0) << c.number;
    EXPECT_TRUE(ModemIsDialingOrAnswering(engine_));
    EXPECT_EQ(notes_.WaitFor(c.last), c.notes) << c.number;
    if (std::string(c.last) == "connected") {
      EXPECT_EQ(ModemConnectSpeed(engine_), std::string(c.notes).find("2400") != std::string::npos ? 2400
                                            : std::string(c.number) == "7" ? 300 : 14400);
      ASSERT_EQ(ModemHangUp(engine_), 0);  // +++, guard time, ATH0
      EXPECT_EQ(notes_.WaitFor("done:1"), "ok done:1") << c.number;
      ASSERT_EQ(SendModemCommand(engine_, "ATH0^M"), 0);  // back in command mode
      // The answer is taken but not compared. It has to be out of the list before the next number
      // is dialled.
      notes_.WaitFor("done:1");
    }
    EXPECT_EQ(ModemState(engine_), msIdle);
  }
}

TEST_F(ModemEngineSimTest, ASilentModemTimesOutWithACountdown) {
  SetModemDialTimeout(engine_, 3);
  ASSERT_EQ(ModemDial(engine_, "9"), 0);
  // A limit of 3 counts down to 2 and 1; reaching zero shows as the failure, not as another count.
  EXPECT_EQ(notes_.WaitFor("dialtimeout"), "count:2 count:1 failed dialtimeout");
  EXPECT_EQ(ModemState(engine_), msIdle);
  // The cancel ended the modem's dial: it takes commands again.
  ASSERT_EQ(ModemInitialize(engine_), 0);
  EXPECT_EQ(notes_.WaitFor("done:1"), "ok done:1");
}

TEST_F(ModemEngineSimTest, CancelDuringADialAndMoreTime) {
  EXPECT_EQ(ModemCancel(engine_), ecModemNotDialing);
  EXPECT_EQ(ModemExtendTimeout(engine_, 5), ecModemNotDialing);
  ASSERT_EQ(ModemDial(engine_, "9"), 0);
  EXPECT_EQ(ModemExtendTimeout(engine_, 5), 0);
  // The refused second dial leaves the first call running, so the cancel after it still has
  // something to end.
  EXPECT_EQ(ModemDial(engine_, "1"), ecModemBusy);
  EXPECT_EQ(ModemCancel(engine_), 0);
  // No wait is needed: the engine is idle when the cancel returns.
  EXPECT_EQ(ModemState(engine_), msIdle);
  ASSERT_EQ(ModemInitialize(engine_), 0);
  EXPECT_EQ(notes_.WaitFor("done:1"), "ok done:1");
}

TEST_F(ModemEngineSimTest, ANumberIsNeverACommand) {
  // The carriage return is refused in both spellings, as the text ^M and as the byte itself, since
  // either would end the dial command and let the rest run as a new one.
  EXPECT_EQ(ModemDial(engine_, "123^MATZ"), ecBadArgument);
  EXPECT_EQ(ModemDial(engine_, "12\rATH"), ecBadArgument);
  EXPECT_EQ(ModemState(engine_), msIdle);
  // An empty number is accepted but starts no call, so there is no note to wait for.
  EXPECT_EQ(ModemDial(engine_, ""), 0);
  EXPECT_EQ(ModemState(engine_), msIdle);
}

// ---- on the scripted device ------------------------------------------------

class ModemEngineFakeTest : public EngineFixture {
 protected:
  void SetUp() override {
    // The scripted layer has to be in place before the port is opened by name, or COM9 would be
    // looked up on the real system.
    RegisterFakeDeviceLayer();
    dev_ = std::make_unique<TFakeDevice>(FakeDevice("COM9"));
    ASSERT_EQ(OpenPortByName(port_, dmThreads, "COM9", 9600, pNone, 8, 1, 8192, 4096), 0);
    // Without a terminal the engine reads the bytes itself.
    ASSERT_EQ(ClearPortOptions(port_, poReadDirect), 0);
  }
  void TearDown() override {
    EngineFixture::TearDown();
    // Done after the port has closed, so the port keeps one device layer for its whole life.
    RegisterWin32DeviceLayer();
    ResetFakeDevices();
  }
  std::unique_ptr<TFakeDevice> dev_;
};

TEST_F(ModemEngineFakeTest, HangUpByDtrDropsAndRaisesIt) {
  TModemRecord r = Record();
  // The word in place of a command string selects hanging up by the line signal.
  std::strcpy(r.HangupCmd, "dtr");
  Start(r);
  SetModemDTRDropHold(engine_, 40);
  ASSERT_EQ(SetDTR(port_, true), 0);
  ASSERT_TRUE(dev_->Dtr());
  // The signal is low only while the call runs, so the call goes to a second thread and this one
  // samples the line each millisecond.
  std::thread t([&] { EXPECT_EQ(ModemHangUp(engine_), 0); });
  bool dropped = false;
  for (int i = 0; i < 20000 && !dropped; ++i) {
    dropped = !dev_->Dtr();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(dev_->Dtr());
  EXPECT_EQ(dev_->Output(), "");  // no command was sent
}

TEST_F(ModemEngineFakeTest, AReplyFasterThanTheSendingIsTaken) {
  Start(Record());
  SetModemTildeDelay(engine_, 10);
  std::thread reply([&] {
    // Two bytes are out after "AT". The pauses that follow take 3 × 10 = 30 ticks, over a second
    // and a half, so the reply arrives before the carriage return is sent.
    dev_->WaitOutput(2, 20000);
    dev_->Input("\r\nOK\r\n");  // while the pauses of the command still run
  });
  ASSERT_EQ(SendModemCommand(engine_, "AT~~~^M"), 0);
  reply.join();
  EXPECT_EQ(notes_.WaitFor("done:1"), "ok done:1");
}

TEST_F(ModemEngineFakeTest, AnOverlongSpeedIsNoSpeed) {
  Start(Record());
  ASSERT_EQ(ModemDial(engine_, "1"), 0);
  // Holds the reply back until the dial command is on its way.
  dev_->WaitOutput(6, 20000);
  dev_->Input("\r\nCONNECT 99999999999\r\n");
  // Eleven digits do not fit the 32-bit speed, so the engine falls back to 300 and still reports
  // the connection.
  EXPECT_EQ(notes_.WaitFor("connected"), "connect speed=300 connected");
}

TEST_F(ModemEngineFakeTest, StoppingWhileConfirmingLeavesNoTrigger) {
  Start(Record());
  hook_ = [&](std::uint32_t msg) {
    if (msg == mnGotLineSpeed) {
      EXPECT_EQ(ModemState(engine_), msConfirm);
      // Called from inside a notification, so stopping must not wait for that same notification to
      // finish. It comes after the speed and before "connected", while the engine still looks for
      // feature tags.
      EXPECT_EQ(StopModemEngine(engine_), 0);  // on the dispatch thread, in state 7
    }
  };
  ASSERT_EQ(ModemDial(engine_, "1"), 0);
  dev_->WaitOutput(6, 20000);
  dev_->Input("CONNECT 2400\r\n");
  notes_.WaitFor("speed=2400");
  hook_ = nullptr;
  // Every data and timer slot of the port is free again.
  std::vector<int> handles;
  // A trigger left behind by the engine would occupy a slot, and one of these twenty requests
  // would then fail.
  for (int i = 0; i < 20; ++i) {
    int h = AddDataTriggerStr(port_, ("T" + std::to_string(i)).c_str(), false);
    ASSERT_GT(h, 0) << i;
    handles.push_back(h);
  }
  for (int h : handles) RemoveTrigger(port_, static_cast<std::uint16_t>(h));
  int timer = AddTimerTrigger(port_);
  EXPECT_GT(timer, 0);
}

TEST_F(ModemEngineFakeTest, FreeingWaitsForADeliveryUnderWay) {
  Start(Record());
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  // Numbers the two events as they happen: the callback's end must draw 1 and the return of
  // DoneModemEngine 2.
  std::atomic<int> order{0};
  std::atomic<int> callbackEnded{0}, doneReturned{0};
  hook_ = [&](std::uint32_t msg) {
    if (msg != mnModemOk) return;
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    // Holds the delivery open inside the hook until the test lets it go.
    cv.wait(l, [&] { return release; });
    callbackEnded = ++order;
  };
  ASSERT_EQ(ModemInitialize(engine_), 0);
  dev_->Input("OK\r\n");
  {
    std::unique_lock<std::mutex> l(m);
    // Freeing may start only once the delivery is known to be inside the hook; otherwise there
    // would be nothing to wait for.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return entered; }));
  }
  std::thread freer([&] {
    DoneModemEngine(engine_);
    doneReturned = ++order;
  });
  // Gives the freeing thread time to return too early, which the check after it would notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(doneReturned.load(), 0);
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  freer.join();
  EXPECT_EQ(callbackEnded.load(), 1);
  EXPECT_EQ(doneReturned.load(), 2);
  // The hook refers to locals of this test and must be gone before TearDown runs.
  hook_ = nullptr;
}

}  // namespace
}  // namespace zc
