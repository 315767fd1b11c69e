// One message record of the read mode, collected into values of its own:
// the window takes them over only when the record holds a whole message,
// so a refused record or one holding only "EOM:" leaves the shown message,
// its labels and what a reply quotes as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailbox/LineList.h"

namespace zc {

struct TReadMessage {
  std::uint8_t Type = 0;  // MessageTypeOf of TYP:
  std::string From, Subj, To, Date, File;  // Windows-1252, cut to 64/64/64/10/80
  std::int32_t Len = -1, Nr = -1, Downloads = 0;
  bool FreeDL = false, Eom = false, Nak = false, TextEnd = false;
  bool HasText = false;  // a TEXT: line came: the text replaces the shown one
  std::vector<std::string> Text;
  // Type, date, sender, length and number present, and no NAK:.
  bool Complete() const;
};

// The value of a READ: request: the number, then "," and the area if any.
std::string ReadRequestValue(const std::string& area, std::int32_t nr);
TReadMessage CollectMessage(const TLineList& lines);
// The TEXT: lines of a READMORE: reply appended to text; true at READEND:.
bool AppendMoreText(const TLineList& lines, std::vector<std::string>& text);

}  // namespace zc
