// "LIST:" values to the rows of the list window, with the number and area
// each row keeps beside its drawn columns.
#include <gtest/gtest.h>

#include "mailbox/ListEntries.h"

namespace zc {
namespace {

TEST(ListRows, ValuesToColumnsNumberAndArea) {
  struct Case {
    const char* value;
    std::uint8_t type;
    const char* text;
    std::int32_t nr;
    const char* area;
  } cases[] = {
      {"X 7 12 SYSOP - 20.12.26 12:00 3 5 _ZUBTERM.TXT |Kurz", kListBin, "*|7|ZUBTERM.TXT|20.12.26|5|3|Kurz|12", 7, "12"},
      {"- 2 1 HANS ALLE 25.12.26 12:00 1 0 _- |Modem-Frage", kListText, " |2|HANS|  1|25.12.26|Modem-Frage|1", 2, "1"},
      {"-  3   -1 ERNA DEMO 26.12.26 12:00 4 0 _-", kListPM, " |3|ERNA|  4|26.12.26||-1", 3, "-1"},
      // A "|" of the description adds no column.
      {"- 4 1 HANS ALLE 1.1.27 12:00 1 0 _- |Frage | Antwort", kListText, " |4|HANS|  1|1.1.27|Frage \xA6 Antwort|1", 4, "1"},
      // Before TYP: only mark, number and area.
      {"X 5 9 A B C D E F G", 0, "*|5||9", 5, "9"},
      {"", kListBin, " |||||||", 0, ""},
      // DOS umlauts of the mailbox.
      {"- 6 1 J\x94RG ALLE 1.1.27 12:00 1 0 _- |Gr\x81\xE1" "e", kListText, " |6|J\xF6RG|  1|1.1.27|Gr\xFC\xDF" "e|1", 6, "1"},
  };
  for (const Case& c : cases) {
    const TListRow row = ListRowOf(c.value, c.type);
    EXPECT_EQ(row.Text, c.text) << c.value;
    EXPECT_EQ(row.Nr, c.nr) << c.value;
    EXPECT_EQ(row.Area, c.area) << c.value;
  }
}

TEST(ListRows, ALongRowIsCutButKeepsItsArea) {
  const TListRow row = ListRowOf("- 8 77 HANS ALLE 1.1.27 12:00 1 0 _- |" + std::string(400, 'a'), kListText);
  EXPECT_EQ(row.Text.size(), 255u);
  EXPECT_EQ(row.Area, "77");
  EXPECT_EQ(row.Nr, 8);
}

TEST(ListRows, MarkColumn) {
  TListRow row = ListRowOf("X 7 12 A B C D 1 1 _F |d", kListBin);
  EXPECT_TRUE(row.Marked);
  SetRowMark(row, false);
  EXPECT_EQ(row.Text.substr(0, 2), " |");
  SetRowMark(row, true);
  EXPECT_EQ(row.Text.substr(0, 2), "*|");
}

}  // namespace
}  // namespace zc
