/*
 * Converts text between UTF-8 and Windows-1252 and cuts UTF-8 at character boundaries. Both
 * directions share the table k80 for bytes 0x80..0x9F: decoding indexes it, encoding searches it.
 * AppendUtf8 is the one encoder, while the checking, cutting and decoding routines share the
 * continuation-byte test. Malformed input raises no error. The functions keep no state between
 * calls.
 */
#include "platform/TextEncoding.h"

namespace zc::platform {

namespace {

// 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char32_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The table holds 0x81 and the other unassigned bytes as themselves, so they survive a round trip.
// U+20AC is found at index 0 and gives 0x80; U+0080 is not in the table and gives '?'.
char ToWin1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (k80[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives C3 (C0 | 3) and then A9 (80 | 29).
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Length 0 marks a stray continuation byte or F8..FF. The bounds test must come before the
    // loop below, which reads len - 1 bytes ahead.
    if (len == 0 || i + static_cast<std::size_t>(len) > n) return false;
    if (len == 2 && c < 0xC2) return false;
    for (int k = 1; k < len; ++k)
      if (!Continuation(static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]))) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::size_t Utf8CutLength(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s.size();
  // s[n] is the first byte dropped, and is in range because s is longer than max. For 61 C3 A9 and
  // max 2, A9 moves the cut back to 1.
  std::size_t n = max;
  while (n > 0 && Continuation(static_cast<unsigned char>(s[n]))) --n;
  return n;
}

std::string Utf8Cut(std::string_view s, std::size_t max) { return std::string(s.substr(0, Utf8CutLength(s, max))); }

std::string Utf8CutChars(std::string_view s, std::size_t n, StrayStart stray) {
  auto continuation = [&](std::size_t i) { return i < s.size() && Continuation(static_cast<unsigned char>(s[i])); };
  std::size_t i = 0;
  // Skipped bytes stay in the result, even for n = 0. Otherwise the loop below takes the whole
  // opening run as one character.
  if (stray == StrayStart::Free)
    while (continuation(i)) ++i;
  for (std::size_t chars = 0; i < s.size() && chars < n; ++chars) {
    ++i;
    while (continuation(i)) ++i;
  }
  return std::string(s.substr(0, i));
}

std::string Win1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string Utf8ToWin1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // n counts the bytes after the lead; 0 (ASCII) and -1 (no lead byte) both go to the raw copy
    // below.
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = n > 0 && i + static_cast<std::size_t>(n) < s.size();
    for (int k = 1; ok && k <= n; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if (!Continuation(cb)) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (ok) {
      out += ToWin1252Byte(c);
      i += static_cast<std::size_t>(n) + 1;
    } else {
      out += static_cast<char>(b);  // ASCII, or not UTF-8: already a byte of the code page
      // Moves on by one byte only, so what follows a broken lead is still decoded: C3 41 gives C3,
      // then 'A'.
      ++i;
    }
  }
  return out;
}

}  // namespace zc::platform
