// Line bytes against data triggers: the first byte picks the number of
// triggers, each then takes a length byte (with the ignore-case flag in its
// top bit) and its text; the rest is the received stream. A reported match
// must be a real occurrence of the trigger's text ending at that byte, and
// the sweep over all triggers at once must report what the bytewise match
// reports, at the same bytes.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "connection/port/TriggerMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::size_t pos = 0;
  int count = data[pos++] % 4 + 1;
  std::vector<zc::TDataTrigger> triggers;
  for (int i = 0; i < count && pos < size; ++i) {
    zc::TDataTrigger t;
    t.IgnoreCase = (data[pos] & 0x80) != 0;
    t.Length = static_cast<std::uint16_t>((data[pos++] & 0x7F) % (zc::MaxTriggerLen + 1));
    for (int k = 0; k < t.Length; ++k) {
      std::uint8_t c = pos < size ? data[pos++] : 'a';
      t.Text[static_cast<std::size_t>(k)] = static_cast<char>(t.IgnoreCase ? std::toupper(c) : c);
    }
    t.Handle = static_cast<std::uint16_t>(i + 2);
    triggers.push_back(t);
  }
  std::array<zc::TDataTrigger, zc::MaxDataTriggers> swept{};
  for (std::size_t i = 0; i < triggers.size(); ++i) swept[i] = triggers[i];
  zc::TTriggerScan scan;
  zc::PrepareTriggerScan(scan, swept);
  const std::size_t streamStart = pos;
  std::vector<std::pair<std::size_t, std::size_t>> bytewise, sweep;
  for (std::size_t at = pos; at < size;) {
    std::size_t hit = at + zc::ScanDataTriggers(swept, scan, data + at, size - at);
    if (hit == size) break;
    for (std::size_t k = 0; k < swept.size(); ++k)
      if (swept[k].Found) {
        swept[k].Found = false;
        sweep.emplace_back(hit - streamStart, k);
      }
    at = hit + 1;
  }
  std::vector<std::uint8_t> seen;
  for (; pos < size; ++pos) {
    seen.push_back(data[pos]);
    for (std::size_t k = 0; k < triggers.size(); ++k) {
      auto& t = triggers[k];
      if (!zc::MatchDataTrigger(t, data[pos])) continue;
      bytewise.emplace_back(seen.size() - 1, k);
      if (t.Length == 0 || seen.size() < t.Length) std::abort();
      for (int j = 0; j < t.Length; ++j) {
        std::uint8_t c = seen[seen.size() - t.Length + static_cast<std::size_t>(j)];
        if (t.IgnoreCase) c = static_cast<std::uint8_t>(std::toupper(c));
        if (c != static_cast<std::uint8_t>(t.Text[static_cast<std::size_t>(j)])) std::abort();
      }
    }
  }
  if (bytewise != sweep) std::abort();
  return 0;
}
