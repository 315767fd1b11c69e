// The record layer on a fake line: what goes out, in which order, with
// which CRC; how a record is received, ended, bounded and aborted.
#include <gtest/gtest.h>

#include <vector>

#include "mailbox/Progress.h"
#include "mailbox/RecordCrc.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"
#include "platform/Clock.h"
#include "tests/mailbox/FakeRecordLine.h"

using namespace zc;
using zc::test::BitwiseRecordCrc;
using zc::test::FakeRecordLine;

namespace {

// Captions and positions go into separate vectors, so a test can compare each sequence whole; how
// a position falls between "show" and "hide" is not recorded.
class ProgressLog : public TProgressView {
 public:
  void ProgressShown(const std::string& caption) override { events.push_back("show " + caption); }
  void ProgressMoved(int p) override { positions.push_back(p); }
  void ProgressHidden() override { events.push_back("hide"); }
  std::vector<std::string> events;
  std::vector<int> positions;
};

// The layer's abort flag and MailboxTimes are global and outlive a test. The fixture resets the
// layer before and after each test and puts the times back, so a test may abort the line or change
// a limit freely.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordLayerInit();
    saved_ = MailboxTimes;
    // Short, so that the pause before a send does not slow the tests; the one that measures the
    // pause sets its own.
    MailboxTimes.SendPauseMs = 5;
    SetProgressView(&progress_);
  }
  void TearDown() override {
    // The view points into this fixture, so it is taken back before progress_ is destroyed.
    SetProgressView(nullptr);
    MailboxTimes = saved_;
    RecordLayerInit();
  }
  // Builds the bytes expected on the wire. The CRC runs over the lines without their line feeds:
  // {"A", "AB"} gives "A\nAB\n" and a CRC of "AAB". Nothing is sorted or filtered here, so callers
  // pass the lines as they should go out.
  static std::string Record(const std::vector<std::string>& lines) {
    std::string body, crcInput;
    for (const auto& l : lines) {
      body += l + "\n";
      crcInput += l;
    }
    return body + "CRC:" + std::to_string(BitwiseRecordCrc(crcInput)) + "\n";
  }
  FakeRecordLine line_;
  ProgressLog progress_;
  TMailboxTimes saved_;
};

}  // namespace

TEST(RecordCrc, WorkedValuesAndTheBitwiseForm) {
  EXPECT_EQ(TextCrc32("abc", 0), -899311408);
  // The same 32 bits read unsigned: 4294967296 - 899311408 = 3395655888 = 0xCA6598D0. The trailer
  // prints the signed form, minus sign included.
  EXPECT_EQ(static_cast<std::uint32_t>(TextCrc32("abc", 0)), 0xCA6598D0u);
  EXPECT_EQ(TextCrc32("EXIT:", 0), -113637415);
  EXPECT_EQ(CrcLine(TextCrc32("abc", 0)), "CRC:-899311408");
  EXPECT_EQ(CrcLine(0), "CRC:0");
  // The register runs on across lines: two steps give the CRC of the whole.
  EXPECT_EQ(TextCrc32("bc", TextCrc32("a", 0)), TextCrc32("abc", 0));
  std::int32_t r = 0;
  for (char c : std::string("abc")) Crc32AddByte(static_cast<std::uint8_t>(c), r);
  EXPECT_EQ(r, -899311408);
  const std::string text = "DATA:GAST,Hans Meier,0123 4567";
  // The block form takes its length in 16 bits; the bitwise CRC of the test support checks it by a
  // second calculation.
  EXPECT_EQ(BlockCrc32(text.data(), static_cast<std::uint16_t>(text.size()), 0), BitwiseRecordCrc(text));
}

TEST_F(Records, ExitRecordIsExactlyItsBytesAfterThePauseAndAFlush) {
  MailboxTimes.SendPauseMs = 200;
  // Input already waiting when a record is sent belongs to no reply of it; the flush has to take
  // it away before the first byte goes out.
  line_.Feed("stale input\n");
  const std::uint64_t start = platform::MonotonicMs();
  ASSERT_TRUE(SendRecord("EXIT:"));
  EXPECT_EQ(line_.sent, "EXIT:\nCRC:-113637415\n");
  ASSERT_GE(line_.events.size(), 2u);
  EXPECT_EQ(line_.events.front(), "flush");
  EXPECT_EQ(line_.flushed, "stale input\n");
  ASSERT_FALSE(line_.sendTimes.empty());
  // The clock is read before the call, so the difference covers the whole pause ahead of the first
  // byte.
  EXPECT_GE(line_.sendTimes.front() - start, 200u);
  // No flush after the trailer: a reply arriving at once must survive.
  EXPECT_EQ(std::count(line_.events.begin(), line_.events.end(), "flush"), 1);
}

