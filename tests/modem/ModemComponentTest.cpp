// The modem component and the dialer on a port component, against
// zc-modemsim; the GUI thread runs the message loop while a test waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include <QCoreApplication>
#include <QTimer>

#include "ModemRig.h"
#include "connection/port/DeviceMap.h"
#include "connection/modem/Modem.h"
#include "connection/modem/ModemDialer.h"
#include "connection/ZcExceptions.h"
#include "platform/Folders.h"
#include "platform/Guard.h"
#include "platform/Messages.h"

namespace zc {
namespace {

// Events in the order they came, from any thread.
class Log {
 public:
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    list_.push_back(s);
  }
  // Copies and empties under one lock, so an event added meanwhile lands either in this result or
  // in the next, and none is lost.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(m_);
    auto out = list_;
    list_.clear();
    return out;
  }
  bool Has(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    return std::find(list_.begin(), list_.end(), s) != list_.end();
  }
  // Runs the message loop until s has come.
  bool WaitFor(const std::string& s, int ms = test::kWaitMs) {
    // Has does not remove what it finds, so an older equal entry satisfies the wait at once. Take
    // the log first when waiting for a repeat.
    return test::PumpUntil([&] { return Has(s); }, ms);
  }
  // Empties the log as well, since it goes through Take.
  std::string Joined() {
    std::string out;
    for (auto& s : Take()) out += (out.empty() ? "" : " ") + s;
    return out;
  }

 private:
  std::mutex m_;
  std::vector<std::string> list_;
};

// Turns the modem's events into short strings, so a test can compare their order. The numbers are
// raw status values: 18 marks the end of a command and carries that command's own status, so
// event(18,0) ended with ok and event(18,10) with a time-out.
class ModemComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mapped number answers with a speed and two feature names in one line, which the tag test
    // needs.
    rig_ = std::make_unique<test::ModemRig>(
        5, std::vector<std::string>{"--map", "0201555=CONNECT 2400/ARQ/V42BIS", "--dial-ms", "30"});
    owner_ = rig_->owner.get();
    port_ = rig_->port;
    modem_ = rig_->modem;
    // Three tildes make a pause of 15 ticks, about 0.8 seconds at 18.2 ticks a second. That still
    // exceeds the guard time the dial test sets before it hangs up.
    modem_->SetTildeDelay(5);
    modem_->SetHangupCmd("~~~+++~~~ATH0^M");
    modem_->OnModemOk = [this](TZcCustomModem*) { log_.Add("ok"); };
    modem_->OnModemError = [this](TZcCustomModem*) { log_.Add("error"); };
    modem_->OnModemBusy = [this](TZcCustomModem*) { log_.Add("busy"); };
    modem_->OnConnectFailed = [this](TZcCustomModem*) { log_.Add("failed"); };
    modem_->OnCmdTimedOut = [this](TZcCustomModem*) { log_.Add("cmdtimeout"); };
    modem_->OnGotErrCorrection = [this](TZcCustomModem*) { log_.Add("ec"); };
    modem_->OnGotDataCompression = [this](TZcCustomModem*) { log_.Add("dc"); };
    modem_->OnModemIsConnected = [this](TZcCustomModem*) { log_.Add("connected"); };
    modem_->OnCommandProcessed = [this](TZcCustomModem*, TModemStatus s) {
      log_.Add("processed(" + std::to_string(s) + ")");
    };
    modem_->OnModemEvent = [this](TZcCustomModem*, TModemStatus s, std::int32_t d) {
      log_.Add("event(" + std::to_string(s) + "," + std::to_string(d) + ")");
    };
  }
  // The handlers write to log_, which is declared after rig_ and would be destroyed before it.
  // Dropping the rig here ends the modem while the log still exists.
  void TearDown() override { rig_.reset(); }
  // Sends a command and waits for its end.
  void Command(const std::string& cmd) {
    modem_->SetInitCmd(cmd);
    modem_->Initialize();
    // Accepts ok, error and time-out alike, so a command that silences the modem also gets
    // through.
    ASSERT_TRUE(platform::ProcessMessagesUntil(
        [&] { return log_.Has("event(18,0)") || log_.Has("event(18,6)") || log_.Has("event(18,10)"); }, 30000));
    // Cleared so that the test's next wait cannot match this command's events.
    log_.Take();
  }

  std::unique_ptr<test::ModemRig> rig_;
  TZcComponent* owner_ = nullptr;
  TZcComPort* port_ = nullptr;
  TZcModem* modem_ = nullptr;
  Log log_;
};

