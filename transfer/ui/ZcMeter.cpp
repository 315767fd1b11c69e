/*
 * Draws a progress bar as a row of blocks and works out how many blocks stand for the current
 * position. Position, step and size changes go through Recompute, which stores the block count and
 * the width of a cut-off last block; paintEvent draws from those stored values and calculates no
 * progress itself. The colour and bevel setters leave the count alone and just ask for a repaint.
 */
#include "transfer/ui/ZcMeter.h"

#include <QPainter>
#include <QPalette>

namespace zc {

TZcMeter::TZcMeter(QWidget* parent) : QWidget(parent) {
  barColor_ = palette().color(QPalette::Highlight);
  bevel1_ = palette().color(QPalette::Light);
  bevel2_ = palette().color(QPalette::Dark);
  resize(150, 16);
  Recompute(true);
}

void TZcMeter::SetBarColor(const QColor& c) {
  if (c == barColor_) return;
  barColor_ = c;
  update();
}

void TZcMeter::SetBevelColor1(const QColor& c) {
  if (c == bevel1_) return;
  bevel1_ = c;
  update();
}

void TZcMeter::SetBevelColor2(const QColor& c) {
  if (c == bevel2_) return;
  bevel2_ = c;
  update();
}

void TZcMeter::SetBevelStyle(TBevelStyle s) {
  if (s == bevelStyle_) return;
  bevelStyle_ = s;
  update();
}

void TZcMeter::SetPosition(std::int32_t v) {
  if (v == position_) return;
  position_ = v;
  Recompute(false);
}

void TZcMeter::SetStep(std::int32_t v) {
  step_ = v > 0 ? v : 1;  // a step of 0 would divide by zero
  Recompute(true);
}

void TZcMeter::SetBounds(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
  Recompute(true);
}

void TZcMeter::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Recompute(true);
}

void TZcMeter::Recompute(bool forceRepaint) {
  const int w = width();
  std::int32_t count = 0;
  // With width 150, step 8 and range 0 to 100, position 50 gives room 18 and 18 * 50 / 100 + 1 =
  // 10 blocks. An empty range or a position at the minimum gives none.
  if (position_ > min_ && max_ > min_) {
    std::int64_t room = (w - 3) / step_;
    count = static_cast<std::int32_t>(room * (static_cast<std::int64_t>(position_) - min_) / (max_ - min_) + 1);
  }
  bool partial = false;
  int partialWidth = partialWidth_;
  if (static_cast<std::int64_t>(count) * step_ > w - 4) {
    // Position 100 gives 19 blocks, or 152 pixels, in the 146 available: 18 whole blocks stay and
    // a tail of 2 pixels is drawn.
    partial = true;
    count = (w - 4) / step_;
    partialWidth = (w - 4) % step_;
  }
  bool changed = count != blockCount_ || partial != partialBlock_;
  blockCount_ = count;
  partialBlock_ = partial;
  partialWidth_ = partialWidth;
  if (changed) {
    update();
    if (OnPosChange) OnPosChange(*this);
  } else if (forceRepaint) {
    update();
  }
}

void TZcMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  QColor first = bevelStyle_ == TBevelStyle::bsLowered ? bevel2_ : bevel1_;
  QColor second = bevelStyle_ == TBevelStyle::bsLowered ? bevel1_ : bevel2_;
  p.setPen(QPen(first, 1));
  p.drawLine(0, h - 1, 0, 0);
  p.drawLine(0, 0, w - 1, 0);
  p.setPen(QPen(second, 1));
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.drawLine(w - 1, h - 1, 0, h - 1);
  for (std::int32_t i = 1; i <= blockCount_; ++i) {
    int x = (i - 1) * step_ + 2;
    // Both corners belong to the rectangle, so a step of 8 paints 6 pixels and leaves a gap of 2.
    p.fillRect(QRect(QPoint(x, 2), QPoint(x + step_ - 2 - 1, h - 2 - 1)), barColor_);
  }
  if (partialBlock_ && partialWidth_ > 0) {
    int x = blockCount_ * step_ + 2;
    p.fillRect(QRect(x, 2, partialWidth_, h - 4), barColor_);
  }
}

}  // namespace zc
