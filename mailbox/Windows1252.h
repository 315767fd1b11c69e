// Record values are bytes in Windows-1252 (after OemToAnsiGerman); the
// windows and the settings hold UTF-8. These convert between the two.
#pragma once

#include "platform/TextEncoding.h"

namespace zc {

using platform::Utf8ToWin1252;
using platform::Win1252ToUtf8;

}  // namespace zc
