// Window positions kept in ZUBTERM.INI: [MainPos] for the main window and
// one section per command-mode window ([ListMsg], [ReadMsg], [WriteMsg], [UplFile]).
#pragma once

#include <string>

namespace zc::termcfg {

struct TWindowPlacement {
  int Left = 50;
  int Top = 50;
  int Width = 0;
  int Height = 0;
};

// [MainPos] Left and Top, default 50 each.
TWindowPlacement LoadMainPos();
void SaveMainPos(int left, int top);

// Left, Top, Width and Height of section; the defaults come from def.
TWindowPlacement LoadWindowPlacement(const std::string& section, const TWindowPlacement& def);
// Writes Height, Width, Left and Top, in that order.
void SaveWindowPlacement(const std::string& section, const TWindowPlacement& p);

}  // namespace zc::termcfg
