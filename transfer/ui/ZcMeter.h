// TZcMeter: the progress bar of the status window, drawn as blocks of Step
// pixels inside a bevelled frame.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace zc {

// Decides which edges get which colour: lowered paints left and top with bevel2_ and the other two
// with bevel1_, raised does the reverse.
enum class TBevelStyle { bsLowered, bsRaised };

class TZcMeter : public QWidget {
  Q_OBJECT
 public:
  explicit TZcMeter(QWidget* parent = nullptr);

  QColor BarColor() const { return barColor_; }
  void SetBarColor(const QColor& c);
  QColor BevelColor1() const { return bevel1_; }
  void SetBevelColor1(const QColor& c);
  QColor BevelColor2() const { return bevel2_; }
  void SetBevelColor2(const QColor& c);
  TBevelStyle BevelStyle() const { return bevelStyle_; }
  void SetBevelStyle(TBevelStyle s);
  std::int32_t Max() const { return max_; }
  // Stores the limit without recomputing the blocks, so set the range before the position.
  void SetMax(std::int32_t v) { max_ = v; }
  std::int32_t Min() const { return min_; }
  void SetMin(std::int32_t v) { min_ = v; }
  std::int32_t Position() const { return position_; }
  void SetPosition(std::int32_t v);
  std::int32_t Step() const { return step_; }
  void SetStep(std::int32_t v);
  void SetBounds(int left, int top, int width, int height);

  std::int32_t BlockCount() const { return blockCount_; }
  bool PartialBlock() const { return partialBlock_; }
  int PartialWidth() const { return partialWidth_; }

  // Called from Recompute after the new values are stored, and just when the block count or the
  // partial flag changed; a move within the same block is silent. May be left empty.
  std::function<void(TZcMeter&)> OnPosChange;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Recomputes the blocks; repaints when they changed or when forced.
  void Recompute(bool forceRepaint);

  QColor barColor_;
  QColor bevel1_;
  QColor bevel2_;
  TBevelStyle bevelStyle_ = TBevelStyle::bsLowered;
  std::int32_t max_ = 100;
  std::int32_t min_ = 0;
  std::int32_t position_ = 0;
  // Pixels from one block to the next, gap included; SetStep keeps it at 1 or more because
  // Recompute divides by it.
  std::int32_t step_ = 8;
  std::int32_t blockCount_ = 0;
  bool partialBlock_ = false;
  // Keeps its last value when no block is cut off, so read it together with partialBlock_.
  int partialWidth_ = 0;
};

}  // namespace zc
