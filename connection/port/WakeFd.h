// An eventfd that wakes a thread sleeping in poll(); signals from any thread
// add up until the sleeper clears them, so none is lost.
#pragma once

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
  // Clears pending signals; true when there were any.
  bool Clear();
  // Sleeps until signalled or timeoutMs (-1: no limit); clears and returns true when signalled.
  bool Wait(int timeoutMs);

 private:
  int fd_ = -1;
};

}  // namespace zc
