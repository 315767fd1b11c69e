// The terminal component's properties: links, activation, sizes, capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "connection/port/DeviceMap.h"
#include "connection/ZcComPort.h"
#include "connection/ZcExceptions.h"
#include "platform/Folders.h"
#include "terminal/ZcEmulator.h"
#include "terminal/ui/ZcTerminal.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

TEST(Component, ActiveWithoutAPort) {
  THandlePort closed(0);  // outlives the terminal that uses it
  TZcComponent form;
  TZcCustomTerminal t(&form);
  // Switching off needs no port; only switching on, by either call below, asks for one.
  EXPECT_NO_THROW(t.SetActive(false));
  EXPECT_FALSE(t.Active());
  EXPECT_THROW(t.SetActive(true), EPortNotAssigned);
  EXPECT_THROW(t.StartTerminal(true), EPortNotAssigned);
  // A port object is assigned now, but its handle is 0, so the failure moves on from
  // EPortNotAssigned to EBadHandle.
  t.SetComPort(&closed);
  EXPECT_THROW(t.StartTerminal(true), EBadHandle);
}

TEST(Component, SizesKeepTheCellLimit) {
  TZcComponent form;
  TZcCustomTerminal t(&form);
  // At the default 80 columns, 1000 rows would need 80000 cells, more than the limit of 65535. The
  // rows are kept and the columns give way: 65 * 1000 = 65000 fits, 66 * 1000 would not.
  t.SetRows(1000);
  EXPECT_EQ(t.Rows(), 1000);
  EXPECT_EQ(t.Columns(), 65);  // 65535 div 1000
  EXPECT_EQ(t.Buffer().Columns(), 65);
  // The page is cut to the buffer's 1000 rows. That page height then is the lower bound for the
  // rows, which is why asking for 10 below changes nothing.
  t.SetPageHeight(2000);
  EXPECT_EQ(t.PageHeight(), 1000);
  t.SetRows(10);
  EXPECT_EQ(t.Rows(), 1000);  // never below the page
}

TEST(Component, SecondTerminalFindsNoFreeEmulator) {
  TZcComponent form;
  auto* emulator = new TZcEmulator(&form);
  TZcCustomTerminal first(&form), second(&form);
  // The form holds one emulator for two terminals, so the order of these calls decides: the first
  // to load takes it, the second goes without.
  first.Loaded();
  second.Loaded();
  EXPECT_EQ(first.Emulator(), emulator);
  EXPECT_EQ(second.Emulator(), nullptr);
  second.WriteString("\x1b[2J");
  EXPECT_EQ(second.GetCharAt(0, 0), 27);  // written as text
  // The sequence counts row and column from 1, while GetCharAt takes column, then row, both from
  // 0. The row is one of the whole buffer, so PageTop is added: 5;5 becomes column 4, row PageTop
  // + 4.
  first.WriteString("\x1b[5;5Hx");
  EXPECT_EQ(first.GetCharAt(4, first.Buffer().PageTop() + 4), 'x');
}

TEST(Component, EmulatorMadeInCodeParsesAtOnce) {
  TZcCustomEmulator e;
  EXPECT_TRUE(e.HasParser());
  EXPECT_EQ(e.EmulatorType(), TEmulatorType::etANSI);
  e.SetEmulatorType(TEmulatorType::etNone);
  EXPECT_FALSE(e.HasParser());
  e.SetEmulatorType(TEmulatorType::etVT52);
  EXPECT_TRUE(e.HasParser());
}

TEST(Component, OnProcessCharReplacesTheParser) {
  TZcComponent form;
  auto* emulator = new TZcEmulator(&form);
  // The handler turns each byte into a plain character command, so no byte can start an escape
  // sequence while it is set.
  emulator->SetOnProcessChar([](TZcCustomEmulator&, std::uint8_t c, TEmuCommand& cmd) {
    cmd.Ch = static_cast<std::uint8_t>(c == 'a' ? 'b' : c);
    cmd.Code = ecmChar;
  });
  TZcCustomTerminal t(&form);
  t.SetEmulator(emulator);
  // The a is stored as b in column 0 and ESC lands in column 1. A parser at work would have taken
  // ESC [ m as an attribute reset and stored nothing for it.
  t.WriteString("a\x1b[m");
  EXPECT_EQ(t.GetCharAt(0, 0), 'b');
  EXPECT_EQ(t.GetCharAt(1, 0), 27);
}

