// The list window's list box: each item is one text whose columns are
// separated by "|", each column drawn at its own tab position, with a
// header above whose sections follow the positions and whose drag moves
// them.
#pragma once

#include <QHeaderView>
#include <QListWidget>
#include <QString>
#include <array>
#include <cstdint>

class QStandardItemModel;

namespace zc {

// A header of its own (no view behind it): sections added and captioned
// one by one.
class THeaderControl : public QHeaderView {
  Q_OBJECT
 public:
  explicit THeaderControl(QWidget* parent = nullptr);
  int SectionCount() const;
  void AddSection();
  void SetSectionText(int i, const QString& text);
  QString SectionText(int i) const;

 private:
  QStandardItemModel* m_model;
};

class TBMPListBox : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int MaxColumns = 10;

  explicit TBMPListBox(QWidget* parent = nullptr);

  // Decimal numbers separated by ","; past the tenth, or not numbers, ignored.
  void SetTabPos(const QString& value);
  // The first position always, each later one only when it is not 0.
  QString GetTabPos() const;
  // Captions separated by ","; only while a header is attached.
  void SetDescriptions(const QString& value);
  QString Descriptions() const { return m_descriptions; }
  void SetHeader(THeaderControl* header);
  THeaderControl* Header() const { return m_header; }
  void SetBorderSize(int size);
  int BorderSize() const { return m_borderSize; }
  int FontHeight() const { return m_fontHeight; }
  bool TabPosSet() const { return m_tabPosSet; }
  // Column i, 1 to 10.
  int TabPosAt(int i) const { return m_tabPos[static_cast<size_t>(i - 1)]; }
  int SelItem = 0;

  // The owner drawing; the delegate calls them.
  void DrawItem(QPainter* painter, int index, const QRect& rect, bool selected) const;
  int MeasureItem(int index);

 private slots:
  void HeaderSectionResize(int logicalIndex, int oldSize, int newSize);

 private:
  void SetSectionWidths();
  void RefreshFontHeight();

  std::array<std::uint16_t, MaxColumns> m_tabPos{};
  int m_tabCount = 0;
  int m_fontHeight = 0;
  int m_borderSize = 0;
  THeaderControl* m_header = nullptr;
  QString m_descriptions;
  bool m_tabPosSet = false;
  // Widths set from the positions must not be read back as a drag.
  bool m_settingWidths = false;
};

}  // namespace zc
