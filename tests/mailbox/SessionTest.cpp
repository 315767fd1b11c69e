// One session through the program's main window, as a user has it: the
// phone book entry dialled through zc-modemsim to zc-mailboxsim, the
// automatic login, the mailbox's list trigger, a message read and answered,
// the answer stored, a file downloaded, every window closed; the terminal
// has the line and the mailbox's screen again, and the windows' sections
// are in the settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/Settings.h"
#include "app/SettingsIni.h"
#include "app/ui/DialogKit.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/CommandFrame.h"
#include "mailbox/ListEntries.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ui/BmpListBox.h"
#include "mailbox/ui/ListForm.h"
#include "mailbox/ui/MailboxForms.h"
#include "mailbox/ui/ReadForm.h"
#include "mailbox/ui/WriteForm.h"
#include "platform/Folders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

namespace fs = std::filesystem;
using test::Count;

// What the terminal shows, row by row.
std::string Screen(TMainForm& form) {
  std::string s;
  for (int r = 0; r < form.MainTerminal->Rows(); ++r) {
    std::string row;
    for (int c = 0; c < form.MainTerminal->Columns(); ++c) row += static_cast<char>(form.MainTerminal->GetCharAt(c, r));
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    s += row + "\n";
  }
  return s;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zcsession-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"prog", "down", "up"}) fs::create_directories(root_ / d);
    log_ = (root_ / "mailbox.log").string();
    platform::SetSettingsFolderOverride(root_.string());
    platform::SetProgramFolderOverride((root_ / "prog").string());
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      // No modem initialisation on a line that is already there.
      return r.buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Ok;
    });
    // The mailbox behind the modem, times as a real one has them, except that
    // it answers at once; its LOGINDATA: comes well after the ident pause,
    // and again if a loaded machine stretched the pause and flushed it away.
    test::ChildOptions o;
    o.pipeOut = true;
    modem_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{test::Tool("zc-modemsim"), "--dial-ms", "100", "--exec",
                                 test::Tool("zc-mailboxsim") + " --stdio --reply-delay 0 --logindata-delay 2500 --log " +
                                     log_ + " --upload-dir " + (root_ / "up").string()},
        o);
    const std::string pty = modem_->ReadLine();
    ASSERT_FALSE(pty.empty());
    std::ofstream(root_ / "ZUBTERM.INI") << "[Port]\nComPort=COM1\nBaudRate=38400\n[Devices]\nCOM1=" << pty
                                         << "\n[Directories]\nDownloadDir=" << (root_ / "down").string()
                                         << "\nUploadDir=" << (root_ / "up").string() << "\n";
    std::ofstream(root_ / "prog" / "ZUBTERM.PB") << "[Index]\nZubMail Demo=#\n\n[Defaults]\n_Entries=1\n\n"
                                                    "[ZubMail Demo]\nName=ZubMail Demo\nNumber=1234\nUser=DEMO\n"
                                                    "Pw=zubdemo\n";
  }
  void TearDown() override {
    SetModalRunner(nullptr);
    SetMessageBoxHandler(nullptr);
    if (modem_) modem_->Stop();
    termcfg::FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Log() const { return test::ReadFile(log_); }
  bool WaitLog(const std::string& text, int times = 1) {
    return QTest::qWaitFor([&] { return Count(Log(), text) >= times; }, 30000);
  }

  fs::path root_;
  std::string log_;
  std::unique_ptr<test::ChildProcess> modem_;
  std::vector<std::string> boxes_;
};

