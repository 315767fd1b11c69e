// The main window's line on a pty: what the port chooser keeps, the
// auto-start's folder, a modem that never answers its initialisation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app/Settings.h"
#include "app/ui/ComSelectForm.h"
#include "app/ui/MainForm.h"
#include "connection/ui/ZcStatLt.h"
#include <QLabel>
#include "connection/ZcComPort.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "transfer/ZcProtocol.h"
#include "tests/mainwin/TapiLine.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

// Each test gets its own temporary settings and program folders and a pty whose slave end plays
// COM2, while the test itself acts as the modem on master_. Message boxes and the port chooser are
// answered by handlers that record the texts, so no modal window waits for a user. A test writes
// the INI first and only then builds a TMainForm and calls FormCreate.
class LineMendsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    QDir().mkpath(dir_.path() + "/prog");
    platform::SetSettingsFolderOverride(root_);
    platform::SetProgramFolderOverride(root_ + "/prog");
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      // Only a text that begins with these words counts as the carrier question. It has an answer
      // of its own, so a test can set answer_ for its boxes without changing how the start of the
      // line goes.
      return r.text.rfind("Verbindung erkannt", 0) == 0 ? carrierAnswer_ : answer_;
    });
    TComSelectForm::SetChooserHandler([this](const std::string& reason) {
      reasons_.push_back(reason);
      std::string next;
      // Choices are used up from the front. Once none is left the empty string goes back, which
      // stands for Abbruch, so a test with one choice sees the chooser end at its second call.
      if (!choices_.empty()) {
        next = choices_.front();
        choices_.erase(choices_.begin());
      }
      return next;
    });
    // Fills slave_ with the device path, which WriteIni puts into the INI, so this has to come
    // before it.
    master_ = test::OpenPtyMaster(slave_);
    ASSERT_GE(master_, 0);
  }
  void TearDown() override {
    // Both handlers hold this fixture's address and must be gone before the fixture is.
    SetMessageBoxHandler(nullptr);
    TComSelectForm::SetChooserHandler(nullptr);
    close(master_);
    termcfg::FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  // COM2 is the pty, COM5 an adapter that is not plugged in.
  void WriteIni(const std::string& port, const std::string& more = "") {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a form reads it. The extra text follows the [Port] section and therefore brings its
    // own section header.
    std::ofstream(root_ + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << slave_ << "\nCOM5=" << root_
                                          << "/ttyUSB0\nCOM7=" << root_ << "/ttyUSB1\n[Port]\nComPort=" << port << "\n"
                                          << more;
  }
  std::string Ini(const char* section, const char* key) {
    // Asks the file and not termcfg, so it shows what was really saved; a missing key gives an
    // empty string.
    return platform::GetPrivateProfileString(section, key, "", platform::SettingsFile("ZUBTERM.INI"));
  }
  // A failed ASSERT here leaves only this helper, and the calling test goes on.
  void Send(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

  QTemporaryDir dir_;
  std::string root_, slave_;
  int master_ = -1;
  std::vector<std::string> boxes_, reasons_, choices_;
  TMsgResult answer_ = TMsgResult::Ok, carrierAnswer_ = TMsgResult::No;
};

TEST_F(LineMendsTest, ChooserKeepsTheConfiguredPortUntilAnotherOpens) {
  // A choice that does not open either, then Abbruch: nothing is saved.
  WriteIni("COM5");
  // COM5 fails and gives the first reason, COM7 is chosen and gives the second, then the list is
  // empty and the chooser is cancelled: two reasons, and FormCreate returns false.
  choices_ = {"COM7"};
  {
    TMainForm form;
    EXPECT_FALSE(form.FormCreate());
  }
  ASSERT_EQ(reasons_.size(), 2u);
  EXPECT_NE(reasons_[0].find("COM5"), std::string::npos) << reasons_[0];
  EXPECT_NE(reasons_[0].find("nicht vorhanden"), std::string::npos) << reasons_[0];
  EXPECT_NE(reasons_[1].find("COM7"), std::string::npos) << reasons_[1];
  EXPECT_EQ(Ini("Port", "ComPort"), "COM5");

  // A choice that opens is saved.
  termcfg::FreeSettings();
  reasons_.clear();
  choices_ = {"COM2"};
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  EXPECT_EQ(reasons_.size(), 1u);
  EXPECT_EQ(Ini("Port", "ComPort"), "COM2");

  // Later in the session a cancelled chooser closes the line and says so.
  termcfg::PortName = "COM5";
  boxes_.clear();
  // The choices are used up by now, so the chooser this call brings up is cancelled. COM5 was set
  // only in memory, which is why the INI must still say COM2 below.
  EXPECT_FALSE(form.OpenComPort());
  EXPECT_FALSE(form.ComPort->Open());
  EXPECT_EQ(form.StatusPanel(0), "Schnittstelle geschlossen");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("Schnittstelle ist geschlossen"), std::string::npos);
  EXPECT_EQ(Ini("Port", "ComPort"), "COM2");
}

TEST_F(LineMendsTest, AutoStartReceivesIntoTheDownloadFolderOnly) {
  // A refusal says why (the last box), cancels the sender and leaves its
  // line in the history.
  struct Case {
    const char* what;
    std::string folder;
    TMsgResult answer;
    bool starts;
    const char* box;
    const char* refusal;
  } cases[] = {
      {"no folder set", "", TMsgResult::Ok, false, "Kein Download-Verzeichnis", "wird nicht angenommen"},
      {"missing, not made", root_ + "/down", TMsgResult::No, false, "gibt es nicht. Anlegen?",
       "wird nicht angenommen: das Download-Verzeichnis"},
      {"missing, made", root_ + "/new/down", TMsgResult::Yes, true, "gibt es nicht. Anlegen?", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni("COM2", "[Directories]\nDownloadDir=" + c.folder + "\n");
    answer_ = c.answer;
    TMainForm form;
    ASSERT_TRUE(form.FormCreate());
    // Boxes from the start of the form are dropped, so that boxes_[0] is the one the auto-start
    // raises.
    boxes_.clear();
    // With the old history gone, the first line read below belongs to this case.
    QFile::remove(QString::fromStdString(termcfg::HistoryPath));
    Send("rz\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty(); }, 10000));
    EXPECT_NE(boxes_[0].find(c.box), std::string::npos) << boxes_[0];
    EXPECT_EQ(form.Protocol->Running(), c.starts);
    if (c.refusal) {
      EXPECT_NE(boxes_.back().find(c.refusal), std::string::npos) << boxes_.back();
      std::string history;
      std::ifstream in(termcfg::HistoryPath);
      std::getline(in, history);
      EXPECT_EQ(history.rfind("L      0 ", 0), 0u) << history;
      // With no folder set this looks for " -1" alone.
      EXPECT_NE(history.find(c.folder + " -1"), std::string::npos) << history;
      std::string back;
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            // The bytes are collected over the polls, since the run of eight CAN characters, the
            // ZMODEM cancel, may arrive in pieces.
            if (n > 0) back.append(buf, static_cast<std::size_t>(n));
            return back.find(std::string(8, '\x18')) != std::string::npos;
          },
          5000))
          << "the sender hears no cancel";
    }
    if (c.starts) {
      EXPECT_TRUE(QFileInfo(QString::fromStdString(c.folder)).isDir());
      EXPECT_EQ(form.Protocol->DestinationDirectory(), c.folder);
      // The transfer has no real sender, so hanging up is what ends it; the wait lets it stop
      // before the form is destroyed.
      form.HangupItem->trigger();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Protocol->Running(); }, 20000));
    } else {
      EXPECT_TRUE(form.MainTerminal->Active());
      // Holds for both refused cases, and the accepted one makes /new/down, so it cannot disturb
      // this check.
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root_ + "/down")));
    }
    termcfg::FreeSettings();
  }
}

