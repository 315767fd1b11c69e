/*
 * Converts between the stored font settings and QFont, with sizes in pixels and the style bits
 * mapped one by one. TerminalQFont also makes sure of a fixed pitch, while ClientQFont takes the
 * setting as it is.
 */
#include "app/ui/TermFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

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

}  // namespace

QFont TerminalQFont(const termcfg::TFontSetting& setting) {
  QFont f = FromSetting(setting);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  // An installed family can still be proportional, so the font Qt resolves is checked too. Only
  // the family is replaced; size and style stay.
  if (!QFontDatabase::families().contains(f.family(), Qt::CaseInsensitive) || !QFontInfo(f).fixedPitch())
    f.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  return f;
}

QFont ClientQFont(const termcfg::TFontSetting& setting) { return FromSetting(setting); }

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

}  // namespace zc
