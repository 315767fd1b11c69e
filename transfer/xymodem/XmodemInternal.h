// Small steps both directions of the Xmodem engine take; for the files of
// this folder only.
#pragma once

#include <cstdint>

#include "transfer/xymodem/XmodemEngine.h"

namespace zc::xmodem_internal {

inline std::uint16_t Avail(const TProtocolData& P) { return static_cast<std::uint16_t>(P.AvailTrigger); }
inline std::uint16_t Timeout(const TProtocolData& P) { return static_cast<std::uint16_t>(P.TimeoutTrigger); }

inline void CountBlockError(TProtocolData& P, std::uint16_t status) {
  ++P.BlockErrors;
  ++P.TotalErrors;
  P.ProtocolStatus = status;
  P.ForceStatus = true;
}

}  // namespace zc::xmodem_internal
