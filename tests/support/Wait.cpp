#include "tests/support/Wait.h"

#include <chrono>
#include <thread>

#include "platform/Messages.h"

namespace zc::test {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  return platform::ProcessMessagesUntil(pred, timeoutMs);
}

}  // namespace zc::test
