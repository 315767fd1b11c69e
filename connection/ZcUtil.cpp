/*
 * Provides small helpers for a coarse tick clock and its timers, number and text conversion, raw
 * memory, slash-separated paths and calendar dates. Timer state lives in the caller's TickTimer:
 * SetTickTimer fills it, and the other timer functions compare it with a fresh CurrentTick,
 * allowing for the count restarting at zero. WaitTicks is built from the same pieces. Date
 * functions pass years through FullYear, so two-digit years mean 19xx. Failures come back as
 * return values, such as false, -1 or an empty string.
 */
#include "connection/ZcUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Clock.h"

namespace zc {

// ---- ticks ---------------------------------------------------------------

std::uint32_t TickCount31() { return static_cast<std::uint32_t>(platform::MonotonicMs() & 0x7FFFFFFFu); }

// The 31-bit millisecond count keeps this non-negative; it restarts at zero about every 24.8 days.
std::int32_t CurrentTick() { return static_cast<std::int32_t>(TickCount31() / MsPerTick); }

void SetTickTimer(TickTimer& timer, std::int32_t ticks) {
  timer.StartTicks = CurrentTick();
  // May lie beyond MaxTicks when set shortly before the restart; the readers below rely on that
  // and shift by MaxTicks.
  timer.ExpireTicks = timer.StartTicks + (ticks < MaxTicks ? ticks : MaxTicks);
}

bool TickTimerDone(const TickTimer& timer) {
  std::int32_t now = CurrentTick();
  // Strictly past the end tick, so a timer begun partway through a tick never runs short.
  if (now > timer.ExpireTicks) return true;
  // A count below the start means the clock has restarted; adding MaxTicks puts it back on the
  // timer's scale.
  return now < timer.StartTicks && now + MaxTicks > timer.ExpireTicks;
}

std::int32_t TicksElapsed(const TickTimer& timer) {
  std::int32_t now = CurrentTick();
  return now >= timer.StartTicks ? now - timer.StartTicks : (MaxTicks - timer.StartTicks) + now;
}

std::int32_t SecsElapsed(const TickTimer& timer) { return TicksToSecs(TicksElapsed(timer)); }

std::int32_t TicksRemaining(const TickTimer& timer) {
  std::int32_t now = CurrentTick();
  std::int32_t r = now >= timer.StartTicks ? timer.ExpireTicks - now : (timer.ExpireTicks - MaxTicks) - now;
  return r < 0 ? 0 : r;
}

std::int32_t TicksToSecs(std::int32_t ticks) {
  // Adding 9 rounds to about the nearest second at 1675/92 (some 18.2) ticks a second: 9 ticks
  // give 0, 10 give 1. SecsToTicks truncates instead, so 1 second gives 18.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(ticks) + 9) * 92 / 1675);
}

std::int32_t SecsToTicks(std::int32_t seconds) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(seconds) * 1675 / 92);
}

int SleepYield() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

int WaitTicks(std::int32_t ticks, bool yield) {
  if (ticks <= 0) return 0;
  TickTimer t;
  SetTickTimer(t, ticks);
  while (!TickTimerDone(t)) {
    // A 1 ms sleep between looks, with the yield flag or without: the wait
    // ends at the same tick and no core is kept busy.
    if (SleepYield() == 18 && yield) break;
  }
  return 0;
}

// ---- flags and small values ----------------------------------------------

char* LongToStrZ(char* dest, std::int32_t value) {
  char tmp[12];
  int n = 0;
  // Widened so that -2147483648 can be negated. Digits come out lowest first and are copied back
  // reversed; dest needs up to 12 bytes with the NUL.
  std::int64_t v = value;
  bool neg = v < 0;
  if (neg) v = -v;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  char* p = dest;
  if (neg) *p++ = '-';
  while (n > 0) *p++ = tmp[--n];
  *p = '\0';
  return dest;
}