TEST_F(ModemComponentTest, EventsOfACommandInOrder) {
  modem_->Initialize();
  ASSERT_TRUE(log_.WaitFor("event(18,0)"));
  // The handler for the single result comes first, then the general event, and the end of the
  // command last. A handler for the end can rely on the result having been reported.
  EXPECT_EQ(log_.Joined(), "ok event(0,0) processed(0) event(18,0)");
  // ATQ1 stops the modem from answering, so the command can end only by its time-out. Five ticks
  // keep that short.
  modem_->SetCmdTimeout(5);
  Command("ATQ1^M");  // quiet: no answer
  modem_->SetCmdTimeout(182);
}

TEST_F(ModemComponentTest, ATimedOutCommandAndAStringChangeWhileBusy) {
  Command("ATE0^M");
  modem_->SetCmdTimeout(40);
  modem_->SetInitCmd("ATQ1^M");
  modem_->Initialize();
  ASSERT_TRUE(log_.WaitFor("event(18,10)"));
  EXPECT_EQ(log_.Joined(), "cmdtimeout event(10,0) processed(10) event(18,10)");
  modem_->SetInitCmd("AT^M");
  modem_->Initialize();  // the quiet modem again: pending until it times out
  // A refused change must leave the old string in place, as the next check shows.
  EXPECT_THROW(modem_->SetInitCmd("ATZ^M"), EModemBusy);
  EXPECT_EQ(modem_->InitCmd(), "AT^M");
  EXPECT_THROW(modem_->Initialize(), EModemBusy);
  // The earlier end was taken out by Joined, so this waits for the second command's time-out and
  // leaves nothing pending.
  ASSERT_TRUE(log_.WaitFor("event(18,10)"));
}

// The program ends while the configuration waits for a modem that never
// answers: the wait gives way with -1003 and the end goes on.
TEST_F(ModemComponentTest, TheProgramsEndEndsAWaitForTheModem) {
  Command("ATE0^M");
  modem_->SetCmdTimeout(182);  // ten seconds for an answer that never comes
  // The bar separates two commands. The first silences the modem, so Configure is left waiting for
  // an answer.
  modem_->SetConfigCmd("ATQ1^M|AT^M");
  int code = 0;
  std::string outcome = "no end";
  // The outer timer starts Configure from inside exec. The quit it queues first is then delivered
  // by the message loop that Configure runs while it waits, so the end arrives in the middle of
  // the wait.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    try {
      modem_->Configure();
      outcome = "configured";
    } catch (const EGotQuitMsg& e) {
      code = e.ErrorCode();
      outcome = "ended";
    }
  });
  QCoreApplication::exec();  // returns: the end went on
  EXPECT_EQ(outcome, "ended");
  EXPECT_EQ(code, -1003);
}

TEST_F(ModemComponentTest, DialResultsAndTags) {
  // S12 counts fiftieths of a second, so 10 means 0.2 seconds of silence around the escape
  // sequence.
  Command("ATE0S12=10^M");  // a short guard time for the hang-up
  modem_->Dial("2");
  EXPECT_TRUE(modem_->Dialing());
  ASSERT_TRUE(log_.WaitFor("event(2,0)"));
  EXPECT_EQ(log_.Joined(), "failed event(17,0) busy event(2,0)");  // the failure first

  TTagSet ec, dc;
  // XYZ does not occur in the reply and slot 2 stays empty, so ARQ is found only if the search
  // goes on past both.
  ec.SetString(1, "XYZ");
  ec.SetString(3, "ARQ");  // after an empty second tag
  dc.SetString(2, "V42BIS");
  modem_->SetErrorCorrectionTags(ec);
  modem_->SetDataCompressionTags(dc);
  modem_->SetStarted(false);  // tags are taken when the engine is built
  modem_->Dial("0201 555");
  ASSERT_TRUE(log_.WaitFor("connected"));
  auto events = log_.Take();
  // A missing event gets the position events.size(). The speed, ec and dc each stand on the left
  // of a comparison, so the absence of one fails the test.
  auto pos = [&](const std::string& s) { return std::find(events.begin(), events.end(), s) - events.begin(); };
  EXPECT_LT(pos("event(7,2400)"), pos("ec"));
  EXPECT_LT(pos("ec"), pos("dc"));
  // By the time the connection is reported, the speed and both features are already known.
  EXPECT_LT(pos("dc"), pos("connected"));
  EXPECT_EQ(modem_->ConnectSpeed(), 2400);
  modem_->HangUp();
  // Hanging up runs as a command and therefore ends with the same event 18.
  ASSERT_TRUE(log_.WaitFor("event(18,0)"));

  EXPECT_THROW(modem_->Dial("0201^MATZ"), EBadArgument);
  EXPECT_THROW(modem_->CancelCall(), EModemNotDialing);
}

