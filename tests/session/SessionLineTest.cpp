// The session without a window: a fake window answers its questions and
// records what it asked; COM2 is a pty pair through [Devices].
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "app/Session.h"
#include "app/Settings.h"
#include "connection/ZcComPort.h"
#include "connection/port/ZcPort.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "tests/support/FakeDeviceLayer.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Wait.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

using test::PumpUntil;

class FakeWindow : public TSessionWindow {
 public:
  void SetTerminalActive(bool active) override { terminalActive = active; }
  void EnableBPlus(bool enabled) override { bplus = enabled; }
  void FocusTerminal() override { ++focused; }
  void SetLightsMonitoring(bool on) override { lights = on; }
  void SetStatusText(int panel, const std::string& text) override { status.at(static_cast<std::size_t>(panel)) = text; }
  std::string ChoosePort(const std::string& why) override {
    ++choosers;
    reasons.push_back(why);
    return portAnswer;
  }
  std::string AskFileName(TFileDialogKind kind, const std::string& title) override {
    asked.push_back(title);
    lastKind = kind;
    return fileAnswer;
  }
  std::vector<std::string> AskFileNames(const std::string& title) override {
    asked.push_back(title);
    lastKind = TFileDialogKind::OpenMany;
    return filesAnswer;
  }
  TMsgResult ShowMessage(const std::string& text, const std::string&, TMsgIcon, TMsgButtons) override {
    boxes.push_back(text);
    return boxAnswer;
  }
  bool SelectNumber(TDialChoice& c) override {
    ++pickers;
    c = choice;
    return numberTaken;
  }
  void RunDialer(const TDialerSettings& s) override {
    dialled.push_back(s);
    if (onDial) onDial();
  }
  std::function<void()> onDial;  // what happens on the line while the dialler is open

  bool terminalActive = false, bplus = false, lights = false;
  int focused = 0;
  std::array<std::string, 2> status;
  int choosers = 0;
  std::vector<std::string> reasons;
  std::string portAnswer;
  std::vector<std::string> asked;
  TFileDialogKind lastKind = TFileDialogKind::Save;
  std::string fileAnswer;
  std::vector<std::string> filesAnswer;
  std::vector<std::string> boxes;
  TMsgResult boxAnswer = TMsgResult::No;
  int pickers = 0;
  bool numberTaken = false;
  TDialChoice choice;
  std::vector<TDialerSettings> dialled;
};

class SessionLine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    platform::SetSettingsFolderOverride(dir_.path());
    platform::SetProgramFolderOverride(dir_ / "prog");
    std::filesystem::create_directories(dir_ / "prog");
    WriteIni("");
  }
  void TearDown() override {
    session_.reset();
    ResetFakeDevices();
    termcfg::FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  void WriteIni(const std::string& text) {
    test::WriteFile(dir_ / "ZUBTERM.INI", "[Devices]\nCOM2=" + pty_.path + "\n" + text);
  }
  std::string Ini(const std::string& section, const std::string& key) {
    return platform::GetPrivateProfileString(section, key, "<none>", "ZUBTERM.INI");
  }
  // The session as the window starts it: settings, then the line.
  bool Start() {
    session_ = std::make_unique<TSession>(win_);
    session_->StartUp();
    const bool opened = session_->OpenComPort();
    session_->CompleteStartUp();
    return opened;
  }
  TSession& S() { return *session_; }
  // Counts the data triggers the port reports, after the session saw each.
  void CountTriggers() {
    auto inner = S().ComPort->OnTriggerData;
    S().ComPort->OnTriggerData = [this, inner](TZcCustomComPort* cp, std::uint16_t h) {
      inner(cp, h);
      fired_.push_back(h);
    };
  }
  bool Fired(std::uint16_t h) const { return std::find(fired_.begin(), fired_.end(), h) != fired_.end(); }
  // A pty takes 8N1 only: the session's line moves to a fake device (COM5)
  // that keeps 7E2, and the session starts again on it.
  TFakeDevice ReopenOnFakeDevice7E2() {
    S().CloseComPort();
    TFakeDevice dev = FakeDevice("COM5");
    S().ComPort->SetDeviceLayer(dlOther);
    S().ComPort->OtherLayerProc = [] { RegisterFakeDeviceLayer(); };
    S().ComPort->SetComNumber(5);
    S().ComPort->SetParity(2);
    S().ComPort->SetDataBits(7);
    S().ComPort->SetStopBits(2);
    S().ComPort->SetOpen(true);
    S().StartSession();
    return dev;
  }

  test::TempDir dir_{"zc-session"};
  test::PtyPair pty_;
  FakeWindow win_;
  std::unique_ptr<TSession> session_;
  std::vector<std::uint16_t> fired_;
};

