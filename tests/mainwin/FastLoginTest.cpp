// A mailbox that prompts for the login the moment the modem connects: the
// prompt comes while the dialler window is still up, and the login runs all
// the same once it has closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

#include "app/Settings.h"
#include "app/ui/ComSelectForm.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/CommandFrame.h"
#include "mailbox/ui/MailboxForms.h"
#include "platform/Folders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace zc {
namespace {

template <class T>
void WhenShown(std::function<void(T*)> answer) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      answer(w);
    }
  });
  poll->start();
}

TEST(FastLogin, APromptRightAfterConnectIsAnswered) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  QDir().mkpath(dir.path() + "/prog");
  QDir().mkpath(dir.path() + "/down");
  platform::SetSettingsFolderOverride(root);
  platform::SetProgramFolderOverride(root + "/prog");
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    boxes.push_back(r.text);
    return TMsgResult::No;
  });
  TComSelectForm::SetChooserHandler([] { return std::string(); });

  const std::string log = root + "/mailbox.log";
  test::ChildOptions o;
  o.pipeOut = true;
  // No pause between CONNECT and the banner with its prompt.
  test::ChildProcess modem({test::Tool("zc-modemsim"), "--seconds", "120", "--exec",
                            test::Tool("zc-mailboxsim") + " --stdio --banner-delay 0 --logindata-delay 2500 --log " + log},
                           o);
  const std::string line = modem.ReadLine();
  ASSERT_FALSE(line.empty());
  std::ofstream(root + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << line << "\n[Port]\nComPort=COM2\n"
                                       << "[Directories]\nDownloadDir=" << root << "/down\n";
  std::ofstream(root + "/prog/ZUBTERM.PB") << "[Index]\nZubMail Demo=#\n\n[Defaults]\n_Entries=1\n\n"
                                              "[ZubMail Demo]\nName=ZubMail Demo\nNumber=1234\nUser=DEMO\nPw=zubdemo\n";
  {
    TMainForm form;
    CreateMailboxForms(&form);
    InstallCommandMode(form.CurrentSession());
    ASSERT_TRUE(form.FormCreate());
    ASSERT_TRUE(form.ComPort->Open());
    WhenShown<TGetNumberForm>([](TGetNumberForm* f) {
      WhenShown<TNumberSelectForm>([](TNumberSelectForm* s) {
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
  SetMessageBoxHandler(nullptr);
  TComSelectForm::SetChooserHandler(nullptr);
  termcfg::FreeSettings();
  platform::SetSettingsFolderOverride("");
  platform::SetProgramFolderOverride("");
}

}  // namespace
}  // namespace zc
