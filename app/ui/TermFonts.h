// The fonts of the settings as Qt fonts and back. A font names a family
// the font database has: a terminal font that is not installed (the
// settings' default "Fixedsys") or a generic name ("Monospace") becomes the
// fixed-pitch family that paints it, so what a window claims is what it shows.
#pragma once

#include <QFont>

#include "app/Settings.h"

class QFontDialog;

namespace zc {

QFont TerminalQFont(const termcfg::TFontSetting& setting);
QFont ClientQFont(const termcfg::TFontSetting& setting);
// Name, pixel height (stored negative), style and colour stay as chosen.
void StoreFontSetting(const QFont& font, termcfg::TFontSetting& setting);

// The family's upright face of normal weight ("Book", "Regular"); empty
// when it has none.
QString RegularStyle(const QString& family);
// A font dialog starts on the font's face, and a family the user picks
// starts on its regular face, not on whatever style it lists first.
void SetDialogFont(QFontDialog& dialog, const QFont& font);
void KeepRegularFace(QFontDialog& dialog);

}  // namespace zc
