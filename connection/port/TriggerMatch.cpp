#include "connection/port/TriggerMatch.h"

#include <cctype>

namespace zc {

namespace {

// One step of trigger t on byte c (upper-cased already for an ignore-case
// trigger). Returns whether it completed; open tells whether a partial
// match is still under way afterwards. A trigger with no partial match
// open is left as it is by any byte but its text's first.
bool Step(TDataTrigger& t, std::uint8_t c, bool& open) {
  const int len = t.Length;
  auto text = [&](int i) { return static_cast<std::uint8_t>(t.Text[static_cast<std::size_t>(i)]); };
  const std::uint8_t first = text(0);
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
      } else if (first == c) {
        started = true;
        pos = 1;
      } else {
        pos = 0;
      }
    }
    if (pos == 1) started = true;
    if (i == len - 1) break;
    std::uint16_t nextPos = t.Match[static_cast<std::size_t>(i) + 1];
    visit = started ? nextPos != 0 : (nextPos != 0 || first == c);
  }
  open = false;
  for (int i = 0; i < len && !open; ++i) open = t.Match[static_cast<std::size_t>(i)] != 0;
  return result;
}

}  // namespace

bool MatchDataTrigger(TDataTrigger& t, std::uint8_t c) {
  if (t.IgnoreCase) c = static_cast<std::uint8_t>(std::toupper(c));
  bool open = false;
  return Step(t, c, open);
}

void PrepareTriggerScan(TTriggerScan& scan, const std::array<TDataTrigger, MaxDataTriggers>& triggers) {
  for (int c = 0; c < 256; ++c) scan.Fold[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::toupper(c));
  scan.Starts.fill(false);
  for (const auto& t : triggers) {
    if (!t.Handle || !t.Length) continue;
    const auto first = static_cast<std::uint8_t>(t.Text[0]);
    for (int c = 0; c < 256; ++c) {
      const auto k = static_cast<std::size_t>(c);
      if ((t.IgnoreCase ? scan.Fold[k] : c) == first) scan.Starts[k] = true;
    }
  }
}

std::size_t ScanDataTriggers(std::array<TDataTrigger, MaxDataTriggers>& triggers, const TTriggerScan& scan,
                             const std::uint8_t* data, std::size_t n) {
  // The triggers with a text, in slot order, and which of them have a partial match open.
  TDataTrigger* live[MaxDataTriggers];
  bool open[MaxDataTriggers];
  int count = 0, opened = 0;
  for (auto& t : triggers) {
    if (!t.Handle || !t.Length) continue;
    bool o = false;
    for (int i = 0; i < t.Length && !o; ++i) o = t.Match[static_cast<std::size_t>(i)] != 0;
    live[count] = &t;
    open[count++] = o;
    opened += o;
  }
  if (count == 0) return n;
  std::size_t i = 0;
  while (i < n) {
    if (opened == 0) {
      while (i < n && !scan.Starts[data[i]]) ++i;
      if (i == n) break;
    }
    const std::uint8_t raw = data[i];
    const std::uint8_t folded = scan.Fold[raw];
    bool found = false;
    for (int k = 0; k < count; ++k) {
      TDataTrigger& t = *live[k];
      const std::uint8_t c = t.IgnoreCase ? folded : raw;
      if (!open[k] && c != static_cast<std::uint8_t>(t.Text[0])) continue;
      bool o = false;
      if (Step(t, c, o)) {
        t.Found = true;
        found = true;
      }
      opened += static_cast<int>(o) - static_cast<int>(open[k]);
      open[k] = o;
    }
    if (found) return i;
    ++i;
  }
  return n;
}

}  // namespace zc
