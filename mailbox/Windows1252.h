// Record values are bytes in Windows-1252 (after OemToAnsiGerman); the
// windows and the settings hold UTF-8. These convert between the two.
#pragma once

#include <string>
#include <string_view>

namespace zc {

std::string Win1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 lacks become "?"; broken UTF-8 bytes are
// taken as Windows-1252 already.
std::string Utf8ToWin1252(std::string_view text);

}  // namespace zc
