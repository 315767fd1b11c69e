// The main window while a transfer has the line: nothing else may start or
// change it, the line's data are no mailbox requests, and hang-up, the status
// window's "Abbruch" and an echoing line end it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "app/ui/FileDialogs.h"
#include "app/ui/MainForm.h"
#include "app/ui/ProtocolSelectForm.h"
#include "connection/ZcComPort.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "platform/Messages.h"
#include "tests/mainwin/ProgramFolders.h"
#include "tests/mainwin/TerminalScreen.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/WhenShown.h"
#include "tests/support/RelayProcess.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ui/StandardDisplay.h"
#include "transfer/ui/ZcProtocolStatus.h"
#include "transfer/zmodem/ZmodemFraming.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

class TransferGuardTest : public test::ProgramFolders {
 protected:
  void SetUp() override {
    ProgramFolders::SetUp();
    if (HasFatalFailure()) return;
    TProtocolSelectForm::SetChooserHandler([this] {
      ++protocolChoices_;
      return std::uint16_t{ptZmodem};
    });
    SetFileDialogHandler([this](const TFileDialogRequest&) {
      ++fileDialogs_;
      return root_ + "/down";
    });
  }
  void TearDown() override {
    TProtocolSelectForm::SetChooserHandler(nullptr);
    SetFileDialogHandler(nullptr);
    if (master_ >= 0) close(master_);
    ProgramFolders::TearDown();
  }
  // COM2 on a pty whose far end the test holds (a pty keeps 8N1 only).
  void UsePty() {
    std::string slave;
    master_ = test::OpenPtyMaster(slave);
    ASSERT_GE(master_, 0);
    WriteIni(slave);
  }
  void Send(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  bool Booted(TMainForm& form) {
    const bool up = form.FormCreate();
    for (const std::string& b : boxes_)
      if (b.rfind("Verbindung erkannt", 0) != 0) ADD_FAILURE() << "box at start: " << b;
    boxes_.clear();
    return up && form.ComPort->Open();
  }

  int protocolChoices_ = 0;
  int fileDialogs_ = 0;
  int master_ = -1;
};

TEST_F(TransferGuardTest, NothingElseStartsOrChangesARunningReceive) {
  UsePty();
  TMainForm form;
  ASSERT_TRUE(Booted(form));
  // The login watch of a call (picker cancelled), then the mailbox's auto-start.
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  form.DialItem->trigger();
  ASSERT_NE(form.FEmsiTrigger, 0);
  Send("rz\r");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Protocol->Running(); }, 10000));
  EXPECT_EQ(form.Protocol->DestinationDirectory(), root_ + "/down");
  // As if the line had been 7E1: a second save of the line settings would show.
  form.FSavedDataBits = 7;
  form.FSavedParity = 2;
  boxes_.clear();

  form.UploadItem->trigger();
  form.DownloadItem->trigger();
  form.DoUpload(ptXmodem);
  form.DoDownload(ptKermit);
  EXPECT_EQ(protocolChoices_, 0);
  EXPECT_EQ(fileDialogs_, 0);
  ASSERT_EQ(boxes_.size(), 4u);
  for (const std::string& b : boxes_) EXPECT_EQ(b, "Es läuft bereits eine Dateiübertragung.");
  EXPECT_EQ(form.Protocol->ProtocolType(), ptZmodem);
  EXPECT_EQ(form.Protocol->DestinationDirectory(), root_ + "/down");
  EXPECT_EQ(form.FSavedDataBits, 7);
  EXPECT_EQ(form.FSavedParity, 2);
  form.FSavedDataBits = 8;
  form.FSavedParity = 0;

  // The running receive's data hold a mailbox request and an auto-start, and
  // then the sender's cancel: the requests are seen before the transfer ends.
  Drain();
  Send("**EMSI_REQA77E\r\nrz\r" + std::string(8, '\x18') + std::string(8, '\b'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 20000));
  EXPECT_EQ(Drain().find('\x1b'), std::string::npos) << "an EMSI answer went into the transfer";
  EXPECT_NE(form.FEmsiTrigger, 0) << "the login watch still waits for its request";
  EXPECT_NE(form.FZmodemTrigger, 0);

  // Hang-up ends a transfer too.
  Send("rz\r");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Protocol->Running(); }, 10000));
  form.HangupItem->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 20000));
  form.LoginTimerTimer();
}

TEST_F(TransferGuardTest, AStartThatThrowsGivesTheLineBack) {
  UsePty();
  TMainForm form;
  ASSERT_TRUE(Booted(form));
  // A single-file receive without a file name cannot start.
  form.Protocol->SetFileName("");
  form.Protocol->SetComPort(nullptr);
  boxes_.clear();
  RunGuarded(&form, [&] { form.DoDownload(ptXmodem); });
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(form.MainTerminal->Active());
  EXPECT_NE(form.FZmodemTrigger, 0);
  EXPECT_FALSE(form.CurrentSession().TransferRunning());
  form.Protocol->SetComPort(form.ComPort);
}

