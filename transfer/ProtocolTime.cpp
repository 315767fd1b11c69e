/*
 * Converts numbers to and from octal text, and packed local dates to and from Unix seconds. The
 * date conversions go through the C library's local time zone rules, so one packed date can mean
 * different seconds on differently set machines. Zero is also the failure result of the octal
 * parser and the date conversions, and SetFileDate relies on that to leave a file untouched.
 */
#include "transfer/ProtocolTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <ctime>

namespace zc {

std::string LongToOctal(std::uint64_t n) {
  std::string s;
  // The body runs once even for 0, giving "0"; 8 gives "10", padded below to "000000000010".
  do {
    s.insert(s.begin(), static_cast<char>('0' + (n & 7)));
    n >>= 3;
  } while (n != 0);
  if (s.size() < 12) s.insert(0, 12 - s.size(), '0');
  return s;
}

std::string TrimLeadingZeros(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  std::size_t i = 0;
  while (i + 1 < s.size() && (s[i] == ' ' || s[i] == '0')) ++i;
  return std::string(s.substr(i));
}

std::uint64_t OctalToLong(std::string_view s) {
  std::string t = TrimLeadingZeros(s);
  if (t.empty() || t.size() > 22) return 0;
  // 22 digits hold 66 bits; the top digit may use only one bit of it.
  if (t.size() == 22 && t[0] > '1') return 0;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '7') return 0;
    v = (v << 3) | static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::int64_t FileDateToUnixSecs(std::uint32_t d) {
  if (d == 0) return 0;
  std::tm tm{};
  tm.tm_year = static_cast<int>((d >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((d >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((d >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((d >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((d >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(d & 0x1F) * 2;
  // mktime would carry out-of-range fields over into another date, so they are refused first: a
  // packed seconds field of 30 becomes 60 and yields 0.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59)
    return 0;
  tm.tm_isdst = -1;  // the local rules decide
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

std::uint32_t UnixSecsToFileDate(std::int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  // Halving drops odd seconds: 59 is stored as 29 and reads back as 58.
  return (static_cast<std::uint32_t>(year - 1980) << 25) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<std::uint32_t>(tm.tm_mday) << 16) | (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
         (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(tm.tm_sec / 2);
}

std::int64_t CurrentUnixSecs() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::uint32_t FileDateOf(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return 0;
  return UnixSecsToFileDate(st.st_mtime);
}

bool SetFileDate(const std::string& path, std::uint32_t fileDate) {
  std::int64_t secs = FileDateToUnixSecs(fileDate);
  if (secs == 0) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time changes.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(secs);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace zc