TEST(Component, CaptureFileChangeContinuesInTheSameMode) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  auto dir = std::filesystem::temp_directory_path() / ("zc-tcap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto read = [](const std::filesystem::path& p) { return test::ReadFile(p.string()); };
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // terminal opens the file.
  std::ofstream(dir / "b.cap") << "old-";
  {
    TZcComponent form;
    TZcCustomTerminal t(&form);
    t.SetCaptureFile((dir / "a.cap").string());
    t.SetCapture(TCaptureMode::cmAppend);
    t.WriteString("eins");
    // Renaming while capture runs moves the output over at once. The mode stays append, so b.cap
    // keeps its old text and ends as "old-" plus "zwei".
    t.SetCaptureFile((dir / "b.cap").string());
    EXPECT_EQ(t.Capture(), TCaptureMode::cmAppend);
    t.WriteString("zwei");
    t.SetCapture(TCaptureMode::cmOff);
    EXPECT_NO_THROW(t.SetCaptureFile((dir / "no/such/c.cap").string())) << "only stored while off";
    // The file is opened only here, and its folder does not exist. The failed switch must leave
    // the mode off, not on without a file.
    EXPECT_THROW(t.SetCapture(TCaptureMode::cmOn), std::exception);
    EXPECT_EQ(t.Capture(), TCaptureMode::cmOff);
  }
  EXPECT_EQ(read(dir / "a.cap"), "eins");
  EXPECT_EQ(read(dir / "b.cap"), "old-zwei");
  std::filesystem::remove_all(dir);
}

TEST(Component, ACaptureFileDifferingOnlyInCaseIsAnotherFile) {
  // The test needs a file system that tells upper and lower case apart; elsewhere both names would
  // mean one file.
  auto dir = std::filesystem::temp_directory_path() / ("zc-tcase-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto read = [](const std::filesystem::path& p) { return test::ReadFile(p.string()); };
  std::ofstream(dir / "LOG.txt") << "keep";
  {
    TZcComponent form;
    TZcCustomTerminal t(&form);
    t.SetCaptureFile((dir / "log.txt").string());
    t.SetCapture(TCaptureMode::cmOn);
    t.WriteString("eins");
    t.SetCaptureFile((dir / "LOG.txt").string());  // overwrite mode: this file starts anew
    EXPECT_EQ(t.CaptureFile(), (dir / "LOG.txt").string());
    t.WriteString("zwei");
    t.SetCapture(TCaptureMode::cmOff);
  }
  EXPECT_EQ(read(dir / "log.txt"), "eins");
  EXPECT_EQ(read(dir / "LOG.txt"), "zwei");
  {
    // As the menu does it: capture off, a new name, capture on.
    TZcComponent form;
    // This part builds on the files checked just above: append adds to the "zwei" in LOG.txt,
    // while cmOn starts log.txt anew and drops its "eins".
    TZcCustomTerminal t(&form);
    t.SetCaptureFile((dir / "LOG.txt").string());
    t.SetCapture(TCaptureMode::cmAppend);
    t.WriteString("-drei");
    t.SetCapture(TCaptureMode::cmOff);
    t.SetCaptureFile((dir / "log.txt").string());
    t.SetCapture(TCaptureMode::cmOn);
    t.WriteString("vier");
    t.SetCapture(TCaptureMode::cmOff);
  }
  EXPECT_EQ(read(dir / "LOG.txt"), "zwei-drei");
  EXPECT_EQ(read(dir / "log.txt"), "vier");
  std::filesystem::remove_all(dir);
}

TEST(Component, StatusEventCarriesScreenPosition) {
  TZcComponent form;
  auto* emulator = new TZcEmulator(&form);
  TZcCustomTerminal t(&form);
  t.SetEmulator(emulator);
  // No valid position is -1, so the checks also fail if the event never comes.
  int row = -1, col = -1, bufRow = -1;
  t.OnTerminalStatus = [&](TZcCustomTerminal&, std::uint8_t r, std::uint8_t c, std::uint16_t br, std::uint16_t) {
    row = r;
    col = c;
    bufRow = br;
  };
  t.WriteString("\x1b[3;12H");
  t.ForcePaint();
  // The event counts row and column from 1, just as the sequence 3;12 does. The buffer row it
  // carries is still 1, so that value is not the cursor's row.
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 12);
  EXPECT_EQ(bufRow, 1);
}

}  // namespace
}  // namespace zc