TEST_F(TransferGuardTest, AnEchoedRzEndsByItself) {
  UsePty();
  TMainForm form;
  ASSERT_TRUE(Booted(form));
  // A remote shell shows the command it was given, and echoes all that follows.
  Send("$ rz\r");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Protocol->Running(); }, 10000));
  const bool ended = QTest::qWaitFor(
      [&] {
        const std::string echo = Drain();
        if (!echo.empty()) Send(echo);
        return !form.Protocol->Running() && form.MainTerminal->Active();
      },
      60000);
  EXPECT_TRUE(ended) << "status " << form.Protocol->ProtocolStatus();
  EXPECT_NE(form.CurrentSession().FFinishCode, 0);
}

// A Zmodem sender played by the test on the line, frame by frame.
class ScriptedZmodemSender {
 public:
  std::string Hex(std::uint8_t type, std::uint32_t pos = 0) {
    std::uint8_t buf[ZHexHeaderMax];
    return {reinterpret_cast<char*>(buf), enc_.HexHeader(buf, type, ZPosHeader(pos))};
  }
  std::string Bin(std::uint8_t type, std::uint32_t pos = 0) {
    std::uint8_t buf[ZBinHeaderMax];
    return {reinterpret_cast<char*>(buf), enc_.BinHeader(buf, type, ZPosHeader(pos), false)};
  }
  std::string Data(const std::string& data, std::uint8_t end) {
    std::vector<std::uint8_t> buf(ZSubpacketMax(data.size()));
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    return {reinterpret_cast<char*>(buf.data()), enc_.Subpacket(buf.data(), {p, data.size()}, end, false)};
  }

 private:
  ZmodemEncoder enc_;
};

// What a sender sends after the receiver's ZFIN ("OO", late over a slow
// line, or after a ZFIN of its own again when it missed ours) belongs to the
// session: none of it shows in the terminal afterwards. What the mailbox
// sends once its sender has gone (its menu, often in the same read as the
// "OO" on a fast line) is the terminal's and is shown.
TEST_F(TransferGuardTest, TheSendersLastBytesDoNotReachTheTerminal) {
  UsePty();
  TMainForm form;
  ASSERT_TRUE(Booted(form));
  std::string far;
  auto await = [&](const std::string& want) {
    return QTest::qWaitFor(
        [&] {
          far += Drain();
          const std::size_t at = far.find(want);
          if (at == std::string::npos) return false;
          far.erase(0, at + want.size());
          return true;
        },
        20000);
  };
  const std::string zrinit = "**\x18" "B01", zrpos = "**\x18" "B09", zfin = "**\x18" "B08";
  const struct {
    const char* name;
    bool zfinAgain;
    std::string afterOO;  // in the same write as the "OO"
  } cases[] = {{"a late OO", false, ""},
               {"ZFIN again, then OO", true, ""},
               {"OO and the mailbox's menu at once", false, "\r\nHauptmenue (Brett: 1)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedZmodemSender sz;
    form.Bildschirmlschen1->trigger();
    QFile::remove(QString::fromStdString(root_ + "/down/tail.txt"));
    far.clear();
    Drain();
    Send("rz\r" + sz.Hex(ZRQINIT));
    ASSERT_TRUE(await(zrinit));
    Send(sz.Bin(ZFILE) + sz.Data(std::string("tail.txt") + '\0' + "5" + '\0', ZCRCW));
    ASSERT_TRUE(await(zrpos));
    Send(sz.Bin(ZDATA, 0) + sz.Data("hello", ZCRCE) + sz.Hex(ZEOF, 5));
    ASSERT_TRUE(await(zrinit));
    Send(sz.Hex(ZFIN));
    ASSERT_TRUE(await(zfin));
    if (c.zfinAgain) Send(sz.Hex(ZFIN));
    QTest::qWait(300);  // the line's delay: the receiver has sent its ZFIN and waits
    Send("OO" + c.afterOO);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 20000));
    EXPECT_EQ(form.CurrentSession().FFinishCode, 0);
    std::ifstream got(root_ + "/down/tail.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "hello");
    // The mailbox goes on; the terminal shows what it sends, and only that.
    Send("\r\nweiter");
    std::string screen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          screen = test::ScreenText(form.MainTerminal);
          return screen.find("weiter") != std::string::npos;
        },
        10000));
    EXPECT_EQ(screen.find("OO"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("B08"), std::string::npos) << screen;
    if (!c.afterOO.empty()) {
      EXPECT_NE(screen.find("(Brett: 1)"), std::string::npos) << screen;
    }
  }
}

