// The login dialog offscreen: the guest switch by typing and by the button,
// commas refused, the values written back only on OK.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "connection/ui/MessageBox.h"
#include "mailbox/ui/LoginForm.h"

using namespace zc;

namespace {

// Runs body once the dialog is up, then leaves it with the button given.
void WhenShown(TfrmLogin& f, const std::function<void()>& body) {
  // Must be called before Execute, which blocks: the timer fires only once the dialog's event loop
  // runs. While the form is not yet visible the call queues itself again. The body is captured by
  // value because it outlives this call, and it has to click a button that closes the dialog, or
  // Execute does not return.
  QTimer::singleShot(0, &f, [&f, body] {
    if (!f.isVisible()) {
      WhenShown(f, body);
      return;
    }
    body();
  });
}

}  // namespace

TEST(LoginForm, TypingGastSwitchesToGuestModeAtTheFourthKey) {
  TfrmLogin f;
  TLoginValues v{"", "", "", ""};
  WhenShown(f, [&] {
    QTest::keyClicks(f.edUsername, "gas");
    EXPECT_EQ(f.edUsername->text(), "gas");
    EXPECT_FALSE(f.GuestLogin);
    QTest::keyClick(f.edUsername, Qt::Key_T);
    EXPECT_TRUE(f.GuestLogin);
    EXPECT_EQ(f.edUsername->text(), "");
    EXPECT_EQ(f.labUsername->text(), "Ihr Name:");
    EXPECT_EQ(f.labPwd->text(), "Telefon-Nr.:");
    EXPECT_FALSE(f.btnGAST->isEnabled());
    QTest::keyClicks(f.edUsername, "Hans Meier");
    QTest::keyClicks(f.edPwd, "0123 4567");
    f.btnLogin->click();
  });
  ASSERT_TRUE(f.Execute(v, false));
  // The two fields served for name and phone after the switch, so the user name comes back as the
  // fixed GAST and the password stays empty.
  EXPECT_EQ(v.UserName, "GAST");
  EXPECT_EQ(v.Password, "");
  EXPECT_EQ(v.GuestName, "Hans Meier");
  EXPECT_EQ(v.GuestPhone, "0123 4567");
}

TEST(LoginForm, NormalModeFillsInAndUpperCasesThePassword) {
  TfrmLogin f;
  TLoginValues v{"DEMO", "", "", ""};
  WhenShown(f, [&] {
    EXPECT_EQ(f.edUsername->text(), "DEMO");
    EXPECT_EQ(f.labUsername->text(), "Username:");
    EXPECT_TRUE(f.btnGAST->isEnabled());
    QTest::keyClicks(f.edPwd, "geheim");
    EXPECT_EQ(f.edPwd->text(), "GEHEIM");
    f.btnLogin->click();
  });
  ASSERT_TRUE(f.Execute(v, false));
  EXPECT_EQ(v.Password, "GEHEIM");

  TLoginValues kept{"X", "Y", "", ""};
  WhenShown(f, [&] { f.btnAbort->click(); });
  EXPECT_FALSE(f.Execute(kept, false));
  EXPECT_EQ(kept.UserName, "X");
}

TEST(LoginForm, ACommaInAGuestsNameOrPhoneIsRefused) {
  TfrmLogin f;
  std::vector<std::string> boxes;
  // Answers at once, so no real box waits for a click. The handler refers to the local list and is
  // removed before that goes away.
  SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
    boxes.push_back(r.text);
    return TMsgResult::Ok;
  });
  TLoginValues v{"", "", "", ""};
  WhenShown(f, [&] {
    f.btnGAST->click();
    QTest::keyClicks(f.edUsername, "Meier, Hans");
    QTest::keyClicks(f.edPwd, "0123");
    f.btnLogin->click();
    EXPECT_TRUE(f.isVisible());  // still open
    // Only the name is replaced; the phone typed before the refusal is still there, so the second
    // click succeeds without another box.
    f.edUsername->setText("Hans Meier");
    f.btnLogin->click();
  });
  ASSERT_TRUE(f.Execute(v, false));
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(v.GuestName, "Hans Meier");
}