namespace zc {
namespace {

TEST(Component, FollowsTheSerialPortComponentThroughCloseAndReopen) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master;
  auto dir = std::filesystem::temp_directory_path() / ("zc-tport-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  platform::SetSettingsFolderOverride(dir.string());
  // Port number 3 now stands for the pty's slave, so the component opens it like a serial device.
  SetDevicePathForPort(3, pty.path);
  {
    TZcComponent form;
    auto* port = new TZcComPort(&form);
    port->SetComNumber(3);
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    auto* emulator = new TZcEmulator(&form);
    TZcCustomTerminal t(&form);
    t.SetEmulator(emulator);
    t.SetComPort(port);
    t.SetActive(true);
    ASSERT_TRUE(t.Active());
    // Reads the first ten cells of the cursor's row. Cells not written to come back as blanks, so
    // a nine-letter text compares with one blank at its end.
    auto line = [&] {
      std::string s;
      for (int c = 0; c < 10; ++c) s += static_cast<char>(t.GetCharAt(c, t.Buffer().CursorRow()));
      return s;
    };
    // Seven bytes of colour sequence and five letters make the 12. The sequence takes no cells, so
    // the text starts in column 0.
    ASSERT_EQ(::write(master, "\x1b[1;31mhallo", 12), 12);
    EXPECT_TRUE(QTest::qWaitFor([&] { return line().rfind("hallo", 0) == 0; }, 10000)) << line();
    // The terminal must be inactive as soon as the call returns, with no wait. After reopening it
    // becomes active without a call to SetActive, and the test allows time for that.
    port->SetOpen(false);
    EXPECT_FALSE(t.Active());
    port->SetOpen(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.Active(); }, 10000));
    // The carriage return goes back to column 0 of the same row, where the nine letters cover all
    // of "hallo".
    ASSERT_EQ(::write(master, "\rwieder da", 10), 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return line() == "wieder da "; }, 10000)) << line();
    t.SetActive(false);
  }
  platform::SetSettingsFolderOverride("");
  std::filesystem::remove_all(dir);
}

// Color and the font's colour are found in the colour map; one that is not
// there takes the entry of the current background or text colour.
TEST(Component, ColoursGoThroughTheColourMap) {
  // Colours are written as 0xRRGGBB; bg and fg are indexes into the colour map.
  const struct {
    std::uint32_t color, fontColor;
    int bg, fg;
    int changedIndex;  // -1: the map stays as it was
    std::uint32_t changedTo;
  } cases[] = {
      {0x000000, 0xC0C0C0, 0, 7, -1, 0},         // the defaults: silver on black
      {0x000000, 0xFFFFFF, 0, 15, -1, 0},        // white text
      {0x000080, 0xFFFF00, 4, 11, -1, 0},        // yellow on navy
      {0x000000, 0x123456, 0, 7, 7, 0x123456},   // not in the map: the text colour's entry
      {0x654321, 0xC0C0C0, 0, 7, 0, 0x654321},   // the background's entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fontColor);
    TZcComponent form;
    TZcCustomTerminal t(&form);
    const auto before = t.ColorMap();
    EXPECT_EQ(t.CurrentColors(), 7u);
    t.SetColor(c.color);
    t.SetFontColor(c.fontColor);
    // The background index sits in the upper 16 bits and the text index in the lower: yellow on
    // navy gives 0x0004000B.
    EXPECT_EQ(t.CurrentColors(), (static_cast<std::uint32_t>(c.bg) << 16) | static_cast<std::uint32_t>(c.fg));
    auto expected = before;
    if (c.changedIndex >= 0) expected[static_cast<std::size_t>(c.changedIndex)] = c.changedTo;
    EXPECT_EQ(t.ColorMap(), expected);
    // Clearing fills the cells with the current colours, so a cell's attribute shows them:
    // background 4 and text 11 give 0x4B.
    t.ClearBuffer();
    EXPECT_EQ(t.GetAttrAt(0, 0), (c.bg << 4) | c.fg);  // what the window paints with
  }
}

