// The session's mode and login triggers against zc-mailboxsim: the frame
// switches the terminal off and on around a mode, a trigger inside a mode
// is ignored, menu transfers wait for the mode, and after the mode's
// file steps the line's Zmodem auto-start works as before.
#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>

#include "app/Session.h"
#include "app/Settings.h"
#include "mailbox/CommandFrame.h"
#include "mailbox/LineList.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/ShortExchanges.h"
#include "tests/mailbox/SimHarness.h"

using namespace zc;
using zc::test::MailboxSim;
using zc::test::ReadFile;

namespace {

class FakeWindow : public TSessionWindow {
 public:
  void SetTerminalActive(bool active) override { events.push_back(active ? "terminal on" : "terminal off"); }
  void EnableBPlus(bool on) override { events.push_back(on ? "b+ on" : "b+ off"); }
  void FocusTerminal() override {}
  void SetLightsMonitoring(bool) override {}
  void SetStatusText(int, const std::string&) override {}
  std::string ChoosePort(const std::string&) override { return {}; }
  std::string AskFileName(TFileDialogKind, const std::string&) override { return {}; }
  std::vector<std::string> AskFileNames(const std::string&) override { return {}; }
  TMsgResult ShowMessage(const std::string& text, const std::string&, TMsgIcon, TMsgButtons) override {
    messages.push_back(text);
    return TMsgResult::Ok;
  }
  bool SelectNumber(TDialChoice&) override { return false; }
  void RunDialer(const TDialerSettings&) override {}
  std::vector<std::string> events;
  std::vector<std::string> messages;
};

class Frame : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> faults) {
    dir_ = std::filesystem::temp_directory_path() / ("zcframe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "down");
    log_ = (dir_ / "sim.log").string();
    std::vector<std::string> args = {"--reply-delay", "0", "--logindata-delay", "1200", "--downack-delay", "1000"};
    args.insert(args.end(), faults.begin(), faults.end());
    sim_ = std::make_unique<MailboxSim>(args, log_);
    platform::SetSettingsFolderOverride(dir_.string());
    SetDevicePathForPort(7, sim_->Path());
    using namespace termcfg;
    PortName = "COM7";
    PortBaud = 115200;
    HWFlow = 0;
    TapiDeviceName.clear();
    ZmodemAutoStart = true;
    BPlusEnabled = true;
    DownloadDirectory = (dir_ / "down").string();
    session_ = std::make_unique<TSession>(window_);
    ASSERT_TRUE(session_->OpenComPort());
    InstallCommandMode(*session_);
    saved_ = MailboxTimes;
    MailboxTimes.SendPauseMs = 20;
    // Well short of the mailbox's 1200 ms before LOGINDATA:, or a slow
    // machine flushes the record away after the pause.
    MailboxTimes.IdentPauseMs = 300;
    MailboxTimes.DownloadSettleStepMs = 50;
    MailboxTimes.DrainStepMs = 50;
    savedEntries_ = ModeEntries;
    session_->FUserName = "demo";
    session_->FPassword = "zubdemo";
    RunCommandTrigger(*session_, TTriggerAction::Login);
    ASSERT_TRUE(WaitLog("> ACK:"));
    window_.events.clear();
  }
  void TearDown() override {
    ModeEntries = savedEntries_;
    MailboxTimes = saved_;
    CmdTransferLinkProc = nullptr;
    session_.reset();
    if (sim_) {
      EXPECT_EQ(sim_->Stop(), 0);  // every CRC the mailbox got was right
    }
    platform::SetSettingsFolderOverride("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool WaitLog(const std::string& text, int ms = 10000) {
    return platform::ProcessMessagesUntil([&] { return ReadFile(log_).find(text) != std::string::npos; }, ms);
  }
  void Type(const std::string& keys) { session_->ComPort->PutString(keys); }

  std::filesystem::path dir_;
  std::string log_;
  std::unique_ptr<MailboxSim> sim_;
  FakeWindow window_;
  std::unique_ptr<TSession> session_;
  TMailboxTimes saved_;
  TModeEntries savedEntries_;
};

}  // namespace

TEST_F(Frame, MixedCaseTriggersRunTheirModeWithTheTerminalOff) {
  Start({"--fault", "mixed-case"});
  std::vector<std::string> ran;
  ModeEntries.RunListMode = [&](const std::string& area) {
    ran.push_back("list:" + area);
    EXPECT_TRUE(session_->FCmdModeRunning);
    EXPECT_FALSE(AbortFlag);
    ExitCommandMode();
  };
  Type("l");
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return !ran.empty() && !session_->FCmdModeRunning; }, 10000));
  EXPECT_EQ(ran, (std::vector<std::string>{"list:"}));
  // B+ recognition is off while the mode has the line (and enabled in the settings).
  EXPECT_EQ(window_.events, (std::vector<std::string>{"b+ off", "terminal off", "terminal on", "b+ on"}));
  EXPECT_TRUE(WaitLog("< EXIT:"));

  // The MSG trigger runs the messages exchange in the same frame.
  window_.events.clear();
  std::vector<std::string> boxes;
  MailboxInfoBoxProc = [&](const std::string& t) { boxes.push_back(t); };
  Type("m");
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return boxes.size() == 2 && !session_->FCmdModeRunning; }, 10000));
  EXPECT_EQ(window_.events, (std::vector<std::string>{"b+ off", "terminal off", "terminal on", "b+ on"}));
  MailboxInfoBoxProc = nullptr;
}

