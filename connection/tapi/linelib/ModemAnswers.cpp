/*
 * Collects modem output into lines and picks out those that settle a command.
 */
#include "connection/tapi/linelib/ModemAnswers.h"

#include <cstdlib>

namespace zc::tapi {

bool ModemAnswerReader::Feed(char c, std::string& result) {
  static const char* kFinal[] = {"OK", "CONNECT", "BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE",
                                 "NO ANSWER", "ERROR", "VOICE"};
  if (c != '\r' && c != '\n') {
    if (line_.size() < 200) line_ += c;
    return false;
  }
  for (const char* f : kFinal) {
    // A prefix match, so "CONNECT 33600" counts and is returned whole. Blank lines between CR and
    // LF match nothing.
    if (line_.rfind(f, 0) == 0) {
      result = line_;
      line_.clear();
      return true;
    }
  }
  line_.clear();
  return false;
}

std::uint32_t ConnectRate(const std::string& result) {
  if (result.rfind("CONNECT", 0) != 0) return 0;
  // Parsing starts after the 7 letters of CONNECT and stops at the first non-digit: " 33600/ARQ"
  // gives 33600.
  return static_cast<std::uint32_t>(std::strtoul(result.c_str() + 7, nullptr, 10));
}

}  // namespace zc::tapi
