// The settings' fonts as the windows get them: a name the font database
// has not, or a generic one, becomes the family that paints it, and a
// family chosen in a font dialog comes with its regular face.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QListView>

#include "app/ui/TermFonts.h"

namespace zc {
namespace {

termcfg::TFontSetting Setting(const char* name, int height) {
  termcfg::TFontSetting s;
  s.Name = name;
  s.Height = height;
  return s;
}

bool Listed(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive) &&
         family.compare("Monospace", Qt::CaseInsensitive) != 0 && family.compare("Sans Serif", Qt::CaseInsensitive) != 0 &&
         family.compare("Serif", Qt::CaseInsensitive) != 0;
}

TEST(TermFonts, EveryNameBecomesAFamilyThatPaintsIt) {
  const struct {
    const char* name;
    bool fixedForClient;  // the command-mode windows keep a proportional choice
  } cases[] = {{"Monospace", true}, {"monospace", true}, {"Fixedsys", false}, {"MS Sans Serif", false},
               {"DejaVu Sans Mono", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QFont term = TerminalQFont(Setting(c.name, -12));
    EXPECT_TRUE(Listed(term.family())) << term.family().toStdString();
    EXPECT_TRUE(QFontInfo(term).fixedPitch());
    EXPECT_EQ(QFontInfo(term).family(), term.family());  // what it claims is what paints
    const QFont client = ClientQFont(Setting(c.name, -8));
    EXPECT_TRUE(Listed(client.family())) << client.family().toStdString();
    EXPECT_EQ(client.pixelSize(), 8);
    if (c.fixedForClient) {
      EXPECT_TRUE(QFontInfo(client).fixedPitch()) << client.family().toStdString();
    }
  }
}

TEST(TermFonts, TheRegularFaceIsUprightAndOfNormalWeight) {
  int checked = 0;
  for (const QString& family : QFontDatabase::families()) {
    const QString style = RegularStyle(family);
    if (style.isEmpty()) continue;
    const QFont face = QFontDatabase::font(family, style, 12);
    EXPECT_EQ(face.style(), QFont::StyleNormal) << family.toStdString() << " " << style.toStdString();
    EXPECT_FALSE(face.bold()) << family.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 0);
  if (QFontDatabase::families().contains("DejaVu Sans Mono")) {
    EXPECT_EQ(RegularStyle("DejaVu Sans Mono"), "Book");
  }
}

// A family picked in the list starts on its regular face, though the
// family lists its oblique face first; a style the user picks stays.
TEST(TermFonts, APickedFamilyStartsOnItsRegularFace) {
  QFontDialog dialog;
  dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
  QString start, other;
  for (const QString& f : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(f) && !RegularStyle(f).isEmpty() && Listed(f)) (start.isEmpty() ? start : other) = f;
  ASSERT_FALSE(other.isEmpty()) << "two fixed-pitch families needed";
  SetDialogFont(dialog, QFont(start, 12));
  KeepRegularFace(dialog);
  EXPECT_EQ(dialog.currentFont().styleName(), RegularStyle(start));
  for (const QString& family : {other, start}) {
    SCOPED_TRACE(family.toStdString());
    auto* families = dialog.findChildren<QListView*>().value(0);
    ASSERT_NE(families, nullptr);
    const QModelIndexList rows =
        families->model()->match(families->model()->index(0, 0), Qt::DisplayRole, family, 1, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    families->setCurrentIndex(rows.front());
    QApplication::processEvents();
    EXPECT_EQ(dialog.currentFont().family(), family);
    EXPECT_EQ(dialog.currentFont().styleName(), RegularStyle(family));
    EXPECT_FALSE(dialog.currentFont().italic());
    EXPECT_FALSE(dialog.currentFont().bold());
  }
  // The user's own style choice within the family.
  auto* styles = dialog.findChildren<QListView*>().value(1);
  ASSERT_NE(styles, nullptr);
  for (int r = 0; r < styles->model()->rowCount(); ++r) {
    const QString s = styles->model()->index(r, 0).data().toString();
    if (s == RegularStyle(start)) continue;
    styles->setCurrentIndex(styles->model()->index(r, 0));
    QApplication::processEvents();
    EXPECT_EQ(dialog.currentFont().styleName(), s);
    break;
  }
}

}  // namespace
}  // namespace zc
