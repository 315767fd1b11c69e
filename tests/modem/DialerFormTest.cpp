// The "Anwahlstatus" window on the offscreen platform, with a dialer on
// zc-modemsim.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ModemRig.h"
#include "connection/port/DeviceMap.h"
#include "connection/modem/Modem.h"
#include "connection/modem/ModemCommand.h"
#include "connection/modem/ModemDialer.h"
#include "connection/ZcExceptions.h"
#include "connection/modem/ui/DialerForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Guard.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

namespace zc {
namespace {

// Drives the dialling window through whole calls on a simulated modem and checks the lines it
// shows, the result it returns and the message boxes it raises. The fixture first sends one
// command so the modem is known to answer, then Run joins a fresh dialer and form for a single
// call and hands back the written lines. The phone number picks the simulated outcome, so a test
// reads as number, tries and options in, lines and result out. The last test needs no modem and
// works on the line list alone.
class DialerFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<test::ModemRig>(6, std::vector<std::string>{"--dial-ms", "30"});
    owner_ = rig_->owner.get();
    modem_ = rig_->modem;
    // Atomic because the modem's handler may run on the port's dispatch thread while this thread
    // polls the flag.
    std::atomic<bool> done{false};
    modem_->OnCommandProcessed = [&](TZcCustomModem*, TModemStatus) { done = true; };
    // Turns the command echo off. The text ^M becomes a carriage return when the command is sent.
    modem_->SetInitCmd("ATE0^M");
    modem_->Initialize();
    ASSERT_TRUE(platform::ProcessMessagesUntil([&] { return done.load(); }, 20000));
    // The handler refers to the local flag, so it has to go before SetUp returns and a later
    // command calls it.
    modem_->OnCommandProcessed = nullptr;
  }
  void TearDown() override { rig_.reset(); }
  // Runs the form on a dialer for number; the lines it showed.
  QStringList Run(const std::string& number, int maxTries, TDialerOptions options, int* result,
                  std::function<void(TDialerForm&)> during = nullptr) {
    TDialerForm form;
    TZcModemDialer dialer;
    dialer.SetModem(modem_);
    dialer.PhoneNumber = number;
    dialer.MaxDialTries = maxTries;
    dialer.RetrySecs = 1;
    dialer.DialerOptions = options;
    // The zero timer can fire only once form.Run turns the event loop, so during meets a form that
    // is already running. Its references stay valid because Run does not return before the form
    // does.
    if (during) QTimer::singleShot(0, &form, [&] { during(form); });
    *result = form.Run(dialer);
    // However the form closed, the cycle must be over, since the dialer is destroyed on return.
    EXPECT_FALSE(dialer.IsDialing());
    QStringList used;
    for (const QString& l : form.Lines())
      if (!l.isEmpty()) used << l;
    return used;
  }

  std::unique_ptr<test::ModemRig> rig_;
  TZcComponent* owner_ = nullptr;
  TZcModem* modem_ = nullptr;
};

TEST_F(DialerFormTest, AConnectionShowsItsLinesAndCloses) {
  int result = 0;
  // The abort option has no effect here, because number 1 connects at the first try.
  QStringList lines = Run("1", 10, mdAbortOnNoDialtone, &result);
  EXPECT_EQ(result, mrDialerOk);
  ASSERT_EQ(lines.size(), 3) << lines.join("|").toStdString();
  EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Wähle . . . ")));
  EXPECT_EQ(lines[1], "Verbindung hergestellt!");
  EXPECT_EQ(lines[2], "CONNECT mit 14400 BPS");
}

TEST_F(DialerFormTest, BusyTwiceThenTheTriesAreUsedUp) {
  int result = 0;
  // Two tries give five lines: dial, busy, the wait line turned into the redial notice, dial,
  // busy. After the second busy no try is left, so no further wait line appears.
  QStringList lines = Run("2", 2, 0, &result);
  EXPECT_EQ(result, mrDialerAbort);
  ASSERT_EQ(lines.size(), 5) << lines.join("|").toStdString();
  EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Wähle . . . ")));
  EXPECT_EQ(lines[1], "Connect Resultat: Besetzt (BUSY)");
  EXPECT_EQ(lines[2], "Wartezeit erreicht, Neuanwahl . . .");  // the wait line, replaced
  EXPECT_TRUE(lines[3].startsWith(QString::fromUtf8("Wähle . . . ")));
  EXPECT_EQ(lines[4], "Connect Resultat: Besetzt (BUSY)");
}

TEST_F(DialerFormTest, AResultThatAbortsClosesWithoutItsLine) {
  int result = 0;
  // With this option the missing dial tone ends the call before its text is shown. The same number
  // without the option does show the line, as the next test checks.
  QStringList lines = Run("4", 10, mdAbortOnNoDialtone, &result);
  EXPECT_EQ(result, mrDialerAbort);
  ASSERT_EQ(lines.size(), 1) << lines.join("|").toStdString();
  EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Wähle . . . ")));
}

