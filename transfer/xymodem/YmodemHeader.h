// The Ymodem batch header (block 0): the file's name, NUL, its size in
// decimal and, when known, a blank and its date as octal Unix seconds; an
// all-zero header ends the batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zc {

// Writes the header into data (1024 bytes, zero-filled first) and returns
// the block length it needs: 128 when it fits, else 1024. date 0: none.
std::size_t BuildYmodemHeader(std::uint8_t* data, std::string_view lineName, std::uint64_t size, std::int64_t date);

struct TYmodemHeader {
  bool EndOfBatch = false;
  std::string Name;        // as on the line (not yet made safe)
  bool SizeKnown = false;  // a decimal size was given
  std::uint64_t Size = 0;
  bool DateGiven = false;  // a date field was there ...
  std::uint64_t Date = 0;  // ... with this value (0: unreadable)
};

// Reads the data bytes (len 128 or 1024) of a header block.
TYmodemHeader ParseYmodemHeader(const std::uint8_t* data, std::size_t len);

}  // namespace zc