TEST_F(ModemComponentTest, WithoutAPortAndAfterThePortCloses) {
  TZcModem lonely;
  EXPECT_THROW(lonely.Initialize(), EPortNotAssigned);
  // With a port but no start on demand the error changes: the port is found, yet no engine is
  // running.
  lonely.StartOnDemand = false;
  lonely.SetComPort(port_);
  EXPECT_THROW(lonely.Initialize(), EModemNotStarted);
  lonely.SetComPort(nullptr);

  modem_->Initialize();
  ASSERT_TRUE(log_.WaitFor("event(18,0)"));
  log_.Take();
  EXPECT_TRUE(modem_->Started());
  port_->SetOpen(false);
  // Closing the port stops the modem with it, without a call to the modem.
  EXPECT_FALSE(modem_->Started());
  // Starts again, the port opening on demand (once the dispatcher has let
  // go of the device, which a delivery under way may delay).
  bool again = platform::ProcessMessagesUntil(
      [&] {
        // Initialize starts the modem and opens the port again. EAlreadyOpen means the device is
        // still held, so the loop pumps messages and tries once more; another exception ends the
        // test.
        try {
          modem_->Initialize();
          return true;
        } catch (const EAlreadyOpen&) {
          return false;
        }
      },
      20000);
  ASSERT_TRUE(again);
  EXPECT_TRUE(modem_->Started());
  ASSERT_TRUE(log_.WaitFor("event(18,0)"));
}

// ---- the dialer ------------------------------------------------------------

class DialerTest : public ModemComponentTest {
 protected:
  void SetUp() override {
    ModemComponentTest::SetUp();
    Command("ATE0^M");
    // Created with the rig's owner and not deleted here. Sharing that owner is also how it finds
    // the modem, as the next check shows.
    dialer_ = new TZcModemDialer(owner_);
    ASSERT_EQ(dialer_->Modem(), modem_);
    dialer_->RetrySecs = 1;
    // The handlers keep a copy of the pointer, not of the text. That holds because the names
    // passed in are string literals.
    auto note = [this](const char* name) { return [this, name](TZcCustomModemDialer*) { dlog_.Add(name); }; };
    auto count = [this](const char* name) {
      // The value is appended to the name, so 14400 is logged as speed14400.
      return [this, name](TZcCustomModemDialer*, std::int32_t v) { dlog_.Add(name + std::to_string(v)); };
    };
    dialer_->OnCycleWait = note("wait");
    dialer_->OnRedial = note("redial");
    dialer_->OnNextAttempt = note("next");
    dialer_->OnDialing = note("dialing");
    dialer_->OnConnect = note("connect");
    dialer_->OnBusy = note("busy");
    dialer_->OnNoCarrier = note("nocarrier");
    dialer_->OnConnected = note("connected");
    dialer_->OnAttemptsExhausted = note("exhausted");
    dialer_->OnLineSpeed = count("speed");
    dialer_->OnWaitTick = count("tick");
  }
  bool Ended() {
    return platform::ProcessMessagesUntil([&] { return !dialer_->IsDialing(); }, 60000);
  }
  TZcModemDialer* dialer_ = nullptr;
  Log dlog_;
};

TEST_F(DialerTest, EveryAttemptBusyUsesUpTheTries) {
  dialer_->PhoneNumber = "2";
  dialer_->MaxDialTries = 3;
  dialer_->Dial();
  // The refused second call must not disturb the running cycle, whose full sequence is checked
  // below.
  EXPECT_THROW(dialer_->Dial(), EAlreadyDialing);
  ASSERT_TRUE(Ended());
  // Three tries have two waits between them. After the third busy the cycle ends as exhausted
  // instead of waiting again.
  EXPECT_EQ(dlog_.Joined(),
            "dialing busy wait redial dialing busy wait redial dialing busy exhausted");
  EXPECT_EQ(dialer_->Result(), drFailed);
  EXPECT_EQ(dialer_->Attempts(), 3);
  EXPECT_THROW(dialer_->CycleDial(), ENotDialing);
}

