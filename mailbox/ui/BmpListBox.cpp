/*
 * Draws list rows in columns and keeps the column positions in step with a header's sections. The
 * shared state is m_tabPos: SetTabPos turns positions into section widths, and a drag in the
 * header comes back through HeaderSectionResize as new positions for DrawItem. Qt asks the
 * delegate to paint and measure, and it passes both on to the list box. Attach the header before
 * calling SetDescriptions, which does nothing without one; positions may be set earlier, as
 * SetHeader applies them.
 */
#include "mailbox/ui/BmpListBox.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdlib>

namespace zc {

namespace {

// Hands painting and measuring to the list box, which owns the columns.
class TColumnDelegate : public QStyledItemDelegate {
 public:
  // The box is also the Qt parent, so the delegate is deleted with it.
  explicit TColumnDelegate(TBMPListBox* box) : QStyledItemDelegate(box), m_box(box) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    m_box->DrawItem(painter, index.row(), option.rect, option.state & QStyle::State_Selected);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {option.rect.width(), m_box->MeasureItem(index.row())};
  }

 private:
  TBMPListBox* m_box;
};

}  // namespace

THeaderControl::THeaderControl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_model(new QStandardItemModel(1, 0, this)) {
  setModel(m_model);
  setSectionsClickable(false);
  setSectionsMovable(false);
  setStretchLastSection(false);
  setSectionResizeMode(QHeaderView::Interactive);
  // Lets a section shrink to nothing, which SetSectionWidths needs when two positions coincide.
  setMinimumSectionSize(0);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int THeaderControl::SectionCount() const { return m_model->columnCount(); }

void THeaderControl::AddSection() { m_model->insertColumn(m_model->columnCount()); }

void THeaderControl::SetSectionText(int i, const QString& text) {
  m_model->setHeaderData(i, Qt::Horizontal, text);
}

QString THeaderControl::SectionText(int i) const {
  return m_model->headerData(i, Qt::Horizontal).toString();
}

TBMPListBox::TBMPListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TColumnDelegate(this));
  setUniformItemSizes(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RefreshFontHeight();
}

void TBMPListBox::RefreshFontHeight() {
  // The font's own pixel height where it has one, else what its metrics
  // need for a line.
  const QFont& f = font();
  m_fontHeight = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
  m_fontHeight = std::abs(m_fontHeight);
}

void TBMPListBox::SetBorderSize(int size) {
  m_borderSize = size;
  // The row height includes the border twice, so the rows must be measured again.
  doItemsLayout();
}

void TBMPListBox::SetTabPos(const QString& value) {
  m_tabPosSet = true;
  m_tabPos.fill(0);
  m_tabCount = 0;
  for (const QString& part : value.split(',')) {
    if (m_tabCount == MaxColumns) break;
    bool ok = false;
    const uint n = part.trimmed().toUInt(&ok, 10);
    // A rejected part takes no slot: "0,x,50" gives the positions 0 and 50.
    if (!ok || n > 65535) continue;
    m_tabPos[static_cast<size_t>(m_tabCount++)] = static_cast<std::uint16_t>(n);
  }
  if (m_header) SetSectionWidths();
  viewport()->update();
}

QString TBMPListBox::GetTabPos() const {
  QString s = QString::number(m_tabPos[0]);
  // Goes through the whole array, not just m_tabCount entries, because a drag can fill more of
  // them when the header has more sections.
  for (size_t i = 1; i < m_tabPos.size(); ++i)
    if (m_tabPos[i] != 0) s += ',' + QString::number(m_tabPos[i]);
  return s;
}

void TBMPListBox::SetSectionWidths() {
  if (!m_header || !m_tabPosSet || m_tabCount == 0) return;
  m_settingWidths = true;
  while (m_header->SectionCount() < m_tabCount) m_header->AddSection();
  for (int i = 0; i + 1 < m_tabCount; ++i) {
    // A section is as wide as the gap to the next position: 0,50,120 gives 50 and 70. Positions
    // that run backwards give 0.
    const int w = int(m_tabPos[static_cast<size_t>(i + 1)]) - int(m_tabPos[static_cast<size_t>(i)]);
    m_header->resizeSection(i, std::max(w, 0));
  }
  m_header->resizeSection(m_tabCount - 1, 2000);
  m_settingWidths = false;
}

void TBMPListBox::SetDescriptions(const QString& value) {
  if (!m_header) return;
  m_descriptions = value;
  const QStringList captions = value.split(',');
  m_settingWidths = true;
  while (m_header->SectionCount() < captions.size()) m_header->AddSection();
  for (int i = 0; i < captions.size(); ++i) m_header->SetSectionText(i, captions[i]);
  m_header->resizeSection(static_cast<int>(captions.size()) - 1, 2000);
  m_settingWidths = false;
}

void TBMPListBox::SetHeader(THeaderControl* header) {
  // Otherwise the old header would go on triggering HeaderSectionResize.
  if (m_header) disconnect(m_header, nullptr, this, nullptr);
  m_header = header;
  if (!m_header) return;
  connect(m_header, &QHeaderView::sectionResized, this, &TBMPListBox::HeaderSectionResize);
  if (m_tabPosSet) {
    SetSectionWidths();
    m_header->viewport()->repaint();
  }
}

void TBMPListBox::HeaderSectionResize(int, int, int) {
  if (m_settingWidths || !m_header) return;
  // Sections past the tenth have no position to move.
  const int n = std::min(m_header->SectionCount(), MaxColumns);
  // A section's start is its column's position: with widths 50 and 70, dragging the first to 60
  // moves the later starts from 50 and 120 to 60 and 130.
  for (int i = 0; i < n; ++i)
    m_tabPos[static_cast<size_t>(i)] =
        static_cast<std::uint16_t>(std::clamp(m_header->sectionPosition(i), 0, 65535));
  viewport()->repaint();
}

void TBMPListBox::DrawItem(QPainter* painter, int index, const QRect& rect, bool selected) const {
  const QListWidgetItem* it = item(index);
  if (!it) return;
  const QPalette& pal = palette();
  const QBrush brush = selected ? pal.highlight() : pal.base();
  painter->save();
  painter->setFont(font());
  painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
  painter->fillRect(rect, brush);
  // Runs of "|" are one separator: an empty column is skipped.
  const QStringList cols = it->text().split('|', Qt::SkipEmptyParts);
  const int n = std::min(static_cast<int>(cols.size()), MaxColumns);
  // drawText takes the baseline, so adding the ascent puts the top of the text at the top of the
  // row.
  const int baseline = rect.top() + QFontMetrics(font()).ascent();
  // Left to right matters: a column is drawn in full, then the background wipes from just before
  // the next column to the row's right edge. Wiping after the next column was drawn would erase
  // it.
  for (int i = 0; i < n; ++i) {
    painter->drawText(rect.left() + m_tabPos[static_cast<size_t>(i)] + m_borderSize, baseline, cols[i]);
    // Cut this column 4 pixels before the next one begins.
    if (i + 1 < n && i + 1 < MaxColumns) {
      const int from = rect.left() + m_tabPos[static_cast<size_t>(i + 1)] - 4;
      painter->fillRect(QRect(QPoint(from, rect.top()), rect.bottomRight()), brush);
    }
  }
  painter->restore();
}

int TBMPListBox::MeasureItem(int) {
  // Read again at each measuring, so a changed font is picked up. A border of 2 and a font height
  // of 13 give a row of 18.
  RefreshFontHeight();
  return 2 * m_borderSize + m_fontHeight + 1;
}

}  // namespace zc