TEST_F(DialerFormTest, TheOtherResultsAndTheButtons) {
  int result = 0;
  // Number 9 never answers, so the form stays in its dialling state until the buttons are pressed.
  QStringList lines = Run("9", 10, 0, &result, [](TDialerForm& f) {
    // Once dialling: more time, then abort.
    auto* t = new QTimer(&f);
    QObject::connect(t, &QTimer::timeout, &f, [&f, t] {
      // Before the first dial the top line is still without this text. A click then would take the
      // early abort path, which has its own test.
      if (!f.Lines()[0].startsWith(QString::fromUtf8("Wähle"))) return;
      // Stopped before the clicks, so no later tick can press the buttons a second time.
      t->stop();
      QTest::mouseClick(f.ExtendBtn, Qt::LeftButton);
      QTest::mouseClick(f.AbortBtn, Qt::LeftButton);
    });
    t->start(20);
  });
  EXPECT_EQ(result, mrDialerAbort);
  EXPECT_EQ(lines.size(), 1);

  lines = Run("3", 2, 0, &result);
  EXPECT_TRUE(lines.contains("Connect Resultat: Keine Verbindung hergestellt"));
  lines = Run("5", 2, 0, &result);
  EXPECT_TRUE(lines.contains("Connect Resultat: Andere Seite kein Modem (VOICE)"));
  lines = Run("8", 2, 0, &result);
  EXPECT_TRUE(lines.contains("Connect Resultat: Modem meldete Fehler (ERROR)"));
  lines = Run("4", 2, 0, &result);
  EXPECT_TRUE(lines.contains(QString::fromUtf8("Connect Resultat: Kein Wählton/Freizeichen")));
}

// Abbruch before the first dial, and a number the modem will not dial: the
// form closes, the user is told what the modem refused, and nothing goes to
// the error report (standard error, in the program).
TEST_F(DialerFormTest, AnEarlyAbortAndARefusedNumberCloseWithoutAnErrorReport) {
  // The last row holds a bad number but expects no box: the abort comes before the dial, so the
  // number is never offered to the modem.
  const struct {
    const char* name;
    std::string number;
    bool abortAtOnce;
    std::vector<std::string> boxes;
  } cases[] = {
      {"Abbruch before the first dial", "9", true, {}},
      {"a number with letters", "12abc", false, {kTextBadDialNumber}},
      {"a number with letters, Abbruch before its dial", "12abc", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports, boxes;
    platform::SetDefaultReporter([&](const std::string& where, const std::string& what) {
      reports.push_back(where + ": " + what);
    });
    // Answers in place of a real box, which would otherwise wait for a user.
    SetMessageBoxHandler([&](const TMessageBoxRequest& r) {
      boxes.push_back(r.text);
      return TMsgResult::Ok;
    });
    int result = 0;
    const QStringList lines = Run(c.number, 10, 0, &result, [&](TDialerForm& f) {
      if (c.abortAtOnce) QTest::mouseClick(f.AbortBtn, Qt::LeftButton);
    });
    // Both handlers refer to vectors of this loop pass and must be gone before those are.
    SetMessageBoxHandler(nullptr);
    platform::SetDefaultReporter(nullptr);
    EXPECT_EQ(result, mrDialerAbort);
    EXPECT_TRUE(lines.isEmpty()) << lines.join("|").toStdString();
    EXPECT_EQ(boxes, c.boxes);
    // The message is built only if the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(reports.empty()) << reports.front();
  }
}

TEST_F(DialerFormTest, TheDialogAnswersWhetherItConnected) {
  TZcDialerDialog dialog(owner_);
  // The dialog found the modem through the shared owner, without an assignment.
  ASSERT_EQ(dialog.Modem(), modem_);
  dialog.PhoneNumber = "2";
  dialog.MaxDialTries = 1;
  EXPECT_FALSE(dialog.Execute());
  dialog.PhoneNumber = "1";
  EXPECT_TRUE(dialog.Execute());
  // Without an owner there is no modem to find, and that is an exception, not a false answer.
  TZcDialerDialog lonely;
  EXPECT_THROW(lonely.Execute(), EModemNotAssigned);
}

TEST(DialerFormLines, TheFourteenthLineScrollsTheFirstOut) {
  TDialerForm form;
  // The list holds 13 lines: adding 14 pushes out "1" and leaves "2" to "14".
  for (int i = 1; i <= 14; ++i) form.AddLine(QString::number(i));
  QStringList lines = form.Lines();
  ASSERT_EQ(lines.size(), 13);
  EXPECT_EQ(lines.front(), "2");
  EXPECT_EQ(lines.back(), "14");
  form.ReplaceLine("x");
  EXPECT_EQ(form.Lines().back(), "x");
  EXPECT_EQ(form.windowTitle(), "Anwahlstatus");
  EXPECT_TRUE(form.AbortBtn->isDefault());
}

}  // namespace
}  // namespace zc
