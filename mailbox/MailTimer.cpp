/*
 * Turns seconds and ticks into start and expiry stamps of a wrapping millisecond counter and tests
 * them by their distance from the start.
 */
#include "mailbox/MailTimer.h"

#include <algorithm>

#include "platform/Clock.h"

namespace zc {

std::int32_t MailTickCounter() {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(platform::MonotonicMs() & 0xFFFFFFFFu));
}

std::int32_t SecondsToTicks(std::int32_t secs) {
  // Rounds down, with the product in 64 bits: 10 s gives 16750 / 92 = 182 ticks, or 10192 ms.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(secs) * 1675 / 92);
}

void StartTimerMs(TMsTickTimer& t, std::int32_t ms) {
  ms = std::max(ms, 0);
  t.Start = MailTickCounter();
  t.Expire = static_cast<std::int32_t>(static_cast<std::uint32_t>(t.Start) + static_cast<std::uint32_t>(ms));
}

void StartTickTimer(TMsTickTimer& t, std::int32_t ticks) {
  // The upper bound keeps the product below within 32 bits: 1573040 x 56 = 88090240.
  ticks = std::clamp(ticks, 0, kMailTicksPerDay);
  StartTimerMs(t, ticks * kMailTickMs);
}

void StartTickTimerSecs(TMsTickTimer& t, std::int32_t secs) { StartTickTimer(t, SecondsToTicks(secs)); }

bool TickTimerExpired(const TMsTickTimer& t) {
  // Distances from the start in unsigned arithmetic survive any wrap of
  // the counter; no timer runs longer than a day.
  const auto start = static_cast<std::uint32_t>(t.Start);
  const std::uint32_t span = static_cast<std::uint32_t>(t.Expire) - start;
  const std::uint32_t elapsed = static_cast<std::uint32_t>(MailTickCounter()) - start;
  // Strictly greater: a 0 ms timer expires once the counter has moved on.
  return elapsed > span;
}

}  // namespace zc