TEST_F(Records, SendRecordSendsASortedSetOfItsNonEmptyLines) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> wire;
  } cases[] = {
      {{"VERSION: 2.05", "DATA:HANS,geheim"}, {"DATA:HANS,geheim", "VERSION: 2.05"}},
      {{"TO:ALLE", "TEXT:|x", "SUBJ:s", "SAVE:"}, {"SAVE:", "SUBJ:s", "TEXT:|x", "TO:ALLE"}},
      {{"MARK:1,A,ON", "MARK:1,A,ON"}, {"MARK:1,A,ON"}},
      {{"", "EXIT:", "", ""}, {"EXIT:"}},
      {{"AB", "A"}, {"A", "AB"}},  // a prefix first
      {{"\xFC:1", "z:1"}, {"z:1", "\xFC:1"}},  // bytes, not signed chars
  };
  for (const Case& c : cases) {
    line_.sent.clear();
    std::vector<std::string> a = c.args;
    // Pads the case to SendRecord's four arguments; the empty ones must leave no line on the wire.
    a.resize(4);
    ASSERT_TRUE(SendRecord(a[0], a[1], a[2], a[3]));
    EXPECT_EQ(line_.sent, Record(c.wire)) << c.args[0];
  }
}

TEST_F(Records, EscCrAndLfAreNeitherSentNorInTheCrc) {
  TLineList lines;
  lines.Sorted = false;
  lines.AddLine("SUBJ:\x1b[1mHallo\x1b[0m");
  lines.AddLine("TO:ALLE\r\nTO:SYSOP");  // a pasted break must not make a second TO:
  ASSERT_TRUE(SendLines(lines));
  // Record() takes its CRC from the stripped text, so this one comparison covers both the bytes
  // and the CRC. Of "\x1b[1m" just the ESC goes; "[1m" stays as text.
  EXPECT_EQ(line_.sent, Record({"SUBJ:[1mHallo[0m", "TO:ALLETO:SYSOP"}));
}

TEST_F(Records, AReplyArrivingWhileTheTrailerGoesOutIsKept) {
  // The reply is there as soon as the trailer is sent; a flush at that point would lose it and the
  // receive below would run into its 200 ms of silence.
  line_.onSend.push_back({"CRC:", "ACK:\nCRC:-2064301123\n"});
  ASSERT_TRUE(SendRecord("MARK:1,12,ON"));
  TLineList reply;
  ASSERT_TRUE(ReceiveRecordMs(reply, 200));
  EXPECT_EQ(reply.Line(1), "ACK:");
}

TEST_F(Records, EmptyListSendsOnlyCrcZero) {
  TLineList lines;
  ASSERT_TRUE(SendLines(lines));
  EXPECT_EQ(line_.sent, "CRC:0\n");
}

TEST_F(Records, ProgressWhileSendingSixLinesButNotFive) {
  TLineList five;
  five.Sorted = false;
  for (int i = 0; i < 5; ++i) five.AddLine("TEXT:|" + std::to_string(i));
  ASSERT_TRUE(SendLines(five));
  EXPECT_TRUE(progress_.events.empty());

  TLineList six = five;
  six.AddLine("TEXT:|5");
  ASSERT_TRUE(SendLines(six));
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"show Übertragungsstatus", "hide"}));
  // The step is 100 / 6 cut to 16, so the positions are multiples of 16 and end at 96, not 100:
  // the 0 at the start, then one for each of the six lines.
  EXPECT_EQ(progress_.positions, (std::vector<int>{0, 16, 32, 48, 64, 80, 96}));
}

