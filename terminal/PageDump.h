// The screen page as text: one line per row in UTF-8 (code page 437),
// trailing blanks cut; with attributes a second grid follows, three
// characters per cell: foreground and background in hex, attribute bits
// in base 32.
#pragma once

#include <string>

namespace zc {

class TBuffer;

std::string DumpPage(const TBuffer& buffer, bool withAttributes);

}  // namespace zc
