// The millisecond clock behind the 55 ms ticks; replaceable in tests.
#pragma once

#include <cstdint>
#include <functional>

namespace zc::platform {

// Milliseconds from the monotonic clock (or the replacement), full width.
std::uint64_t MonotonicMs();

// Replaces the clock (tests); pass an empty function to restore the real one.
void SetClockSource(std::function<std::uint64_t()> source);

}  // namespace zc::platform
