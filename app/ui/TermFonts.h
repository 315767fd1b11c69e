// The fonts of the settings as Qt fonts and back. A terminal font that is
// not installed (the settings' default "Fixedsys") falls back to a
// fixed-pitch font.
#pragma once

#include <QFont>

#include "app/Settings.h"

namespace zc {

QFont TerminalQFont(const termcfg::TFontSetting& setting);
QFont ClientQFont(const termcfg::TFontSetting& setting);
// Name, pixel height (stored negative), style and colour stay as chosen.
void StoreFontSetting(const QFont& font, termcfg::TFontSetting& setting);

}  // namespace zc