TEST_F(Session, ListReadReplySaveDownloadAndBackToTheMailboxsScreen) {
  TMainForm form;
  CreateMailboxForms(&form);
  InstallCommandMode(form.CurrentSession());
  ASSERT_TRUE(form.FormCreate());
  form.show();
  ASSERT_TRUE(form.ComPort->Open());

  // "Direkte Anwahl": "Auswahl", the phone book's only entry, OK. Clicked
  // from the event loop: a click that opens a dialog returns only when it
  // closes, and the timer does not fire inside its own slot.
  QTimer dialer;
  QObject::connect(&dialer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    QPushButton* button = nullptr;
    if (auto* pick = qobject_cast<TNumberSelectForm*>(w))
      button = pick->OkBtn;
    else if (auto* get = qobject_cast<TGetNumberForm*>(w))
      button = get->PhoneCombo->currentText().isEmpty() ? get->SelectBtn : get->OkBtn;
    if (button) QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
  });
  dialer.start(50);
  form.DialItem->trigger();
  dialer.stop();
  EXPECT_EQ(form.FUserName, "DEMO");
  // The login by records, then the mailbox's menu.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Screen(form).find("Ihre Wahl:") != std::string::npos; }, 30000))
      << Screen(form) << "mailbox log:\n" << Log();
  EXPECT_NE(Log().find("< DATA:DEMO,"), std::string::npos);
  EXPECT_NE(Screen(form).find("Hallo DEMO!"), std::string::npos);

  std::vector<std::string> windows;
  std::string quoted;
  SetModalRunner([&](QDialog& d) {
    windows.push_back(d.objectName().toStdString());
    d.show();
    if (&d == frmTermList && frmTermList->ListType == kListText) {
      // The area's messages: read the first.
      EXPECT_EQ(frmTermList->listEntrys->count(), 3);
      frmTermList->listEntrys->setCurrentRow(0);
      QTest::mouseClick(frmTermList->btnRead, Qt::LeftButton);
      frmTermList->btnAbort->click();
    } else if (&d == frmTermRead) {
      EXPECT_EQ(frmTermRead->labFrom->text(), "SYSOP");
      QTest::mouseClick(frmTermRead->btnQuoteArea, Qt::LeftButton);
      frmTermRead->btnAbort->click();
    } else if (&d == frmTermWrite) {
      quoted = frmTermWrite->editAll->toPlainText().toStdString();
      frmTermWrite->editAll->appendPlainText("Danke, gleichfalls!");
      QTest::mouseClick(frmTermWrite->btnSave, Qt::LeftButton);
      EXPECT_FALSE(d.isVisible());  // stored: the window closes
      if (d.isVisible()) d.reject();
    } else if (&d == frmTermList && frmTermList->ListType == kListBin) {
      // The files: mark the second, download.
      frmTermList->listEntrys->setCurrentRow(1);
      QTest::keyClick(frmTermList->listEntrys, Qt::Key_Space);
      QTest::mouseClick(frmTermList->btnDownload, Qt::LeftButton);
      EXPECT_TRUE(frmTermList->listEntrys->item(1)->text().startsWith(' '));
      frmTermList->headList->resizeSection(2, 120);
      frmTermList->btnAbort->click();
    } else {
      ADD_FAILURE() << "a window nobody expected: " << d.objectName().toStdString();
      d.reject();
    }
    return d.result();
  });

  // "L" on the mailbox's menu: the list trigger.
  int menus = Count(Screen(form), "Ihre Wahl:");
  QTest::keyClick(form.MainTerminal, Qt::Key_L);
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows.size() == 3 && Count(Screen(form), "Ihre Wahl:") > menus; }, 60000))
      << windows.size() << "\n" << Screen(form) << "mailbox log:\n" << Log();
  EXPECT_EQ(windows, (std::vector<std::string>{"frmTermList", "frmTermRead", "frmTermWrite"}));
  EXPECT_NE(quoted.find("Hallo zusammen,"), std::string::npos);
  EXPECT_NE(std::find(boxes_.begin(), boxes_.end(), "Nachricht gespeichert"), boxes_.end());
  ASSERT_TRUE(WaitLog("! stored: "));
  EXPECT_NE(Log().find("< TEXT:|Danke, gleichfalls!"), std::string::npos);
  EXPECT_TRUE(form.MainTerminal->Active());

  // Twice "B" to the file area, then "L" again.
  QTest::keyClick(form.MainTerminal, Qt::Key_B);
  QTest::keyClick(form.MainTerminal, Qt::Key_B);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Screen(form).find("(Brett: 12)") != std::string::npos; }, 30000))
      << Screen(form);
  menus = Count(Screen(form), "Ihre Wahl:");
  QTest::keyClick(form.MainTerminal, Qt::Key_L);
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows.size() == 4 && Count(Screen(form), "Ihre Wahl:") > menus; }, 60000))
      << windows.size() << "\n" << Screen(form) << Log().substr(Log().size() > 3000 ? Log().size() - 3000 : 0);
  EXPECT_EQ(test::ReadFile((root_ / "down" / "MODEMS.TXT").string()),
            test::ReadFile((fs::path(test::BinDir()) / "zc-mailboxsim.data" / "files" / "MODEMS.TXT").string()));
  // The line is the terminal's again: what the user types reaches the mailbox.
  EXPECT_TRUE(form.MainTerminal->Active());
  menus = Count(Screen(form), "Hauptmen");
  QTest::keyClick(form.MainTerminal, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Count(Screen(form), "Hauptmen") > menus; }, 30000)) << Screen(form);

  // Every mode ended with its EXIT: (list, read, write, list).
  EXPECT_EQ(Count(Log(), "< EXIT:"), 4);
  termcfg::TIniFile ini;
  ini.SetFileName(termcfg::SettingsFileName);
  for (const char* section : {"ListMsg", "ReadMsg", "WriteMsg"}) {
    ini.SetSection(section);
    EXPECT_NE(ini.ReadString("Width", "", 20), "") << section;
  }
  ini.SetSection("ListMsg");
  EXPECT_EQ(ini.ReadString("AreaBin", "", 255), "0,20,65,185,235,260,300,2030");
  DestroyMailboxForms();
}

}  // namespace
}  // namespace zc
