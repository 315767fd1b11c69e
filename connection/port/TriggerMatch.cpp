/*
 * Advances the partial matches kept in the trigger by one received byte, so bytes must be fed in
 * order of arrival.
 */
#include "connection/port/TriggerMatch.h"

#include <cctype>

namespace zc {

static std::uint8_t Upper(std::uint8_t c) { return static_cast<std::uint8_t>(std::toupper(c)); }

bool MatchDataTrigger(TDataTrigger& t, std::uint8_t c) {
  if (t.IgnoreCase) c = Upper(c);
  const int len = t.Length;
  auto text = [&](int i) { return static_cast<std::uint8_t>(t.Text[static_cast<std::size_t>(i)]); };
  bool result = false, started = false, visit = true;
  for (int i = 0; i < len; ++i) {
    std::uint16_t& pos = t.Match[static_cast<std::size_t>(i)];
    if (visit) {
      if (text(pos) == c) {
        if (pos == len - 1) {
          result = true;
          t.Match.fill(0);
        } else {
          ++pos;
        }
      } else if (text(0) == c) {
        started = true;
        pos = 1;
      } else {
        pos = 0;
      }
    }
    if (pos == 1) started = true;
    if (i == len - 1) break;
    std::uint16_t nextPos = t.Match[static_cast<std::size_t>(i) + 1];
    // An idle slot starts a match only if no earlier slot stands at 1. For "aab", input "aa"
    // leaves positions 2 and 1; another "a" makes them 1 and 2, and "b" completes the second.
    visit = started ? nextPos != 0 : (nextPos != 0 || text(0) == c);
  }
  return result;
}

}  // namespace zc
