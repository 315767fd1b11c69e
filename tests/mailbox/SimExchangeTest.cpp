// The login and the short exchanges against zc-mailboxsim over a pty: the
// records that go out, the dialog and boxes they lead to, and the Zmodem
// file steps through sz and rz on the mailbox's side.
#include <gtest/gtest.h>

#include "mailbox/MailboxLogin.h"
#include "mailbox/ShortExchanges.h"
#include "tests/mailbox/SimHarness.h"

using namespace zc;
using zc::test::Count;
using zc::test::ReadFile;
using zc::test::SimLine;

namespace {

struct Dialogs {
  Dialogs() {
    ShowLoginDialogProc = [this](TLoginValues& v, bool guest) {
      shown.push_back((guest ? "guest:" : "normal:") + v.UserName);
      if (answers.empty()) return false;
      TLoginValues a = answers.front();
      answers.erase(answers.begin());
      v = a;
      return true;
    };
    MailboxErrorBoxProc = [this](const std::string& t) { boxes.push_back(t); };
    MailboxInfoBoxProc = [this](const std::string& t) { boxes.push_back(t); };
  }
  std::vector<std::string> shown;
  std::vector<TLoginValues> answers;
  std::vector<std::string> boxes;
};

}  // namespace

TEST(MailboxLogin, StoredCredentialsLogInWithoutADialog) {
  SimLine line({});
  Dialogs d;
  EXPECT_TRUE(MailboxLogin("  demo ", " zubdemo "));
  EXPECT_TRUE(d.shown.empty());
  const std::string log = line.Log();
  EXPECT_NE(log.find("< 0ZUBTERM"), std::string::npos);
  EXPECT_NE(log.find("< DATA:DEMO,***"), std::string::npos);  // trimmed, upper case
  EXPECT_NE(log.find("< VERSION: 2.05"), std::string::npos);
  EXPECT_EQ(log.find("zubdemo"), std::string::npos);  // no password in the log
  EXPECT_EQ(line.StopSim(), 0);                      // every CRC it got was right
}

TEST(MailboxLogin, AMissingPasswordAsksTheDialogAndCancellingSendsNothing) {
  {
    SimLine line({});
    Dialogs d;
    d.answers.push_back({"DEMO", "zubdemo", "", ""});
    EXPECT_TRUE(MailboxLogin("DEMO", ""));
    EXPECT_EQ(d.shown, (std::vector<std::string>{"normal:DEMO"}));
  }
  {
    SimLine line({});
    Dialogs d;
    EXPECT_FALSE(MailboxLogin("DEMO", ""));
    EXPECT_EQ(line.Log().find("< DATA:"), std::string::npos);
  }
}

TEST(MailboxLogin, ThePasswordAsTheDialogSendsItLogsIn) {
  // The dialog's password field is upper case; the demo's entry is not.
  SimLine line({});
  Dialogs d;
  d.answers.push_back({"DEMO", "ZUBDEMO", "", ""});
  EXPECT_TRUE(MailboxLogin("DEMO", ""));
  EXPECT_TRUE(d.boxes.empty());
}

TEST(MailboxLogin, RefusalsAndErrorBoxes) {
  {
    // NAK: every time empties the credentials: the dialog each time, six tries.
    SimLine line({"--fault", "login-nak"});
    Dialogs d;
    for (int i = 0; i < 6; ++i) d.answers.push_back({"DEMO", "zubdemo", "", ""});
    EXPECT_FALSE(MailboxLogin("DEMO", "zubdemo"));
    EXPECT_EQ(d.shown.size(), 5u);
    EXPECT_EQ(Count(line.Log(), "< DATA:"), 6);
  }
  {
    SimLine line({"--fault", "login-pwderr"});
    Dialogs d;
    EXPECT_FALSE(MailboxLogin("DEMO", "falsch"));
    EXPECT_EQ(d.boxes, (std::vector<std::string>{"Passwort nicht korrekt!"}));
    EXPECT_EQ(d.shown, (std::vector<std::string>{"normal:"}));  // asked again, cancelled
  }
  {
    SimLine line({});
    Dialogs d;
    EXPECT_FALSE(MailboxLogin("NIEMAND", "x"));
    ASSERT_FALSE(d.boxes.empty());
    EXPECT_EQ(d.boxes.front(), "Username nicht bekannt!");
  }
}

TEST(MailboxLogin, GuestsGiveNameAndPhone) {
  SimLine line({});
  Dialogs d;
  // The user chose "Login als GAST" in the dialog.
  d.answers.push_back({"GAST", "", "Hans Meier", "0123 4567"});
  EXPECT_TRUE(MailboxLogin("", ""));
  EXPECT_NE(line.Log().find("< DATA:GAST,Hans Meier,0123 4567"), std::string::npos);
}

