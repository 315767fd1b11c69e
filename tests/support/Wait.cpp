/*
 * Waits for a condition by sleeping or by running the event loop, and counts threads and
 * descriptors from /proc.
 */
#include "tests/support/Wait.h"

#include <dirent.h>

#include <chrono>
#include <thread>

#include "platform/Messages.h"

namespace zc::test {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  return platform::ProcessMessagesUntil(pred, timeoutMs);
}

namespace {

// Skips names with a leading dot, which covers "." and ".."; a directory that cannot be opened
// counts as 0.
int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace

int ThreadCount() { return CountEntries("/proc/self/task"); }
int FdCount() { return CountEntries("/proc/self/fd") - 1; }  // without the directory's own

}  // namespace zc::test
