/*
 * Reads the monotonic clock in whole milliseconds, or asks a replacement function when one is
 * installed; an atomic flag spares ordinary reads the mutex that guards the replacement.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>

namespace zc::platform {

namespace {

std::atomic<bool> gReplaced{false};
std::mutex gSourceMutex;
std::function<std::uint64_t()> gSource;

std::uint64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

std::uint64_t MonotonicMs() {
  // The fast path takes no lock: the real clock is the rule outside tests.
  if (!gReplaced.load(std::memory_order_acquire)) return RealMs();
  // The copy is called after the lock is released, so a source may itself call SetClockSource
  // without deadlocking on gSourceMutex.
  std::function<std::uint64_t()> source;
  {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    source = gSource;
  }
  return source ? source() : RealMs();
}

void SetClockSource(std::function<std::uint64_t()> source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  gSource = std::move(source);
  gReplaced.store(static_cast<bool>(gSource), std::memory_order_release);
}

}  // namespace zc::platform
