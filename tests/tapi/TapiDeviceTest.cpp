// The TAPI device with the line library, a port component and a fake modem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "connection/tapi/TapiLoader.h"
#include "connection/ZcComPort.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/tapi/ZcTapi.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"
#include "tests/tapi/FakeModem.h"

using namespace zc;

namespace {

// The event loop has to run during the wait, because the device reports its progress through it; a
// plain sleep would hold up what the test waits for.
bool WaitFor(const std::function<bool()>& pred, int ms = zc::test::kWaitMs) { return zc::test::PumpUntil(pred, ms); }

// Build is separate from SetUp because the modem's path is known only once the test body has made
// its FakeModem. That modem is a local of the body, so it goes before owner_, which lives until
// the fixture itself is destroyed, after TearDown has removed the folder.
class TapiDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, so TearDown has to empty it for the next.
    dir_ = std::filesystem::temp_directory_path() / ("zctapidev-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "zubterm");
    platform::SetSettingsFolderOverride((dir_ / "zubterm").string());
    ::setenv("XDG_CONFIG_HOME", dir_.string().c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An owner with a port component and a device, as the main window has them.
  void Build(const std::string& device, const std::string& init = "") {
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the device exists. The line entry reads name, device path and init string, parted by
    // bars; an empty init leaves the last part empty.
    std::ofstream(dir_ / "zubterm" / "TAPI.INI")
        << "[Options]\nDialTimeoutMs=3000\n[Lines]\nL1=Modem A|" << device << "|" << init << "\n";
    owner_ = std::make_unique<TZcComponent>();
    port_ = new TZcComPort(owner_.get());
    // Nothing here gives the port to the device; it is expected to find it through their common
    // owner.
    tapi_ = new TZcTapiDevice(owner_.get());
    tapi_->SetSelectedDevice("Modem A");
    // Keeps the pause before a redial short, so that tests with several attempts end soon.
    tapi_->RetryWait = 1;
    tapi_->OnTapiLog = [this](TZcCustomTapiDevice*, TTapiLogCode c) { log_.push_back(c); };
    tapi_->OnTapiFail = [this](TZcCustomTapiDevice*) { ++failed_; };
    tapi_->OnTapiPortOpen = [this](TZcCustomTapiDevice*) { ++opened_; };
    tapi_->OnTapiPortClose = [this](TZcCustomTapiDevice*) { ++closed_; };
  }

  std::filesystem::path dir_;
  std::unique_ptr<TZcComponent> owner_;
  TZcComPort* port_ = nullptr;
  TZcTapiDevice* tapi_ = nullptr;
  // Codes gather in order over the whole test, so a second dial adds to those of the first.
  std::vector<TTapiLogCode> log_;
  int failed_ = 0, opened_ = 0, closed_ = 0;
};

TEST(TapiResult, ErrorsMapToTheirCodesAndSuccessPasses) {
  EXPECT_EQ(0, MapTapiResult(0));
  // Zero and positive results both count as success and become 0, while a code that is already
  // mapped, like -13931, passes unchanged.
  EXPECT_EQ(0, MapTapiResult(5));  // a request id
  EXPECT_EQ(-13931, MapTapiResult(-13931));
  EXPECT_EQ(-13877, MapTapiResult(tapi::LINEERR_STRUCTURETOOSMALL));
  EXPECT_EQ(-13805, MapTapiResult(tapi::LINEERR_CALLUNAVAIL));
  EXPECT_NO_THROW(CheckTapiResult(7));
  EXPECT_THROW(CheckTapiResult(tapi::LINEERR_CALLUNAVAIL), ETapiCallUnavail);
}

TEST_F(TapiDevice, TheOwnersPortTurnsToTheLineAndTheLinesAreListed) {
  // No call is made here, so the device path needs no modem behind it.
  Build("/dev/null");
  EXPECT_EQ(port_, tapi_->ComPort());
  EXPECT_EQ(tmOn, port_->TapiMode());
  // The device opens the port when a call connects, so the port must not open by itself.
  EXPECT_FALSE(port_->AutoOpen());
  EXPECT_EQ(std::vector<std::string>{"Modem A"}, tapi_->DeviceList());
}

TEST_F(TapiDevice, ACallConnectsOpensThePortKeepsItsTriggersAndEndsOnHangUp) {
  FakeModem modem;
  Build(modem.Path(), "ATZ");
  // A trigger the owner keeps across the port's close and reopen on the call.
  port_->SetTapiMode(tmOff);
  port_->SetComNumber(1);
  port_->SetDeviceLayer(dlOther);
  port_->OtherLayerProc = [] {};  // keep the native layer; COM1 is never really used
  // The mode has to be on again before Dial, which refuses a port in tmOff with ETapiNotSet.
  port_->SetTapiMode(tmOn);
  // The fake modem connects 5551 and reports 5552 as busy; the tests choose their outcome by the
  // number.
  tapi_->Dial("5551");
  ASSERT_TRUE(WaitFor([&] { return port_->Open(); }));
  EXPECT_EQ(1, opened_);
  EXPECT_EQ(tlsConnected, tapi_->State());
  int fired = 0;
  const int trigger = port_->AddDataTrigger("HELLO", false);
  port_->OnTriggerData = [&](TZcCustomComPort*, std::uint16_t h) { fired += h == trigger; };
  port_->SetOpen(false);
  // Closing the port does not end the call: the device still holds the line and refuses a second
  // dial.
  EXPECT_THROW(tapi_->Dial("5551"), ETapiBusy);
  EXPECT_EQ(0, failed_);

  // The end comes from the line and not from CancelCall, so it counts as a close and not as a
  // failure.
  modem.HangUpRemote();
  ASSERT_TRUE(WaitFor([&] { return closed_ == 1; }));
  EXPECT_EQ(0, failed_);
  EXPECT_EQ(tlsIdle, tapi_->State());
  EXPECT_EQ((std::vector<TTapiLogCode>{tlcCallStart, tlcDialing, tlcConnected, tlcDropped, tlcCallFinished}), log_);
}

TEST_F(TapiDevice, ABusyNumberIsRedialledUpToTheAttemptLimit) {
  FakeModem modem;
  Build(modem.Path());
  // The limit counts all dials, the first included: 2 means one redial and then a single failure.
  tapi_->MaxAttempts = 2;
  std::vector<std::string> texts;
  tapi_->OnTapiStatus = [&](TZcCustomTapiDevice* d, bool, bool, std::int32_t, std::int32_t m, std::int32_t p1,
                            std::int32_t, std::int32_t) { texts.push_back(d->StatusMsg(m, p1)); };
  tapi_->Dial("5552");
  ASSERT_TRUE(WaitFor([&] { return failed_ == 1; }, 30000));
  EXPECT_EQ(tlsIdle, tapi_->State());
  // One start and one finish enclose both attempts, and each attempt adds dialing, busy and
  // dropped: 1 + 2 * 3 + 1 = 8 codes.
  EXPECT_EQ((std::vector<TTapiLogCode>{tlcCallStart, tlcDialing, tlcBusy, tlcDropped, tlcDialing, tlcBusy, tlcDropped,
                                       tlcCallFinished}),
            log_);
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Called number is busy"));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Waiting for next retry..."));
  const std::string sent = modem.Received();
  std::size_t dials = 0;
  for (auto at = sent.find("ATDT5552\r"); at != std::string::npos; at = sent.find("ATDT5552\r", at + 1)) ++dials;
  EXPECT_EQ(2u, dials);
}

