// Where the main window's parts go: the window is sized around the
// terminal (25 x 80 cells of its font), with the tool bar above it and the
// function buttons, lamp row and status bar below. Plain numbers, so the
// layout can be checked without a display.
#pragma once

#include <array>

namespace zc {

struct TLayoutRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Bottom() const { return Top + Height; }
};

struct TMainLayout {
  int ClientWidth = 0;
  int ClientHeight = 0;
  TLayoutRect Toolbar;   // height 0 when hidden
  TLayoutRect Terminal;
  TLayoutRect PanDown;   // panMisc above the status bar
  TLayoutRect PanMisc;   // in PanDown
  TLayoutRect BtnPanel;  // in PanMisc; height 0 when hidden
  TLayoutRect LightPanel;  // in PanMisc
  TLayoutRect StatusBar;   // in PanDown
  // In BtnPanel.
  int BtnUpLeft = 0, BtnDownLeft = 0, BtnLeftLeft = 0, BtnRightLeft = 0, BtnRetLeft = 0, BtnEscLeft = 0;
  std::array<int, 11> FunctionLeft{};  // [1..10]
  int FunctionWidth = 0;
  // [1..8], lamp 1 ("BRK") rightmost; in LightPanel.
  std::array<int, 9> LampLeft{};
  std::array<int, 9> LabelLeft{};
  int LampWidth = 0;
};

constexpr int kToolbarHeight = 44;
constexpr int kButtonBarHeight = 41;
constexpr int kLampRowHeight = 16;
constexpr int kStatusBarHeight = 20;

TMainLayout ComputeMainLayout(int terminalWidth, int terminalHeight, bool toolbarVisible, bool buttonBarVisible);

// A window never starts off the top or left edge of the screen.
inline int OnScreen(int pos) { return pos < 0 ? 0 : pos; }
// Nor beyond its right or bottom edge: pos of a window of length size on a
// screen from first to first + length; the top or left edge wins when the
// window is larger than the screen.
inline int OnScreen(int pos, int size, int first, int length) {
  if (pos + size > first + length) pos = first + length - size;
  return pos < first ? first : pos;
}

}  // namespace zc
