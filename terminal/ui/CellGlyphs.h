// Box-drawing and block characters of code page 437 drawn as shapes, so
// that they join at any cell size.
#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>

class QPainter;

namespace zc {

// True when ch is drawn as a shape (the caller then draws no text for it).
bool IsCellGlyph(std::uint8_t ch);
void DrawCellGlyph(QPainter& p, const QRect& cell, std::uint8_t ch, const QColor& fg);

}  // namespace zc
