// An auto-reset event for the hand-over between a port's threads: one word
// that the waiter sleeps on in the kernel. Setting it calls the kernel only
// when a thread sleeps on it, and a waiter that finds it set takes it
// without a call; so a hand-over costs one wake and one sleep, not the
// extra wakes and the lock a condition variable adds to each.
#pragma once

#include <atomic>
#include <chrono>

namespace zc::detail {

class TAutoEvent {
 public:
  void Set() {
    if (state_.exchange(1) == 0 && sleepers_.load() > 0) Wake();
  }
  // True when set (and resets it); false at the deadline or when stop() holds.
  template <class Stop>
  bool WaitFor(int timeoutMs, Stop stop) {
    if (state_.exchange(0) == 1) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sleepers_.fetch_add(1);
    bool got = false;
    for (;;) {
      if (state_.exchange(0) == 1) {
        got = true;
        break;
      }
      if (stop()) break;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      Sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
    sleepers_.fetch_sub(1);
    return got;
  }

 private:
  void Wake();
  // Sleeps while the word is 0, at most ns (or until a wake or a signal).
  void Sleep(long long ns);

  std::atomic<int> state_{0};
  std::atomic<int> sleepers_{0};
};

}  // namespace zc::detail
