/*
 * Computes the main window's layout from the terminal size alone; the width follows the
 * terminal's, and a hidden bar keeps its zero rectangle.
 */
#include "app/MainLayout.h"

namespace zc {

TMainLayout ComputeMainLayout(int tw, int th, bool toolbar, bool buttonBar) {
  TMainLayout l;
  l.ClientHeight = (buttonBar ? kButtonBarHeight : 0) + (toolbar ? kToolbarHeight : 0) + kLampRowHeight +
                   kStatusBarHeight + th + 4;
  const int cw = tw;
  if (toolbar) l.Toolbar = {0, 0, cw, kToolbarHeight};
  l.Terminal = {0, toolbar ? 47 : 0, tw, th};
  const int misc = buttonBar ? kButtonBarHeight + kLampRowHeight : kLampRowHeight;
  l.PanDown = {0, l.Terminal.Bottom() + 2, cw, kStatusBarHeight + misc};
  l.PanMisc = {0, 0, cw, misc};
  if (buttonBar) l.BtnPanel = {0, 0, cw, kButtonBarHeight};
  l.LightPanel = {0, buttonBar ? kButtonBarHeight : 0, cw, kLampRowHeight};
  l.StatusBar = {0, misc, cw, kStatusBarHeight};

  l.BtnDownLeft = cw - 70;
  l.BtnLeftLeft = cw - 90;
  l.BtnUpLeft = cw - 70;
  l.BtnRightLeft = cw - 50;
  l.BtnRetLeft = cw - 30;
  l.BtnEscLeft = cw - 30;

  // For cw = 640 the width is 54: button 1 starts at 3, button 10 at 489 and ends at 543, left of
  // the cursor buttons at 550.
  l.FunctionWidth = (cw - 100) / 10;
  l.FunctionLeft[1] = 3;
  for (int i = 2; i <= 10; ++i) l.FunctionLeft[i] = l.FunctionLeft[i - 1] + l.FunctionWidth;

  // For cw = 640, q is 79: lamp 8 starts at 26, lamp 1 at 579.
  const int q = (cw - 5) / 8;
  l.LampWidth = q - 30;
  for (int k = 1; k <= 8; ++k) {
    l.LampLeft[k] = q * (8 - k) + 26;
    l.LabelLeft[k] = q * (8 - k) + 4;
  }
  l.LabelLeft[5] = q * 3 + 13;  // "RI" is short: centred over its lamp

  l.ClientWidth = cw + 1;
  return l;
}

}  // namespace zc