// Accepts decimal, or hex after "$" or "0x". On failure value holds an error position, not a
// number, so test the result first.
bool StrToWordChecked(std::string_view text, std::uint16_t& value) {
  if (text.size() > 255) {
    value = 65535;
    return false;
  }
  std::string s(text);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.pop_back();
  if (auto x = s.find("0x"); x != std::string::npos) s.replace(x, 2, "$");
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  auto fail = [&](std::size_t pos) {
    // Counts from 0 in the rewritten text: "0x1G" becomes "$1G" and gives 2.
    value = static_cast<std::uint16_t>(pos);  // 1-based position minus 1
    return false;
  };
  if (i >= s.size()) return fail(i);
  std::uint32_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return fail(i);
    v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
    // Checking after each digit also keeps v from overflowing: "70000" fails at its last digit
    // with value 4.
    if (v > 0xFFFF) return fail(i);  // out of range counts as a bad character there
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

// ---- memory ----------------------------------------------------------------

bool GetMemCheck(void*& p, std::size_t size) {
  // malloc(0) may return null, which would look like failure, so at least one byte is requested.
  p = std::malloc(size == 0 ? 1 : size);
  return p != nullptr;
}

void FreeMemCheck(void*& p, std::size_t) {
  if (p) std::free(p);
  p = nullptr;
}

void MoveBytes(const void* source, void* dest, std::size_t count) {
  if (count) std::memmove(dest, source, count);
}

// ---- paths -----------------------------------------------------------------

std::string ExtractPath(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ExtractFileNameZ(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string CopySubStrZ(std::string_view source, std::size_t index, std::size_t count) {
  // substr throws when index is past the end; a count that is too long is merely clipped.
  if (index >= source.size()) return {};
  return std::string(source.substr(index, count));
}

std::string AppendBackslashZ(std::string_view dir) {
  std::string s(dir);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// Differs from AppendBackslashZ only for an empty dir, which becomes "/" here and stays empty
// there.
std::string AppendBackslash(std::string_view dir) { return dir.empty() ? std::string("/") : AppendBackslashZ(dir); }

std::string TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.remove_suffix(1);
  return std::string(s);
}

std::string ExpandPath(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string cwd;
  // With a null buffer getcwd allocates the result, which must be freed here.
  if (char* c = ::getcwd(nullptr, 0)) {
    cwd = c;
    std::free(c);
  }
  return AppendBackslash(cwd) + std::string(name);
}

bool ExistFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& dir) {
  struct stat st {};
  return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PeerFileName(std::string_view name) {
  // Cuts at either separator, whereas ExtractFileNameZ would keep backslashes: "a\b/c\d.txt" gives
  // "d.txt".
  auto sep = name.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
}

// ---- dates -----------------------------------------------------------------

namespace {

int FullYear(int year) { return (year >= 0 && year <= 99) ? year + 1900 : year; }

}  // namespace

bool IsLeapYear(int year) {
  year = FullYear(year);
  return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int month, int year) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return 28 + (IsLeapYear(year) ? 1 : 0);
    default: return 0;
  }
}

bool ValidDate(int day, int month, int year) {
  year = FullYear(year);
  return day >= 1 && year >= 1600 && year < 4000 && month >= 1 && month <= 12 && day <= DaysInMonth(month, year);
}

// Days since 1 January 1600, which is day 0; -1 for an invalid date.
std::int32_t DMYToDayNumber(int day, int month, int year) {
  year = FullYear(year);
  if (!ValidDate(day, month, year)) return -1;
  // January and February 1600 would fall in year -1 of the March-based count below, so they are
  // handled apart.
  if (year == 1600 && month < 3) return month == 1 ? day - 1 : day + 30;
  // Years start in March, putting the leap day last. For 1 January 2000, m is 10 and y is 399:
  // 109572 + 36159 + 306 + 1 + 59 = 146097.
  int m = month > 2 ? month - 3 : month + 9;
  int y = (month > 2 ? year : year - 1) - 1600;
  return (y / 100) * 146097 / 4 + (y % 100) * 1461 / 4 + (153 * m + 2) / 5 + day + 59;
}

}  // namespace zc
