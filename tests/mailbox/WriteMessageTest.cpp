// The write mode's records without a window: the request, what the
// mailbox's answer proposes, and the message record with long lines split.
#include <gtest/gtest.h>

#include "mailbox/LineList.h"
#include "mailbox/WriteMessage.h"

namespace zc {
namespace {

std::vector<std::string> Lines(const TLineList& l) { return {l.begin(), l.end()}; }

TLineList Reply(const std::vector<std::string>& lines) {
  TLineList l;
  l.Sorted = false;
  for (const auto& s : lines) l.AddLine(s);
  return l;
}

TEST(WriteRequest, ByCaller) {
  struct Case {
    std::string recipient, area;
    std::int32_t nr;
    bool pm;
    std::string want;
  } cases[] = {
      {"", "", -1, false, "WRITE:0,"},                       // the write trigger
      {"12", "", 0, false, "WRITE:0,12"},                    // the list's area
      {"ALLE", "1", 3, false, "WRITEQUOTEAREA:3,1"},         // reply in the area
      {"HANS (privat)", "1", 2, true, "WRITEQUOTEPM:2,1"},   // reply by PM
      {"HANS (privat)", "", 2, true, "WRITE:0,HANS (privat)"},  // no area: no quote, recipient uncut
      {"ALLE", "1", 0, false, "WRITE:0,ALLE"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteRequest(c.recipient, c.area, c.nr, c.pm), c.want) << c.want;
}

TEST(WriteProposal, RecipientSubjectAndQuote) {
  struct Case {
    std::string given;
    std::vector<std::string> reply;
    std::string to;
  } cases[] = {
      {"", {"FROM:DEMO", "TO:-1", "SUBJ:"}, ""},
      {"", {"TO:HANS (privat)"}, "HANS"},
      {"ERNA", {"TO:HANS"}, "ERNA"},      // a given recipient stays
      {"", {"TO:-1", "TO:HANS"}, "HANS"},  // -1 left it empty
      {"-1", {"TO:HANS"}, ""},            // the personal area stands for nobody
      {"", {"to:  ALLE  "}, "ALLE"},
  };
  for (const auto& c : cases) {
    TLineList r = Reply(c.reply);
    EXPECT_EQ(CollectProposal(r, c.given).To, c.to) << c.reply[0];
  }
  // DOS umlauts in the subject and the quote; the quote's "|" goes, its blanks stay.
  TLineList r = Reply({"SUBJ:Re: Gr\x81\xe1" "e", "TEXT:|> Hallo", "TEXT:|", "TEXT:|  gr\x81n", "TEXT:", "TYP:TEXT"});
  const TWriteProposal p = CollectProposal(r, "");
  EXPECT_EQ(p.Subj, "Re: Gr\xfc\xdf" "e");
  EXPECT_EQ(p.Text, (std::vector<std::string>{"> Hallo", "", "  gr\xfcn", ""}));
  EXPECT_FALSE(p.Nak);
  TLineList nak = Reply({"NAK:"});
  EXPECT_TRUE(CollectProposal(nak, "").Nak);
}

TEST(MessageRecord, TextInOrderWithEmptyAndEqualLines) {
  TLineList rec;
  BuildMessageRecord({{"Hallo", "", "Hallo"}, "", "  HANS ", "", "Frage"}, rec);
  EXPECT_EQ(Lines(rec), (std::vector<std::string>{"TEXT:|Hallo", "TEXT:|", "TEXT:|Hallo", "TYP:TEXT", "SAVE:",
                                                  "TO:HANS", "SUBJ:Frage"}));
  BuildMessageRecord({{}, "", "HANS", "\tERNA ", ""}, rec);
  EXPECT_EQ(Lines(rec), (std::vector<std::string>{"TYP:TEXT", "SAVE:", "TO:HANS", "TO:ERNA", "SUBJ:"}))
      << "the copy goes second";
}

TEST(MessageRecord, TheEditorsLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"\nDatei: /x versandt", {"", "Datei: /x versandt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(EditorLines(c.text), c.lines) << c.text;
}

TEST(MessageRecord, AFileNamesItselfAndLeavesTheText) {
  TLineList rec;
  BuildMessageRecord({{"Datei: /tmp/x versandt"}, "BERICHT.ZIP", "12", "", "Der Bericht"}, rec);
  EXPECT_EQ(Lines(rec),
            (std::vector<std::string>{"FILE:BERICHT.ZIP", "TYP:BIN", "SAVE:", "TO:12", "SUBJ:Der Bericht"}));
}

// Every TEXT: line fits a short string, and the pieces give the line back
// even to a receiver that trims its values.
TEST(MessageRecord, ALongLineGoesWholeOverSeveralTextLines) {
  std::string words;
  for (int i = 0; words.size() < 700; ++i) words += "Wort" + std::to_string(i) + "   ";
  const std::vector<std::string> cases = {
      std::string(249, 'a'),
      std::string(250, 'b'),
      std::string(600, 'c'),
      words,
      std::string(248, 'd') + "  " + std::string(10, 'e'),  // blanks across the cut
      "x" + std::string(300, ' ') + "y",                     // a piece of blanks only
      std::string(260, ' '),
  };
  for (const std::string& line : cases) {
    TLineList rec;
    BuildMessageRecord({{"vorher", line, "nachher"}, "", "HANS", "", ""}, rec);
    const auto l = Lines(rec);
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l.front(), "TEXT:|vorher");
    std::string joined;
    std::size_t n = 1;
    for (; l[n] != "TEXT:|nachher"; ++n) {
      ASSERT_EQ(l[n].rfind("TEXT:|", 0), 0u) << l[n];
      EXPECT_LE(l[n].size(), 255u);
      std::string v = l[n].substr(6);
      // Only a run of more blanks than a piece holds can't help ending in one.
      const bool blanks = v.find_first_not_of(' ') == std::string::npos;
      if (l[n + 1] != "TEXT:|nachher" && !blanks) {
        EXPECT_NE(v.back(), ' ') << "piece " << n << " ends in a blank";
      }
      joined += v;
    }
    EXPECT_EQ(joined, line);
    if (line.size() <= 249) {
      EXPECT_EQ(n, 2u) << "a line that fits stays one";
    }
  }
}

TEST(MessageRecord, OtherLinesAreCutAtAShortString) {
  TLineList rec;
  BuildMessageRecord({{"x"}, "", std::string(300, 'T'), "", std::string(300, 'S')}, rec);
  for (const auto& l : rec) EXPECT_LE(l.size(), 255u) << l.substr(0, 10);
}

}  // namespace
}  // namespace zc
