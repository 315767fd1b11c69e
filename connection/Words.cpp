/*
 * Finds words by one test, StartsWord, which holds where a non-delimiter stands first in the text
 * or right after a delimiter. Counting, locating and extracting all rest on it, so a run of
 * delimiters yields no empty words.
 */
#include "connection/Words.h"

namespace zc {

namespace {

bool IsDelim(char c, std::string_view delims) { return delims.find(c) != std::string_view::npos; }

bool StartsWord(std::string_view text, std::size_t i, std::string_view delims) {
  return !IsDelim(text[i], delims) && (i == 0 || IsDelim(text[i - 1], delims));
}

}  // namespace

// In "a,,bc" with "," the second word starts at index 3, so the result is 4. An n below 1 never
// matches and gives 0.
int WordStartPos(int n, std::string_view text, std::string_view delims) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (StartsWord(text, i, delims) && ++count == n) return static_cast<int>(i) + 1;
  return 0;
}

int CountWords(std::string_view text, std::string_view delims) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (StartsWord(text, i, delims)) ++count;
  return count;
}

std::string_view WordAt(int n, std::string_view text, std::string_view delims) {
  const int pos = WordStartPos(n, text, delims);
  if (pos == 0) return {};
  const std::size_t from = static_cast<std::size_t>(pos - 1);
  std::size_t to = from;
  while (to < text.size() && !IsDelim(text[to], delims)) ++to;
  return text.substr(from, to - from);
}

std::string ExtractWordN(int n, std::string_view text, std::string_view delims) {
  return std::string(WordAt(n, text, delims).substr(0, 255));
}

}  // namespace zc
