// The screen buffer: sizes, scrolling and scroll-back, regions, the view
// apart from the page, marking, and the capture file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TerminalFixture.h"
#include "connection/ZcErrors.h"
#include "tests/support/Files.h"

namespace zc::test {
namespace {

using E = TEmulatorType;
std::string Esc(const std::string& s) { return "\x1b" + s; }

// Each line ends in CR LF, so the cursor finishes at column 1 of the row after the last one.
// Lines(1, 25) therefore needs 26 rows, one more than a 25-row page has.
std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "L" + std::to_string(i) + "\r\n";
  return s;
}

// The table sits on both sides of each limit. 200 x 134 is just 26800 cells, so it is the column
// count that refuses it, while 133 columns pass. 65535 x 1 is accepted and 493 x 133 = 65569 cells
// is not. A page may be as tall as the buffer (25 of 25) but not taller, and a zero in any of the
// three sizes is refused.
TEST(BufferSize, LimitsAreChecked) {
  struct {
    int rows, cols, page, result;
  } cases[] = {
      {200, 133, 25, 0},           {200, 134, 25, ecBadArgument}, {65535, 1, 25, 0},
      {493, 133, 25, ecBadArgument},  // 65569 cells
      {25, 80, 26, ecBadArgument},  {0, 80, 0, ecBadArgument},      {200, 0, 25, ecBadArgument},
      {200, 80, 0, ecBadArgument},  {25, 80, 25, 0},
  };
  for (auto& c : cases) {
    Terminal t(E::etANSI);
    EXPECT_EQ(t.buffer->bNewBuffer(c.rows, c.cols, c.page), c.result) << c.rows << "x" << c.cols << "/" << c.page;
    // Checked for refused sizes too: a failed call has to leave a consistent buffer behind.
    EXPECT_TRUE(t.buffer->InvariantsHold());
  }
}

TEST(BufferSize, RefusedSizeKeepsTheOldContents) {
  Terminal t(E::etANSI);
  t.Feed("kept");
  // The 200 columns are over the limit although 10 rows and a page of 5 would fit. All sizes must
  // be checked before the old cells are given up, or "kept" would be lost.
  EXPECT_EQ(t.buffer->bNewBuffer(10, 200, 5), ecBadArgument);
  EXPECT_EQ(t.Line(1), "kept");
  EXPECT_EQ(t.buffer->Columns(), 80);
}

TEST(BufferSize, DefaultTabStops) {
  Terminal t(E::etANSI);
  std::vector<int> stops;
  // A zero entry means no stop, so it is skipped. The ten that remain run from 8 to 80, which is
  // one stop every 8 columns on an 80-column row.
  for (int v : t.buffer->HorizontalTabTable().Entries())
    if (v) stops.push_back(v);
  ASSERT_EQ(stops.size(), 10u);
  EXPECT_EQ(stops.front(), 8);
  EXPECT_EQ(stops.back(), 80);
}

TEST(ScrollBack, PageSlidesUntilTheBufferIsFullThenDropsTheOldest) {
  Terminal t(E::etANSI);
  t.Feed(Lines(1, 25));  // the 25th CR LF already scrolls once
  EXPECT_EQ(t.buffer->PageTop(), 1);
  t.Feed(Lines(26, 199));
  EXPECT_EQ(t.buffer->PageTop(), 175);
  EXPECT_EQ(t.buffer->bGetCharXY(1, 0), '1');  // L1 still kept
  t.Feed(Lines(200, 200));
  EXPECT_EQ(t.buffer->PageTop(), 175);
  std::string oldest;
  // Three cells are read because the blank after "L2" rules out L20 to L29.
  for (int c = 0; c < 3; ++c) oldest += static_cast<char>(t.buffer->bGetCharXY(c, 0));
  EXPECT_EQ(oldest, "L2 ");
  EXPECT_EQ(t.Line(24), "L200");
  EXPECT_EQ(t.Row(), 25);
}

TEST(ScrollBack, ClearScreenKeepsTheOldScreenWhenThereIsRoom) {
  Terminal t(E::etANSI);
  t.Feed("old" + Esc("[2J") + "new");
  // The clear moves the page down by its full 25 rows instead of blanking it, so the old screen
  // stays readable from buffer row 0.
  EXPECT_EQ(t.buffer->PageTop(), 25);
  EXPECT_EQ(t.buffer->bGetCharXY(0, 0), 'o');
  EXPECT_EQ(t.Line(1), "new");
  EXPECT_EQ(t.Row(), 1);
}

TEST(ScrollBack, ClearScreenNearTheEndScrollsTheBuffer) {
  Terminal t(E::etANSI);
  // After 190 lines the cursor is on buffer row 190 and the page top is 166. A whole new page
  // would start at 191, past the limit of 175, so the buffer scrolls by the missing 16 rows. That
  // carries "last" from row 190 to 174, directly above the page.
  t.Feed(Lines(1, 190) + "last" + Esc("[2J"));
  EXPECT_EQ(t.buffer->PageTop(), 175);
  EXPECT_EQ(t.Line(1), "");
  EXPECT_EQ(t.Line(25), "");
  // The screen before the clear is now right above the page.
  std::string above;
  for (int c = 0; c < 4; ++c) above += static_cast<char>(t.buffer->bGetCharXY(c, 174));
  EXPECT_EQ(above, "last");
  EXPECT_TRUE(t.buffer->InvariantsHold());
}

TEST(ScrollBack, BrowsingFreezesTheViewWhileDataKeepsComing) {
  Terminal t(E::etANSI);
  t.Feed(Lines(1, 60));
  t.buffer->bSetScrollMode(true);
  t.buffer->bScroll(0, -10);
  int frozen = t.buffer->ViewTop();
  // The page top goes from 36 to 76 here. The 200 rows are not yet full, so no row changes its
  // index and the frozen view can keep the same number.
  t.Feed(Lines(61, 100));
  EXPECT_EQ(t.buffer->ViewTop(), frozen);
  EXPECT_EQ(t.Line(24), "L100");  // nothing lost
  t.buffer->bSetScrollMode(false);
  EXPECT_EQ(t.buffer->ViewTop(), t.buffer->PageTop());
}

// Once the buffer is full, each new line drops the oldest row and lowers the index of all others
// by one. A view that kept its number would slide over the text, so five new lines must take 5 off
// ViewTop for the user to go on seeing the same rows.
TEST(ScrollBack, FrozenViewFollowsItsRowsWhenTheOldestAreDropped) {
  Terminal t(E::etANSI);
  t.Feed(Lines(1, 250));
  t.buffer->bSetScrollMode(true);
  t.buffer->bGotoTop(true);
  t.buffer->bScroll(0, 20);
  int top = t.buffer->ViewTop();
  std::uint8_t shown = t.buffer->bGetCharXY(1, top);
  t.Feed(Lines(251, 255));
  EXPECT_EQ(t.buffer->ViewTop(), top - 5);
  EXPECT_EQ(t.buffer->bGetCharXY(1, t.buffer->ViewTop()), shown);
}

TEST(View, ScrollingASmallWindowDoesNotMoveTheCursorOrigin) {
  Terminal t(E::etANSI);
  t.buffer->bUpdateFont(16, 8);
  t.buffer->SetClientSize(640, 160);  // 10 of 25 rows visible
  EXPECT_EQ(t.buffer->VisibleRows(), 10);
  t.buffer->bScroll(0, 10);
  EXPECT_EQ(t.buffer->ViewTop(), 10);
  // Cursor addresses count from the page and not from the view. With the view at row 10, ESC [ 1 ;
  // 1 H still means buffer row 0, which is out of sight at that moment.
  t.Feed(Esc("[1;1H") + "home");
  EXPECT_EQ(t.buffer->CursorRow(), 0);
  EXPECT_EQ(t.Line(1), "home");
  // Painting leaves the view where the user put it until the cursor
  // changes rows, then follows it back into view.
  t.buffer->bForcePaint();
  EXPECT_EQ(t.buffer->ViewTop(), 10);
  t.Feed(Esc("[2;1H"));
  t.buffer->bForcePaint();
  // The cursor is now on row 1, counted from 0, above the visible rows 10 to 19. The view moves up
  // just far enough to show it, hence 1 and not 0.
  EXPECT_EQ(t.buffer->ViewTop(), 1);
}

// The results fit (px - 1) divided by the cell size, with nothing below 0. Pixel 16 with 16-pixel
// rows gives 15 / 16 = row 0, and 17 gives row 1; in 8-pixel columns 32 gives 31 / 8 = column 3.
TEST(View, PixelsOnACellBoundaryBelongToTheCellAbove) {
  Terminal t(E::etANSI);
  t.buffer->bUpdateFont(16, 8);
  t.buffer->SetClientSize(640, 400);
  struct {
    int px, row, col;
  } cases[] = {{-5, 0, 0}, {0, 0, 0}, {15, 0, 1}, {16, 0, 1}, {17, 1, 2}, {32, 1, 3}};
  for (auto& c : cases) {
    EXPECT_EQ(t.buffer->bConvertToRow(c.px), c.row) << c.px;
    EXPECT_EQ(t.buffer->bConvertToCol(c.px), c.col) << c.px;
  }
}

TEST(Region, Vt100RegionScrollsOnlyItsRows) {
  Terminal t(E::etVT100);
  // The line feed on the region's last row drops L5, moves L6 to L10 up by one and blanks row 10.
  // L5 does not go to the scroll-back, because the region starts below the top of the page, and so
  // PageTop stays 0.
  t.Feed(Lines(1, 12) + Esc("[5;10r") + Esc("[10;1H") + "\n");
  EXPECT_EQ(t.buffer->RegionTop(), 5);
  EXPECT_EQ(t.buffer->RegionBottom(), 10);
  EXPECT_EQ(t.Line(4), "L4");
  EXPECT_EQ(t.Line(5), "L6");
  EXPECT_EQ(t.Line(9), "L10");
  EXPECT_EQ(t.Line(10), "");
  EXPECT_EQ(t.Line(11), "L11");
  EXPECT_EQ(t.buffer->PageTop(), 0);
  EXPECT_EQ(t.Row(), 10);
}

// When the region starts at row 1, the row it loses goes to the scroll-back and the page slides
// down by one. The rows below the region must then move down one buffer row as well, or L11 would
// appear on row 10 of the page.
TEST(Region, RegionFromTheTopKeepsScrollBack) {
  Terminal t(E::etVT100);
  t.Feed(Lines(1, 12) + Esc("[1;10r") + Esc("[10;1H") + "\n");
  EXPECT_EQ(t.buffer->PageTop(), 1);
  EXPECT_EQ(t.buffer->bGetCharXY(1, 0), '1');
  EXPECT_EQ(t.Line(1), "L2");
  EXPECT_EQ(t.Line(10), "");
  EXPECT_EQ(t.Line(11), "L11");
  EXPECT_TRUE(t.buffer->InvariantsHold());
}

// A bottom past the page is cut to 25. A region that is reversed, one row high, wholly past the
// page, zero or without parameters ends as the full page, 1 to 25.
TEST(Region, HostileRegionsStayInsideThePage) {
  struct {
    const char* input;
    int top, bottom;
  } cases[] = {
      {"\x1b[1;255r", 1, 25},  {"\x1b[10;5r", 1, 25}, {"\x1b[7;7r", 1, 25},
      {"\x1b[5;10r\x1b[r", 1, 25}, {"\x1b[30;40r", 1, 25}, {"\x1b[0;0r", 1, 25},
  };
  for (auto& c : cases) {
    Terminal t(E::etVT100);
    t.Feed(c.input);
    // 300 line feeds from the bottom row are more than the 200 rows can take, so the scrolling
    // also runs through the full-buffer case.
    t.Feed(Esc("[25;1H") + std::string(300, '\n'));
    EXPECT_EQ(t.buffer->RegionTop(), c.top) << c.input + 1;
    EXPECT_EQ(t.buffer->RegionBottom(), c.bottom) << c.input + 1;
    EXPECT_TRUE(t.buffer->InvariantsHold()) << c.input + 1;
  }
}

TEST(Region, AnsiRegionScrollsAtTheCursorsRealRow) {
  Terminal t(E::etANSI);
  // Two line feeds take the cursor from row 8 to row 10 without scrolling; the third, sent from
  // the region's last row, is the first to scroll.
  t.Feed(Lines(1, 12) + Esc("[5;10r") + Esc("[8;1H") + "\n\n");
  EXPECT_EQ(t.Row(), 10);
  t.Feed("\n");
  EXPECT_EQ(t.Row(), 10);
  EXPECT_EQ(t.Line(5), "L6");
  EXPECT_EQ(t.Line(10), "");
  EXPECT_EQ(t.Line(11), "L11");
  EXPECT_EQ(t.buffer->PageTop(), 0);
}

TEST(Region, AnsiHostileRegionNeverScrollsOutsideThePage) {
  Terminal t(E::etANSI);
  t.Feed(Esc("[1;255r") + Esc("[25;1H") + std::string(100, '\n') + Esc("M") + Esc("[200;100r") + Esc("M"));
  EXPECT_TRUE(t.buffer->InvariantsHold());
}

TEST(Region, AnsiReverseIndexScrollsTheRegionDown) {
  Terminal t(E::etANSI);
  // ESC M without a bracket is reverse index, while ESC [ M deletes lines. A blank row enters at
  // 5, L5 to L9 move down, and L10 falls out at the region's bottom.
  t.Feed(Lines(1, 12) + Esc("[5;10r") + Esc("M"));
  EXPECT_EQ(t.Line(5), "");
  EXPECT_EQ(t.Line(6), "L5");
  EXPECT_EQ(t.Line(10), "L9");
  EXPECT_EQ(t.Line(11), "L11");
}

TEST(Region, CursorUpStopsAtTheRegionTop) {
  Terminal t(E::etVT100);
  t.Feed(Esc("[5;10r") + Esc("[7;1H") + Esc("[20A"));
  EXPECT_EQ(t.Row(), 5);
  t.Feed(Esc("[20B"));
  EXPECT_EQ(t.Row(), 10);
  t.Feed(Esc("[15;1H") + Esc("[20B"));
  EXPECT_EQ(t.Row(), 25);  // outside the region: the page bounds it
}

TEST(Region, LineFeedBelowTheRegionSticksAtThePageBottom) {
  Terminal t(E::etVT100);
  // Row 25 is below the region, so a line feed there has nowhere to go: it neither scrolls the
  // region nor slides the page.
  t.Feed(Lines(1, 3) + Esc("[1;10r") + Esc("[25;1H") + "x\n\n");
  EXPECT_EQ(t.Row(), 25);
  EXPECT_EQ(t.Line(1), "L1");
  EXPECT_EQ(t.buffer->PageTop(), 0);
}

TEST(Page, InsertLinesDeepInTheScrollBackShiftsOnlyThePage) {
  Terminal t(E::etANSI);
  t.Feed("back" + Esc("[2J") + "a\r\nb" + Esc("[1;1H") + Esc("[2L"));
  EXPECT_EQ(t.buffer->PageTop(), 25);
  EXPECT_EQ(t.Line(3), "a");
  EXPECT_EQ(t.Line(4), "b");
  EXPECT_EQ(t.buffer->bGetCharXY(0, 0), 'b');  // the scroll-back is untouched
  // Row 24 is the last one above the page, where an insertion that started too early would show.
  EXPECT_EQ(t.buffer->bGetCharXY(0, 24), ' ');
}

// The erase has to begin at the page top, buffer row 25 here, and not at row 0 of the buffer,
// where "back" is kept.
TEST(Page, EraseAboveTheCursorLeavesTheScrollBack) {
  Terminal t(E::etANSI);
  t.Feed("back" + Esc("[2J") + "a\r\nb" + Esc("[1J"));
  EXPECT_EQ(t.buffer->bGetCharXY(0, 0), 'b');
  EXPECT_EQ(t.Line(1), "");
}

// Cells are ordered by row first and column second, so (3, 7) comes after (10, 5). Moving to (20,
// 2) makes the first cell the end of the block, which works as long as the anchor is remembered
// apart from start and end. The block runs like text: row 2 from column 20 to the margin, row 5 up
// to column 10.
TEST(Marking, BlockRunsFromTheEarlierToTheLaterCell) {
  Terminal t(E::etANSI);
  t.buffer->BeginMarking(10, 5);
  t.buffer->bFixMarking(3, 7);
  auto m = t.buffer->Mark();
  EXPECT_EQ(std::make_pair(m.StartCol, m.StartRow), std::make_pair(10, 5));
  EXPECT_EQ(std::make_pair(m.EndCol, m.EndRow), std::make_pair(3, 7));
  t.buffer->bFixMarking(20, 2);
  m = t.buffer->Mark();
  EXPECT_EQ(std::make_pair(m.StartCol, m.StartRow), std::make_pair(20, 2));
  EXPECT_EQ(std::make_pair(m.EndCol, m.EndRow), std::make_pair(10, 5));
  EXPECT_TRUE(t.buffer->IsMarked(79, 2));
  EXPECT_FALSE(t.buffer->IsMarked(19, 2));
  EXPECT_FALSE(t.buffer->IsMarked(11, 5));
}

// ---- capture -------------------------------------------------------------------

class Capture : public ::testing::Test {
 protected:
  // The tests use bare file names, so each runs inside a directory of its own. The process id
  // keeps test programs that run side by side apart, and the old directory is noted before it is
  // left.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zc-capture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // The process leaves the directory before it is removed, so that it does not stand in one that
  // no longer exists.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string Read(const std::string& name) { return zc::test::ReadFile(name); }
  std::filesystem::path dir_, old_;
};

TEST_F(Capture, EmptyNameWritesCaptureCapAndFlushesOnStop) {
  Terminal t(E::etANSI);
  ASSERT_EQ(t.buffer->bSetCapture(true, false, ""), 0);
  t.Feed("x");
  EXPECT_EQ(t.buffer->bSetCapture(false, false, ""), 0);
  EXPECT_EQ(Read("CAPTURE.CAP"), "x");
}

// The colour sequence leaves no trace in the file, but CR, LF and BS are recorded as they came,
// even though BS changes the screen and not the text after it.
TEST_F(Capture, RecordsWrittenBytesNotSequences) {
  Terminal t(E::etANSI);
  ASSERT_EQ(t.buffer->bSetCapture(true, false, "c.txt"), 0);
  t.Feed("ab" + Esc("[1;31m") + "c\r\n\bd");
  t.buffer.reset();  // destruction stops the capture
  EXPECT_EQ(Read("c.txt"), "abc\r\n\bd");
}

TEST_F(Capture, AppendCreatesAMissingFileAndAppendsToAnExistingOne) {
  Terminal t(E::etANSI);
  ASSERT_EQ(t.buffer->bSetCapture(true, true, "a.txt"), 0);
  t.Feed("one");
  ASSERT_EQ(t.buffer->bSetCapture(true, true, "a.txt"), 0);  // a second start stops it
  EXPECT_FALSE(t.buffer->CaptureOn());
  ASSERT_EQ(t.buffer->bSetCapture(true, true, "a.txt"), 0);
  t.Feed("two");
  ASSERT_EQ(t.buffer->bSetCapture(false, false, ""), 0);
  EXPECT_EQ(Read("a.txt"), "onetwo");
  ASSERT_EQ(t.buffer->bSetCapture(true, false, "a.txt"), 0);  // without append: truncated
  ASSERT_EQ(t.buffer->bSetCapture(false, false, ""), 0);
  EXPECT_EQ(Read("a.txt"), "");
}

// The data is 31890 bytes long. With no emulation every byte is written to the screen, so the file
// must equal the input.
TEST_F(Capture, LargeCaptureIsWrittenWhole) {
  Terminal t(E::etNone);
  ASSERT_EQ(t.buffer->bSetCapture(true, false, "big.txt"), 0);
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i) + "\r\n";
  t.Feed(data);
  ASSERT_EQ(t.buffer->bSetCapture(false, false, ""), 0);
  EXPECT_EQ(Read("big.txt"), data);
}

TEST_F(Capture, OpenFailureIsANegativeFileError) {
  Terminal t(E::etANSI);
  EXPECT_EQ(t.buffer->bSetCapture(true, false, "no/such/dir/file"), -2);
  EXPECT_FALSE(t.buffer->CaptureOn());
  // Stopping when nothing is open counts as success.
  EXPECT_EQ(t.buffer->bSetCapture(false, false, ""), 0);
}

TEST_F(Capture, WriteErrorSwitchesOffAndTellsTheOwner) {
  Terminal t(E::etNone);
  ASSERT_EQ(t.buffer->bSetCapture(true, false, "/dev/full"), 0);
  // The device /dev/full opens normally but fails every write for lack of space. Ten bytes more
  // than CaptureSize force a write during the feed instead of at the stop.
  t.Feed(std::string(TBuffer::CaptureSize + 10, 'x'));
  EXPECT_FALSE(t.buffer->CaptureOn());
  ASSERT_EQ(t.owner.errors.size(), 1u);
  EXPECT_EQ(t.owner.errors[0], 101);
  t.Feed("more");  // nothing further happens
  EXPECT_EQ(t.owner.errors.size(), 1u);
}

}  // namespace
}  // namespace zc::test