TEST_F(Records, AFailedSendFailsTheRecordAndStaysAborted) {
  line_.refuseAfter = 6;  // the first line goes out, the second does not
  TLineList lines;
  lines.Sorted = false;
  lines.AddLine("TEXT:|a");
  lines.AddLine("TEXT:|b");
  EXPECT_FALSE(SendLines(lines));
  EXPECT_TRUE(AbortFlag);
  EXPECT_EQ(line_.sent.find("CRC:"), std::string::npos);  // no trailer for a cut record
  // The line takes bytes again, so the next send can fail only because of the abort that is still
  // set.
  line_.refuseAfter = -1;
  const std::size_t before = line_.sent.size();
  EXPECT_FALSE(SendRecord("EXIT:"));
  EXPECT_EQ(line_.sent.size(), before);
}

TEST_F(Records, ReceiveKeepsCrInTheLineEndsAtAnyCaseCrcAndIgnoresItsValue) {
  line_.Feed("SUBJ:Gruss\r\nLIST:1\ncrc:12345\nNEXT:left for later\n");
  TLineList lines;
  ASSERT_TRUE(ReceiveRecord(lines, 2));
  ASSERT_EQ(lines.Count(), 2);
  // Line() counts from 1, and the list sorts by default: LIST: comes first although it arrived
  // second.
  EXPECT_EQ(lines.Line(1), "LIST:1");
  EXPECT_EQ(lines.Line(2), "SUBJ:Gruss\r");
  EXPECT_EQ(LineValue(lines.Line(2)), "Gruss");
  // Reading stops right behind the trailer's line feed; what follows belongs to the next receive.
  EXPECT_EQ(line_.Pending(), std::string("NEXT:left for later\n").size());
  EXPECT_TRUE(progress_.events.empty());
}

TEST_F(Records, ReceiveShowsProgressOnlyFromTheFourthLine) {
  line_.Feed("A:1\nB:2\nCRC:0\n");
  TLineList lines;
  ASSERT_TRUE(ReceiveRecord(lines, 2));
  EXPECT_TRUE(progress_.events.empty());

  // The trailer counts as a line: two lines and CRC: show nothing, three and CRC: open the bar.
  line_.Feed("A:1\nB:2\nC:3\nCRC:0\n");
  ASSERT_TRUE(ReceiveRecord(lines, 2));
  EXPECT_EQ(lines.Count(), 3);
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"show Übertragungsstatus", "hide"}));
  EXPECT_EQ(progress_.positions, (std::vector<int>{0, 10}));
}

TEST_F(Records, SilenceBeforeTheTrailerFailsAndTheAbortIsSticky) {
  // A complete line is no complete record; without CRC: the 150 ms of silence end it as a failure.
  line_.Feed("LOGINDATA:\n");
  TLineList lines;
  EXPECT_FALSE(ReceiveRecordMs(lines, 150));
  EXPECT_TRUE(AbortFlag);
  EXPECT_FALSE(SendRecord("EXIT:"));
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_FALSE(ReceiveRecordMs(lines, 150));
}

TEST_F(Records, CharactersWithinTheSilenceLimitKeepTheRecordAlive) {
  line_.Feed("ACK:\n");
  line_.Feed("CRC:0\n", 300);  // a pause shorter than the limit
  TLineList lines;
  EXPECT_TRUE(ReceiveRecordMs(lines, 1000));
  EXPECT_EQ(lines.Count(), 1);
}

TEST_F(Records, EscAbortsOnlyWhileEscAborts) {
  TLineList lines;
  line_.Feed("\x1b[2JWillkommen\nLOGINDATA:\nCRC:0\n");
  EscAborts = false;
  ASSERT_TRUE(ReceiveRecord(lines, 2));
  // ESC stays in the line as data here, and being byte 1B it sorts ahead of "L".
  EXPECT_EQ(lines.Line(1), "\x1b[2JWillkommen");
  EXPECT_EQ(lines.Line(2), "LOGINDATA:");

  // The aborting half comes last because the abort would also fail a receive after it.
  EscAborts = true;
  line_.Feed("\x1b[2JWillkommen\nLOGINDATA:\nCRC:0\n");
  EXPECT_FALSE(ReceiveRecord(lines, 2));
  EXPECT_TRUE(AbortFlag);
}