TEST_F(SessionLine, OpensWithItsTriggersAndClosesWithoutThem) {
  EXPECT_EQ(Session, nullptr);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Session, session_.get());
  EXPECT_EQ(win_.choosers, 0);
  EXPECT_TRUE(S().ComPort->Open());
  EXPECT_EQ(S().ComPort->TapiMode(), tmOff);
  EXPECT_EQ(win_.status[0], "COM2 38400 8N1");
  EXPECT_TRUE(win_.terminalActive);
  EXPECT_TRUE(win_.bplus);
  EXPECT_TRUE(win_.lights);
  // The six command triggers and the auto-start, each once.
  std::set<std::uint16_t> handles(S().FCmdTriggers.begin(), S().FCmdTriggers.end());
  handles.insert(S().FZmodemTrigger);
  EXPECT_EQ(handles.size(), 7u);
  EXPECT_EQ(handles.count(0), 0u);

  S().CloseComPort();
  EXPECT_FALSE(S().ComPort->Open());
  EXPECT_FALSE(win_.terminalActive);
  EXPECT_FALSE(win_.bplus);
  EXPECT_FALSE(win_.lights);
  EXPECT_EQ(S().FZmodemTrigger, 0);
  for (auto h : S().FCmdTriggers) EXPECT_EQ(h, 0);
  // Closing a closed line changes nothing.
  win_.terminalActive = true;
  S().CloseComPort();
  EXPECT_TRUE(win_.terminalActive);
  session_.reset();
  EXPECT_EQ(Session, nullptr);
}

