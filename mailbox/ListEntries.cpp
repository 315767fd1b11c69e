/*
 * Turns a received list entry into the row that the list window draws. The value is converted to
 * Windows-1252 and split at blanks, the list type picks which words become columns, and whatever
 * follows the first "|" is the description.
 */
#include "mailbox/ListEntries.h"

#include <vector>

#include "mailbox/RecordLayer.h"

namespace zc {

namespace {

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > b) w.emplace_back(s.substr(b, i - b));
  }
  return w;
}

}  // namespace

// As kListPM, "X 12 NEWS A B C D E |Hi" gives "*|12|A|  E|C|Hi|NEWS". Runs of blanks collapse, so
// an unmarked entry still needs some word in first place, or every column shifts.
TListRow ListRowOf(std::string value, std::uint8_t listType) {
  OemToAnsiGerman(value);
  const auto w = Words(value);
  // Counts from 1; a word past the end is empty, so short entries give empty columns.
  auto word = [&](std::size_t n) { return n <= w.size() ? w[n - 1] : std::string(); };
  const auto bar = value.find('|');
  std::string description = bar == std::string::npos ? std::string() : value.substr(bar + 1);
  // A "|" of the description would start a column of its own.
  for (char& c : description)
    if (c == '|') c = '\xA6';

  TListRow row;
  row.Marked = word(1) == "X";
  row.Nr = LeadingNumber(word(2));
  row.Area = word(3);
  std::string& t = row.Text;
  t = (row.Marked ? "*" : " ") + std::string("|") + word(2) + "|";
  if (listType == kListBin) {
    const std::string file = word(10);
    t += (file.empty() ? file : file.substr(1)) + "|" + word(6) + "|" + word(9) + "|" + word(8) + "|" + description;
  } else if (listType == kListPM || listType == kListText) {
    t += word(4) + "|  " + word(8) + "|" + word(6) + "|" + description;
  }
  t += "|" + word(3);
  if (t.size() > 255) t.resize(255);
  return row;
}

void SetRowMark(TListRow& row, bool marked) {
  row.Marked = marked;
  // Relies on ListRowOf putting the mark in the first character of the text.
  if (!row.Text.empty()) row.Text[0] = marked ? '*' : ' ';
}

}  // namespace zc