TEST_F(TapiDevice, AnAnswerLeftOnTheLineIsNotTakenForTheDialResult) {
  FakeModem modem;
  // Said before the device exists, so the OK is already waiting on the line when the dial begins.
  modem.Say("\r\nOK\r\n");  // as the answer to an earlier ATH would be
  Build(modem.Path());
  // With one attempt the first busy result ends the call, so failed_ reaches 1 without a redial.
  tapi_->MaxAttempts = 1;
  tapi_->Dial("5552");
  ASSERT_TRUE(WaitFor([&] { return failed_ == 1; }, 30000));
  ASSERT_GE(log_.size(), 3u);
  // Index 2 follows the call start and the dialing code, so it holds the first result read from
  // the modem. Had the stale OK been taken for it, another code would stand here.
  EXPECT_EQ(tlcBusy, log_[2]);
}

TEST_F(TapiDevice, CancellingADialEndsItOnceAndTheDeviceCanDialAgain) {
  FakeModem modem;
  // Without an answer the dial stays at tlsProceeding, which gives the cancel a steady state to
  // hit.
  modem.SetSilent(true);
  Build(modem.Path());
  tapi_->Dial("5551");
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsProceeding; }));
  // False means the call has still to wind down, which happens in the event loop; a device without
  // a call returns true, as the copy in the Assign test does.
  EXPECT_FALSE(tapi_->CancelCall());
  EXPECT_FALSE(tapi_->CancelCall());  // a second cancel does nothing more
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsIdle; }));
  EXPECT_EQ(1, failed_);
  EXPECT_EQ(tlcCallFinished, log_.back());
  EXPECT_EQ(1, std::count(log_.begin(), log_.end(), tlcCancelled));
  // A device that still held the cancelled call would throw ETapiBusy here.
  EXPECT_NO_THROW(tapi_->Dial("5551"));
  EXPECT_FALSE(tapi_->CancelCall());
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsIdle; }));
}

