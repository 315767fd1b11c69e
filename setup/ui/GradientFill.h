// A colour gradient in bands: NumberOfColors bands of equal size whose
// colours run from BeginColor to EndColor in the fill direction.
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>

class QImage;

namespace zc::setup {

enum TFillDirection { fdTopToBottom, fdBottomToTop, fdLeftToRight, fdRightToLeft };

// a * b / c rounded to the nearest integer (halves away from zero); -1 for c = 0.
int MulDiv(int a, int b, int c);

class TGradientFill : public QWidget {
  Q_OBJECT
 public:
  explicit TGradientFill(QWidget* parent = nullptr);

  QColor BeginColor() const { return begin_; }
  void SetBeginColor(const QColor& c);
  QColor EndColor() const { return end_; }
  void SetEndColor(const QColor& c);
  TFillDirection FillDirection() const { return direction_; }
  void SetFillDirection(TFillDirection d);
  std::uint8_t NumberOfColors() const { return colors_; }
  void SetNumberOfColors(std::uint8_t n);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);

  // The bands of a control of the image's size, drawn into it.
  void Render(QImage& image) const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor begin_{0, 0, 255};
  QColor end_{0, 0, 0};
  TFillDirection direction_ = fdTopToBottom;
  std::uint8_t colors_ = 16;
  bool autoSize_ = false;
};

}  // namespace zc::setup