TEST_F(DialerTest, AnAbortOptionEndsAtTheFirstResult) {
  dialer_->PhoneNumber = "2";
  // Added to the options already set. The log then has neither a wait nor "exhausted", because the
  // result itself ends the cycle.
  dialer_->DialerOptions |= mdAbortOnBusy;
  dialer_->Dial();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(dlog_.Joined(), "dialing busy");
  EXPECT_EQ(dialer_->Result(), drFailed);
}

TEST_F(DialerTest, AConnectionEndsTheCycle) {
  dialer_->PhoneNumber = "1";
  dialer_->Dial();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(dlog_.Joined(), "dialing connect speed14400 connected");
  EXPECT_EQ(dialer_->Result(), drConnected);
}

TEST_F(DialerTest, ANextAttemptOnRequest) {
  dialer_->PhoneNumber = "9";  // never answers
  dialer_->MaxDialTries = 2;
  dialer_->Dial();
  ASSERT_TRUE(dlog_.WaitFor("dialing"));
  dialer_->ExtendTime(5);
  dialer_->CycleDial();  // during a call: counts an attempt
  EXPECT_EQ(dialer_->Attempts(), 1);
  ASSERT_TRUE(dlog_.WaitFor("next"));
  // Removes the first "dialing", or the next wait would return before the second dial.
  dlog_.Take();
  ASSERT_TRUE(dlog_.WaitFor("dialing"));  // the next dial, a few ticks later
  // The first request counted attempt 1 and this one counts 2, the limit. The one after it exceeds
  // the limit and ends the cycle within the call, so no messages need to run before the checks.
  dialer_->CycleDial();
  dialer_->CycleDial();  // the third exceeds the tries
  EXPECT_FALSE(dialer_->IsDialing());
  EXPECT_EQ(dialer_->Result(), drFailed);
  EXPECT_TRUE(dlog_.Has("exhausted"));
}

TEST_F(DialerTest, DuringTheWaitMoreTimeIsNothingAndNextStartsAtOnce) {
  dialer_->PhoneNumber = "3";
  // Ten minutes, so the wait cannot run out by itself and only CycleDial can end it.
  dialer_->RetrySecs = 600;
  dialer_->MaxDialTries = 5;
  dialer_->Dial();
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return dialer_->Waiting(); }, 30000));
  EXPECT_NO_THROW(dialer_->ExtendTime(5));
  EXPECT_EQ(dialer_->Attempts(), 1);
  // Drops the "nocarrier" of the first call, so the wait below sees the second one.
  dlog_.Take();
  dialer_->CycleDial();
  EXPECT_FALSE(dialer_->Waiting());
  ASSERT_TRUE(dlog_.WaitFor("nocarrier"));
  EXPECT_EQ(dialer_->Attempts(), 2);  // the wait was cut, no attempt counted for it
  dialer_->AbortDial();
  EXPECT_FALSE(dialer_->IsDialing());
}

TEST_F(DialerTest, AHandlerThatThrowsOnTheDispatchThreadIsReported) {
  std::vector<std::string> reports;
  // The reporter is called on the dispatch thread while the test reads the list on its own.
  std::mutex m;
  platform::SetDefaultReporter([&](const std::string& where, const std::string& what) {
    std::lock_guard<std::mutex> g(m);
    reports.push_back(where + ": " + what);
  });
  // Replaces the fixture's handler. The exception must neither end the dispatch thread nor keep
  // the result from the dialer.
  modem_->OnModemBusy = [](TZcCustomModem*) { throw std::runtime_error("owner failed"); };
  dialer_->PhoneNumber = "2";
  dialer_->DialerOptions |= mdAbortOnBusy;
  dialer_->Dial();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(dlog_.Joined(), "dialing busy");  // the dialer still heard of it
  platform::SetDefaultReporter(nullptr);
  std::lock_guard<std::mutex> g(m);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("owner failed"), std::string::npos);
}

TEST_F(DialerTest, ARefusedNumberEndsTheCycleWithAReport) {
  std::vector<std::string> reports;
  platform::SetDefaultReporter([&](const std::string&, const std::string& what) { reports.push_back(what); });
  // Dial does not throw for this number. The refusal comes when the modem is given it, goes to the
  // reporter and ends the cycle as failed.
  dialer_->PhoneNumber = "0201^MATZ";
  dialer_->Dial();
  ASSERT_TRUE(Ended());
  platform::SetDefaultReporter(nullptr);
  EXPECT_EQ(dialer_->Result(), drFailed);
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace zc