TEST_F(Frame, ATriggerInsideAModeIsIgnoredAndMenuTransfersWait) {
  Start({"--fault", "trigger-in-text"});
  int lists = 0;
  bool refused = false;
  ModeEntries.RunListMode = [&](const std::string&) { ++lists; };
  ModeEntries.RunReadMode = [&](const std::string&, std::int32_t) {
    auto message = NewLineList();
    ASSERT_TRUE(SendRecord("READ:-1"));
    ASSERT_TRUE(ReceiveRecordMs(*message, 3000));  // its text holds the list trigger
    PauseMs(300);
    refused = !session_->MayStartTransfer();
    ExitCommandMode();
  };
  Type("R");
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return refused && !session_->FCmdModeRunning; }, 10000));
  PauseMs(300);
  EXPECT_EQ(lists, 0);
  EXPECT_EQ(window_.messages.size(), 1u);
  EXPECT_TRUE(session_->MayStartTransfer());
}

// The window's close during a mode reaches the mode's file step: a user
// who has left starts no upload.
TEST_F(Frame, AModeStartsNoTransferOnceTheUserHasLeft) {
  Start({"--fault", "rz-silent"});
  const auto file = dir_ / "a.bin";
  std::ofstream(file, std::ios::binary) << "x";
  bool ran = false, uploaded = true;
  // A send that starts anyway gives up by itself within the test.
  session_->Protocol->SetProtocolType(ptZmodem);
  session_->Protocol->SetHandshakeWait(91);
  session_->Protocol->SetHandshakeRetry(2);
  ModeEntries.RunUploadMode = [&](const std::string&) {
    session_->FClosing = true;
    uploaded = UploadFileHandshake(file.string());
    EXPECT_FALSE(session_->Protocol->Running());
    ran = true;
  };
  Type("U");
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return ran && !session_->FCmdModeRunning; }, 30000));
  EXPECT_FALSE(uploaded);
  // The request was on its way; after it the mode waits for nothing, so
  // neither a Zmodem start nor the confirmation follows.
  EXPECT_TRUE(WaitLog("< UPL:"));
}

TEST_F(Frame, LeavingTheProgramEndsTheLoginsWaitForTheMailbox) {
  Start({});
  Type("G");  // logged out: the mailbox prompts again
  // The login data would come 1.2 s after the identification; the user
  // leaves as soon as the mailbox has it, and the login asks no more.
  MailboxTimes.LoginFirstSilenceMs = 60000;
  QTimer leave;
  QObject::connect(&leave, &QTimer::timeout, [&] {
    if (test::Count(ReadFile(log_), "< 0ZUBTERM") == 2) session_->FClosing = true;
  });
  leave.start(10);
  RunCommandTrigger(*session_, TTriggerAction::Login);
  EXPECT_TRUE(session_->FClosing);
  EXPECT_EQ(test::Count(ReadFile(log_), "< DATA:"), 1) << ReadFile(log_);
}

TEST_F(Frame, AfterTheModesFileStepsTheAutoStartReceivesAsBefore) {
  Start({});
  bool downloaded = false, failedStart = true;
  ModeEntries.RunListMode = [&](const std::string&) {
    MarkEntry("12", 1, true);
    downloaded = DownloadFileHandshake((dir_ / "down").string(), "", -1);
    EXPECT_FALSE(session_->FCmdTransfer);
    // An upload whose file does not exist fails in its start.
    failedStart = UploadFileHandshake((dir_ / "missing.bin").string());
    EXPECT_FALSE(session_->FCmdTransfer);
    AbortFlag = false;
    ExitCommandMode();
  };
  Type("L");
  ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return downloaded && !session_->FCmdModeRunning; }, 30000));
  EXPECT_FALSE(failedStart);
  std::filesystem::remove(dir_ / "down" / "ZUBTERM.TXT");
  ASSERT_TRUE(WaitLog("> EXIT:"));
  // "D" on the mailbox's menu: sz sends "rz" CR, and the terminal's auto-start takes it.
  Type("D");
  ASSERT_TRUE(platform::ProcessMessagesUntil(
      [&] { return std::filesystem::exists(dir_ / "down" / "ZUBTERM.TXT") && !session_->Protocol->Running(); },
      30000));
  EXPECT_EQ(ReadFile(dir_ / "down" / "ZUBTERM.TXT"),
            ReadFile(std::filesystem::path(zc::test::BinDir()) / "zc-mailboxsim.data" / "files" / "ZUBTERM.TXT"));
}
