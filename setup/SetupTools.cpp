/*
 * Provides the text, number and time helpers the installer shares. They keep no state, and apart
 * from ReplacePlaceholder, which edits its text argument, they return new values. The stamps build
 * on ZeroPadNum and read the clock on each call, so a date and a time taken one after the other
 * can straddle midnight.
 */
#include "setup/SetupTools.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace zc::setup {

TPlaceholderResult ReplacePlaceholder(const std::string& patternIn, const std::string& replacementIn,
                                      std::string& text, std::size_t maxLength, std::size_t partLimit) {
  TPlaceholderResult r;
  const std::string pattern = patternIn.substr(0, partLimit);
  std::string replacement = replacementIn.substr(0, partLimit);
  // An empty pattern would be found at position 0 of any text.
  if (pattern.empty()) return r;
  const std::size_t at = text.find(pattern);
  if (at == std::string::npos) return r;
  r.found = true;
  std::size_t end = at + pattern.size();
  char mode = 0;
  std::size_t width = 0;
  if (end < text.size() && (text[end] == '!' || text[end] == '$')) {
    mode = text[end++];
    std::size_t digits = 0;
    // The stopping "|" or blank stays in the text. With "A%1!4|B", pattern "%1" and replacement
    // "xy", the width is 4 and the result is "Axy  |B".
    while (end < text.size() && digits < 10 && text[end] != '|' && text[end] != ' ') {
      const char c = text[end++];
      ++digits;
      // A character that is no digit resets the width, so "1x2" ends as 2.
      width = (c >= '0' && c <= '9') ? width * 10 + static_cast<std::size_t>(c - '0') : 0;
    }
  }
  if (width == 0) width = replacement.size();
  // Bounds the padding before it is allocated, since ten digits can ask for gigabytes.
  width = std::min(width, maxLength);
  if (mode == '!')
    replacement.resize(width, ' ');
  else if (replacement.size() > width)
    replacement.resize(width);
  // Taken before the whole text is cut, so it can be longer than what remains in text.
  r.inserted = replacement;
  text = text.substr(0, at) + replacement + text.substr(end);
  if (text.size() > maxLength) {
    text.resize(maxLength);
    r.cut = true;
  }
  return r;
}

std::string ZeroPadNum(std::int64_t n, int width) {
  std::string s = std::to_string(n);
  if (n < 0) return s;
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

std::int64_t StrToLongDef(const std::string& text, std::size_t separatorPos, std::int64_t def) {
  // The position counts from 1 and the separator is left out: "12:34" with 3 gives "12".
  std::string part = separatorPos == 0 ? text : text.substr(0, separatorPos - 1);
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '-' || part[i] == '+')) negative = part[i++] == '-';
  if (i >= part.size()) return def;
  std::int64_t v = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return def;
    // Keeps the next step from overflowing. The test leaves room for a digit 9, so the largest
    // accepted number is 9223372036854775799, slightly below INT64_MAX.
    if (v > (INT64_MAX - 9) / 10) return def;
    v = v * 10 + (part[i] - '0');
  }
  return negative ? -v : v;
}

namespace {
std::tm Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
}  // namespace

std::string DateStamp() {
  std::tm tm = Now();
  return ZeroPadNum(tm.tm_mday, 2) + "." + ZeroPadNum(tm.tm_mon + 1, 2) + "." + std::to_string(tm.tm_year + 1900);
}

std::string TimeStamp() {
  std::tm tm = Now();
  return ZeroPadNum(tm.tm_hour, 2) + ":" + ZeroPadNum(tm.tm_min, 2) + ":" + ZeroPadNum(tm.tm_sec, 2);
}

void SleepMs(int ms, const std::function<void()>& idle) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The body runs before the test, so idle is called once even for 0 ms. The steady clock keeps
  // the wait unaffected by changes to the system time.
  do {
    if (idle) idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
}

std::string PadRightCh(const std::string& text, char fill, std::size_t n) {
  // Text of n or more characters comes back uncut, unlike in LeftJustify; the test also keeps n -
  // size from wrapping.
  return text.size() >= n ? text : text + std::string(n - text.size(), fill);
}

std::string PadLeftCh(const std::string& text, char fill, std::size_t n) {
  return text.size() >= n ? text : std::string(n - text.size(), fill) + text;
}

std::string LeftJustify(const std::string& text, std::size_t n) {
  std::string s = text.substr(0, n);
  s.resize(n, ' ');
  return s;
}

}  // namespace zc::setup
