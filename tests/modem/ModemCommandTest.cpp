// Command strings, dial numbers and the connect speed.
#include <gtest/gtest.h>

#include "connection/modem/ModemCommand.h"

namespace zc {
namespace {

// Checks the text side of the modem code without a port: how a command string becomes send steps,
// which characters a dial number may hold, and how the speed is read after CONNECT. Render
// flattens the steps into one string to compare, where a bar closes a run of bytes, a control byte
// shows as its decimal code and a step without bytes is a pause in ticks.
std::string Render(const std::vector<TModemSendStep>& steps) {
  std::string out;
  for (const auto& s : steps) {
    if (s.bytes.empty()) {
      out += "<" + std::to_string(s.pauseTicks) + ">";
      continue;
    }
    for (char c : s.bytes) out += (c >= 32 && c < 127) ? std::string(1, c) : "\\" + std::to_string(int(c));
    out += "|";
  }
  return out;
}

TEST(ModemSendSteps, ControlAndPauseCharacters) {
  struct Case {
    const char* command;
    int charDelay;
    const char* steps;
  } cases[] = {
      {"ATZ^M", 0, "ATZ\\13|"},
      {"atz^m", 0, "atz\\13|"},
      {"+++~~~ATH0^M", 0, "+++|<27>ATH0\\13|"},
      {"AT^", 0, "AT^|"},
      {"^1^[", 0, "^1\\27|"},
      {"^^", 0, "\\30|"},
      {"AB~", 2, "A|<2>B|<11>"},
      {"A~B", 2, "A|<11>B|"},
      {"", 0, ""},
  };
  // With 9 ticks per tilde, three in a row merge into one pause of 27. A character delay of 2 adds
  // to a tilde behind it: 2 + 9 = 11.
  for (const Case& c : cases) EXPECT_EQ(Render(ModemSendSteps(c.command, 9, c.charDelay)), c.steps) << c.command;
}

TEST(ValidDialNumber, OnlyDialCharacters) {
  for (const char* ok : {"0201 12345", "*31#0049(201)555-1234", "9W,,0,P;", "+49 201 T!@", "",
                         "0221/123456", "0221.123 456", "+49 (0)221/12 34-56"})
    EXPECT_TRUE(ValidDialNumber(ok)) << ok;
  for (const char* bad : {"123^M", "123\rATH", "123~", "12|ATZ", "ATD123", "12\n"})
    EXPECT_FALSE(ValidDialNumber(bad)) << bad;
}

TEST(TConnectSpeedReader, DigitsAfterConnect) {
  struct Case {
    const char* text;
    bool complete;
    std::int32_t speed;
  } cases[] = {
      {" 14400\r", true, 14400},
      {"/ARQ 2400/V42\r", true, 2400},
      {" 33600", false, 33600},
      {"\r\n", false, 0},
      {" 123456789012345", true, 0},      // twelve digits: too big for a speed
      {" 2147483647\r", true, 2147483647},
      {" 2147483648\r", true, 0},
  };
  for (const Case& c : cases) {
    TConnectSpeedReader r;
    bool done = false;
    // Feeding stops at the first true. " 33600" has no character after its digits, so it stays
    // incomplete although the speed can already be read.
    for (const char* p = c.text; *p && !done; ++p) done = r.Feed(*p);
    EXPECT_EQ(done, c.complete) << c.text;
    EXPECT_EQ(r.Speed(), c.speed) << c.text;
  }
}

}  // namespace
}  // namespace zc
