// Line lists, the command mode's timers, the progress bar's steps and the
// code page of record values.
#include <gtest/gtest.h>

#include <atomic>

#include "mailbox/LineList.h"
#include "mailbox/MailTimer.h"
#include "mailbox/Progress.h"
#include "mailbox/Windows1252.h"
#include "platform/Clock.h"

using namespace zc;

TEST(LineList, SortedListsAreSetsUnsortedKeepOrderAndRepeats) {
  TLineList sorted, unsorted;
  // Set before the first AddLine, so every line goes in under the unsorted rule. The sorted list
  // is left at its default.
  unsorted.Sorted = false;
  for (const char* s : {"B", "A", "B", ""}) {
    sorted.AddLine(s);
    unsorted.AddLine(s);
  }
  EXPECT_EQ(std::vector<std::string>(sorted.begin(), sorted.end()), (std::vector<std::string>{"", "A", "B"}));
  EXPECT_EQ(std::vector<std::string>(unsorted.begin(), unsorted.end()),
            (std::vector<std::string>{"B", "A", "B", ""}));
  sorted.DeleteLine("A");
  EXPECT_EQ(sorted.Count(), 2);
}

TEST(LineList, GetLinePastTheEndIsEmptyAndKeepsCurrent) {
  TLineList l;
  l.AddLine("X:1");
  l.AddLine("Y:2");
  std::string s;
  // GetLine counts from 1: index 2 gives the second line and moves Current there.
  l.GetLine(2, s);
  EXPECT_EQ(s, "Y:2");
  EXPECT_EQ(l.Current, 2);
  // s still holds "Y:2" here, so the empty result shows that a miss clears the string instead of
  // leaving it alone.
  l.GetLine(3, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(l.Current, 2);
  EXPECT_EQ(NewLineList()->GetId(), 0);
  EXPECT_EQ(TLineList(7).GetId(), 7);
}

TEST(LineList, SearchFindsOrPlaces) {
  TLineList l;
  for (const char* s : {"b", "d", "f"}) l.AddLine(s);
  // On a miss, index is where the key would have to go to keep the order: "c" gives 1, between "b"
  // and "d", and "g" gives 3, the count.
  struct Case {
    const char* key;
    bool found;
    int index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"f", true, 2}, {"g", false, 3}};
  for (const Case& c : cases) {
    std::int32_t index = -1;
    EXPECT_EQ(l.Search(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
  l.NoCompare = true;  // every line smaller: nothing is found
  std::int32_t index = -1;
  EXPECT_FALSE(l.Search("b", index));
  EXPECT_EQ(index, 3);
}

namespace {

class Clocked : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockSource([this] { return now_.load(); });
  }
  // The clock source captures this, so it has to go before the fixture does.
  void TearDown() override { platform::SetClockSource(nullptr); }
  std::atomic<std::uint64_t> now_{1000};
};

}  // namespace

TEST_F(Clocked, TimersCountIn56msTicks) {
  EXPECT_EQ(SecondsToTicks(20), 364);
  EXPECT_EQ(SecondsToTicks(10), 182);
  TMsTickTimer t;
  StartTickTimerSecs(t, 20);
  // 364 ticks of 56 ms are 20384 ms. At exactly that age the timer still runs; one millisecond
  // more ends it.
  now_ += 20384;
  EXPECT_FALSE(TickTimerExpired(t));
  now_ += 1;
  EXPECT_TRUE(TickTimerExpired(t));

  StartTickTimer(t, kMailTicksPerDay + 5000);  // capped at a day
  EXPECT_EQ(static_cast<std::uint32_t>(t.Expire - t.Start), static_cast<std::uint32_t>(kMailTicksPerDay) * 56u);
}

TEST_F(Clocked, TimersSurviveTheCounterPassingItsSignAndItsEnd) {
  // The low 32 bits pass 0x80000000 after 4096 ms, wrap to 0 after 4096 ms, and wrap after 16 ms
  // from a start already beyond 32 bits. Each falls within the first 5000 ms step.
  for (std::uint64_t start : {0x7FFFF000ull, 0xFFFFF000ull, 0x1FFFFFFF0ull}) {
    now_ = start;
    TMsTickTimer t;
    StartTickTimer(t, 182);  // 10192 ms, across the boundary
    now_ += 5000;
    EXPECT_FALSE(TickTimerExpired(t)) << start;
    now_ += 5192;
    EXPECT_FALSE(TickTimerExpired(t)) << start;
    now_ += 1;
    EXPECT_TRUE(TickTimerExpired(t)) << start;
  }
}

TEST(Progress, StepClimbsToAHundredAndStartsAgain) {
  ShowProgress("Upload-Handshake");
  std::vector<int> seen;
  // Twelve steps go past the top: the eleventh follows 100 with 10, not 0.
  for (int i = 0; i < 12; ++i) {
    StepProgress();
    seen.push_back(ProgressPosition());
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 10, 20}));
  EXPECT_TRUE(ProgressVisible());
  HideProgress();
  EXPECT_FALSE(ProgressVisible());
}

TEST(Windows1252, RoundTripsTheGermanLettersAndMarksTheRest) {
  const std::string utf8 = "Grüße, Ärger € „x“";
  const std::string bytes = Utf8ToWin1252(utf8);
  // The literal is split after \xDF because a hex escape would take the following "e" as another
  // digit.
  EXPECT_EQ(bytes, "Gr\xFC\xDF" "e, \xC4rger \x80 \x84x\x93");
  EXPECT_EQ(Win1252ToUtf8(bytes), utf8);
  // One "?" stands for each character, not for each of its three UTF-8 bytes.
  EXPECT_EQ(Utf8ToWin1252("日本"), "??");
  EXPECT_EQ(Utf8ToWin1252("\xE4x"), "\xE4x");  // already a byte of the code page
}