TEST(MailboxLogin, ScreensBeforeTheRequestAndNoRequestAtAll) {
  {
    SimLine line({"--fault", "screens"});
    Dialogs d;
    EXPECT_TRUE(MailboxLogin("DEMO", "zubdemo"));
  }
  {
    SimLine line({"--fault", "no-logindata"});
    Dialogs d;
    MailboxTimes.LoginFirstSilenceMs = 1000;
    EXPECT_FALSE(MailboxLogin("DEMO", "zubdemo"));
    EXPECT_EQ(line.Log().find("< DATA:"), std::string::npos);
  }
}

TEST(MailboxLogin, LineEndsAndTrailersOfEveryKind) {
  // CR LF line ends, a lower-case trailer and a wrong CRC value all end a record.
  for (const char* fault : {"crlf", "lowercrc", "badcrc"}) {
    SimLine line({"--fault", fault});
    Dialogs d;
    EXPECT_TRUE(MailboxLogin("DEMO", "zubdemo")) << fault;
  }
}

namespace {

class Exchanges : public ::testing::Test {
 protected:
  void LogIn(SimLine& line) {
    ASSERT_TRUE(MailboxLogin("DEMO", "zubdemo"));
    line.Type("L");  // the list mode, for the exchanges inside it
    ASSERT_TRUE(line.WaitFor("****ZUBL3N6PB\\*LIST"));
  }
  static void ExpectHandedBack(SimLine& line) {
    EXPECT_FALSE(line.cmdTransfer);
    // The session's next-file handler is bound again.
    std::string name;
    ASSERT_TRUE(line.Protocol()->OnProtocolNextFile);
    const int before = line.sessionNextFileCalls;
    line.Protocol()->OnProtocolNextFile(*line.Protocol(), name);
    EXPECT_EQ(line.sessionNextFileCalls, before + 1);
  }
  Dialogs d_;
};

}  // namespace

TEST_F(Exchanges, MarkMessagesAndExit) {
  SimLine line({});
  LogIn(line);
  EXPECT_TRUE(MarkEntry("12", 2, true));
  EXPECT_TRUE(MarkEntry("12", 2, false));
  EXPECT_FALSE(MarkEntry("12", 99, true));
  const std::string log = line.Log();
  EXPECT_NE(log.find("< MARK:2,12,ON"), std::string::npos);
  EXPECT_NE(log.find("< MARK:2,12,OFF"), std::string::npos);
  EXPECT_TRUE(ExitCommandMode());

  line.Type("M");
  ASSERT_TRUE(line.WaitFor("\\*MSG"));
  EXPECT_TRUE(ShowMailboxMessages());
  EXPECT_EQ(d_.boxes, (std::vector<std::string>{"Heute um 20 Uhr: Stammtisch im Chat.", "Willkommen in der ZubMail-Demo!"}));
  EXPECT_EQ(line.StopSim(), 0);
}

// The save goes out in list order after the mailbox's go-ahead, and only then.
TEST_F(Exchanges, SavingARecordWaitsForTheGoAheadAndKeepsItsOrder) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "SAVEMSG: refused" : "stored");
    SimLine line(refused ? std::vector<std::string>{"--fault", "nak=SAVEMSG:"} : std::vector<std::string>{});
    LogIn(line);
    auto record = NewLineList();
    record->Sorted = false;
    for (const char* l : {"TEXT:zweite", "TEXT:erste", "SAVE:", "TO:12", "SUBJ: x"}) record->AddLine(l);
    EXPECT_EQ(SaveMessageRecord(*record), !refused);
    EXPECT_FALSE(AnimateProgress);
    const std::string log = line.Log();
    if (refused) {
      EXPECT_EQ(log.find("< SAVE:"), std::string::npos);
    } else {
      EXPECT_NE(log.find("< SAVEMSG:\n< CRC:"), std::string::npos);
      EXPECT_NE(log.find("< TEXT:zweite\n< TEXT:erste\n< SAVE:\n< TO:12\n< SUBJ: x\n< CRC:"), std::string::npos);
    }
    EXPECT_EQ(line.StopSim(), 0);
  }
}

TEST_F(Exchanges, ASilentExitFails) {
  SimLine line({"--fault", "silence=EXIT:"});
  LogIn(line);
  MailboxTimes.ReplySilenceMs = 500;
  EXPECT_FALSE(ExitCommandMode());
  EXPECT_TRUE(AbortFlag);
}

TEST_F(Exchanges, AnEndlessReplyIsGivenUp) {
  SimLine line({"--fault", "endless=EXIT:"});
  LogIn(line);
  MailboxTimes.MaxRecordMs = 1500;
  EXPECT_FALSE(ExitCommandMode());
  EXPECT_TRUE(AbortFlag);
}

