// The modem's answers while a line makes a call, a character at a time: a
// final result ("OK", "CONNECT 33600", "BUSY", ...) counts once its line
// ends; other lines are dropped, and a line is kept to 200 characters.
#pragma once

#include <cstdint>
#include <string>

namespace zc::tapi {

class ModemAnswerReader {
 public:
  // True when c ended a line holding a final result; the line is in result.
  bool Feed(char c, std::string& result);

 private:
  std::string line_;
};

// The speed a CONNECT result names; 0 when it names none.
std::uint32_t ConnectRate(const std::string& result);

}  // namespace zc::tapi
