// Tick timers on a replaced clock, and the small path, word, number and date routines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "connection/ZcUtil.h"
#include "platform/Clock.h"

using namespace zc;

namespace {

// Checks the tick timers and the small word, number, path, memory and date helpers by fixed inputs
// and expected results. The timer tests run on a clock the fixture installs before each test, so
// time moves only when a test sets or advances it. A tick is the millisecond count cut to 31 bits
// and divided by 55, which makes ticks start again from 0 at the wrap. The fixture must remove its
// clock source on teardown, because the source reads a member of the fixture. The other tests need
// no such setup.
class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockSource([this] { return now_.load(); });
  }
  void TearDown() override { platform::SetClockSource(nullptr); }
  void At(std::uint64_t ms) { now_ = ms; }
  void Advance(std::uint64_t ms) { now_ += ms; }
  // Atomic because the WaitTicks test advances it from a second thread while the wait reads it.
  std::atomic<std::uint64_t> now_{1000000};
};

}  // namespace

TEST(Ticks, Conversions) {
  EXPECT_EQ(SecsToTicks(1), 18);
  EXPECT_EQ(SecsToTicks(10), 182);
  EXPECT_EQ(SecsToTicks(92), 1675);
  // 18 ticks of 55 ms are 990 ms, so a result of 1 means the conversion rounds instead of cutting
  // off.
  EXPECT_EQ(TicksToSecs(18), 1);
  EXPECT_EQ(TicksToSecs(0), 0);
  EXPECT_EQ(TicksToSecs(1675), 92);
  EXPECT_EQ(TicksToSecs(MaxTicks), 2144570);  // no overflow on the longest timer
}

TEST_F(FakeClock, CurrentTickIsThe31BitCountIn55msSteps) {
  At(0x7FFFFFFFull);
  EXPECT_EQ(CurrentTick(), MaxTicks);
  At(0x80000000ull + 110);  // the count is cut to 31 bits
  EXPECT_EQ(TickCount31(), 110u);
  EXPECT_EQ(CurrentTick(), 2);
  // Bit 32 falls away with the cut to 31 bits, leaving 385 ms, and 385 / 55 is 7.
  At(0x1'0000'0000ull + 55 * 7);
  EXPECT_EQ(CurrentTick(), 7);
}

TEST_F(FakeClock, ZeroTickTimerIsDoneWhenTheTickMoves) {
  At(55 * 1000);
  TickTimer t;
  SetTickTimer(t, 0);
  EXPECT_FALSE(TickTimerDone(t));
  // 55054 ms is still tick 1000, the start tick; one more millisecond makes it 1001.
  Advance(54);
  EXPECT_FALSE(TickTimerDone(t));
  Advance(1);
  EXPECT_TRUE(TickTimerDone(t));
}

TEST_F(FakeClock, ElapsedRemainingAndDone) {
  At(55 * 1000);
  TickTimer t;
  SetTickTimer(t, 18);
  EXPECT_EQ(TicksRemaining(t), 18);
  Advance(55 * 10);
  EXPECT_EQ(TicksElapsed(t), 10);
  EXPECT_EQ(TicksRemaining(t), 8);
  EXPECT_FALSE(TickTimerDone(t));
  Advance(55 * 8);
  EXPECT_FALSE(TickTimerDone(t));  // done only once past the expiry
  Advance(55);
  EXPECT_TRUE(TickTimerDone(t));
  // The clock is at tick 1019 and the expiry at 1018, yet the remainder stops at 0 and does not go
  // negative.
  EXPECT_EQ(TicksRemaining(t), 0);
  EXPECT_EQ(SecsElapsed(t), 1);
}

