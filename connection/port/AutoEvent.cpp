#include "connection/port/AutoEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace zc::detail {

static_assert(sizeof(std::atomic<int>) == sizeof(int), "the kernel sleeps on the word itself");

void TAutoEvent::Wake() {
  ::syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TAutoEvent::Sleep(long long ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  t.tv_nsec = static_cast<long>(ns % 1000000000LL);
  // Returns at once when the word is no longer 0 (set meanwhile).
  ::syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 0, &t, nullptr, 0);
}

}  // namespace zc::detail
