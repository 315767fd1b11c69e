// The data-trigger matcher on its own: bytes fed one at a time, with the
// trigger's partial matches carried from one call to the next.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "connection/port/TriggerMatch.h"

namespace zc {
namespace {

// A trigger as AddDataTrigger stores it: an ignore-case text upper-cased.
TDataTrigger Trigger(const std::string& text, bool ignoreCase) {
  TDataTrigger t;
  t.Handle = 2;
  t.Length = static_cast<std::uint16_t>(text.size());
  t.IgnoreCase = ignoreCase;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    t.Text[i] = static_cast<char>(ignoreCase ? std::toupper(c) : c);
  }
  return t;
}

// The positions (counted over all chunks) of the bytes that complete a match.
std::vector<std::size_t> Matches(TDataTrigger& t, const std::vector<std::string>& chunks) {
  std::vector<std::size_t> at;
  std::size_t pos = 0;
  for (const auto& chunk : chunks)
    for (char c : chunk) {
      if (MatchDataTrigger(t, static_cast<std::uint8_t>(c))) at.push_back(pos);
      ++pos;
    }
  return at;
}

TEST(TriggerMatch, TableOfTextsAndStreams) {
  const std::string longest = "0123456789abcdefghijk";  // 21, the most a trigger holds
  const std::string a20b = std::string(20, 'a') + "b";
  struct Case {
    const char* name;
    std::string trigger;
    bool ignoreCase;
    std::vector<std::string> chunks;
    std::vector<std::size_t> at;
  } cases[] = {
      {"plain", "CONNECT", false, {"xxCONNECT 2400"}, {8}},
      {"split over three reads", "CONNECT", false, {"CON", "NE", "CT"}, {6}},
      {"split byte by byte", "RING", false, {"R", "I", "N", "G", "R", "I", "N", "G"}, {3, 7}},
      {"overlapping", "ABA", false, {"ABABA"}, {2, 4}},
      {"overlapping across reads", "ABA", false, {"AB", "A", "BA"}, {2, 4}},
      {"a false start inside the text", "AAB", false, {"AAAAB"}, {4}},
      {"restart after a near miss", "NO CARRIER", false, {"NO CARRINO CARRIER"}, {17}},
      {"ignore case", "ok", true, {"OK Ok ok oK"}, {1, 4, 7, 10}},
      {"with case", "ok", false, {"OK Ok ok oK"}, {7}},
      {"ignore case on a text given in capitals", "LOGIN:", true, {"Login: login:"}, {5, 12}},
      {"one byte", "\x05", false, {"a\x05\x05" "b"}, {1, 2}},
      {"bytes above 127 and NUL", std::string("\xE4\0\xFF", 3), false, {std::string("\xE4\xE4\0\xFF", 4)}, {3}},
      {"the longest text", longest, false, {"xx" + longest.substr(0, 10), longest.substr(10) + "yy"}, {22}},
      {"the longest text with a repeated start", a20b, false, {std::string(30, 'a') + "b"}, {30}},
      {"the longest text, ignore case", longest, true, {"0123456789ABCDEFGHIJK"}, {20}},
      {"no match", "CONNECT", false, {"CONNEC", "t"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDataTrigger t = Trigger(c.trigger, c.ignoreCase);
    EXPECT_EQ(Matches(t, c.chunks), c.at);
  }
}

TEST(TriggerMatch, ACompletedMatchClearsThePartialOnes) {
  // Only a match that begins on the completing byte itself runs on (as in
  // ABABA); the second CON of a matched CONCON starts nothing, so the next
  // match needs a whole CONCON of its own.
  TDataTrigger t = Trigger("CONCON", false);
  EXPECT_EQ(Matches(t, {"CONCON"}), std::vector<std::size_t>{5});
  EXPECT_EQ(Matches(t, {"CON"}), std::vector<std::size_t>{});
  EXPECT_EQ(Matches(t, {"CON"}), std::vector<std::size_t>{2});
}

TEST(TriggerMatch, AnEmptyTriggerNeverMatches) {
  TDataTrigger t = Trigger("", false);
  EXPECT_TRUE(Matches(t, {"anything at all"}).empty());
}

}  // namespace
}  // namespace zc
