// The rows of the list window: one "LIST:" value of the mailbox turned into
// the columns the list box draws, with the number and area of the entry
// kept beside them (the drawn text shifts when a column is empty, so it
// cannot be read back).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zc {

struct TListRow {
  std::string Text;  // Windows-1252, columns separated by "|", at most 255
  std::int32_t Nr = 0;
  std::string Area;  // empty when the entry names none
  bool Marked = false;
};

// The list types of "TYP:".
constexpr std::uint8_t kListPM = 1, kListBin = 2, kListText = 3;

// value as received (DOS umlauts); listType from MessageTypeOf.
TListRow ListRowOf(std::string value, std::uint8_t listType);
// The row's text with its mark column set or cleared.
void SetRowMark(TListRow& row, bool marked);

}  // namespace zc
