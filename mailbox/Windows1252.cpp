/*
 * Converts text between Windows-1252 bytes and UTF-8. Both directions share k80 for the 0x80 to
 * 0x9F range; above and below it, byte value and code point are equal. Nothing is reported as an
 * error: a broken sequence or a character without a place still yields output.
 */
#include "mailbox/Windows1252.h"

#include <cstdint>

namespace zc {

namespace {

// 0x80..0x9F; the five unassigned bytes stand for the C1 controls.
const char32_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                          0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough, because nothing passed here exceeds 0xFFFF: 0x20AC becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char ToByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // Codes 0x80 to 0x9F are not passed straight through, since most of those bytes mean other
  // characters; they must be found in the table.
  for (int i = 0; i < 32; ++i)
    if (k80[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Win1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    PutUtf8(out, b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string Utf8ToWin1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
    // The last continuation byte sits at i + n, so a sequence cut off by the end of the text
    // counts as broken.
    bool ok = n > 0 && i + static_cast<std::size_t>(n) < s.size();
    for (int k = 1; ok && k <= n; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (n == 0) {
      out += static_cast<char>(b);
      ++i;
    } else if (!ok) {
      out += static_cast<char>(b);  // not UTF-8: already a byte of the code page
      ++i;
    } else {
      // E2 82 AC decodes to 0x20AC and leaves as the single byte 0x80.
      out += ToByte(c);
      i += static_cast<std::size_t>(n) + 1;
    }
  }
  return out;
}

}  // namespace zc
