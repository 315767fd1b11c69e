// The modem engine's text rules, free of ports and threads: command strings
// with their control ("^M") and pause ("~") characters, the check of a
// phone number, and the connect speed read after "CONNECT".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zc {

// What sending a command string does: bytes to send, or a pause in ticks.
struct TModemSendStep {
  std::string bytes;  // empty for a pause
  std::int32_t pauseTicks = 0;
};

// "^" and a character of code 64..95 (after upper-casing) send that code
// minus 64; "~" pauses tildeTicks; after every character sent but the last
// of the string, charDelayTicks pass (none after a "~"). Bytes without a
// pause between them come as one step.
std::vector<TModemSendStep> ModemSendSteps(std::string_view command, std::int32_t tildeTicks,
                                           std::int32_t charDelayTicks);

// A number is dialled as it stands, never through the command rules, so it
// may hold only dial characters: digits, blanks and kDialPunctuation. The
// separators people write in numbers ("0221/123456", "0221.123456") are
// among them: the modem pauses on "/" and skips what it does not dial.
inline constexpr const char* kDialPunctuation = "*#,;WwPpTt!@+-()/.";
bool ValidDialNumber(std::string_view number);
// The text a user is shown for a number that holds other characters.
inline constexpr const char* kTextBadDialNumber =
    "Die Rufnummer enthält Zeichen, die nicht gewählt werden können "
    "(erlaubt sind Ziffern, Leerzeichen und * # , ; + - ( ) / . W P T ! @).";

// The connect speed after "CONNECT": characters up to the first digit are
// skipped, then digits are taken up to the first other character or the
// twelfth digit. A number that does not fit a 32-bit speed is no speed.
class TConnectSpeedReader {
 public:
  static constexpr int kMaxDigits = 12;
  // Feeds one character; true once the speed is complete.
  bool Feed(char c);
  bool Started() const { return count_ > 0; }
  // The speed, 0 when none was read or it did not fit.
  std::int32_t Speed() const;

 private:
  char digits_[kMaxDigits + 2] = {};
  int count_ = 0;
  bool done_ = false;
};

}  // namespace zc
