/*
 * Converts between a file's name, size and date and the bytes of a Ymodem header block. Building
 * lays the text into a zeroed 1024-byte buffer and picks a block length; parsing walks one index
 * through name, size and date, so each field starts where the one before it stopped.
 */
#include "transfer/xymodem/YmodemHeader.h"

#include <algorithm>
#include <cstring>

#include "transfer/ProtocolTime.h"

namespace zc {

std::size_t BuildYmodemHeader(std::uint8_t* data, std::string_view lineName, std::uint64_t size, std::int64_t date) {
  std::memset(data, 0, 1024);
  std::string text(lineName.substr(0, 255));
  text.push_back('\0');
  const std::string digits = std::to_string(size);
  text += digits;
  std::size_t count = lineName.size() + digits.size();
  if (date > 0) {
    text += ' ';
    text += LongToOctal(static_cast<std::uint64_t>(date));
    // The blank and the date count as a flat 15: with a date and a 5-digit size, a 100-character
    // name gives 120 and a 128-byte block, a 110-character name gives 130 and a 1024-byte block.
    count += 15;
  }
  std::memcpy(data, text.data(), std::min<std::size_t>(text.size(), 1024));
  return count <= 128 ? 128 : 1024;
}

TYmodemHeader ParseYmodemHeader(const std::uint8_t* data, std::size_t len) {
  TYmodemHeader h;
  const std::size_t zeros = std::min<std::size_t>(117, len);
  if (std::all_of(data, data + zeros, [](std::uint8_t b) { return b == 0; })) {
    h.EndOfBatch = true;
    return h;
  }
  std::size_t i = 0;
  while (i < len && data[i] != 0 && i < 254) h.Name.push_back(static_cast<char>(data[i++]));
  while (i < len && data[i] != 0) ++i;  // a longer name is cut
  if (i < len) ++i;                     // the NUL
  std::string size;
  while (i < len && data[i] != 0 && data[i] != ' ' && size.size() < 255) size.push_back(static_cast<char>(data[i++]));
  // Any 19-digit number fits 64 bits, so std::stoull cannot throw here; with 20 digits it could.
  if (!size.empty() && size.size() <= 19 &&
      std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    h.SizeKnown = true;
    h.Size = std::stoull(size);
  }
  if (i < len && data[i] == ' ') {
    ++i;
    std::string date;
    while (i < len && data[i] != 0 && data[i] != ' ' && date.size() < 255) date.push_back(static_cast<char>(data[i++]));
    if (!date.empty()) {
      h.DateGiven = true;
      h.Date = OctalToLong(date);
    }
  }
  return h;
}

}  // namespace zc
