// The data-trigger matcher on its own: bytes fed one at a time, with the
// trigger's partial matches carried from one call to the next.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <tuple>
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


// The matcher as it was written first: every position of the trigger walked
// for every byte. The sweep over all triggers must give what it gives.
bool ReferenceMatch(TDataTrigger& t, std::uint8_t c) {
  if (t.IgnoreCase) c = static_cast<std::uint8_t>(std::toupper(c));
  const int len = t.Length;
  auto text = [&](int i) { return static_cast<std::uint8_t>(t.Text[static_cast<std::size_t>(i)]); };
  bool result = false, started = false, visit = true;
  for (int i = 0; i < len; ++i) {
    std::uint16_t& pos = t.Match[static_cast<std::size_t>(i)];
    if (visit) {
      if (text(pos) == c) {
        if (pos == len - 1) {
          result = true;
          t.Match.fill(0);
        } else {
          ++pos;
        }
      } else if (text(0) == c) {
        started = true;
        pos = 1;
      } else {
        pos = 0;
      }
    }
    if (pos == 1) started = true;
    if (i == len - 1) break;
    std::uint16_t nextPos = t.Match[static_cast<std::size_t>(i) + 1];
    visit = started ? nextPos != 0 : (nextPos != 0 || text(0) == c);
  }
  return result;
}

using Triggers = std::array<TDataTrigger, MaxDataTriggers>;
using Hit = std::pair<std::size_t, int>;  // stream position, slot

// Every byte to every trigger with a text, in slot order.
std::vector<Hit> ReferenceScan(Triggers& ts, const std::vector<std::string>& chunks) {
  std::vector<Hit> hits;
  std::size_t pos = 0;
  for (const auto& chunk : chunks)
    for (char c : chunk) {
      for (int k = 0; k < MaxDataTriggers; ++k) {
        TDataTrigger& t = ts[static_cast<std::size_t>(k)];
        if (t.Handle && t.Length && ReferenceMatch(t, static_cast<std::uint8_t>(c))) hits.emplace_back(pos, k);
      }
      ++pos;
    }
  return hits;
}

std::vector<Hit> SweepScan(Triggers& ts, const std::vector<std::string>& chunks) {
  TTriggerScan scan;
  PrepareTriggerScan(scan, ts);
  std::vector<Hit> hits;
  std::size_t base = 0;
  for (const auto& chunk : chunks) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    std::size_t from = 0;
    while (from < chunk.size()) {
      std::size_t at = from + ScanDataTriggers(ts, scan, bytes + from, chunk.size() - from);
      if (at == chunk.size()) break;
      for (int k = 0; k < MaxDataTriggers; ++k) {
        TDataTrigger& t = ts[static_cast<std::size_t>(k)];
        if (!t.Found) continue;
        t.Found = false;
        hits.emplace_back(base + at, k);
      }
      from = at + 1;
    }
    base += chunk.size();
  }
  return hits;
}

TEST(TriggerMatch, TheSweepOverAllTriggersFindsWhatTheBytewiseMatchFinds) {
  // Small alphabets so that partial matches overlap, restart and complete
  // often; free slots and empty texts among the triggers; chunks of any size.
  std::mt19937 rng(20270105);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const std::string alphabets[] = {"ab", "abcAB\r*", std::string("aAbBzZ\xE4\xC4\0\xFF", 10)};
    const std::string& alphabet = alphabets[round % 3];
    auto pick = [&] { return alphabet[rng() % alphabet.size()]; };
    Triggers ts{};
    const int count = 1 + static_cast<int>(rng() % MaxDataTriggers);
    for (int k = 0; k < count; ++k) {
      if (rng() % 5 == 0) continue;  // a free slot
      std::string text;
      const int len = static_cast<int>(rng() % (rng() % 4 == 0 ? MaxTriggerLen + 1 : 5));
      for (int i = 0; i < len; ++i) text += pick();
      ts[static_cast<std::size_t>(k)] = Trigger(text, rng() % 2 == 0);
      ts[static_cast<std::size_t>(k)].Handle = static_cast<std::uint16_t>(k + 2);
    }
    std::vector<std::string> chunks;
    const int chunkCount = 1 + static_cast<int>(rng() % 8);
    for (int c = 0; c < chunkCount; ++c) {
      std::string chunk;
      const int size = static_cast<int>(rng() % 200);
      for (int i = 0; i < size; ++i) chunk += rng() % 8 == 0 ? static_cast<char>(rng()) : pick();
      chunks.push_back(chunk);
    }
    Triggers reference = ts, sweep = ts;
    ASSERT_EQ(SweepScan(sweep, chunks), ReferenceScan(reference, chunks));
    for (int k = 0; k < MaxDataTriggers; ++k)
      ASSERT_EQ(sweep[static_cast<std::size_t>(k)].Match, reference[static_cast<std::size_t>(k)].Match) << k;
  }
}

TEST(TriggerMatch, TheSweepGoesOnWithPartialMatchesLeftOpenByTheBytewiseMatch) {
  // A match begun byte by byte (a port's triggers before the sweep took
  // over, or one chunk's end) completes in the sweep.
  Triggers ts{};
  ts[0] = Trigger("****ZUB7Q2KX9\\*CHAT", true);
  ts[3] = Trigger("rz\r", false);
  ts[3].Handle = 5;
  for (char c : std::string("xx****zub7q")) MatchDataTrigger(ts[0], static_cast<std::uint8_t>(c));
  EXPECT_EQ(SweepScan(ts, {"2kx9\\*chat rz\r"}), (std::vector<Hit>{{9, 0}, {13, 3}}));
}

}  // namespace
}  // namespace zc
