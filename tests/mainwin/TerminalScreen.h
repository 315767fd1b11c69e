// The terminal's visible page as text, for tests that look at what the user
// sees. Rows count from the page's top: clearing the screen moves the page
// down the buffer, so row 0 is not the buffer's first line.
#pragma once

#include <string>

#include "terminal/ui/ZcTerminal.h"

namespace zc::test {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One row of the page, its trailing blanks cut.
inline std::string ScreenRow(const TZcCustomTerminal* t, int row) {
  std::string s;
  for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(t->GetCharAt(c, t->GetTopRow() + row));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The whole page, each row in full and ended by a line feed.
inline std::string ScreenText(const TZcCustomTerminal* t) {
  std::string s;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(t->GetCharAt(c, t->GetTopRow() + r));
    s += '\n';
  }
  return s;
}

}  // namespace zc::test
