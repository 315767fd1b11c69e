/*
 * Paints a colour gradient as a series of solid bands. The setters store a value and request a
 * repaint; paintEvent then hands a fresh image of the widget's size to Render and copies the
 * result to the screen. MulDiv rounds both the band edges and the colour steps.
 */
#include "setup/ui/GradientFill.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace zc::setup {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  // Doubling before adding the divisor rounds to nearest: for 7 * 1 / 2 this is (14 + 2) / 4 = 4.
  // The sign is put back afterwards.
  const long long q = (std::llabs(p) * 2 + std::llabs(c)) / (2 * std::llabs(static_cast<long long>(c)));
  return static_cast<int>((p < 0) != (c < 0) ? -q : q);
}

TGradientFill::TGradientFill(QWidget* parent) : QWidget(parent) {
  resize(105, 105);
  // The image covers the whole widget, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientFill::SetBeginColor(const QColor& c) {
  begin_ = c;
  update();
}

void TGradientFill::SetEndColor(const QColor& c) {
  end_ = c;
  update();
}

void TGradientFill::SetFillDirection(TFillDirection d) {
  if (d == direction_) return;
  direction_ = d;
  update();
}

void TGradientFill::SetNumberOfColors(std::uint8_t n) {
  colors_ = n;
  update();
}

void TGradientFill::SetAutoSize(bool on) {
  autoSize_ = on;
  update();
}

void TGradientFill::Render(QImage& image) const {
  const bool reversed = direction_ == fdBottomToTop || direction_ == fdRightToLeft;
  const bool vertical = direction_ == fdTopToBottom || direction_ == fdBottomToTop;
  const QColor start = reversed ? end_ : begin_;
  const QColor stop = reversed ? begin_ : end_;
  const int dr = stop.red() - start.red(), dg = stop.green() - start.green(), db = stop.blue() - start.blue();
  // No colours would paint nothing and leave the old picture: one band instead.
  const int n = std::max<int>(colors_, 1);
  const int w = image.width(), h = image.height();
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  for (int k = 0; k <= n; ++k) {
    QColor c = start;
    // With a single band n - 1 would be 0 and MulDiv would answer -1, so the start colour stays as
    // it is.
    if (n >= 2)
      c = QColor(std::clamp(start.red() + MulDiv(k, dr, n - 1), 0, 255),
                 std::clamp(start.green() + MulDiv(k, dg, n - 1), 0, 255),
                 std::clamp(start.blue() + MulDiv(k, db, n - 1), 0, 255));
    // A band ends one pixel before the next one's start, so rounding leaves no gap: 105 rows in 16
    // bands give rows 0 to 6, then 7 to 12.
    const QRect band = vertical ? QRect(QPoint(0, MulDiv(k, h, n)), QPoint(w - 1, MulDiv(k + 1, h, n) - 1))
                                : QRect(QPoint(MulDiv(k, w, n), 0), QPoint(MulDiv(k + 1, w, n) - 1, h - 1));
    p.fillRect(band, c);
  }
}

void TGradientFill::paintEvent(QPaintEvent*) {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  Render(image);
  QPainter(this).drawImage(0, 0, image);
}

}  // namespace zc::setup
