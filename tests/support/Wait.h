// Waiting for what another thread, a child process or the event loop brings
// about. The limit is generous: a loaded machine or a sanitizer run makes a
// test slower, never wrong.
#pragma once

#include <functional>

namespace zc::test {

inline constexpr int kWaitMs = 30000;

// Looks at pred every millisecond until it holds; false when timeoutMs passed.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = kWaitMs);

// The same on the GUI thread, with the event loop and the message layer
// running meanwhile.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = kWaitMs);

// The threads and open descriptors of this process, for waiting until those
// a test made are gone.
int ThreadCount();
int FdCount();

}  // namespace zc::test
