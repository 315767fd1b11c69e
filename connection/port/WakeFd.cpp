/*
 * Wraps an eventfd whose counter Signal raises and Clear reads back to zero, while Wait polls
 * first and then clears.
 */
#include "connection/port/WakeFd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zc {

// EFD_NONBLOCK makes a read of an already emptied counter fail at once, so Clear cannot sleep.
TWakeFd::TWakeFd() { fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

TWakeFd::~TWakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void TWakeFd::Signal() {
  std::uint64_t one = 1;
  ssize_t r;
  do r = ::write(fd_, &one, sizeof one);
  while (r < 0 && errno == EINTR);
  signalled_ = true;
}

bool TWakeFd::Clear() {
  if (!signalled_.exchange(false)) return false;
  std::uint64_t v = 0;
  return ::read(fd_, &v, sizeof v) == static_cast<ssize_t>(sizeof v) && v != 0;
}

bool TWakeFd::Wait(int timeoutMs) {
  pollfd pfd{fd_, POLLIN, 0};
  int r;
  do r = ::poll(&pfd, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0 && Clear();
}

}  // namespace zc