TEST_F(LineMendsTest, ASilentModemInitTimesOut) {
  WriteIni("COM2");
  carrierAnswer_ = TMsgResult::Yes;  // the pty shows carrier: send the init all the same
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // Without a pending initialisation the wait below would prove nothing. The test never writes to
  // master_, so only the form's own timeout can bring the message.
  ASSERT_TRUE(form.FModemInitPending);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.StatusPanel(1) == "Modem antwortet nicht!"; }, 20000));
  EXPECT_FALSE(form.FModemInitPending);
}

}  // namespace
}  // namespace zc

namespace zc {
namespace {

TEST_F(LineMendsTest, LampLabelsNeverTouchTheirLamps) {
  WriteIni("COM2");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  // The pairs run from right to left as k grows: label 2, lamp 2, label 1, lamp 1.
  for (int k = 1; k <= 8; ++k) {
    const QRect label = form.SLab[static_cast<std::size_t>(k)]->geometry();
    const QRect lamp = form.ZcStatusLight[static_cast<std::size_t>(k)]->geometry();
    // Measured from the text's width in the label's font, because a text can be wider than the
    // label that holds it.
    const int textRight = label.left() + form.SLab[static_cast<std::size_t>(k)]->fontMetrics().horizontalAdvance(
                                             form.SLab[static_cast<std::size_t>(k)]->text());
    EXPECT_GT(lamp.left(), textRight) << form.SLab[static_cast<std::size_t>(k)]->text().toStdString();
    EXPECT_GT(lamp.width(), 0);
    if (k > 1) {
      EXPECT_LT(lamp.right(), form.SLab[static_cast<std::size_t>(k - 1)]->geometry().left());
    }
  }
}

}  // namespace
}  // namespace zc

