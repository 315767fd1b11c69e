/*
 * Turns modem texts into steps and values: a command string becomes a list of sends and pauses, a
 * phone number is accepted or refused, and a connect speed is gathered character by character.
 * Only TConnectSpeedReader keeps state, so a new speed needs a new reader.
 */
#include "connection/modem/ModemCommand.h"

#include <climits>

namespace zc {

std::vector<TModemSendStep> ModemSendSteps(std::string_view command, std::int32_t tildeTicks,
                                           std::int32_t charDelayTicks) {
  std::vector<TModemSendStep> steps;
  // Adjacent pauses merge: "~~~" with tildeTicks 9 gives one step of 27 ticks.
  auto pause = [&](std::int32_t ticks) {
    if (ticks <= 0) return;
    if (!steps.empty() && steps.back().bytes.empty())
      steps.back().pauseTicks += ticks;
    else
      steps.push_back({std::string(), ticks});
  };
  auto send = [&](char c) {
    if (steps.empty() || steps.back().bytes.empty()) steps.push_back({std::string(), 0});
    steps.back().bytes += c;
  };
  for (std::size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '~') {
      pause(tildeTicks);
      continue;
    }
    if (c == '^' && i + 1 < command.size()) {
      char next = command[i + 1];
      if (next >= 'a' && next <= 'z') next = static_cast<char>(next - 'a' + 'A');
      // "^M" becomes 77 - 64 = 13, the carriage return; a "^" that starts no such pair is sent as
      // it stands.
      if (next >= 64 && next <= 95) {
        c = static_cast<char>(next - 64);
        ++i;
      }
    }
    send(c);
    if (i + 1 < command.size()) pause(charDelayTicks);
  }
  return steps;
}

bool ValidDialNumber(std::string_view number) {
  for (char c : number) {
    bool ok = (c >= '0' && c <= '9') || c == ' ';
    for (char d : std::string_view(kDialPunctuation)) ok = ok || c == d;
    if (!ok) return false;
  }
  return true;
}

bool TConnectSpeedReader::Feed(char c) {
  if (done_) return true;
  bool digit = c >= '0' && c <= '9';
  if (count_ == 0) {
    if (digit) digits_[count_++] = c;
    return false;
  }
  if (!digit || count_ >= kMaxDigits) {
    done_ = true;
    return true;
  }
  digits_[count_++] = c;
  return false;
}

std::int32_t TConnectSpeedReader::Speed() const {
  long long v = 0;
  for (int i = 0; i < count_; ++i) {
    v = v * 10 + (digits_[i] - '0');
    // Tested after each digit, so v cannot overflow; 2147483648 gives 0.
    if (v > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace zc
