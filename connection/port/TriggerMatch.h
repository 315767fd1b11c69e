// Matching received bytes against a data trigger's text, one byte at a time,
// with several partial matches under way at once (so overlapping texts are
// found and a match may be split across reads).
#pragma once

#include <cstdint>

#include "connection/port/TriggerTables.h"

namespace zc {

// Feeds byte c to trigger t; true when it completes the trigger's text.
bool MatchDataTrigger(TDataTrigger& t, std::uint8_t c);

}  // namespace zc