// A call through the modem simulator: dialled from the menu, the mailbox's
// sz starts at CONNECT, the auto-start receive shows in the status window
// (name, size, bytes so far), and "Abbruch" ends it.
TEST_F(TransferGuardTest, TheStatusWindowFollowsADownloadThroughTheModem) {
  QDir().mkpath(dir_.path() + "/up");
  test::WriteFile(root_ + "/up/news.zip", test::RandomString(200000, 3));
  test::ChildOptions o;
  o.pipeOut = true;
  test::ChildProcess modem({test::Tool("zc-modemsim"), "--cps", "4000", "--seconds", "120", "--exec",
                            "sz -q " + root_ + "/up/news.zip"},
                           o);
  const std::string line = modem.ReadLine();
  ASSERT_FALSE(line.empty());
  WriteIni(line);
  TMainForm form;
  ASSERT_TRUE(Booted(form));
  test::WhenShown<TGetNumberForm>([](TGetNumberForm* f) {
    f->PhoneCombo->setEditText("1234");
    f->OkBtn->click();
  });
  form.DialItem->trigger();  // returns when the dialler has its connection
  TStandardDisplay* display = form.ProtocolStatus->Display();
  ASSERT_NE(display, nullptr);
  auto value = [&](const char* name) { return display->Value(name)->text().toStdString(); };
  const bool shown = QTest::qWaitFor(
      [&] {
        return form.Protocol->Running() && display->isVisible() &&
               value("psFileName").find("news.zip") != std::string::npos && value("psFileSize") == "200000" &&
               !value("psBytesTransferred").empty() && value("psBytesTransferred") != "0";
      },
      30000);
  ASSERT_TRUE(shown) << value("psFileName") << " / " << value("psFileSize") << " / " << value("psBytesTransferred");
  if (const char* shots = std::getenv("ZC_SCREENS")) display->grab().save(QString(shots) + "/status-window.png");
  display->findChild<QPushButton*>("psCancel")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 20000));
  EXPECT_NE(form.CurrentSession().FFinishCode, 0);
  form.LoginTimerTimer();
}

// The user tries every other transfer while sz's file comes: each is
// refused before it touches anything, and the file arrives whole.
TEST_F(TransferGuardTest, ARunningReceiveEndsWholeWhateverElseIsTried) {
  test::RelayProcess relay({"--cps", "20000", "--seconds", "60"}, true);
  ASSERT_TRUE(relay.ok());
  WriteIni(relay.pathA());
  const std::string payload = test::RandomString(100000, 9);
  QDir().mkpath(dir_.path() + "/up");
  test::WriteFile(root_ + "/up/whole.bin", payload);
  TMainForm form;
  ASSERT_TRUE(Booted(form));
  const auto sz = test::PeerOnLine({"sz", "-q", "whole.bin"}, relay.pathB(), root_ + "/up");
  ASSERT_NE(sz, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Protocol->Running() && form.Protocol->BytesTransferred() > 0; }, 30000));
  boxes_.clear();
  form.UploadItem->trigger();
  form.DownloadItem->trigger();
  form.DoUpload(ptXmodem);
  form.DoDownload(ptKermit);
  EXPECT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(protocolChoices_, 0);
  EXPECT_EQ(fileDialogs_, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 60000));
  EXPECT_EQ(form.CurrentSession().FFinishCode, 0);
  EXPECT_EQ(sz->Wait(20000), 0);
  EXPECT_TRUE(test::ReadFile(root_ + "/down/whole.bin") == payload);
  EXPECT_EQ(form.ComPort->DataBits(), 8);
  EXPECT_NE(form.FZmodemTrigger, 0);
}

// sz behind a slow relay: the status window shows the file while it comes,
// and its "Abbruch" ends the transfer.
TEST_F(TransferGuardTest, StatusWindowShowsTheReceiveAndAbbruchEndsIt) {
  test::RelayProcess relay({"--cps", "4000", "--seconds", "60"}, true);
  ASSERT_TRUE(relay.ok());
  WriteIni(relay.pathA());
  std::string payload(200000, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7919) >> 3);
  QDir().mkpath(dir_.path() + "/up");
  std::ofstream(root_ + "/up/news.zip", std::ios::binary) << payload;

  TMainForm form;
  ASSERT_TRUE(Booted(form));
  const auto sz = test::PeerOnLine({"sz", "-q", "news.zip"}, relay.pathB(), root_ + "/up");
  ASSERT_NE(sz, nullptr);
  TStandardDisplay* display = form.ProtocolStatus->Display();
  ASSERT_NE(display, nullptr);
  auto value = [&](const char* name) { return display->Value(name)->text().toStdString(); };
  const bool shown = QTest::qWaitFor(
      [&] {
        return display->isVisible() && value("psFileName").find("news.zip") != std::string::npos &&
               value("psFileSize") == "200000" && value("psBytesTransferred") != "0" &&
               !value("psBytesTransferred").empty();
      },
      30000);
  EXPECT_TRUE(shown) << value("psFileName") << " / " << value("psFileSize") << " / " << value("psBytesTransferred");
  display->findChild<QPushButton*>("psCancel")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running() && form.MainTerminal->Active(); }, 20000));
  EXPECT_NE(form.CurrentSession().FFinishCode, 0);
}

}  // namespace
}  // namespace zc
