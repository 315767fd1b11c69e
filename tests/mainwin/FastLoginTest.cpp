// A mailbox that prompts for the login the moment the modem connects: the
// prompt comes while the dialler window is still up, and the login runs all
// the same once it has closed.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <fstream>

#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "mailbox/CommandFrame.h"
#include "mailbox/ui/MailboxForms.h"
#include "tests/mainwin/ProgramFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/WhenShown.h"

namespace zc {
namespace {

// The fixture's name is the test's.
class FastLogin : public test::ProgramFolders {};

TEST_F(FastLogin, APromptRightAfterConnectIsAnswered) {
  const std::string log = root_ + "/mailbox.log";
  test::ChildOptions o;
  o.pipeOut = true;
  // No pause between CONNECT and the banner with its prompt.
  test::ChildProcess modem({test::Tool("zc-modemsim"), "--seconds", "120", "--exec",
                            test::Tool("zc-mailboxsim") + " --stdio --banner-delay 0 --logindata-delay 2500 --log " + log},
                           o);
  const std::string line = modem.ReadLine();
  ASSERT_FALSE(line.empty());
  WriteIni(line);
  std::ofstream(root_ + "/prog/ZUBTERM.PB") << "[Index]\nZubMail Demo=#\n\n[Defaults]\n_Entries=1\n\n"
                                               "[ZubMail Demo]\nName=ZubMail Demo\nNumber=1234\nUser=DEMO\nPw=zubdemo\n";
  {
    TMainForm form;
    CreateMailboxForms(&form);
    InstallCommandMode(form.CurrentSession());
    ASSERT_TRUE(form.FormCreate());
    ASSERT_TRUE(form.ComPort->Open());
    test::WhenShown<TGetNumberForm>([](TGetNumberForm* f) {
      test::WhenShown<TNumberSelectForm>([](TNumberSelectForm* s) {
        s->ListGrid->selectRow(0);
        s->OkBtn->click();
      });
      f->SelectBtnClick();
      f->OkBtn->click();
    });
    form.DialItem->trigger();  // back when the dialler has its connection
    EXPECT_EQ(form.FUserName, "DEMO");
    // The mailbox saw the program identify itself and took the login.
    const bool in = QTest::qWaitFor(
        [&] {
          const std::string l = test::ReadFile(log);
          return l.find("0ZUBTERM") != std::string::npos && l.find("> ACK:") != std::string::npos;
        },
        30000);
    EXPECT_TRUE(in) << test::ReadFile(log);
    form.LoginTimerTimer();
  }
}

}  // namespace
}  // namespace zc
