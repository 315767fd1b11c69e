// The column list box: tab positions and header sections kept in step,
// columns drawn at their positions and cut before the next (read back
// from the painted pixels), and a header drag moving the columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "mailbox/ui/BmpListBox.h"

namespace zc {
namespace {

// Checks the list box in a real window, with a header control laid out above it, through its
// position text, the header's section widths and the painted pixels. Fixture fixes the font, the
// border and the size, but leaves header and list unconnected: a test calls SetHeader itself,
// before or after SetTabPos. For the drawing tests, InkColumns shows the window, grabs the list's
// viewport and reduces the first row to one flag per pixel column, which AnyInk then searches
// between two x values. InkColumns reads item 0, so a row has to be added before it is called.
struct Fixture {
  QWidget window;
  // The window is the Qt parent of both controls and deletes them with itself. It must stay
  // declared before them, because their initialisers already take its address.
  THeaderControl* header = new THeaderControl(&window);
  TBMPListBox* list = new TBMPListBox(&window);
  Fixture() {
    auto* lay = new QVBoxLayout(&window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(header);
    lay->addWidget(list);
    QFont f("DejaVu Sans Mono");
    f.setPixelSize(11);
    list->setFont(f);
    list->SetBorderSize(2);
    list->setFrameShape(QFrame::NoFrame);
    QPalette p = list->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    // The highlight gets the same colours as plain text, so a selected row does not count as ink
    // across its whole width.
    p.setColor(QPalette::Highlight, Qt::white);
    p.setColor(QPalette::HighlightedText, Qt::black);
    list->setPalette(p);
    window.resize(600, 200);
  }
  std::vector<int> Widths() const {
    std::vector<int> w;
    for (int i = 0; i < header->SectionCount(); ++i) w.push_back(header->sectionSize(i));
    return w;
  }
  // Columns of the first row holding a dark pixel.
  std::vector<bool> InkColumns() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage img = list->viewport()->grab().toImage();
    const int h = list->visualItemRect(list->item(0)).height();
    std::vector<bool> ink(static_cast<size_t>(img.width()), false);
    // A column counts as soon as one pixel within the row's height is darker than mid grey; light
    // edges of smoothed letters do not count.
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < h; ++y)
        if (qGray(img.pixel(x, y)) < 128) ink[static_cast<size_t>(x)] = true;
    return ink;
  }
};

// The range includes from but not to, and ends at the image's right edge if that comes first.
bool AnyInk(const std::vector<bool>& ink, int from, int to) {
  for (int x = from; x < to && x < int(ink.size()); ++x)
    if (ink[static_cast<size_t>(x)]) return true;
  return false;
}

TEST(ColumnListBox, SectionWidthsFollowTheTabPositionsWhicheverComesFirst) {
  // Each width is the distance to the next position: 65 - 20 = 45, 155 - 65 = 90, 2000 - 255 =
  // 1745. The seventh section has no next position and is expected to be 2000 wide.
  const std::vector<int> want{20, 45, 90, 50, 50, 1745, 2000};
  {
    Fixture fx;
    fx.list->SetHeader(fx.header);
    fx.list->SetDescriptions("M.,Nr.,Absender,KB,Datum,Beschreibung,Brett");
    fx.list->SetTabPos("0,20,65,155,205,255,2000");
    EXPECT_EQ(fx.Widths(), want);
    EXPECT_EQ(fx.header->SectionText(2), "Absender");
    EXPECT_EQ(fx.list->GetTabPos(), "0,20,65,155,205,255,2000");
  }
  {
    // Positions before the header: attaching it sizes the sections.
    Fixture fx;
    fx.list->SetTabPos("0,20,65,155,205,255,2000");
    fx.list->SetHeader(fx.header);
    EXPECT_EQ(fx.Widths(), want);
  }
  {
    // Without positions, attaching leaves the sections alone.
    Fixture fx;
    fx.header->AddSection();
    fx.header->resizeSection(0, 77);
    fx.list->SetHeader(fx.header);
    EXPECT_EQ(fx.Widths(), std::vector<int>{77});
    EXPECT_FALSE(fx.list->TabPosSet());
  }
}

TEST(ColumnListBox, TabPositionText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0,20,0,40", "0,20,40"},
      {"0,20,65,155,205,230,270,2000", "0,20,65,155,205,230,270,2000"},
      {"5", "5"},
      {"", "0"},
      // Past the tenth value, and parts that are not numbers, are ignored.
      {"0,1,2,3,4,5,6,7,8,9,10,11", "0,1,2,3,4,5,6,7,8,9"},
      {"0,abc,30,-5,70000,40", "0,30,40"},
  };
  // A new box for each case keeps earlier positions out of the result. In the last case -5 and
  // 70000 are dropped as well as abc, so 40 follows 30 directly.
  for (const Case& c : cases) {
    TBMPListBox box;
    box.SetTabPos(c.in);
    EXPECT_EQ(box.GetTabPos(), c.out) << c.in;
  }
}

