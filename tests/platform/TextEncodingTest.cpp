// UTF-8 and Windows-1252: the byte rules every user of the text unit relies on.
#include <gtest/gtest.h>

#include <string>

#include "platform/TextEncoding.h"

using namespace zc::platform;
using namespace std::string_literals;

TEST(TextEncoding, Utf8WritesEachCodePointInItsLength) {
  struct { char32_t cp; std::string bytes; } cases[] = {
      {0x0000, "\0"s},
      {0x0041, "A"},
      {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},
      {0x00E4, "\xC3\xA4"},
      {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},  // a surrogate is written as it stands
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(c.cp), c.bytes) << std::hex << static_cast<unsigned>(c.cp);
    std::string out = "x";
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes);
  }
}

TEST(TextEncoding, ValidUtf8ChecksTheShapeOfEachSequence) {
  struct { std::string text; bool valid; } cases[] = {
      {"", true},
      {"abc", true},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE0\x80\x80", true},          // a three-byte overlong form passes
      {"\xED\xA0\x80", true},          // so does a surrogate
      {"\xF7\xBF\xBF\xBF", true},      // and a lead byte past U+10FFFF
      {"\xC0\x80", false},             // two-byte overlong forms are refused
      {"\xC1\xBF", false},
      {"\xC3", false},                 // cut short
      {"\xE2\x82", false},
      {"\xC3\x28", false},             // no continuation byte
      {"\x80", false},                 // a continuation byte alone
      {"Gr\xFC\xDF" "e", false},       // Windows-1252
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(TextEncoding, CutToABudgetNeverSplitsACharacter) {
  struct { std::string text; std::size_t max, length; } cases[] = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abc", 2, 2},
      {"abc", 0, 0},
      {"a\xC3\xA4", 2, 1},
      {"a\xC3\xA4", 3, 3},
      {"\xE2\x82\xAC", 2, 0},
      {"\xE2\x82\xAC!", 3, 3},
      {"x\xF0\x9F\x98\x80", 4, 1},
      {"x\xF0\x9F\x98\x80", 5, 5},
      {"", 4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CutLength(c.text, c.max), c.length) << testing::PrintToString(c.text) << " " << c.max;
    EXPECT_EQ(Utf8Cut(c.text, c.max), c.text.substr(0, c.length));
  }
}

TEST(TextEncoding, CutToANumberOfCharactersKeepsEachWhole) {
  struct { std::string text; std::size_t n; std::string free, own; } cases[] = {
      {"abc", 5, "abc", "abc"},
      {"abc", 2, "ab", "ab"},
      {"abc", 0, "", ""},
      {"\xC3\xA4\xE2\x82\xACx", 2, "\xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"},
      {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"\xC3", 1, "\xC3", "\xC3"},
      {"", 3, "", ""},
      // Continuation bytes that open the text: free, or one character.
      {"\x80\x80" "ab", 1, "\x80\x80" "a", "\x80\x80"},
      {"\x80\x80" "ab", 0, "\x80\x80", ""},
      {"\x80\x80", 0, "\x80\x80", ""},
  };
  for (const auto& c : cases) {
    const std::string what = testing::PrintToString(c.text) + " " + std::to_string(c.n);
    EXPECT_EQ(Utf8CutChars(c.text, c.n, StrayStart::Free), c.free) << what;
    EXPECT_EQ(Utf8CutChars(c.text, c.n, StrayStart::OneCharacter), c.own) << what;
  }
}

TEST(TextEncoding, Windows1252BytesBecomeTheirCharacters) {
  struct { std::string bytes, utf8; } cases[] = {
      {"A", "A"},
      {"\x80", "\xE2\x82\xAC"},
      {"\x84", "\xE2\x80\x9E"},
      {"\x9F", "\xC5\xB8"},
      {"\x81", "\xC2\x81"},  // the unassigned five stand for the C1 controls
      {"\x8D", "\xC2\x8D"},
      {"\x8F", "\xC2\x8F"},
      {"\x90", "\xC2\x90"},
      {"\x9D", "\xC2\x9D"},
      {"\xA0", "\xC2\xA0"},
      {"\xE4", "\xC3\xA4"},
      {"\xFF", "\xC3\xBF"},
      {"\0"s, "\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win1252ToUtf8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
    EXPECT_EQ(Utf8ToWin1252(c.utf8), c.bytes) << testing::PrintToString(c.utf8);
  }
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_TRUE(ValidUtf8(Win1252ToUtf8(byte))) << b;
    EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(byte)), byte) << b;
  }
}

TEST(TextEncoding, Utf8ToWindows1252MarksWhatItLacksAndKeepsStrayBytes) {
  struct { std::string utf8, bytes; } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},   // not in the code page
      {"\xF0\x9F\x98\x80", "?"},
      {"\xED\xA0\x80", "?"},                // a surrogate
      {"\xC0\x80", "\0"s},                  // an overlong form: the value it carries
      {"\xC1\xA4", "d"},
      {"\xE0\x81\xA4", "d"},
      {"\xE4x", "\xE4x"},                   // not UTF-8: a byte of the code page already
      {"\xC3", "\xC3"},                     // cut short at the end
      {"\xE2\x82", "\xE2\x82"},
      {"\x80", "\x80"},                     // a continuation byte alone
      {"\xFF\xFE", "\xFF\xFE"},
      {"a\xC3\xA4\xE2\x82\xAC", "a\xE4\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWin1252(c.utf8), c.bytes) << testing::PrintToString(c.utf8);
}
