// Line and block shapes of code page 437.
#include "terminal/ui/CellGlyphs.h"

#include <QPainter>
#include <algorithm>

namespace zc {

namespace {

// Weights up, down, left, right (0 none, 1 single, 2 double) of 0xB3..0xDA.
struct Lines {
  std::uint8_t u, d, l, r;
};
// Indexed by ch - 0xB3, so the order must follow the code page. 0xC9 is entry 22, {0, 2, 0, 2}:
// double arms down and right, a top left corner.
constexpr Lines BoxTable[] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0},
    {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0},  // B3..BF
    {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},
    {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2},
    {2, 2, 2, 2}, {1, 0, 2, 2},  // C0..CF
    {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // D0..DA
};

// Draws one arm from the cell's edge to just past its centre; dir is 0 up, 1 down, 2 left, 3
// right. A double arm is two bars, g to either side of the centre line.
void Segment(QPainter& p, const QRect& c, int dir, int weight, const QColor& fg) {
  if (!weight) return;
  int w = c.width(), h = c.height();
  int t = std::max(1, h / 16);                 // stroke
  // In a 10 x 20 cell t is 1 and g is max(2, 10 / 5) = 2. Keeping g above t leaves a gap between
  // the two bars.
  int g = std::max(t + 1, std::min(w, h) / 5);  // gap of a double line
  int cx = c.x() + w / 2, cy = c.y() + h / 2;
  // The arms run g past the centre so that they reach the far bar of a double line they meet;
  // stopping at the centre would leave corners open.
  auto bar = [&](int off) {
    switch (dir) {
      case 0: p.fillRect(QRect(cx + off - t / 2, c.y(), t, cy - c.y() + g + t), fg); break;
      case 1: p.fillRect(QRect(cx + off - t / 2, cy - g, t, c.bottom() - cy + g + 1), fg); break;
      case 2: p.fillRect(QRect(c.x(), cy + off - t / 2, cx - c.x() + g + t, t), fg); break;
      default: p.fillRect(QRect(cx - g, cy + off - t / 2, c.right() - cx + g + 1, t), fg); break;
    }
  };
  if (weight == 1) {
    bar(0);
  } else {
    bar(-g);
    bar(g);
  }
}

}  // namespace

// Must match the codes DrawCellGlyph has a shape for, as no text is drawn for them.
bool IsCellGlyph(std::uint8_t ch) { return (ch >= 0xB0 && ch <= 0xDF); }

void DrawCellGlyph(QPainter& p, const QRect& c, std::uint8_t ch, const QColor& fg) {
  if (ch >= 0xB3 && ch <= 0xDA) {
    const Lines& l = BoxTable[ch - 0xB3];
    Segment(p, c, 0, l.u, fg);
    Segment(p, c, 1, l.d, fg);
    Segment(p, c, 2, l.l, fg);
    Segment(p, c, 3, l.r, fg);
    return;
  }
  switch (ch) {
    case 0xB0: p.fillRect(c, QBrush(fg, Qt::Dense6Pattern)); break;
    case 0xB1: p.fillRect(c, QBrush(fg, Qt::Dense4Pattern)); break;
    case 0xB2: p.fillRect(c, QBrush(fg, Qt::Dense2Pattern)); break;
    case 0xDB: p.fillRect(c, fg); break;
    // Both halves split at height / 2 and this one takes the odd pixel: a cell 17 high gives 8
    // above and 9 below.
    case 0xDC: p.fillRect(QRect(c.x(), c.y() + c.height() / 2, c.width(), c.height() - c.height() / 2), fg); break;
    case 0xDD: p.fillRect(QRect(c.x(), c.y(), c.width() / 2, c.height()), fg); break;
    case 0xDE: p.fillRect(QRect(c.x() + c.width() / 2, c.y(), c.width() - c.width() / 2, c.height()), fg); break;
    case 0xDF: p.fillRect(QRect(c.x(), c.y(), c.width(), c.height() / 2), fg); break;
    default: break;
  }
}

}  // namespace zc
