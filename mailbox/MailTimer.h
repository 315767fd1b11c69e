// The command mode's timers: a start and an expiry in milliseconds of the
// platform clock, counted in ticks of 56 ms (18.2 per second). Wrap-safe:
// the clock's 32-bit counter may pass its sign or its end while one runs.
#pragma once

#include <cstdint>

namespace zc {

// The longest timer: a day in 56 ms ticks.
constexpr std::int32_t kMailTicksPerDay = 1573040;
constexpr std::int32_t kMailTickMs = 56;

// Kept in milliseconds of the 32-bit clock, counted in 56 ms ticks; unlike
// TickTimer (ZcUtil.h), which keeps 55 ms ticks of the 31-bit clock.
struct TMsTickTimer {
  std::int32_t Start = 0;
  std::int32_t Expire = 0;
};

// The platform clock's milliseconds as the signed 32-bit counter.
std::int32_t MailTickCounter();
// Secs x 1675 div 92.
std::int32_t SecondsToTicks(std::int32_t secs);
// At most a day's ticks; negative counts as 0.
void StartTickTimer(TMsTickTimer& t, std::int32_t ticks);
void StartTickTimerSecs(TMsTickTimer& t, std::int32_t secs);
// A timer of exactly ms milliseconds (the waits that are given in ms).
void StartTimerMs(TMsTickTimer& t, std::int32_t ms);
bool TickTimerExpired(const TMsTickTimer& t);

}  // namespace zc
