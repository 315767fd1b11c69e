// A million seeded random bytes per emulation, weighted towards escape
// sequences, keep every invariant of the buffer; the block path and the
// one-byte path give the same screen.
#include <gtest/gtest.h>

#include <random>

#include "TerminalFixture.h"
#include "terminal/PageDump.h"

namespace zc::test {
namespace {

using E = TEmulatorType;

// Of 100 draws, 55 add a piece of an escape sequence, 30 a printable character and 15 any byte at
// all; evenly spread bytes would seldom form a whole sequence. Taking remainders of mt19937 gives
// the same data with every standard library, so a failure can be repeated.
std::string RandomBytes(std::uint32_t seed, std::size_t size) {
  static const std::string pieces[] = {"\x1b", "\x1b[", "\x1b[?", ";", "?", "0", "1", "2", "5", "9", "25", "255",
                                       "99999", "\n", "\r", "\b", "\t", "\f", "\x0e", "H", "J", "K", "m", "r",
                                       "A", "B", "C", "D", "M", "L", "P", "@", "X", "Y", "Z", "c", "n", "s", "u",
                                       "g", "W", "I", "E", "F", "G", "d", "(", ")", "7", "8", "=", "h", "l", "\x7f"};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size + 16);
  while (s.size() < size) {
    unsigned k = rng() % 100;
    if (k < 55)
      s += pieces[rng() % std::size(pieces)];
    else if (k < 85)
      s += static_cast<char>(' ' + rng() % 95);
    else
      s += static_cast<char>(rng() & 0xFF);
  }
  // The last piece can run past the size, so the surplus is cut off.
  s.resize(size);
  return s;
}

class RandomStream : public ::testing::TestWithParam<E> {};

TEST_P(RandomStream, MillionBytesKeepTheInvariants) {
  std::string data = RandomBytes(1000 + static_cast<int>(GetParam()), 1'000'000);
  Terminal t(GetParam(), 60, 40, 12);  // a small buffer reaches every edge often
  t.buffer->bUpdateFont(10, 6);
  // 200 / 6 gives 33 of 40 columns and 70 / 10 gives 7 of 12 rows, so the view can move both ways.
  t.buffer->SetClientSize(200, 70);  // fewer rows and columns than the page
  std::mt19937 rng(7);
  std::size_t i = 0;
  while (i < data.size()) {
    // Blocks of 1 to 64 bytes end at arbitrary points, often inside a sequence.
    std::size_t n = std::min<std::size_t>(1 + rng() % 64, data.size() - i);
    t.buffer->bProcessBlock(reinterpret_cast<const std::uint8_t*>(data.data() + i), n);
    i += n;
    ASSERT_TRUE(t.buffer->InvariantsHold()) << "after byte " << i;
    // Four of 50 draws act as the user would between two blocks: browsing, scrolling, blinking,
    // painting.
    switch (rng() % 50) {
      case 0: t.buffer->bSetScrollMode(!t.buffer->ScrollMode()); break;
      case 1: t.buffer->bScroll(static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 41) - 20); break;
      case 2: t.buffer->SetBlinkPhase(!t.buffer->BlinkHidden()); break;
      case 3: t.buffer->bForcePaint(); break;
      default: break;
    }
  }
}

// Fresh terminals without user actions, so any difference comes from how the bytes were split.
TEST_P(RandomStream, BlockAndSingleBytesGiveTheSameScreen) {
  std::string data = RandomBytes(77 + static_cast<int>(GetParam()), 200'000);
  Terminal a(GetParam()), b(GetParam());
  a.Feed(data);
  b.FeedSlowly(data);
  EXPECT_EQ(DumpPage(*a.buffer, true), DumpPage(*b.buffer, true));
  EXPECT_EQ(a.owner.replies, b.owner.replies);
  EXPECT_EQ(a.buffer->CursorCol(), b.buffer->CursorCol());
  EXPECT_EQ(a.buffer->CursorRow(), b.buffer->CursorRow());
}

INSTANTIATE_TEST_SUITE_P(Emulations, RandomStream,
                         ::testing::Values(E::etNone, E::etANSI, E::etVT52, E::etVT100, E::etANSIBBS));

}  // namespace
}  // namespace zc::test
