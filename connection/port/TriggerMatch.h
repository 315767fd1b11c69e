// Matching received bytes against a data trigger's text, one byte at a time,
// with several partial matches under way at once (so overlapping texts are
// found and a match may be split across reads).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "connection/port/TriggerTables.h"

namespace zc {

// Feeds byte c to trigger t; true when it completes the trigger's text.
bool MatchDataTrigger(TDataTrigger& t, std::uint8_t c);

// What a scan over a port's data triggers looks bytes up in; made again
// whenever the triggers change (the upper-casing is the platform's at that
// time, as the ignore-case texts were upper-cased when added).
struct TTriggerScan {
  std::array<std::uint8_t, 256> Fold{};  // the byte upper-cased
  std::array<bool, 256> Starts{};        // the byte begins some trigger's match
};

void PrepareTriggerScan(TTriggerScan& scan, const std::array<TDataTrigger, MaxDataTriggers>& triggers);

// Feeds bytes one at a time to every trigger with a text, in slot order, as
// MatchDataTrigger would, until a byte completes at least one of them (their
// Found flags are set; none may be set on entry). The index of that byte, or
// n when none did. Bytes that start nothing while no partial match is open
// are passed over in one sweep.
std::size_t ScanDataTriggers(std::array<TDataTrigger, MaxDataTriggers>& triggers, const TTriggerScan& scan,
                             const std::uint8_t* data, std::size_t n);

}  // namespace zc
