// Hot keys read from screen rows of mailbox menus: the row is 80 columns,
// marks under the text give the highlighted letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FunctionKeys.h"
#include "app/MenuHotKey.h"

namespace zc {
namespace {

// Prefix expected before a highlighted letter when the click is in screen row 2: the same click on
// "Schreiben" gives a bare S in row 5.
const std::string kEsc5(5, '\x1b');

struct HotKeyCase {
  const char* what;
  int at;               // column where text starts (from 1)
  std::string text;     // code page 437 bytes
  std::string marks;    // '^' under a highlighted character
  int clickCol;         // from 1
  int screenRow;        // from 1
  std::string expected;
};

// Lays the text on a blank 80-cell row and returns the key for one click. Text and marks share the
// start column, so with at = 3 the second '^' of "^      ^" (offset 7) lands in column 10, under
// the S of "Schreiben".
std::string Key(const HotKeyCase& c) {
  std::vector<std::uint8_t> chars(80, ' '), attrs(80, 0x07);
  // Columns count from 1 and cells from 0, hence the -1. at() throws for a text that runs past
  // column 80, so a badly placed case fails instead of writing outside the row.
  for (std::size_t i = 0; i < c.text.size(); ++i) chars.at(c.at - 1 + i) = static_cast<std::uint8_t>(c.text[i]);
  for (std::size_t i = 0; i < c.marks.size(); ++i)
    if (c.marks[i] == '^') attrs.at(c.at - 1 + i) = 0x0E;
  return MenuHotKey(chars, attrs, c.clickCol, c.screenRow);
}

TEST(MenuHotKey, MenuItemsOfEveryKind) {
  // In "|[X] Exit|[H] Hilfe|" the second item runs from column 11 to 19, so a click in column 16,
  // on the i of "Hilfe", must give H and not X.
  const HotKeyCase cases[] = {
      {"pipe item, click on its word", 1, "|[X] Exit|[H] Hilfe|", "", 6, 5, "X"},
      {"pipe item, click on its letter", 1, "|[X] Exit|[H] Hilfe|", "", 3, 5, "X"},
      {"second pipe item", 1, "|[X] Exit|[H] Hilfe|", "", 16, 5, "H"},
      {"pipe item without a letter", 1, "|Help|", "", 3, 5, ""},
      {"pipe row starting with a closing bracket", 1, "A] x |Help|", "", 3, 5, ""},
      {"two digits without CR", 1, "[12] Weiter", "", 2, 5, "12"},
      {"two digits, click on the bracket", 1, "[12] Weiter", "", 1, 5, "12"},
      {"word with CR", 10, "[Mail] Post", "", 12, 5, "Mail\r"},
      {"word, click on its closing bracket", 10, "[Mail] Post", "", 15, 5, "Mail\r"},
      {"three digits take CR", 1, "[123]", "", 2, 5, "123\r"},
      {"box-line button", 5, "\xC4<Lesen>\xC4", "", 9, 5, "/Lesen"},
      {"box-line button, click on >", 5, "\xC4<Lesen>\xC4", "", 12, 5, "/Lesen"},
      {"plus-bracket button", 5, "+[Ende]", "", 8, 5, "/Ende"},
      {"highlighted letter", 3, "Lesen  Schreiben", "^      ^", 10, 5, "S"},
      {"highlighted letter in the top menu line", 3, "Lesen  Schreiben", "^      ^", 10, 2, kEsc5 + "S"},
      {"box menu: its highlighted letter", 1, "\xB3 Nachrichten lesen \xB3", "  ^", 16, 7, "N"},
      {"box menu without a highlight", 1, "\xB3 Nachrichten lesen \xB3", "", 16, 7, "\r"},
      {"top line: nearest highlight to the left", 3, "Datei  Bearbeiten", "^      ^", 13, 2, kEsc5 + "B"},
      {"top line: nothing highlighted, blank first column", 3, "Datei", "", 5, 2, kEsc5 + "\r"},
      {"plain text sends the character", 20, "Weiter mit Return", "", 21, 5, "e"},
      // The row's right edge: nothing is read past column 80.
      {"pipe menu ending at column 80", 77, "|[Q]", "", 79, 5, "Q"},
      {"pipe menu at column 79", 76, "|[Q] ", "", 78, 5, "Q"},
      {"last column is never highlighted", 80, "M", "^", 80, 2, kEsc5 + "\r"},
      {"word in brackets at the row's end", 74, "[Mail]", "", 76, 5, "Mail\r"},
      {"box menu whose right line is past the row", 41, "\xB3 Ende", "  ^", 45, 7, "d"},
      {"click past the row", 1, "x", "", 81, 5, ""},
  };
  for (const HotKeyCase& c : cases) EXPECT_EQ(Key(c), c.expected) << c.what;
}

// A row may hold fewer than 80 cells, so the lookup has to go by the size of the vectors.
TEST(MenuHotKey, ShortRowsAreReadOnlyWhereTheyHoldCells) {
  const std::vector<std::uint8_t> chars = {'[', 'A', ']'}, attrs = {7, 14, 7};
  EXPECT_EQ(MenuHotKey(chars, attrs, 2, 5), "A\r");
  // Column 3 is the closing bracket. The bracketed word wins here over the highlight and over the
  // row-2 prefix.
  EXPECT_EQ(MenuHotKey(chars, attrs, 3, 2), "A\r");
  // Without any cells nothing is sent, not even the ESC and CR that row 2 gives when no letter is
  // highlighted.
  EXPECT_EQ(MenuHotKey({}, {}, 1, 2), "");
}

// A caret that starts no known macro is sent as it stands, and reading goes on at the next
// character: "^^M" gives one '^' and then CR.
TEST(FunctionKeys, ButtonMacrosInTheirOrder) {
  const struct {
    const char* command;
    std::string sent;
  } cases[] = {
      {"R^M", "R\r"},
      {"^U^U^M", "\x1b[A\x1b[A\r"},
      {"^D^L^R", "\x1b[B\x1b[D\x1b[C"},
      {"^E", "\x1b"},
      {"abc", "abc"},
      {"^X^m", "^X^m"},  // other and lower-case macros stand as they are
      {"^^M", "^\r"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandButtonCommand(c.command), c.sent) << c.command;
}

TEST(FunctionKeys, LoginValuesGoAsOneLine) {
  EXPECT_EQ(LoginLine("GAST"), "GAST\r");
  // Breaks inside the value are dropped and a single CR is added at the end, so a stored value
  // can't submit a second line.
  EXPECT_EQ(LoginLine("geheim\r\nEXIT\r"), "geheimEXIT\r");
  EXPECT_TRUE(HasLineBreak("a\rb"));
  EXPECT_TRUE(HasLineBreak("a\n"));
  EXPECT_FALSE(HasLineBreak("a b"));
  // Only a line with carrier gets them; buttons are held back only on a
  // ready telephony line without carrier.
  EXPECT_FALSE(LoginSendAllowed(false));
  // Without carrier the first argument decides: false lets the button send, true holds it back.
  EXPECT_TRUE(ButtonSendAllowed(false, false));
  EXPECT_FALSE(ButtonSendAllowed(true, false));
}

}  // namespace
}  // namespace zc
