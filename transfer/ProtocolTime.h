// Octal numbers and file dates as the Ymodem and Zmodem headers carry them:
// Unix seconds in UTC, 64-bit. FileDate is the packed local date and time
// of the record (bits: year-1980 << 25 | month << 21 | day << 16 |
// hour << 11 | minute << 5 | seconds / 2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zc {

// At least 12 octal digits with leading zeros (more when the value needs them).
std::string LongToOctal(std::uint64_t n);
// Without trailing blanks and control characters, without leading blanks
// and zeros, never shorter than one character.
std::string TrimLeadingZeros(std::string_view s);
// The value of up to 22 octal digits; 0 for a longer text or a character
// outside "0".."7".
std::uint64_t OctalToLong(std::string_view s);

// Unix seconds (UTC) of a packed local file date; 0 when it is no date.
std::int64_t FileDateToUnixSecs(std::uint32_t fileDate);
// The packed local date of Unix seconds; 0 when it cannot be packed
// (before 1980 or after 2107).
std::uint32_t UnixSecsToFileDate(std::int64_t secs);
// The current Unix seconds (UTC).
std::int64_t CurrentUnixSecs();

// The packed local date of a file's modification time, and back.
std::uint32_t FileDateOf(int fd);
bool SetFileDate(const std::string& path, std::uint32_t fileDate);

}  // namespace zc