// IntegralSize: the window gives up the part of a cell at its edge.
TEST(Component, IntegralSizeSnapsToWholeCells) {
  const struct {
    TIntegralSize size;
    bool width, height;
  } cases[] = {{TIntegralSize::isNone, false, false},
               {TIntegralSize::isWidth, true, false},
               {TIntegralSize::isHeight, false, true},
               {TIntegralSize::isBoth, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.size));
    TZcComponent form;
    TZcCustomTerminal t(&form);
    t.SetIntegralSize(c.size);
    EXPECT_EQ(t.IntegralSize(), c.size);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    const QSize cell = t.CellSize();
    // Half a cell too much each way. With a cell 8 wide the window is asked to be 244 wide;
    // snapping makes it 240, otherwise it stays 244.
    t.resize(cell.width() * 30 + cell.width() / 2, cell.height() * 10 + cell.height() / 2);
    EXPECT_EQ(t.width(), cell.width() * 30 + (c.width ? 0 : cell.width() / 2));
    EXPECT_EQ(t.height(), cell.height() * 10 + (c.height ? 0 : cell.height() / 2));
    // A cut cell is not counted, so the result is 30 by 10 whether the window snapped or not.
    EXPECT_EQ(t.DisplayColumns(), 30);
    EXPECT_EQ(t.DisplayRows(), 10);
  }
}

// The vertical bar shows in scroll-back mode and takes columns away; when
// it goes, the window shows all columns again at its old width.
TEST(Component, WidthComesBackAfterScrollback) {
  for (const TIntegralSize size : {TIntegralSize::isNone, TIntegralSize::isHeight, TIntegralSize::isBoth}) {
    SCOPED_TRACE(static_cast<int>(size));
    TZcComponent form;
    TZcCustomTerminal t(&form);
    t.SetIntegralSize(size);
    t.resize(t.SizeForCells(80, 25));
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    const QSize before = t.size();
    ASSERT_EQ(t.DisplayColumns(), 80);
    // 60 lines are more than the 25 rows of the page, so there are earlier rows for the bar to
    // scroll to.
    for (int i = 0; i < 60; ++i) t.WriteString("line\r\n");
    t.ForcePaint();
    ASSERT_FALSE(t.VerticalBar()->isVisible());  // the page fits: no bar

    t.SetScrollback(true);
    EXPECT_TRUE(t.VerticalBar()->isVisible());
    EXPECT_GT(t.VerticalBar()->maximum(), 0);
    EXPECT_LT(t.DisplayColumns(), 80);
    if (size == TIntegralSize::isBoth) {  // whole cells beside the bar
      EXPECT_EQ(t.width() - t.VerticalBar()->width(), t.DisplayColumns() * t.CellSize().width());
    }

    t.SetScrollback(false);
    EXPECT_FALSE(t.VerticalBar()->isVisible());
    EXPECT_EQ(t.DisplayColumns(), 80);
    // A width snapped to fit beside the bar must not stay behind once the bar has gone.
    EXPECT_EQ(t.size(), before);
  }
}

// Columns never fall below the columns shown; a buffer the window refuses
// leaves every size as it was.
TEST(Component, RefusedColumnsLeaveTheComponentAsItWas) {
  TZcComponent form;
  TZcCustomTerminal t(&form);
  t.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
  // Only the window shrinks to 40 columns; the buffer keeps its 80, as the checks after the
  // refusal show.
  t.resize(t.SizeForCells(40, 10));
  ASSERT_EQ(t.DisplayColumns(), 40);
  // 134 * 200 = 26800 cells is well below the cell limit, so it is the width alone that is
  // refused. The component's own sizes are checked along with the buffer's, as the two must not
  // drift apart.
  EXPECT_THROW(t.SetColumns(134), EBadArgument);  // wider than the buffer takes
  EXPECT_EQ(t.Columns(), 80);
  EXPECT_EQ(t.Rows(), 200);
  EXPECT_EQ(t.PageHeight(), 25);
  EXPECT_EQ(t.Buffer().Columns(), 80);
  // 20 is raised to the 40 columns on show, while 100 further down lies above them and is taken as
  // given.
  t.SetColumns(20);
  EXPECT_EQ(t.Columns(), 40);
  EXPECT_EQ(t.Buffer().Columns(), 40);
  t.SetColumns(100);
  EXPECT_EQ(t.Columns(), 100);
  EXPECT_EQ(t.Buffer().Columns(), 100);
}

}  // namespace
}  // namespace zc