namespace zc {
namespace {

// How many more data triggers the open port takes.
int FreeDataSlots(TZcComPort& port) {
  // The port is filled until it refuses, then emptied again. The loop stops at 100, so that result
  // means at least 100.
  std::vector<int> added;
  for (int i = 0; i < 100; ++i) {
    // Stays -1 when AddDataTrigger throws, so an exception ends the count just as a refused handle
    // does.
    int h = -1;
    try {
      h = port.AddDataTrigger("slot" + std::to_string(i), false);
    } catch (...) {
    }
    if (h <= 0) break;
    added.push_back(h);
  }
  // Giving the slots back keeps the measurement from changing what it measures, and the test
  // measures twice.
  for (int h : added) port.RemoveTrigger(static_cast<std::uint16_t>(h));
  return static_cast<int>(added.size());
}

TEST_F(LineMendsTest, TelephonyCallsLeaveTheTriggerSlotsAsTheyWere) {
  test::TapiLineBeside tapi(root_, slave_);
  ASSERT_TRUE(tapi.Ready());
  WriteIni("COM2", "[TAPI]\nDevice=Modem 1\n");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ComPort->Open(); }, 15000));
  const int free = FreeDataSlots(*form.ComPort);
  // The baseline needs some room for a loss to show: with 40 free slots, one lost per round would
  // leave 30 after the ten rounds.
  ASSERT_GT(free, 2);
  for (int call = 0; call < 10; ++call) {
    SCOPED_TRACE(call);
    // A call: the line closes and comes back with the login watch armed.
    form.HangupItem->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LoginTimer->isActive() && form.ComPort->Open(); }, 15000));
    // The next call closes the line again, and the watch ends meanwhile.
    form.HangupItem->trigger();
    // Either sight will do, the line closed or the hangup already over, since the closed moment
    // may pass between two polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ComPort->Open() || !form.FHangupPending; }, 15000));
    // Called directly instead of waiting for the timer, so that the watch ends at this point of
    // the call.
    form.LoginTimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ComPort->Open() && !form.FHangupPending; }, 15000));
    // Ends the watch for the line that has just come back too, so none is left over for the next
    // round or the final count.
    form.LoginTimerTimer();
  }
  EXPECT_EQ(FreeDataSlots(*form.ComPort), free);
}

}  // namespace
}  // namespace zc
