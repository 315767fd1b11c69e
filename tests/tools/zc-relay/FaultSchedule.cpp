#include "tests/tools/zc-relay/FaultSchedule.h"

#include <cmath>

namespace zc::relay {

const char* FaultName(FaultKind k) {
  switch (k) {
    case FaultKind::Flip: return "flip";
    case FaultKind::Drop: return "drop";
    case FaultKind::Dup: return "dup";
    case FaultKind::Insert: return "insert";
    case FaultKind::Stall: return "stall";
    case FaultKind::Burst: return "burst";
  }
  return "?";
}

FaultSchedule::FaultSchedule(const FaultRates& rates, std::uint64_t seed) : rates_(rates), rng_(seed) {
  total_ = rates.flip + rates.drop + rates.dup + rates.insert + rates.stall + rates.burst;
  if (total_ > 1) total_ = 1;
  if (total_ > 0) {
    // The first fault lies a geometric gap after the skipped bytes.
    drawNext();
    next_ += rates.skip;
  }
}

// Gaps between faults are geometric: one draw per fault, not per byte.
void FaultSchedule::drawNext() {
  if (total_ <= 0) { next_ = UINT64_MAX; return; }
  std::uint64_t gap = 0;
  if (total_ < 1) {
    std::uniform_real_distribution<double> u(0, 1);
    const double x = std::floor(std::log1p(-u(rng_)) / std::log1p(-total_));
    gap = x > 1e18 ? static_cast<std::uint64_t>(1e18) : static_cast<std::uint64_t>(x);
  }
  next_ = offset_ + gap;
}

}  // namespace zc::relay