TEST_F(SessionLine, SettingsDecideTheStatusTextAndWhatIsArmed) {
  WriteIni("[Port]\nBaudRate=19200\n[Zmodem]\nAutoStart=FALSE\n[B+]\nEnabled=FALSE\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(win_.status[0], "COM2 19200 8N1");
  EXPECT_EQ(S().FZmodemTrigger, 0);
  EXPECT_FALSE(win_.bplus);
  for (auto h : S().FCmdTriggers) EXPECT_NE(h, 0);
}

// The modem database, phone book and history go beside the program, here
// the test's own folder, never into the user's data folder.
TEST_F(SessionLine, ItsFilesLieInTheTestsProgramFolder) {
  ASSERT_TRUE(Start());
  for (const std::string* path : {&termcfg::ModemDatabasePath, &termcfg::PhonebookPath, &termcfg::HistoryPath})
    EXPECT_EQ(path->rfind(dir_ / "prog/", 0), 0u) << *path;
}

TEST_F(SessionLine, AFailedOpenGoesToTheChooser) {
  struct Case {
    std::string answer;
    bool opened;
    std::string stored;
  };
  const Case cases[] = {{"COM2", true, "COM2"}, {"", false, "COM5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WriteIni("[Port]\nComPort=COM5\n[Devices]\nCOM5=/nonexistent/zubterm-port\n");
    win_ = FakeWindow();
    win_.portAnswer = c.answer;
    EXPECT_EQ(Start(), c.opened);
    EXPECT_EQ(win_.choosers, 1);
    EXPECT_EQ(S().ComPort->Open(), c.opened);
    EXPECT_EQ(Ini("Port", "ComPort"), c.stored);
    if (c.opened) {
      EXPECT_EQ(S().ComPort->ComNumber(), 2);
      EXPECT_EQ(win_.status[0], "COM2 38400 8N1");
      EXPECT_TRUE(win_.terminalActive);
    } else {
      EXPECT_FALSE(win_.terminalActive);
    }
    session_.reset();
    termcfg::FreeSettings();
  }
}

TEST_F(SessionLine, CarrierAtStartAsksBeforeTheModemInit) {
  ASSERT_TRUE(Start());
  // A pty shows carrier.
  win_.boxAnswer = TMsgResult::No;
  S().OfferModemInit();
  ASSERT_EQ(win_.boxes.size(), 1u);
  EXPECT_EQ(win_.boxes[0], "Verbindung erkannt.  Modeminitialisierung senden?");
  EXPECT_FALSE(S().FModemInitPending);
  win_.boxAnswer = TMsgResult::Yes;
  S().OfferModemInit();
  EXPECT_TRUE(S().FModemInitPending);
  EXPECT_EQ(pty_.ReadN(4), "ATZ\r");
  ASSERT_TRUE(pty_.WriteAll("\r\nOK\r\n"));
  EXPECT_TRUE(PumpUntil([&] { return win_.status[1] == "Modem erfolgreich initialisiert!"; }));
  EXPECT_FALSE(S().FModemInitPending);
}

TEST_F(SessionLine, DialArmsTheLoginWatchWithTheChosenEntry) {
  WriteIni("[Dialer]\nRetries=4\nRetryWait=20\nAbortOnBusy=TRUE\n");
  ASSERT_TRUE(Start());
  win_.numberTaken = true;
  win_.choice = {"0301234", "anna", "geheim"};
  S().DialItemClick();
  ASSERT_EQ(win_.dialled.size(), 1u);
  EXPECT_EQ(win_.dialled[0].PhoneNumber, "0301234");
  EXPECT_EQ(win_.dialled[0].MaxDialTries, 4);
  EXPECT_EQ(win_.dialled[0].RetrySecs, 20);
  EXPECT_EQ(win_.dialled[0].DialerOptions, mdAbortOnBusy | mdAbortOnNoDialtone | mdAbortOnError);
  EXPECT_TRUE(S().LoginTimer->isActive());
  EXPECT_EQ(S().LoginTimer->interval(), 60000);
  EXPECT_NE(S().FUserTrigger, 0);
  EXPECT_NE(S().FEmsiTrigger, 0);
  EXPECT_NE(S().FUserTrigger, S().FEmsiTrigger);
  EXPECT_EQ(S().FUserName, "anna");
  EXPECT_EQ(S().FPassword, "geheim");

  // A cancelled picker dials nothing and still arms the watch anew.
  win_.numberTaken = false;
  win_.choice = {};
  S().LoginTimer->stop();
  S().DialItemClick();
  EXPECT_EQ(win_.dialled.size(), 1u);
  EXPECT_TRUE(S().LoginTimer->isActive());
  EXPECT_NE(S().FUserTrigger, 0);
  EXPECT_NE(S().FEmsiTrigger, 0);
  EXPECT_EQ(S().FUserName, "");
  EXPECT_EQ(S().FPassword, "");

  S().LoginTimerTimer();
  EXPECT_FALSE(S().LoginTimer->isActive());
  EXPECT_EQ(S().FUserTrigger, 0);
  EXPECT_EQ(S().FEmsiTrigger, 0);
}

TEST_F(SessionLine, TheLoginWatchAnswersThePromptAndTheEmsiRequest) {
  ASSERT_TRUE(Start());
  CountTriggers();
  S().DialItemClick();
  const std::uint16_t user = S().FUserTrigger, emsi = S().FEmsiTrigger;
  ASSERT_NE(user, 0);
  ASSERT_NE(emsi, 0);
  // The login prompt ends its trigger; the EMSI one stays.
  ASSERT_TRUE(pty_.WriteAll("Willkommen \b\r\nusername:"));
  ASSERT_TRUE(PumpUntil([&] { return Fired(user); }));
  EXPECT_EQ(S().FUserTrigger, 0);
  EXPECT_EQ(S().FEmsiTrigger, emsi);
  // An EMSI request (any case) gets three escapes, 300 ms apart.
  ASSERT_TRUE(pty_.WriteAll("**emsi_reqa77e\r"));
  // The escapes go out from the event loop.
  std::string got;
  EXPECT_TRUE(PumpUntil([&] {
    got += pty_.ReadSome();
    return got.size() >= 3;
  }));
  EXPECT_EQ(got, "\x1b\x1b\x1b");
  EXPECT_EQ(S().FEmsiTrigger, 0);
  S().LoginTimer->stop();
}

TEST_F(SessionLine, AfterTheWatchAnEmsiRequestGetsNoAnswer) {
  ASSERT_TRUE(Start());
  CountTriggers();
  S().FEmsiTrigger = static_cast<std::uint16_t>(S().ComPort->AddDataTrigger("**EMSI_REQA77E", true));
  ASSERT_FALSE(S().LoginTimer->isActive());
  ASSERT_TRUE(pty_.WriteAll("**EMSI_REQA77E"));
  ASSERT_TRUE(PumpUntil([&] { return Fired(S().FEmsiTrigger); }));
  // The answer's first escape would be under way by now.
  EXPECT_NE(S().FEmsiTrigger, 0);
  EXPECT_EQ(pty_.ReadSome(500), "");
}

TEST_F(SessionLine, AutoStartTakesTheLineAndTheFinishGivesItBack) {
  WriteIni("[Directories]\nDownloadDir=" + dir_.path() + "\n");
  ASSERT_TRUE(Start());
  CountTriggers();
  const std::uint16_t armed = S().FZmodemTrigger;
  ASSERT_NE(armed, 0);
  ASSERT_TRUE(pty_.WriteAll("rz\r"));
  ASSERT_TRUE(PumpUntil([&] { return S().Protocol->Running(); }));
  EXPECT_EQ(S().Protocol->ProtocolType(), ptZmodem);
  EXPECT_EQ(S().Protocol->DestinationDirectory(), dir_.path());
  EXPECT_FALSE(win_.terminalActive);
  EXPECT_FALSE(win_.bplus);
  EXPECT_EQ(S().FZmodemTrigger, 0);

  S().Protocol->CancelProtocol();
  ASSERT_TRUE(PumpUntil([&] { return !S().Protocol->Running() && win_.terminalActive; }));
  EXPECT_NE(S().FFinishCode, 0);
  EXPECT_TRUE(win_.bplus);
  EXPECT_EQ(win_.focused, 1);
  EXPECT_NE(S().FZmodemTrigger, 0);
}

// The auto-start sees "rz" CR before the sender's request has come in (a
// slow line delivers it over some milliseconds): the receiver's start must
// not throw the arriving request away with the trigger's text.
TEST_F(SessionLine, AutoStartKeepsTheRequestStillOnTheLine) {
  WriteIni("[Directories]\nDownloadDir=" + dir_.path() + "\n");
  ASSERT_TRUE(Start());
  TFakeDevice dev = ReopenOnFakeDevice7E2();
  ASSERT_NE(S().FZmodemTrigger, 0);
  dev.Input("rz\r");
  // The trigger waits for this thread; the request arrives meanwhile and is
  // still in the device when the receive starts.
  ASSERT_TRUE(test::WaitUntil([&] { return dev.Taken(); }));
  dev.HoldInput(true);
  const std::string request = "**\x18" "B00000000000000\r\x8a\x11";
  dev.Input(request);
  ASSERT_TRUE(PumpUntil([&] { return S().Protocol->Running(); }));
  EXPECT_EQ(dev.InputPending(), request.size());
  EXPECT_EQ(dev.TakeOutput().find("**\x18" "B01"), std::string::npos);

  dev.HoldInput(false);
  ASSERT_TRUE(PumpUntil([&] { return dev.Output().find("**\x18" "B01") != std::string::npos; }));
  S().Protocol->CancelProtocol();
  ASSERT_TRUE(PumpUntil([&] { return !S().Protocol->Running() && win_.terminalActive; }));
}

TEST_F(SessionLine, TransferFinishRestoresTheLineSettings) {
  ASSERT_TRUE(Start());
  TFakeDevice dev = ReopenOnFakeDevice7E2();
  ASSERT_EQ(dev.Dcb().ByteSize, 7);
  const std::string a = dir_ / "a.txt", b = dir_ / "b.txt";
  test::WriteFile(a, "a");
  test::WriteFile(b, "b");
  win_.filesAnswer = {a, b};
  S().DoUpload(ptZmodem);
  EXPECT_EQ(win_.lastKind, TFileDialogKind::OpenMany);
  EXPECT_EQ(win_.asked.back(), "Batch Upload");
  ASSERT_TRUE(S().Protocol->Running());
  EXPECT_FALSE(win_.terminalActive);
  EXPECT_EQ(S().FZmodemTrigger, 0);
  EXPECT_EQ(S().ComPort->Parity(), 0);
  EXPECT_EQ(S().ComPort->DataBits(), 8);
  EXPECT_EQ(S().ComPort->StopBits(), 1);
  EXPECT_EQ(dev.Dcb().ByteSize, 8);
  EXPECT_EQ(dev.Dcb().Parity, 0);

  S().Protocol->CancelProtocol();
  ASSERT_TRUE(PumpUntil([&] { return !S().Protocol->Running() && win_.terminalActive; }));
  EXPECT_EQ(S().ComPort->Parity(), 2);
  EXPECT_EQ(S().ComPort->DataBits(), 7);
  EXPECT_EQ(S().ComPort->StopBits(), 2);
  EXPECT_EQ(dev.Dcb().ByteSize, 7);
  EXPECT_EQ(dev.Dcb().Parity, 2);
  EXPECT_EQ(dev.Dcb().StopBits, 2);
  EXPECT_NE(S().FZmodemTrigger, 0);
}

// Hanging up, a transfer's end, closing the line and the session's end each
// wait until what was sent has left the device: a close throws it away, new
// line settings garble it, and a hang-up command must follow it.
TEST_F(SessionLine, WhatWasSentLeavesTheDeviceFirst) {
  ASSERT_TRUE(Start());
  TFakeDevice dev = ReopenOnFakeDevice7E2();
  const std::string a = dir_ / "a.txt";
  test::WriteFile(a, "a");
  win_.filesAnswer = {a};

  struct Seen {
    std::string queued;  // in the device when the wait began
    std::uint8_t dataBits = 0;
  };
  // The device holds what it is given until someone waits for it.
  auto act = [&](const std::function<void()>& step) {
    Seen seen;
    std::thread line([&] {
      if (!dev.WaitDraining(test::kWaitMs)) return;
      seen.queued = dev.Queued();
      seen.dataBits = dev.Dcb().ByteSize;
      dev.HoldQueue(false);
    });
    step();
    line.join();
    return seen;
  };

  // Hang-up: the words before it go first.
  dev.TakeOutput();
  dev.HoldQueue(true);
  S().ComPort->PutString("bye\r");
  Seen seen = act([&] { S().HangupItemClick(); });
  EXPECT_EQ(seen.queued, "bye\r");
  EXPECT_EQ(dev.TakeOutput().rfind("bye\r", 0), 0u);

  // A transfer's end: its last bytes still go with the transfer's 8N1.
  S().DoUpload(ptZmodem);
  ASSERT_TRUE(S().Protocol->Running());
  dev.HoldQueue(true);
  seen = act([&] {
    S().Protocol->CancelProtocol();
    ASSERT_TRUE(PumpUntil([&] { return !S().Protocol->Running() && win_.terminalActive; }));
  });
  EXPECT_FALSE(seen.queued.empty());
  EXPECT_EQ(seen.dataBits, 8);
  EXPECT_EQ(dev.Dcb().ByteSize, 7);

  // Closing the line, and the session's end ("Beenden").
  for (bool end : {false, true}) {
    SCOPED_TRACE(end ? "session end" : "close");
    if (!S().ComPort->Open()) {
      S().ComPort->SetOpen(true);
      S().StartSession();
    }
    dev.TakeOutput();
    dev.HoldQueue(true);
    S().ComPort->PutString("last\r");
    seen = act([&] { end ? session_.reset() : S().CloseComPort(); });
    EXPECT_EQ(seen.queued, "last\r");
    EXPECT_EQ(dev.TakeOutput(), "last\r");
    EXPECT_EQ(dev.Queued(), "");
  }
}

TEST_F(SessionLine, ACancelledFileDialogStartsNothing) {
  ASSERT_TRUE(Start());
  const std::uint16_t armed = S().FZmodemTrigger;
  S().DoUpload(ptXmodem);  // one named file
  EXPECT_EQ(win_.lastKind, TFileDialogKind::Open);
  EXPECT_EQ(win_.asked.back(), "Select File to Upload");
  S().DoUpload(ptKermit);  // a batch
  EXPECT_EQ(win_.lastKind, TFileDialogKind::OpenMany);
  EXPECT_FALSE(S().Protocol->Running());
  EXPECT_TRUE(win_.terminalActive);
  EXPECT_EQ(S().FZmodemTrigger, armed);
}

TEST_F(SessionLine, ACommandModeTransferEndsInTheCommandMode) {
  ASSERT_TRUE(Start());
  S().Protocol->SetFileName(dir_ / "in.txt");
  S().DoDownload(ptXmodem);
  ASSERT_TRUE(S().Protocol->Running());
  S().FCmdTransfer = true;
  S().Protocol->CancelProtocol();
  ASSERT_TRUE(PumpUntil([&] { return S().FCmdTransferDone; }));
  EXPECT_NE(S().FFinishCode, 0);
  // The command mode has the line, not the terminal, and asks for no next file.
  EXPECT_FALSE(win_.terminalActive);
  EXPECT_EQ(S().FZmodemTrigger, 0);
  std::string name = "unchanged";
  S().ProtocolNextFile(*S().Protocol, name);
  EXPECT_EQ(name, "unchanged");
}

TEST_F(SessionLine, AnEmsiRequestWhileTheDiallerIsOpenIsAnsweredWhenItCloses) {
  ASSERT_TRUE(Start());
  CountTriggers();
  win_.numberTaken = true;
  win_.choice = {"1234", "ute", "geheim"};
  std::string duringDial;
  win_.onDial = [&] {
    // CONNECT, then at once the mailbox's request, before the dialler is done.
    ASSERT_TRUE(S().FEmsiTrigger != 0 && S().FUserTrigger != 0) << "armed before dialling";
    const std::uint16_t emsi = S().FEmsiTrigger;
    EXPECT_FALSE(S().LoginTimer->isActive());
    ASSERT_TRUE(pty_.WriteAll("CONNECT 14400\r\n**EMSI_REQA77E\r"));
    ASSERT_TRUE(PumpUntil([&] { return Fired(emsi); }));
    duringDial = pty_.ReadQuiet(100, 300);
  };
  S().DialItemClick();
  EXPECT_EQ(duringDial.find('\x1b'), std::string::npos) << "answered only after the dialler";
  EXPECT_TRUE(S().LoginTimer->isActive()) << "the 60 s start when the dialler returns";
  std::string answer;  // one ESC every 300 ms, from the event loop
  EXPECT_TRUE(PumpUntil([&] {
    answer += pty_.ReadN(1, 10);
    return answer.size() >= 3;
  }));
  EXPECT_EQ(answer, "\x1b\x1b\x1b");
  EXPECT_EQ(S().FEmsiTrigger, 0);
  EXPECT_NE(S().FUserTrigger, 0) << "the login prompt is still awaited";
  EXPECT_EQ(S().FUserName, "ute");
  S().LoginTimerTimer();
}

}  // namespace
}  // namespace zc