TEST_F(FakeClock, TimerAcrossTheWrap) {
  At(static_cast<std::uint64_t>(MaxTicks - 5) * 55);
  TickTimer t;
  SetTickTimer(t, 10);
  // The expiry is stored unwrapped, beyond any tick the clock can show, so the timer functions
  // have to allow for the wrap.
  EXPECT_EQ(t.ExpireTicks, MaxTicks + 5);
  Advance(55 * 4);
  EXPECT_FALSE(TickTimerDone(t));
  At(0x80000000ull + 55 * 2);  // wrapped: tick 2
  EXPECT_LT(CurrentTick(), t.StartTicks);
  // 5 ticks up to MaxTicks plus 2 after the wrap; at tick 6 that becomes 11, past the 10 asked
  // for.
  EXPECT_EQ(TicksElapsed(t), 5 + 2);
  EXPECT_EQ(TicksRemaining(t), 3);
  EXPECT_FALSE(TickTimerDone(t));
  At(0x80000000ull + 55 * 6);
  EXPECT_TRUE(TickTimerDone(t));
  SetTickTimer(t, MaxTicks + 100);  // never longer than the wrap
  EXPECT_EQ(t.ExpireTicks - t.StartTicks, MaxTicks);
}

TEST_F(FakeClock, WaitTicksEndsWhenTheTimerIsDone) {
  // No thread moves the clock yet, so a wait of 0 has to return without seeing a tick change.
  EXPECT_EQ(WaitTicks(0, false), 0);
  std::atomic<bool> stop{false};
  // The waits below end only if the clock moves. Checks before the join must not leave the test
  // early: destroying a joinable thread ends the process.
  std::thread mover([&] {
    while (!stop) {
      Advance(55);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(WaitTicks(5, true), 0);
  EXPECT_EQ(WaitTicks(3, false), 0);
  stop = true;
  mover.join();
}

TEST(Words, Splitting) {
  EXPECT_EQ(CountWords("A|B||C", "|"), 3);
  EXPECT_EQ(CountWords("", "|"), 0);
  EXPECT_EQ(CountWords("||", "|"), 0);
  // Positions count from 1, so C at index 5 gives 6, and 0 means there is no such word.
  EXPECT_EQ(WordStartPos(3, "A|B||C", "|"), 6);
  EXPECT_EQ(WordStartPos(4, "A|B||C", "|"), 0);
  EXPECT_EQ(ExtractWordN(2, " Aus | Ein ", "| "), "Ein");
  EXPECT_EQ(ExtractWordN(5, "A|B", "|"), "");
  EXPECT_EQ(ExtractWordN(1, std::string(300, 'x'), "|").size(), 255u);
}

TEST(Numbers, StrToWordChecked) {
  struct { const char* text; bool ok; std::uint16_t value; } cases[] = {
      {"0x1F", true, 31}, {"$ff", true, 255}, {"12a", false, 2}, {"123 \t", true, 123},
      {"65535", true, 65535}, {"65536", false, 4}, {"", false, 0}, {"x", false, 0},
  };
  for (auto c : cases) {
    // The 9 shows that the value is written on failure too: it becomes the index of the first
    // character that cannot be taken, such as 4 for the last digit of 65536.
    std::uint16_t v = 9;
    EXPECT_EQ(StrToWordChecked(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  std::uint16_t v = 0;
  EXPECT_FALSE(StrToWordChecked(std::string(256, '1'), v));
  // Overlong text gives 65535 in place of an index.
  EXPECT_EQ(v, 65535);
  // Room for the longest result, 11 characters and the closing NUL.
  char buf[12];
  EXPECT_STREQ(LongToStrZ(buf, -2147483647 - 1), "-2147483648");
  EXPECT_STREQ(LongToStrZ(buf, 0), "0");
}

TEST(Paths, LocalPathsUseSlash) {
  struct { const char* path; const char* dir; const char* name; } cases[] = {
      {"/", "/", ""},
      {"/home/user/FILE.TXT", "/home/user", "FILE.TXT"},
      {"/FILE", "/", "FILE"},
      {"FILE.TXT", "", "FILE.TXT"},
      {"dir/", "dir", ""},
  };
  for (auto c : cases) {
    EXPECT_EQ(ExtractPath(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileNameZ(c.path), c.name) << c.path;
  }
  EXPECT_EQ(AppendBackslash("/tmp"), "/tmp/");
  EXPECT_EQ(AppendBackslash("/tmp/"), "/tmp/");
  EXPECT_EQ(AppendBackslash(""), "/");
  // Unlike AppendBackslash, this one leaves an empty path empty, so it does not turn into the
  // root.
  EXPECT_EQ(AppendBackslashZ(""), "");
  EXPECT_EQ(CopySubStrZ("abcdef", 2, 3), "cde");
  EXPECT_EQ(CopySubStrZ("abc", 3, 1), "");
  EXPECT_EQ(TrimTrailingBlanks("x \t\r\n"), "x");
  EXPECT_EQ(ExpandPath("/abs"), "/abs");
  EXPECT_EQ(ExpandPath("rel"), std::filesystem::current_path().string() + "/rel");
}

TEST(Paths, PeerNamesLoseEveryFolder) {
  struct { const char* in; const char* out; } cases[] = {
      {"FILE.ZIP", "FILE.ZIP"}, {"C:\\DL\\FILE.ZIP", "FILE.ZIP"}, {"../../etc/passwd", "passwd"},
      {"a/b\\c", "c"}, {"dir\\", ""}, {"..", ".."},
  };
  // Both slash kinds separate folders, whatever the local system uses. A bare ".." has no
  // separator and comes back unchanged.
  for (auto c : cases) EXPECT_EQ(PeerFileName(c.in), c.out) << c.in;
}

TEST(Paths, ExistenceWithoutChangingTheWorkingDirectory) {
  auto cwd = std::filesystem::current_path();
  EXPECT_TRUE(DirExists("/tmp"));
  EXPECT_FALSE(DirExists("/nonexistent-zc"));
  EXPECT_FALSE(DirExists("/proc/self/exe"));
  EXPECT_FALSE(DirExists(""));
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  EXPECT_TRUE(ExistFile("/proc/self/exe"));
  EXPECT_FALSE(ExistFile("/tmp"));
}

TEST(Memory, CheckedAllocation) {
  void* p = nullptr;
  // The rest of the test writes through p, so a failed allocation has to stop it here.
  ASSERT_TRUE(GetMemCheck(p, 64));
  char src[4] = {1, 2, 3, 4};
  MoveBytes(src, p, 4);
  EXPECT_EQ(static_cast<char*>(p)[3], 4);
  FreeMemCheck(p, 64);
  EXPECT_EQ(p, nullptr);
  FreeMemCheck(p, 64);  // a second free does nothing
  std::uint16_t f = 0;
  SetFlag(f, 0x11);
  ClearFlag(f, 0x01);
  EXPECT_TRUE(FlagIsSet(f, 0x10));
  EXPECT_FALSE(FlagIsSet(f, 0x01));
}

TEST(Dates, DayNumbers) {
  EXPECT_EQ(DMYToDayNumber(1, 1, 1600), 0);
  EXPECT_EQ(DMYToDayNumber(1, 2, 1600), 31);
  // 31 days of January and 29 of February, as 1600 is a leap year.
  EXPECT_EQ(DMYToDayNumber(1, 3, 1600), 60);
  EXPECT_EQ(DMYToDayNumber(31, 12, 1599), -1);
  EXPECT_EQ(DMYToDayNumber(2, 3, 1600) - DMYToDayNumber(1, 3, 1600), 1);
  EXPECT_EQ(DMYToDayNumber(1, 1, 2001) - DMYToDayNumber(1, 1, 2000), 366);
  EXPECT_EQ(DMYToDayNumber(1, 1, 95), DMYToDayNumber(1, 1, 1995));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(96));
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(13, 2024), 0);
  EXPECT_FALSE(ValidDate(29, 2, 2023));
  EXPECT_FALSE(ValidDate(1, 1, 4000));
}
