/*
 * Takes record texts apart byte by byte, leaves the splitting into words to CountWords and WordAt,
 * and returns copies that outlive the views passed in.
 */
#include "mailbox/strings/StringRoutines.h"

#include "connection/Words.h"

namespace zc {

namespace {

// Without the cast, a high byte such as 0xFC could be negative and pass for a blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string UpperStr(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string TrimStr(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::uint8_t WordCount(std::string_view s, std::string_view delims) {
  const int count = CountWords(s, delims);
  // Capped because a plain narrowing would turn 256 words into 0.
  return static_cast<std::uint8_t>(count > 255 ? 255 : count);
}

std::string ExtractWord(std::uint8_t n, std::string_view s, std::string_view delims) {
  return std::string(WordAt(n, s, delims));
}

std::string NumToStr(std::int32_t n) { return std::to_string(n); }

std::string CopyStr(std::string_view s, std::int32_t index, std::int32_t count) {
  if (count <= 0) return {};
  // The count is not shortened: index -1 with count 2 on "abc" gives "ab".
  if (index < 1) index = 1;
  const auto from = static_cast<std::size_t>(index - 1);
  if (from >= s.size()) return {};
  return std::string(s.substr(from, static_cast<std::size_t>(count)));
}

}  // namespace zc
