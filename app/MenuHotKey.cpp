#include "app/MenuHotKey.h"

#include <algorithm>

namespace zc {

namespace {

constexpr std::uint8_t kHorizontalLine = 196;
constexpr std::uint8_t kVerticalLine = 179;
const std::string kFiveEsc(5, '\x1b');

// The row seen from 1, with reads outside it answered as "nothing there".
class Row {
 public:
  Row(std::span<const std::uint8_t> chars, std::span<const std::uint8_t> attrs)
      : chars_(chars), attrs_(attrs), size_(static_cast<int>(std::min(chars.size(), attrs.size()))) {}
  int Size() const { return size_; }
  bool In(int i) const { return i >= 1 && i <= size_; }
  int Ch(int i) const { return In(i) ? chars_[static_cast<std::size_t>(i - 1)] : -1; }
  // A character in another colour than both its neighbours; the first and
  // last columns have only one neighbour and never count.
  bool Highlighted(int i) const {
    if (i < 2 || i >= size_) return false;
    const auto a = attrs_[static_cast<std::size_t>(i - 1)];
    return a != attrs_[static_cast<std::size_t>(i - 2)] && a != attrs_[static_cast<std::size_t>(i)];
  }
  // Last position in [from, to] holding c, 0 when none.
  int LastOf(int c, int from, int to) const {
    for (int i = std::min(to, size_); i >= std::max(from, 1); --i)
      if (Ch(i) == c) return i;
    return 0;
  }
  // Offset from col of the first c in col+1 .. col+span, 0 when none.
  int NextOf(int c, int col, int span) const {
    for (int k = 1; k <= span && col + k <= size_; ++k)
      if (Ch(col + k) == c) return k;
    return 0;
  }
  // Last position of the pair a b lying wholly in 1 .. to, 0 when none.
  int LastPair(int a, int b, int to) const {
    for (int i = std::min(to, size_) - 1; i >= 1; --i)
      if (Ch(i) == a && Ch(i + 1) == b) return i;
    return 0;
  }
  std::string Text(int from, int to) const {
    std::string s;
    for (int i = std::max(from, 1); i <= std::min(to, size_); ++i) s += static_cast<char>(Ch(i));
    return s;
  }

 private:
  std::span<const std::uint8_t> chars_, attrs_;
  int size_;
};

bool TwoDigits(const std::string& s) {
  return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9';
}

}  // namespace

std::string MenuHotKey(std::span<const std::uint8_t> chars, std::span<const std::uint8_t> attrs, int col,
                       int screenRow) {
  const Row line(chars, attrs);
  if (!line.In(col)) return {};

  // Pipe menus: |[X] Exit| sends X wherever the item is clicked.
  {
    const int l = line.LastOf('|', 1, col - 1);
    const int r = line.NextOf('|', col, 15);
    if (l || r) {
      const int from = l ? l : 1;
      const int to = r ? col + r : line.Size();
      for (int i = from; i <= to; ++i)
        if (line.Ch(i - 1) == '[' && line.Ch(i + 1) == ']') return std::string(1, static_cast<char>(line.Ch(i)));
      return {};
    }
  }

  // Off a bracket, so a click on [ or ] means the word inside.
  if (line.Ch(col) == '<') ++col;
  if (line.Ch(col) == '>') --col;
  if (line.Ch(col) == '[') ++col;
  if (line.Ch(col) == ']') --col;
  col = std::clamp(col, 1, line.Size());

  // Box-line buttons: a horizontal line or + before < or [ opens "/word".
  {
    static const int kOpeners[][2] = {{kHorizontalLine, '<'}, {'+', '<'}, {kHorizontalLine, '['}, {'+', '['}};
    int l = 0;
    for (const auto& o : kOpeners)
      if ((l = line.LastPair(o[0], o[1], col - 1)) != 0) break;
    int r = line.NextOf(']', col, 15);
    if (!r) r = line.NextOf('>', col, 15);
    if (l && r) return "/" + line.Text(l + 2, col + r - 1);
  }

  // Bracketed words: [12] as it stands, [Mail] with CR.
  {
    const int l = line.LastOf('[', 1, col - 1);
    const int r = line.NextOf(']', col, 15);
    if (l && r) {
      std::string word = line.Text(l + 1, col + r - 1);
      return TwoDigits(word) ? word : word + "\r";
    }
  }

  // A highlighted letter; row 2 is the top menu line, left with five ESC.
  if (col > 1 && line.Highlighted(col)) {
    const std::string key(1, static_cast<char>(line.Ch(col)));
    return screenRow == 2 ? kFiveEsc + key : key;
  }

  // Box menus: the highlighted letter between two vertical lines.
  {
    const int l = line.LastOf(kVerticalLine, 1, col - 1);
    const int r = line.NextOf(kVerticalLine, col, 40);
    if (l && r) {
      for (int i = l + 1; i <= col + r - 1; ++i)
        if (line.Highlighted(i)) return std::string(1, static_cast<char>(line.Ch(i)));
      return "\r";
    }
  }
  if (col > 1 && screenRow == 2) {
    for (int i = col; i >= 2; --i)
      if (line.Highlighted(i)) return kFiveEsc + static_cast<char>(line.Ch(i));
    if (line.Ch(1) == ' ' || col < 10) return kFiveEsc + "\r";
  }
  return std::string(1, static_cast<char>(line.Ch(col)));
}

}  // namespace zc
