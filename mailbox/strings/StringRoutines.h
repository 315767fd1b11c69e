// The short-string routines with which mailbox records (and setup's
// description files) are taken apart. Texts are bytes; only a-z count as
// letters, so umlauts and other high bytes pass unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zc {

// A copy with a-z changed to A-Z.
std::string UpperStr(std::string_view s);
// Without the characters of code 32 and below at both ends.
std::string TrimStr(std::string_view s);
// Words are maximal runs of characters not in delims; leading, trailing and
// repeated delimiters make no empty words.
std::uint8_t WordCount(std::string_view s, std::string_view delims);
// The n-th word (1-based); empty when s has fewer.
std::string ExtractWord(std::uint8_t n, std::string_view s, std::string_view delims);
// Decimal, "-" before a negative value.
std::string NumToStr(std::int32_t n);
// count characters from the 1-based index; fewer at the end, empty past it.
std::string CopyStr(std::string_view s, std::int32_t index, std::int32_t count);

}  // namespace zc
