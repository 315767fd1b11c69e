// Text form of the screen page, for tools and golden screens.
#include "terminal/PageDump.h"

#include "terminal/Cp437.h"
#include "terminal/TBuffer.h"

namespace zc {

// Reads the page through the buffer's public getters in two passes, characters first and then,
// after a "--" line, the colour grid.
std::string DumpPage(const TBuffer& b, bool withAttributes) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string out;
  int top = b.PageTop();
  for (int r = top; r < top + b.PageHeight(); ++r) {
    std::string line;
    std::size_t keep = 0;
    for (int c = 0; c < b.Columns(); ++c) {
      std::uint8_t ch = b.bGetCharXY(c, r);
      line += ch == 0 ? std::string(" ") : Cp437ToUtf8(ch);
      // Counted in bytes, not columns, since one character may take several bytes in UTF-8.
      if (ch != 32 && ch != 0) keep = line.size();
    }
    line.resize(keep);
    out += line;
    out += '\n';
  }
  if (!withAttributes) return out;
  out += "--\n";
  for (int r = top; r < top + b.PageHeight(); ++r) {
    for (int c = 0; c < b.Columns(); ++c) {
      TCell cell = b.Cell(c, r);
      // TrueColor is unaffected by the blink phase. TrueColor 0x17 with Attr 0 gives "710".
      out += digits[cell.TrueColor & 15];
      out += digits[cell.TrueColor >> 4];
      out += digits[cell.Attr & 31];
    }
    out += '\n';
  }
  return out;
}

}  // namespace zc