TEST(ColumnListBox, ItemHeightFromBorderAndFont) {
  Fixture fx;
  // The border counts twice, above and below: 16 - 2 * 2 = 12 is left for the font, and 12 + 2 * 4
  // = 20 after the change.
  EXPECT_EQ(fx.list->MeasureItem(0), 16);
  fx.list->SetBorderSize(4);
  EXPECT_EQ(fx.list->MeasureItem(0), 20);
}

TEST(ColumnListBox, ColumnsStandAtTheirPositionsSkippingEmptyOnes) {
  Fixture fx;
  fx.list->SetHeader(fx.header);
  fx.list->SetTabPos("0,40,100,200");
  // The bars give six parts, two of them empty. The other four take the positions 0, 40, 100 and
  // 200 in turn.
  fx.list->addItem("|*|12|Name||3");
  const auto ink = fx.InkColumns();
  // star, 12, the name, 3: the 3 stands at the fourth position.
  EXPECT_TRUE(AnyInk(ink, 2, 36));
  EXPECT_TRUE(AnyInk(ink, 42, 96));
  EXPECT_TRUE(AnyInk(ink, 102, 196));
  EXPECT_TRUE(AnyInk(ink, 202, 230));
  EXPECT_FALSE(AnyInk(ink, 230, 600));
}

TEST(ColumnListBox, TextCutFourPixelsBeforeTheNextColumnTheLastNever) {
  Fixture fx;
  fx.list->SetTabPos("0,60");
  fx.list->addItem("WWWWWWWWWWWWWWWWWWWW|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  const auto ink = fx.InkColumns();
  EXPECT_TRUE(AnyInk(ink, 50, 56));
  // The cut falls at 60 - 4 = 56, and the second column's own ink starts no earlier than 62, so
  // the gap stays blank.
  EXPECT_FALSE(AnyInk(ink, 56, 62));
  // The last column runs on past where any position would cut it.
  EXPECT_TRUE(AnyInk(ink, 62, 120));
  EXPECT_TRUE(AnyInk(ink, 300, 400));
}

TEST(ColumnListBox, HeaderDragMovesTheColumnsAndRepaints) {
  Fixture fx;
  fx.list->SetHeader(fx.header);
  fx.list->SetDescriptions("A,B,C,D");
  fx.list->SetTabPos("0,40,100,200");
  fx.list->addItem("a|b|c|d");
  fx.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fx.window));
  // The third column still starts at 100 here, so this stretch is blank; ink found in it after the
  // drag can only come from the move.
  ASSERT_FALSE(AnyInk(fx.InkColumns(), 140, 190));

  // The border between the second and third sections, 60 pixels right.
  const int y = fx.header->height() / 2;
  QTest::mousePress(fx.header->viewport(), Qt::LeftButton, {}, QPoint(100, y));
  QTest::mouseMove(fx.header->viewport(), QPoint(130, y));
  QTest::mouseMove(fx.header->viewport(), QPoint(160, y));
  QTest::mouseRelease(fx.header->viewport(), Qt::LeftButton, {}, QPoint(160, y));
  // TabPosAt counts from 1, so 3 is the position that was 100. The fourth column keeps its
  // distance and goes from 200 to 260.
  EXPECT_EQ(fx.list->TabPosAt(3), 160);
  EXPECT_EQ(fx.list->GetTabPos(), "0,40,160,260");
  EXPECT_TRUE(AnyInk(fx.InkColumns(), 162, 190));
}

TEST(ColumnListBox, TooManyColumnsAndCaptionsDoNoHarm) {
  Fixture fx;
  fx.list->SetHeader(fx.header);
  fx.list->SetDescriptions("1,2,3,4,5,6,7,8,9,10,11,12");
  fx.list->SetTabPos("0,10,20,30,40,50,60,70,80,90,100,110");
  fx.list->addItem("a|b|c|d|e|f|g|h|i|j|k|l|m|n");
  fx.list->addItem(QString(300, '|'));
  // Called for the painting alone; the flags are not looked at.
  fx.InkColumns();
  // Section 11 lies past the ten positions kept, so resizing it leaves them unchanged. Section 2
  // grows from 10 to 30, which moves 30 to 90 up by 20, to 50 to 110.
  fx.header->resizeSection(11, 50);
  fx.header->resizeSection(2, 30);
  EXPECT_EQ(fx.list->GetTabPos(), "0,10,20,50,60,70,80,90,100,110");
}

}  // namespace
}  // namespace zc