TEST_F(Records, APeerThatNeverEndsItsRecordIsGivenUp) {
  MailboxTimes.MaxRecordLines = 50;
  std::string screen;
  for (int i = 0; i < 200; ++i) screen += "\x1b[H redrawn menu line\r\n";
  line_.Feed(screen);
  TLineList lines;
  // With EscAborts on, the first ESC of the menu would abort the receive and the line limit would
  // not be reached.
  EscAborts = false;
  EXPECT_FALSE(ReceiveRecord(lines, 5));
  EXPECT_TRUE(AbortFlag);

  // One endless line: bounded by the total time, although characters keep coming.
  RecordLayerInit();
  MailboxTimes.MaxRecordMs = 400;
  // Thirty pieces, 50 ms apart, the last at 1450 ms. The gaps stay far below the 5000 ms of
  // silence allowed, so giving up before 1400 ms can only come from MaxRecordMs.
  for (int t = 0; t < 1500; t += 50) line_.Feed(std::string(100, 'x'), t);
  const std::uint64_t start = platform::MonotonicMs();
  EXPECT_FALSE(ReceiveRecordMs(lines, 5000));
  EXPECT_LT(platform::MonotonicMs() - start, 1400u);
}

TEST_F(Records, OverlongLinesKeepTheir255Characters) {
  line_.Feed("TEXT:" + std::string(400, 'y') + "\nCRC:0\n");
  TLineList lines;
  // 405 characters come in and 255 stay; the excess does not fail the record.
  ASSERT_TRUE(ReceiveRecord(lines, 2));
  EXPECT_EQ(lines.Line(1).size(), 255u);
}

// The keyword runs to the first colon, which it includes, and is upper-cased in ASCII letters
// only: E4 stays E4. The value is the rest without blanks or CR at its ends, later colons kept. A
// line without a colon gives two empty strings.
TEST(RecordFields, KeywordsAndValues) {
  struct Case {
    const char* line;
    const char* keyword;
    const char* value;
  } cases[] = {
      {"subj:|Re: Frage: wann?", "SUBJ:", "|Re: Frage: wann?"},
      {"no colon here", "", ""},
      {"TYP:  BIN \r", "TYP:", "BIN"},
      {":leer", ":", "leer"},
      {"\xE4nderung:x", "\xE4NDERUNG:", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LineKeyword(c.line), c.keyword) << c.line;
    EXPECT_EQ(LineValue(c.line), c.value) << c.line;
  }
}

// Blanks and a sign may lead; reading stops at the first character that is no digit, and no digits
// give 0. Numbers out of range stop at the nearest 32-bit limit instead of wrapping. Message types
// match in any case but only as the whole word, else 0.
TEST(RecordFields, LeadingNumberAndMessageType) {
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"12.5", 12},      {"-1", -1},         {"  42abc", 42},     {"abc", 0},
      {".5", 0},         {"", 0},            {"+7", 7},           {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},            {"99999999999999999999", INT32_MAX},
      {"-99999999999999999999.3", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << c.text;
  EXPECT_EQ(MessageTypeOf("bin"), 2);
  EXPECT_EQ(MessageTypeOf("Pm"), 1);
  EXPECT_EQ(MessageTypeOf("TEXT"), 3);
  EXPECT_EQ(MessageTypeOf("TEXTE"), 0);
}

TEST(RecordFields, DosUmlautsBecomeWindows1252) {
  // The literal is split before "e" because a hex escape would take that letter as another digit.
  // FE turns into "#", while 80 has no translation and stays.
  std::string s = "Gr\xE1\x81\xE1" "e \x84\x8E\x94\x99\x9A \xFE 1\x80";
  OemToAnsiGerman(s);
  EXPECT_EQ(s, "Gr\xDF\xFC\xDF" "e \xE4\xC4\xF6\xD6\xDC # 1\x80");
}

// A mark names the area as the mailbox's record did, byte for byte: the
// Windows-1252 pair C3 A4 ("\xC3\xA4") is valid UTF-8 too, and must not
// come back as E4.
TEST_F(Records, AMarkSendsItsAreaAsTheBytesItCameIn) {
  for (const std::string& area : {std::string("12"), std::string("B\xC3\xA4r"), std::string("M\xFCll")}) {
    SCOPED_TRACE(area);
    line_.sent.clear();
    // Assigned, not appended, so each pass has just its own ACK: waiting for the trailer.
    line_.onSend = {{"CRC:", Record({"ACK:"})}};
    ASSERT_TRUE(MarkEntry(area, 7, true));
    EXPECT_EQ(line_.sent, Record({"MARK:7," + area + ",ON"}));
  }
}
