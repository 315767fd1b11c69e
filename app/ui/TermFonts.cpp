#include "app/ui/TermFonts.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace zc {

namespace {

QFont FromSetting(const termcfg::TFontSetting& s) {
  QFont f(QString::fromStdString(s.Name));
  // Qt accepts only pixel sizes above 0, so any other height becomes 12.
  f.setPixelSize(s.PixelHeight() > 0 ? s.PixelHeight() : 12);
  f.setBold((s.Style & termcfg::fsBold) != 0);
  f.setItalic((s.Style & termcfg::fsItalic) != 0);
  f.setUnderline((s.Style & termcfg::fsUnderline) != 0);
  f.setStrikeOut((s.Style & termcfg::fsStrikeOut) != 0);
  return f;
}

// The generic names stand for another family; the database lists them all the same.
bool IsGeneric(const QString& family) {
  for (const char* g : {"monospace", "sans serif", "sans-serif", "sans", "serif", "fixed"})
    if (family.compare(QLatin1String(g), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool IsKnown(const QString& family) {
  return !IsGeneric(family) && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// The family that paints f: the database's match for a name it has not.
void ResolveFamily(QFont& f) {
  if (IsKnown(f.family())) return;
  if (f.family().compare("monospace", Qt::CaseInsensitive) == 0) f.setStyleHint(QFont::TypeWriter);
  const QString real = QFontInfo(f).family();
  if (!real.isEmpty()) f.setFamily(real);
}

bool FixedPitch(const QFont& f) { return IsKnown(f.family()) && QFontInfo(f).fixedPitch(); }

}  // namespace

QFont TerminalQFont(const termcfg::TFontSetting& setting) {
  QFont f = FromSetting(setting);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  if (FixedPitch(f)) return f;
  f.setFamily("monospace");
  ResolveFamily(f);
  if (FixedPitch(f)) return f;
  for (const QString& family : QFontDatabase::families())
    if (!IsGeneric(family) && QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) {
      f.setFamily(family);
      break;
    }
  return f;
}

QFont ClientQFont(const termcfg::TFontSetting& setting) {
  QFont f = FromSetting(setting);
  ResolveFamily(f);
  return f;
}

void StoreFontSetting(const QFont& font, termcfg::TFontSetting& setting) {
  setting.Name = font.family().toStdString();
  // pixelSize() is -1 for a font set in points; QFontInfo then supplies the resolved size. A font
  // of 16 pixels gives Height -16.
  const int px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  setting.Height = -px;
  setting.Style = static_cast<std::uint8_t>((font.bold() ? termcfg::fsBold : 0) |
                                            (font.italic() ? termcfg::fsItalic : 0) |
                                            (font.underline() ? termcfg::fsUnderline : 0) |
                                            (font.strikeOut() ? termcfg::fsStrikeOut : 0));
}

QString RegularStyle(const QString& family) {
  for (const QString& style : QFontDatabase::styles(family)) {
    const QFont face = QFontDatabase::font(family, style, 12);
    // Oblique counts as upright for QFontDatabase::italic(): ask the face.
    if (face.style() == QFont::StyleNormal && QFontDatabase::weight(family, style) == QFont::Normal) return style;
  }
  return {};
}

void SetDialogFont(QFontDialog& dialog, const QFont& font) {
  QFont f = font;
  // Without a style name the dialog takes the family's first style.
  if (!f.bold() && !f.italic()) {
    const QString regular = RegularStyle(f.family());
    if (!regular.isEmpty()) f.setStyleName(regular);
  }
  dialog.setCurrentFont(f);
}

void KeepRegularFace(QFontDialog& dialog) {
  auto family = std::make_shared<QString>(dialog.currentFont().family());
  QPointer<QFontDialog> d(&dialog);
  QObject::connect(&dialog, &QFontDialog::currentFontChanged, &dialog, [d, family](const QFont& f) {
    if (f.family() == *family) return;  // a style of the same family: the user's choice
    *family = f.family();
    // After the dialog has done with its lists; inside their signal it would
    // take its own choice again.
    QTimer::singleShot(0, d, [d, f] {
      if (!d || d->currentFont().family() != f.family()) return;
      const QString regular = RegularStyle(f.family());
      if (regular.isEmpty() || d->currentFont().styleName() == regular) return;
      QFont face(f.family());
      face.setStyleName(regular);
      if (f.pointSizeF() > 0) face.setPointSizeF(f.pointSizeF());
      d->setCurrentFont(face);
    });
  });
}

}  // namespace zc
