// Bytes in, cursor, page text and replies out: one line per behaviour of the
// parser and the emulator commands, for every emulation.
#include <gtest/gtest.h>

#include "TerminalFixture.h"

namespace zc::test {
namespace {

using E = TEmulatorType;

// Rows count from 1 within the page. The text is compared without trailing blanks, so "" stands
// for an empty row, but leading blanks count, as in "   def".
struct LineCheck {
  int row;
  std::string text;
};

// One run: the bytes to feed, then the expected cursor, replies and rows. An empty list of lines
// leaves the page text unchecked, whereas empty replies demand that nothing was answered. The name
// becomes part of the test's name and has to be unique.
struct Case {
  const char* name;
  E emulation;
  std::string input;
  int col, row;  // cursor afterwards, from 1
  std::string replies;
  std::vector<LineCheck> lines;
};

// Joining at run time also avoids a trap: a hex escape in a literal takes all hex digits that
// follow, so "\x1bE" would be read as one number and not as ESC and E.
std::string Esc(const std::string& s) { return "\x1b" + s; }

// Malformed input loses what was read so far and the rest becomes text. In ESC [ 1 ; ; 2 H the
// second separator ends the sequence, so "2H" is written and the cursor stands in column 3. Five
// parameters are the limit: the separator after the fifth breaks the sequence off, which leaves
// "6m" and the x. Counts are cut at the edge of the row or page: ESC [ 200 P removes the rest of
// row 1 and leaves "next" on row 2 alone.
const std::vector<Case>& Cases() {
  // VT52 addresses send 31 plus the position, row first: a blank (32) and a quote (34) mean row 1,
  // column 3. Tab stops count from 0 while the columns here count from 1, so the first stop, 8, is
  // column 9. Going back two stops from column 30 passes 25 and ends at 17. From column 79 the
  // next stop would be 80, past the last cell, and the cursor stays. The input with NUL gives its
  // length, as the string would otherwise end after the a.
  static const std::vector<Case> cases = {
      // Emulation none writes every byte.
      {"none writes ESC as a character", E::etNone, Esc("[5;10H"), 8, 1, "", {{1, "\x1b[5;10H"}}},
      // Cursor addressing, from 1 on the wire.
      {"cursor position", E::etANSI, Esc("[5;10H"), 10, 5, "", {}},
      {"cursor position f", E::etANSI, Esc("[3;4f"), 4, 3, "", {}},
      {"empty parameters home", E::etANSI, Esc("[5;10H") + Esc("[H"), 1, 1, "", {}},
      {"position past the page is clamped", E::etANSI, Esc("[255;255H"), 80, 25, "", {}},
      {"vt100 position past the page is clamped", E::etVT100, Esc("[99;200H"), 80, 25, "", {}},
      {"right by 80 stops at the margin", E::etANSI, Esc("[80C"), 80, 1, "", {}},
      {"left by 80 goes to column 1", E::etANSI, Esc("[1;10H") + Esc("[80D"), 1, 1, "", {}},
      {"down past the page stops at its bottom", E::etANSI, Esc("[200B"), 1, 25, "", {}},
      {"up past the page stops at its top", E::etANSI, Esc("[5;1H") + Esc("[99A"), 1, 1, "", {}},
      {"huge count saturates", E::etANSI, Esc("[25;1H") + Esc("[12345678A"), 1, 1, "", {}},
      {"column absolute", E::etANSI, Esc("[33G"), 33, 1, "", {}},
      {"row absolute", E::etANSI, Esc("[7d"), 1, 7, "", {}},
      {"next line n", E::etANSI, Esc("[1;9H") + Esc("[3E"), 1, 4, "", {}},
      {"previous line n", E::etANSI, Esc("[9;9H") + Esc("[3F"), 1, 6, "", {}},
      {"ESC E next line", E::etANSI, "ab" + Esc("E"), 1, 2, "", {}},
      {"ESC D cursor down", E::etANSI, "ab" + Esc("D"), 3, 2, "", {}},
      // Replies.
      {"cursor position report", E::etANSI, Esc("[3;12H") + Esc("[6n"), 12, 3, "\x1b[3;12R", {}},
      {"status report 5 answers nothing", E::etANSI, Esc("[5n"), 1, 1, "", {}},
      {"ansi device attributes", E::etANSI, Esc("[c"), 1, 1, "\x1b[?1;0c", {}},
      {"ansi device attributes 0", E::etANSI, Esc("[0c"), 1, 1, "\x1b[?1;0c", {}},
      {"ansi device attributes 1 answers nothing", E::etANSI, Esc("[1c"), 1, 1, "", {}},
      {"ansibbs device attributes", E::etANSIBBS, Esc("[c"), 1, 1, "\x1b[?1;0c", {}},
      {"vt100 device attributes", E::etVT100, Esc("[c"), 1, 1, "\x1b[?1;0c", {}},
      {"vt100 ESC Z", E::etVT100, Esc("Z"), 1, 1, "\x1b[?1;0c", {}},
      {"vt100 ESC [ 1 c is text", E::etVT100, Esc("[1c"), 2, 1, "", {{1, "c"}}},
      {"vt52 identify", E::etVT52, Esc("Z"), 1, 1, "\x1b/Z", {}},
      {"vt100 position report", E::etVT100, Esc("[2;5H") + Esc("[6n"), 5, 2, "\x1b[2;5R", {}},
      // Malformed sequences.
      {"two separators in a row", E::etANSI, Esc("[1;;2H"), 3, 1, "", {{1, "2H"}}},
      {"six parameters", E::etANSI, Esc("[1;2;3;4;5;6m") + "x", 4, 1, "", {{1, "6mx"}}},
      {"unknown final is written", E::etANSI, Esc("[t"), 2, 1, "", {{1, "t"}}},
      {"unknown ESC letter is written", E::etANSI, Esc("7"), 2, 1, "", {{1, "7"}}},
      {"ansi swallows ESC F", E::etANSI, Esc("F") + "a", 2, 1, "", {{1, "a"}}},
      {"ansi swallows private modes", E::etANSI, Esc("[?25h") + "a", 2, 1, "", {{1, "a"}}},
      {"ansibbs swallows private modes", E::etANSIBBS, Esc("[?7l") + "a", 2, 1, "", {{1, "a"}}},
      {"vt100 swallows private modes", E::etVT100, Esc("[?1;25h") + "a", 2, 1, "", {{1, "a"}}},
      {"private mode broken off by LF", E::etVT100, Esc("[?2\n") + "a", 2, 2, "", {{2, "a"}}},
      {"vt100 charset swallowed", E::etVT100, Esc("(B") + Esc(")0") + "a", 2, 1, "", {{1, "a"}}},
      {"vt100 unknown charset written", E::etVT100, Esc("(x"), 2, 1, "", {{1, "x"}}},
      {"ansi writes ESC ( B", E::etANSI, Esc("(B"), 3, 1, "", {{1, "(B"}}},
      {"vt100 mode 20 swallowed", E::etVT100, Esc("[20h") + "a", 2, 1, "", {{1, "a"}}},
      {"vt100 mode 12 written", E::etVT100, Esc("[12h"), 2, 1, "", {{1, "h"}}},
      {"shift out and in swallowed", E::etANSI, "a\x0e\x0f" "b", 3, 1, "", {{1, "ab"}}},
      {"NUL is not written", E::etANSI, std::string("a\0b", 3), 3, 1, "", {{1, "ab"}}},
      // VT52.
      {"vt52 direct address", E::etVT52, Esc("Y") + char(31 + 5) + char(31 + 10), 10, 5, "", {}},
      {"vt52 direct address clamped", E::etVT52, Esc("Y") + "\x7f\x7f", 80, 25, "", {}},
      {"vt52 home", E::etVT52, "abc" + Esc("H"), 1, 1, "", {}},
      {"vt52 moves", E::etVT52, Esc("B") + Esc("B") + Esc("C") + Esc("A") + Esc("D") + Esc("C"), 2, 2, "", {}},
      {"vt52 swallows keypad and graphics", E::etVT52, Esc("=") + Esc(">") + Esc("<") + Esc("F") + Esc("G") + "a", 2, 1,
       "", {{1, "a"}}},
      {"vt52 ESC [ is no CSI", E::etVT52, Esc("[A"), 3, 1, "", {{1, "[A"}}},
      {"vt52 ESC K erases to the end of the line", E::etVT52, "abcdef" + Esc("Y") + " \"" + Esc("K"), 3, 1, "",
       {{1, "ab"}}},
      {"vt52 ESC J erases to the end of the screen", E::etVT52,
       "abcdef\r\nghi" + Esc("Y") + " \"" + Esc("J"), 3, 1, "", {{1, "ab"}, {2, ""}}},
      // Erasing.
      {"erase in line 0", E::etANSI, "abcdef" + Esc("[1;3H") + Esc("[K"), 3, 1, "", {{1, "ab"}}},
      {"erase in line 1", E::etANSI, "abcdef" + Esc("[1;3H") + Esc("[1K"), 3, 1, "", {{1, "   def"}}},
      {"erase in line 2", E::etANSI, "abcdef" + Esc("[1;3H") + Esc("[2K"), 3, 1, "", {{1, ""}}},
      {"erase in display 0", E::etANSI, "abc\r\ndef" + Esc("[1;2H") + Esc("[J"), 2, 1, "", {{1, "a"}, {2, ""}}},
      {"erase in display 1", E::etANSI, "abc\r\ndef" + Esc("[2;2H") + Esc("[1J"), 2, 2, "", {{1, ""}, {2, "  f"}}},
      {"erase in display 2 homes", E::etANSI, "abc" + Esc("[2J"), 1, 1, "", {{1, ""}}},
      {"form feed clears", E::etANSI, "abc\f", 1, 1, "", {{1, ""}}},
      {"erase characters stop at the row's end", E::etANSI,
       std::string(80, 'x') + "yyy" + Esc("[1;78H") + Esc("[10X"), 78, 1, "", {{1, std::string(77, 'x')}, {2, "yyy"}}},
      {"delete characters", E::etANSI, "0123456789" + Esc("[1;3H") + Esc("[3P"), 3, 1, "", {{1, "0156789"}}},
      {"delete characters past the row", E::etANSI, "0123456789\r\nnext" + Esc("[1;3H") + Esc("[200P"), 3, 1, "",
       {{1, "01"}, {2, "next"}}},
      {"insert characters", E::etANSI, "0123456789" + Esc("[1;3H") + Esc("[2@"), 3, 1, "", {{1, "01  23456789"}}},
      {"insert characters at the row's end", E::etANSI, std::string(80, 'x') + "next" + Esc("[1;79H") + Esc("[200@"),
       79, 1, "", {{1, std::string(78, 'x')}, {2, "next"}}},
      {"insert lines", E::etANSI, "a\r\nb\r\nc" + Esc("[2;1H") + Esc("[L"), 1, 2, "", {{1, "a"}, {2, ""}, {3, "b"}, {4, "c"}}},
      {"delete lines", E::etANSI, "a\r\nb\r\nc" + Esc("[1;1H") + Esc("[M"), 1, 1, "", {{1, "b"}, {2, "c"}}},
      {"delete lines past the page", E::etANSI, "a\r\nb\r\nc" + Esc("[2;1H") + Esc("[255M"), 1, 2, "", {{1, "a"}, {2, ""}}},
      // Tabs, counted one way throughout.
      {"tab to column 9", E::etANSI, "\t", 9, 1, "", {}},
      {"two tabs", E::etANSI, "ab\t\t", 17, 1, "", {}},
      {"tab forwards 3", E::etANSI, Esc("[3I"), 25, 1, "", {}},
      {"tab backwards 2", E::etANSI, Esc("[1;30H") + Esc("[2Z"), 17, 1, "", {}},
      {"no stop to the right keeps the column", E::etANSI, Esc("[1;79H") + "\t", 79, 1, "", {}},
      {"set tab stop", E::etANSI, Esc("[1;4H") + Esc("H") + "\r\t", 4, 1, "", {}},
      {"clear tab stop", E::etANSI, Esc("[1;9H") + Esc("[g") + "\r\t", 17, 1, "", {}},
      {"tab control sets a stop", E::etANSI, Esc("[1;3H") + Esc("[W") + "\r\t", 3, 1, "", {}},
      {"tab control 2 clears a stop", E::etANSI, Esc("[1;9H") + Esc("[2W") + "\r\t", 17, 1, "", {}},
      {"tab control 5 resets", E::etANSI, Esc("[1;3H") + Esc("[W") + Esc("[5W") + "\r\t", 9, 1, "", {}},
      {"vertical tab stop", E::etANSI, Esc("[6;1H") + Esc("J") + Esc("[1;1H") + Esc("[Y"), 1, 6, "", {}},
      {"vertical tab without stops stays", E::etANSI, Esc("[3;1H") + Esc("[Y"), 1, 3, "", {}},
      {"tab with insertion", E::etANSI, "abc" + Esc("[1;1H") + Esc("I"), 9, 1, "", {{1, "        abc"}}},
      // Cursor save and restore.
      {"save and restore", E::etANSI, Esc("[5;6H") + Esc("[s") + Esc("[H") + Esc("[u"), 6, 5, "", {}},
      {"restore twice", E::etANSI, Esc("[5;6H") + Esc("[s") + Esc("[H") + Esc("[u") + Esc("[H") + Esc("[u"), 6, 5, "", {}},
      {"ansi restore without save homes", E::etANSI, Esc("[5;6H") + Esc("[u"), 1, 1, "", {}},
      {"vt100 restore without save stays", E::etVT100, Esc("[5;6H") + Esc("8"), 6, 5, "", {}},
      {"vt100 save and restore", E::etVT100, Esc("[5;6H") + Esc("7") + Esc("[H") + Esc("8"), 6, 5, "", {}},
      // Wrapping, BS, CR.
      {"80th character wraps", E::etANSI, std::string(80, 'x'), 1, 2, "", {}},
      {"BS in column 1 does nothing", E::etANSI, "\b", 1, 1, "", {}},
      {"BS blanks the cell it moves onto", E::etANSI, "abc\b", 3, 1, "", {{1, "ab"}}},
      {"LF at the page bottom scrolls", E::etANSI, "top" + Esc("[25;1H") + "\n", 1, 25, "", {{1, ""}}},
      // The positions report from the host goes to the owner (checked below).
      {"position received", E::etANSI, Esc("[4;7R"), 1, 1, "", {}},
  };
  // The table is built on the first call and lives until the program ends, so the reference stays
  // valid.
  return cases;
}

// No state is needed here; each entry of the table becomes a test of its own.
class CommandTable : public ::testing::TestWithParam<Case> {};

TEST_P(CommandTable, BytesGiveCursorTextAndReplies) {
  const Case& c = GetParam();
  // Each input runs twice, each time on a fresh terminal. Fed byte by byte, a sequence is cut at
  // every possible point, so the parser has to carry its state from one call to the next and
  // arrive at the same result.
  for (bool slowly : {false, true}) {
    Terminal t(c.emulation);
    slowly ? t.FeedSlowly(c.input) : t.Feed(c.input);
    EXPECT_EQ(t.Col(), c.col) << (slowly ? "byte by byte" : "block");
    EXPECT_EQ(t.Row(), c.row) << (slowly ? "byte by byte" : "block");
    EXPECT_EQ(t.owner.replies, c.replies);
    // Rows that a case does not list are not compared.
    for (auto& l : c.lines) EXPECT_EQ(t.Line(l.row), l.text) << "row " << l.row;
    EXPECT_TRUE(t.buffer->InvariantsHold());
  }
}

// Googletest accepts letters, digits and underscores in a test name, so "cursor position f"
// becomes cursor_position_f. Two names that differ just in blanks or punctuation would turn into
// the same one, and duplicates are refused.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

// A single case can be picked by a filter such as
// Terminal/CommandTable.BytesGiveCursorTextAndReplies/erase_in_line_0.
INSTANTIATE_TEST_SUITE_P(Terminal, CommandTable, ::testing::ValuesIn(Cases()), CaseName);

// ---- attributes ------------------------------------------------------------

struct SgrCase {
  E emulation;
  std::string input;
  // The pen expected after the input, with the swap by reverse and the brightening by bold already
  // applied; attr holds the at... bits.
  int fg, bg, attr;
};

// The pen starts as 7 on 0. In ANSI, bold adds 8 to the foreground: 31 gives 1 + 8 = 9, and 34
// after bold gives 4 + 8 = 12. Code 22 must lead back to 1, so the plain colour has to be
// recoverable. The same bold and 34 under VT100 leave 4 and no attribute. Code 99 is unknown and
// changes nothing.
TEST(Sgr, ColoursAndAttributes) {
  const SgrCase cases[] = {
      {E::etANSI, Esc("[m"), 7, 0, 0},
      {E::etANSI, Esc("[1;31m"), 9, 0, atBold},
      {E::etANSI, Esc("[1;31m") + Esc("[22m"), 1, 0, 0},  // bold off gives the plain colour back
      {E::etANSI, Esc("[1m") + Esc("[34m"), 12, 0, atBold},
      {E::etVT100, Esc("[1m") + Esc("[34m"), 4, 0, 0},
      {E::etANSI, Esc("[44;33m"), 3, 4, 0},
      {E::etANSI, Esc("[44;33;7m"), 4, 3, atReverse},  // reverse swaps the pen
      {E::etANSI, Esc("[5;4;8m") + Esc("[25;24;28m"), 7, 0, 0},
      {E::etANSI, Esc("[31;41m") + Esc("[39;49m"), 7, 0, 0},
      {E::etANSI, Esc("[1;37;40m") + Esc("[0m"), 7, 0, 0},
      {E::etANSI, Esc("[99m"), 7, 0, 0},
  };
  for (auto& c : cases) {
    Terminal t(c.emulation);
    // The x after the sequence puts the pen into cell (0, 0), so that both the pen and a written
    // cell can be checked.
    t.Feed(c.input + "x");
    EXPECT_EQ(t.buffer->Foreground(), c.fg) << c.input.substr(1);
    EXPECT_EQ(t.buffer->Background(), c.bg) << c.input.substr(1);
    EXPECT_EQ(t.buffer->Attribute(), c.attr) << c.input.substr(1);
    TCell cell = t.buffer->Cell(0, 0);
    // A cell packs the background into the high four bits and the foreground into the low four;
    // the reverse case, 4 on 3, gives 0x34.
    EXPECT_EQ(cell.TrueColor, (c.bg << 4) | c.fg);
  }
}

// TrueColor is what was written and Color is what is shown. In the hidden phase a blinking cell
// shows its foreground in the background's colour, so 0x41 becomes 0x44, while the n without blink
// keeps 0x07.
TEST(Sgr, BlinkHidesCellsInTheHiddenPhase) {
  Terminal t(E::etANSI);
  t.Feed(Esc("[5;31;44m") + "b" + Esc("[0m") + "n");
  t.buffer->SetBlinkPhase(true);
  EXPECT_EQ(t.buffer->Cell(0, 0).Color, 0x44);
  EXPECT_EQ(t.buffer->Cell(1, 0).Color, 0x07);
  // A cell written during the hidden phase has to start out hidden, otherwise it would be visible
  // until the next change of phase.
  t.Feed(Esc("[5;32m") + "c");
  EXPECT_EQ(t.buffer->Cell(2, 0).Color, 0x00);  // written while hidden
  t.buffer->SetBlinkPhase(false);
  // Both cells get their own foreground back, 1 on 4 and 2 on 0, so hiding must not have
  // overwritten it.
  EXPECT_EQ(t.buffer->Cell(0, 0).Color, 0x41);
  EXPECT_EQ(t.buffer->Cell(2, 0).Color, 0x02);
}

// Erased cells take the whole pen, 7 on 4 = 0x47. Cell 79 was never written, which shows that the
// erase colours the row up to the margin.
TEST(Sgr, EraseUsesTheBackgroundInForce) {
  Terminal t(E::etANSI);
  t.Feed("abc" + Esc("[44m") + Esc("[1;1H") + Esc("[K"));
  EXPECT_EQ(t.buffer->Cell(0, 0).TrueColor, 0x47);
  EXPECT_EQ(t.buffer->Cell(79, 0).TrueColor, 0x47);
}

// ---- the owner ---------------------------------------------------------------

TEST(Owner, PositionReportFromTheHost) {
  Terminal t(E::etANSI);
  // On the wire the row comes first, but the owner is given the column first: 4;7 arrives as (7,
  // 4).
  t.Feed(Esc("[4;7R"));
  ASSERT_EQ(t.owner.positions.size(), 1u);
  EXPECT_EQ(t.owner.positions[0], std::make_pair(7, 4));
}

TEST(Owner, StatusCarriesCursorAndViewAndZeroWhileBrowsing) {
  Terminal t(E::etANSI);
  t.Feed(Esc("[3;12H"));
  t.buffer->bForcePaint();
  // The first word holds the column in its high byte and the row in the low one, both from 1: 12 *
  // 256 + 3 = 3075. The second describes the view, also counted from 1.
  EXPECT_EQ(t.owner.lastStatusW, (12u << 8) | 3u);
  EXPECT_EQ(t.owner.lastStatusL, (1 << 16) | 1);
  t.buffer->bSetScrollMode(true);
  t.buffer->bForcePaint();
  // While the user browses, the cursor word is 0, a value no real position can give because both
  // parts start at 1.
  EXPECT_EQ(t.owner.lastStatusW, 0u);
}

// Text carries its length in element 0 and the characters from element 1 on. The handler claims
// 200 but fills ten, and ten is what may be written; following the claimed length would read past
// the field.
TEST(Owner, WriteTextFromAHandlerIsLimitedToItsField) {
  struct Handler : TEmulatorHook {
    void EmulateChar(std::uint8_t, TEmuCommand& cmd) override {
      // The command takes the place of the byte that caused it, so the "!" does not appear on the
      // screen.
      cmd.Code = ecmWriteText;
      cmd.Text[0] = 200;
      for (int i = 1; i < 11; ++i) cmd.Text[i] = static_cast<std::uint8_t>('a' + i - 1);
    }
  } handler;
  Terminal t(E::etNone);
  // The buffer is handed a plain pointer. The handler is declared before the terminal and is
  // therefore destroyed after it.
  t.buffer->SetEmulator(&handler);
  t.Feed("!");
  EXPECT_EQ(t.Line(1), "abcdefghij");
  EXPECT_EQ(t.Col(), 11);
}

}  // namespace
}  // namespace zc::test
