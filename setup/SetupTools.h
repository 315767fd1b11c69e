// Short-string tools of the installer: the placeholder replacement of the
// menu lines, number padding, date and time stamps, a wait that keeps the
// window alive, and the padding and justify routines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zc::setup {

struct TPlaceholderResult {
  bool found = false;
  // The text that stood in for the pattern (after width padding or cutting).
  std::string inserted;
  // The text was cut to its maximum length.
  bool cut = false;
};

// Replaces the first pattern in text by replacement. A "!" or "$" directly
// after the pattern starts a decimal width that ends before "|" or a blank or
// after 10 characters; "!" pads or cuts to exactly that width, "$" cuts to at
// most it; a missing or zero width means the replacement's length.
TPlaceholderResult ReplacePlaceholder(const std::string& pattern, const std::string& replacement, std::string& text,
                                      std::size_t maxLength = 255, std::size_t partLimit = 80);

// Decimal n with "0" in front up to width; negative numbers unpadded.
std::string ZeroPadNum(std::int64_t n, int width);
// The number in text before the 1-based separator position (the whole text
// for 0); def when that part does not parse.
std::int64_t StrToLongDef(const std::string& text, std::size_t separatorPos, std::int64_t def = 0);
// dd.mm.yyyy and hh:mm:ss of the local time.
std::string DateStamp();
std::string TimeStamp();
// Waits ms milliseconds, calling idle (the window's pending messages) every 10 ms.
void SleepMs(int ms, const std::function<void()>& idle = {});
std::string PadRightCh(const std::string& text, char fill, std::size_t n);
std::string PadLeftCh(const std::string& text, char fill, std::size_t n);
// Padded with blanks and cut to exactly n.
std::string LeftJustify(const std::string& text, std::size_t n);

}  // namespace zc::setup
