// Words of a text: maximal runs of characters not among the delimiters.
// One rule for the communication layer, the command mode's records and
// setup's description files.
#pragma once

#include <string>
#include <string_view>

namespace zc {

int CountWords(std::string_view text, std::string_view delimiters);
// 1-based position of the n-th word, 0 when there are fewer.
int WordStartPos(int n, std::string_view text, std::string_view delimiters);
// The n-th word (1-based), empty when there are fewer.
std::string_view WordAt(int n, std::string_view text, std::string_view delimiters);
// The n-th word (empty when missing), at most 255 characters.
std::string ExtractWordN(int n, std::string_view text, std::string_view delimiters);

}  // namespace zc