// Abbruch (or a hang-up) while the drop after a busy line still runs: the
// call ends there, cancelled, and the number is not dialled again.
TEST_F(TapiDevice, ACancelDuringTheDropAfterABusyLineIsACancel) {
  FakeModem modem;
  Build(modem.Path());
  tapi_->MaxAttempts = 3;
  tapi_->Dial("5552");
  // tlsWaitRedial is accepted too, so that a drop that finishes quickly fails at once in the next
  // check and not after the full timeout.
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsFailing || tapi_->State() == tlsWaitRedial; }));
  ASSERT_EQ(tapi_->State(), tlsFailing) << "the drop's reply came in the same pass";
  EXPECT_FALSE(tapi_->CancelCall());
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsIdle; }));
  EXPECT_EQ(1, failed_);
  EXPECT_EQ(1, std::count(log_.begin(), log_.end(), tlcCancelled));
  EXPECT_EQ(tlcCallFinished, log_.back());
  // Longer than the wait before a redial: none comes.
  WaitFor([] { return false; }, 2500);
  EXPECT_EQ(tlsIdle, tapi_->State());
  const std::string sent = modem.Received();
  // The first and the last match are at the same place only if the number was not sent twice.
  EXPECT_EQ(sent.find("ATDT5552\r"), sent.rfind("ATDT5552\r")) << sent;
  EXPECT_EQ(1, std::count(log_.begin(), log_.end(), tlcDialing));
}

TEST_F(TapiDevice, AssignTakesTheSettingsAndComponentsButNotTheCall) {
  FakeModem modem;
  modem.SetSilent(true);
  Build(modem.Path());
  auto* log = new TZcTapiLog(owner_.get());
  log->TapiHistoryName = (dir_ / "ZCOMTAPI.HIS").string();
  tapi_->SetTapiLog(log);
  // The five numbers all differ, so a setting copied into the wrong field would show.
  tapi_->MaxAttempts = 7;
  tapi_->RetryWait = 9;
  tapi_->AnswerOnRing = 4;
  tapi_->ReplyTimeout = 11;
  tapi_->CallTimeout = 99;
  tapi_->Dial("5551");
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsProceeding; }));

  // This owner has no port, so the copy can have port_ only through Assign. It is declared before
  // the copy and therefore destroyed after it.
  TZcComponent other;
  TZcTapiDevice copy(&other);
  copy.Assign(*tapi_);
  EXPECT_EQ(copy.SelectedDevice(), "Modem A");
  EXPECT_EQ(copy.MaxAttempts, 7);
  EXPECT_EQ(copy.RetryWait, 9);
  EXPECT_EQ(copy.AnswerOnRing, 4);
  EXPECT_EQ(copy.ReplyTimeout, 11);
  EXPECT_EQ(copy.CallTimeout, 99);
  EXPECT_EQ(copy.ComPort(), port_);
  EXPECT_EQ(copy.TapiLog(), log);
  EXPECT_EQ(copy.DeviceList(), tapi_->DeviceList());
  // The call stays the source's: the copy is idle, the source still dials
  // and ends its call itself.
  EXPECT_LE(copy.State(), tlsIdle);
  // The copy has no call, so there is nothing to wait for, and the source's dial must go on
  // untouched.
  EXPECT_TRUE(copy.CancelCall());
  EXPECT_EQ(tapi_->State(), tlsProceeding);
  EXPECT_FALSE(tapi_->CancelCall());
  ASSERT_TRUE(WaitFor([&] { return tapi_->State() == tlsIdle; }));
  copy.Assign(copy);  // itself: nothing changes
  EXPECT_EQ(copy.MaxAttempts, 7);
}

