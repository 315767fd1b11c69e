/*
 * Builds three texts for the terminal and the line: a coloured start banner, a short form of the
 * port settings, and the strings that announce the mailbox modes.
 */
#include "app/SessionTexts.h"

namespace zc {

std::string StartBanner() {
  const std::string crlf = "\r\n";
  return "\x1b[1;33m" + crlf + "      ---- ZubTerm fuer Windows95/NT V2.06 von Zub Software ----" + crlf + crlf +
         "Neue Versionen gibt es in der Zub-Mailbox unter (0000) 123456" + crlf +
         "und im Netz unter http://www.zubsoft.example" + crlf + crlf + crlf + "\x1b[0;37m";
}

std::string LineSettingsText(const std::string& device, std::int32_t baud, unsigned dataBits, unsigned parity,
                             unsigned stopBits) {
  static const char kParity[] = "NOEMS";
  // Anything past the five letters falls back to N, so the index stays inside the array; parity 2
  // with 8 data bits and 1 stop bit gives "8E1".
  char p = parity < 5 ? kParity[parity] : 'N';
  return device + " " + std::to_string(baud) + " " + std::to_string(dataBits) + p + std::to_string(stopBits);
}

// The table is indexed by TCmdTrigger, so its rows must keep that order. A number outside it gives
// an empty string.
std::string CommandTriggerText(int trigger) {
  struct Mode {
    const char* code;
    const char* word;
  };
  // The guard codes are the mailbox's; both ends must use the same ones.
  static const std::array<Mode, kCmdTriggerCount> kModes = {{{"7Q2KX9", "CHAT"},
                                                            {"W4M8ZT", "WRITE"},
                                                            {"L3N6PB", "LIST"},
                                                            {"R5H1VC", "READ"},
                                                            {"M9D2QF", "MSG"},
                                                            {"U6J4SA", "UPLOAD"}}};
  if (trigger < 0 || trigger >= kCmdTriggerCount) return {};
  const Mode& m = kModes[static_cast<std::size_t>(trigger)];
  return std::string("****ZUB") + m.code + "\\*" + m.word;
}

}  // namespace zc
