/*
 * Checks the main window's geometry and the session's texts by calling the functions behind them
 * and comparing the results with written-out numbers, so no window is created. The layout tests
 * pass a terminal size and two bar switches to ComputeMainLayout and read positions from the
 * struct it returns. The text tests compare strings by length, by prefix or as a whole. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/MainLayout.h"
#include "app/SessionTexts.h"

namespace zc {
namespace {

TEST(MainLayout, BarsDecideTheHeightAndTheTerminalTop) {
  struct Case {
    bool toolbar, buttons;
    int height, terminalTop, panDownHeight, lightTop;
  };
  const int th = 400;
  // The sums in the rows are the heights of the visible parts: 41 for the buttons, 44 for the
  // toolbar, 16 for the lamps, 20 for the status bar, then the terminal and 4 more. With both bars
  // and a terminal of 400 that gives 525.
  const Case cases[] = {
      {true, true, 41 + 44 + 16 + 20 + th + 4, 47, 20 + 57, 41},
      {true, false, 44 + 16 + 20 + th + 4, 47, 20 + 16, 0},
      {false, true, 41 + 16 + 20 + th + 4, 0, 20 + 57, 41},
      {false, false, 16 + 20 + th + 4, 0, 20 + 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.toolbar << c.buttons);
    const TMainLayout l = ComputeMainLayout(640, th, c.toolbar, c.buttons);
    EXPECT_EQ(l.ClientHeight, c.height);
    EXPECT_EQ(l.ClientWidth, 641);
    EXPECT_EQ(l.Terminal.Top, c.terminalTop);
    EXPECT_EQ(l.PanDown.Top, c.terminalTop + th + 2);
    EXPECT_EQ(l.PanDown.Height, c.panDownHeight);
    EXPECT_EQ(l.LightPanel.Top, c.lightTop);
    EXPECT_EQ(l.BtnPanel.Height, c.buttons ? 41 : 0);
    EXPECT_EQ(l.Toolbar.Height, c.toolbar ? 44 : 0);
    // The status bar sits below the lamp row, at the bottom of panDown.
    EXPECT_EQ(l.StatusBar.Bottom(), l.PanDown.Height);
  }
}

// Lamp i sits in column 8 - i, counted from the left, so lamp 1 starts at 7 * 80 + 26 = 586. Up
// and Down share one left edge, as do Ret and Esc.
TEST(MainLayout, ButtonsAndLampsShareTheWidth) {
  const TMainLayout l = ComputeMainLayout(645, 400, true, true);
  EXPECT_EQ(l.FunctionWidth, 54);
  EXPECT_EQ(l.FunctionLeft[1], 3);
  EXPECT_EQ(l.FunctionLeft[10], 3 + 9 * 54);
  EXPECT_EQ(l.BtnLeftLeft, 555);
  EXPECT_EQ(l.BtnUpLeft, 575);
  EXPECT_EQ(l.BtnDownLeft, 575);
  EXPECT_EQ(l.BtnRightLeft, 595);
  EXPECT_EQ(l.BtnRetLeft, 615);
  EXPECT_EQ(l.BtnEscLeft, 615);
  // Q = 80: CTS leftmost at 26 with its label at 4, BRK rightmost.
  EXPECT_EQ(l.LampWidth, 50);
  EXPECT_EQ(l.LampLeft[8], 26);
  EXPECT_EQ(l.LabelLeft[8], 4);
  EXPECT_EQ(l.LampLeft[1], 7 * 80 + 26);
  EXPECT_EQ(l.LabelLeft[4], 4 * 80 + 4);
  EXPECT_EQ(l.LabelLeft[5], 3 * 80 + 13);
}

TEST(MainLayout, NegativePositionsComeOnScreen) {
  EXPECT_EQ(OnScreen(-200), 0);
  EXPECT_EQ(OnScreen(0), 0);
  EXPECT_EQ(OnScreen(50), 50);
  // A window past the far edge moves back to first + length - size, as in 1920 - 800 = 1120. The
  // near edge wins when both cannot be met: 1920 - 2500 is negative, so the result is 0.
  struct Case { int pos, size, first, length, want; } cases[] = {
      {3000, 800, 0, 1920, 1120},  // beyond the right edge
      {900, 600, 0, 1080, 480},    // beyond the bottom
      {-200, 800, 0, 1920, 0},
      {100, 2500, 0, 1920, 0},     // larger than the screen: the left edge shows
      {50, 800, 1920, 1280, 1920}, // a second screen to the right
  };
  for (const Case& c : cases) EXPECT_EQ(OnScreen(c.pos, c.size, c.first, c.length), c.want) << c.pos;
}

// The parity numbers 0 to 4 become N, O, E, M and S, and the unknown value 9 falls back to N.
TEST(SessionTexts, LineSettingsText) {
  EXPECT_EQ(LineSettingsText("COM2", 38400, 8, 0, 1), "COM2 38400 8N1");
  EXPECT_EQ(LineSettingsText("COM1", 2400, 7, 2, 2), "COM1 2400 7E2");
  EXPECT_EQ(LineSettingsText("Modem 1", 115200, 8, 1, 1), "Modem 1 115200 8O1");
  EXPECT_EQ(LineSettingsText("COM3", 9600, 8, 3, 1), "COM3 9600 8M1");
  EXPECT_EQ(LineSettingsText("COM3", 9600, 8, 4, 1), "COM3 9600 8S1");
  EXPECT_EQ(LineSettingsText("COM3", 9600, 8, 9, 1), "COM3 9600 8N1");
}

TEST(SessionTexts, TriggerStrings) {
  // A trigger is 15 characters plus its word, so CHAT gives 19 and UPLOAD 21. Both tables need an
  // entry for every index below kCmdTriggerCount.
  const std::size_t lengths[] = {19, 20, 19, 19, 18, 21};
  const char* words[] = {"CHAT", "WRITE", "LIST", "READ", "MSG", "UPLOAD"};
  for (int i = 0; i < kCmdTriggerCount; ++i) {
    const std::string t = CommandTriggerText(i);
    EXPECT_EQ(t.size(), lengths[i]) << t;
    EXPECT_EQ(t.rfind("****ZUB", 0), 0u);
    EXPECT_EQ(t.substr(13, 2), "\\*");
    EXPECT_EQ(t.substr(15), words[i]);
    for (char c : t.substr(7, 6)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << t;
  }
  EXPECT_EQ(CommandTriggerText(6), "");
  EXPECT_EQ(kZmodemTriggerText.size(), 3u);
  EXPECT_EQ(kLoginPromptText.size(), 13u);
  EXPECT_EQ(kLoginPromptText[1], '\b');
  EXPECT_EQ(kEmsiRequestText.size(), 14u);
}

TEST(SessionTexts, BannerStartsYellowAndEndsWhite) {
  const std::string b = StartBanner();
  EXPECT_EQ(b.rfind("\x1b[1;33m\r\n", 0), 0u);
  EXPECT_NE(b.find("      ----"), std::string::npos);
  EXPECT_NE(b.find("fuer Windows95/NT V2.06"), std::string::npos);
  // The tail is two line ends (4 characters) and the colour sequence (7), hence 11.
  EXPECT_EQ(b.substr(b.size() - 11), "\r\n\r\n\x1b[0;37m");
}

}  // namespace
}  // namespace zc