TEST_F(TapiDevice, PassthroughOpensThePortWithoutDialling) {
  FakeModem modem;
  Build(modem.Path(), "ATZ");
  tapi_->OpenPassthrough();
  ASSERT_TRUE(WaitFor([&] { return port_->Open(); }));
  // The configured ATZ is not sent either: passthrough leaves the modem to the user.
  EXPECT_EQ("", modem.Received());
  port_->PutString("ATI\r");
  // The comparison is with everything received, so any command sent by the device itself would
  // make the wait fail.
  ASSERT_TRUE(WaitFor([&] { return modem.Received() == "ATI\r"; }));
  EXPECT_FALSE(tapi_->CancelCall());
  ASSERT_TRUE(WaitFor([&] { return closed_ == 1; }));
  EXPECT_FALSE(port_->Open());
}

TEST_F(TapiDevice, RefusalsBeforeACall) {
  Build("/dev/null");
  tapi_->SetSelectedDevice("");
  EXPECT_THROW(tapi_->Dial("1"), ETapiNoSelect);
  tapi_->SetSelectedDevice("No such line");
  EXPECT_THROW(tapi_->Dial("1"), ETapiNoSelect);
  port_->SetTapiMode(tmOff);
  // The unknown line is still selected, so this also shows that the mode is checked before the
  // selection.
  EXPECT_THROW(tapi_->Dial("1"), ETapiNotSet);
  // Without an owner there is no port to find, and that is reported first.
  TZcTapiDevice alone;
  EXPECT_THROW(alone.Dial("1"), EPortNotAssigned);
}

TEST_F(TapiDevice, WithoutTheLibraryTheDeviceStillConstructsAndDialReportsIt) {
  // An earlier test may have loaded the library, and a loaded one would stay in use whatever the
  // program folder is. It has to go before the folder is pointed at an empty one and the device is
  // built.
  UnloadTapi();
  auto empty = dir_ / "noprog";
  std::filesystem::create_directories(empty);
  platform::SetProgramFolderOverride(empty.string());
  Build("/dev/null");
  EXPECT_TRUE(tapi_->DeviceList().empty());
  EXPECT_THROW(tapi_->Dial("1"), ETapiLoadFail);
  // The device is destroyed while the library is still out of reach, so its destructor is tested
  // without it as well.
  owner_.reset();
  platform::SetProgramFolderOverride("");
}

TEST_F(TapiDevice, TheLogFileGetsOneLinePerCode) {
  Build("/dev/null");
  TZcTapiLog log;
  log.TapiHistoryName = (dir_ / "ZCOMTAPI.HIS").string();
  log.SetTapiDevice(tapi_);
  // The codes are passed in directly, so the file format is tested without a call.
  log.UpdateLog(tlcCallStart);
  log.UpdateLog(tlcCallFinished);
  const std::string all = zc::test::ReadFile(log.TapiHistoryName);
  // The search starts at the separator; what stands before it on the line is not compared.
  EXPECT_NE(std::string::npos, all.find(" : call started\r\n"));
  // The finishing code adds an empty line, which sets one call apart from the next in the file.
  EXPECT_NE(std::string::npos, all.find(" : call finished\r\n\r\n"));
}

}  // namespace
