// An eventfd that wakes a thread sleeping in poll(); signals from any thread
// add up until the sleeper clears them, so none is lost.
#pragma once

#include <atomic>

namespace zc {

class TWakeFd {
 public:
  TWakeFd();
  ~TWakeFd();
  TWakeFd(const TWakeFd&) = delete;
  TWakeFd& operator=(const TWakeFd&) = delete;

  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Signal();
  // Clears pending signals; true when there were any. Reads the eventfd
  // only when a signal was given since the last clear.
  bool Clear();
  // Sleeps until signalled or timeoutMs (-1: no limit); clears and returns true when signalled.
  bool Wait(int timeoutMs);

 private:
  int fd_ = -1;
  // Set after each signal's write: a clear that finds it unset has nothing
  // to read, and one that comes between a write and its flag leaves the fd
  // readable, so the next poll returns and the clear after it reads.
  std::atomic<bool> signalled_{false};
};

}  // namespace zc
