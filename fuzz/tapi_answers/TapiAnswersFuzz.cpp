// The modem's answers to the telephony line's init and dial commands: each
// result the reader reports is the line just ended (its first 200
// characters), it starts with a final result, and a CONNECT's speed reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "connection/tapi/linelib/ModemAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zc::tapi::ModemAnswerReader reader;
  std::string line, result;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    const bool ends = c == '\r' || c == '\n';
    if (reader.Feed(c, result)) {
      if (!ends || result != line.substr(0, 200)) std::abort();
      if (result.find_first_of("\r\n") != std::string::npos) std::abort();
      (void)zc::tapi::ConnectRate(result);
    }
    if (ends) line.clear();
    else line += c;
  }
  return 0;
}
