// The short-string routines that take records (and setup's files) apart.
#include <gtest/gtest.h>

#include "mailbox/strings/StringRoutines.h"

using namespace zc;

// Checks the string routines on ordinary input and at the edges: empty strings, high bytes, runs
// of delimiters, positions outside the string. The tests call plain functions and share no state,
// so they can run in any order. Where there is a table, a failing row prints its input.
TEST(StringRoutines, UpperStrChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperStr("gast"), "GAST");
  EXPECT_EQ(UpperStr("Mixed 12 _z"), "MIXED 12 _Z");
  // ä, ß in Windows-1252 and in UTF-8 stay as they are.
  EXPECT_EQ(UpperStr("\xE4\xDF"), "\xE4\xDF");
  EXPECT_EQ(UpperStr("\xC3\xA4"), "\xC3\xA4");
}

TEST(StringRoutines, TrimStrRemovesControlsAndBlanksAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" \t\r\n ", ""},
      {"", ""},
      {"  a b \r", "a b"},
      {"\x01x\x1f", "x"},
      {"\xA0x\xA0", "\xA0x\xA0"},  // high bytes are not blanks
  };
  for (const Case& c : cases) EXPECT_EQ(TrimStr(c.in), c.out) << c.in;
}

TEST(StringRoutines, WordsSkipRepeatedLeadingAndTrailingDelimiters) {
  struct Case {
    const char* s;
    const char* delims;
    int n;
    const char* word;
  } cases[] = {
      {"a,b,,c", ",", 3, "c"},
      {"a,b,,c", ",", 4, ""},
      {",,first, second ,", ", ", 2, "second"},
      {"one", ",", 1, "one"},
      {"one", ",", 0, ""},
      {"", ",", 1, ""},
      {"x;y z", "; ", 3, "z"},
  };
  // Words count from 1 and a run of delimiters is one gap: "a,b,,c" has a, b and c as 1 to 3, so 4
  // gives an empty string, as does 0.
  for (const Case& c : cases)
    EXPECT_EQ(ExtractWord(static_cast<std::uint8_t>(c.n), c.s, c.delims), c.word) << c.s << " #" << c.n;
  EXPECT_EQ(WordCount("a,b,,c", ","), 3);
  EXPECT_EQ(WordCount(",,,", ","), 0);
  EXPECT_EQ(WordCount(" lead and trail ", " "), 3);
  EXPECT_EQ(WordCount(std::string(255, 'x'), ","), 1);
}

TEST(StringRoutines, NumToStrAndCopyStr) {
  EXPECT_EQ(NumToStr(-1), "-1");
  EXPECT_EQ(NumToStr(0), "0");
  EXPECT_EQ(NumToStr(INT32_MIN), "-2147483648");
  // The start counts from 1: 2 and 3 take b, c, d. A count past the end is cut, and start 0 reads
  // like 1.
  EXPECT_EQ(CopyStr("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyStr("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyStr("abcdef", 7, 1), "");
  EXPECT_EQ(CopyStr("abcdef", 1, 0), "");
  EXPECT_EQ(CopyStr("abcdef", 0, 2), "ab");
}