TEST_F(Exchanges, UploadReachesRzWholeAfterSilentConfirmations) {
  SimLine line({"--fault", "uplack-silent=2"});
  LogIn(line);
  const auto file = line.Dir() / "bericht [v2] *.bin";  // no mask, just a name
  const std::string content = test::RandomString(60000, 1);
  std::ofstream(file, std::ios::binary) << content;
  std::ofstream(line.Dir() / "bericht [v2] x.bin", std::ios::binary) << "not this one";
  EXPECT_TRUE(UploadFileHandshake(file.string()));
  const std::string got = ReadFile(line.Dir() / "up" / "bericht [v2] *.bin");
  EXPECT_EQ(got.size(), content.size());
  EXPECT_TRUE(got == content);
  EXPECT_FALSE(std::filesystem::exists(line.Dir() / "up" / "bericht [v2] x.bin"));
  EXPECT_EQ(Count(line.Log(), "< UPLACK:"), 3);
  ExpectHandedBack(line);
  EXPECT_EQ(line.StopSim(), 0);
}

TEST_F(Exchanges, ARefusedUploadStartsNoTransfer) {
  SimLine line({"--fault", "nak=UPL:"});
  LogIn(line);
  const auto file = line.Dir() / "a.bin";
  std::ofstream(file, std::ios::binary) << "x";
  EXPECT_FALSE(UploadFileHandshake(file.string()));
  EXPECT_FALSE(line.Protocol()->Running());
  EXPECT_EQ(line.Log().find("< UPLACK:"), std::string::npos);
  ExpectHandedBack(line);
}

// "Beenden" while the mode uploads to a mailbox that acknowledges UPL: and
// then never answers: the window's close came before the send started, or
// while it waits for the receiver. Either way the upload ends at once as
// failed; a send that ran was cancelled with the cancel sequence (a silent
// receiver would otherwise keep it waiting for many minutes).
TEST_F(Exchanges, LeavingTheProgramEndsAnUploadToASilentMailbox) {
  for (const bool whileSending : {false, true}) {
    SCOPED_TRACE(whileSending ? "left while the send waits" : "left before the send");
    SimLine line({"--fault", "rz-silent"});
    LogIn(line);
    const auto file = line.Dir() / "a.bin";
    std::ofstream(file, std::ios::binary) << "x";
    line.closing = !whileSending;
    // Short enough that a send nobody cancels gives up by itself within
    // the test (too many errors), long past a cancel that works.
    line.Protocol()->SetProtocolType(ptZmodem);
    line.Protocol()->SetHandshakeWait(91);
    line.Protocol()->SetHandshakeRetry(2);
    int started = 0;
    line.Protocol()->OnProtocolStatus = [&](TZcCustomProtocol&, std::uint16_t) {
      ++started;
      line.closing = true;
    };
    EXPECT_FALSE(UploadFileHandshake(file.string()));
    EXPECT_FALSE(line.Protocol()->Running());
    const std::string log = line.LogWith("! rz-silent:");
    if (whileSending) {
      EXPECT_GT(started, 0);
      EXPECT_EQ(line.finishCode, ecCancelRequested);
      // The cancel may come before the start has left the port: it then
      // goes out alone. Either way the cancel sequence is on the line.
      EXPECT_NE(log.find(", cancelled\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(started, 0);
      EXPECT_NE(log.find("! rz-silent: no zmodem start\n"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("< UPLACK:"), std::string::npos);
    ExpectHandedBack(line);
  }
}

TEST_F(Exchanges, DownloadFromSzIsAcknowledgedAfterItsConfirmation) {
  SimLine line({});
  LogIn(line);
  ASSERT_TRUE(MarkEntry("12", 2, true));
  EXPECT_TRUE(DownloadFileHandshake((line.Dir() / "down").string(), "", -1));
  const std::string want =
      ReadFile(std::filesystem::path(zc::test::BinDir()) / "zc-mailboxsim.data" / "files" / "MODEMS.TXT");
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(ReadFile(line.Dir() / "down" / "MODEMS.TXT") == want);
  const std::string log = line.LogWith("> DOWNACK:\n> CRC:1831425117\n< ");
  EXPECT_NE(log.find("< DOWN:-1"), std::string::npos);
  const auto downack = log.find("> DOWNACK:");
  ASSERT_NE(downack, std::string::npos);
  EXPECT_NE(log.find("< ACK:", downack), std::string::npos);
  ExpectHandedBack(line);
  EXPECT_EQ(line.StopSim(), 0);
}

TEST_F(Exchanges, ADownloadCutMidFileIsAnsweredNak) {
  SimLine line({"--fault", "sz-cut=6000"});
  LogIn(line);
  ASSERT_TRUE(MarkEntry("12", 2, true));
  EXPECT_FALSE(DownloadFileHandshake((line.Dir() / "down").string(), "", -1));
  const std::string log = line.LogWith("> DOWNACK:\n> CRC:1831425117\n< ");
  const auto downack = log.find("> DOWNACK:");
  ASSERT_NE(downack, std::string::npos);
  EXPECT_NE(log.find("< NAK:", downack), std::string::npos);
  EXPECT_EQ(log.find("< ACK:", downack), std::string::npos);
  ExpectHandedBack(line);
}
