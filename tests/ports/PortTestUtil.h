// Helpers of the port tests: a recording procedure handler.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "connection/port/ZcPort.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Wait.h"

namespace zc::test {

// Records the trigger messages a port delivers to a procedure handler;
// OnMessage (run on the dispatch thread) may read from the port.
struct Recorder {
  struct Msg {
    std::uint32_t Message;
    std::uint16_t W;
    std::int32_t L;
    std::string Read;
  };
  std::mutex Mu;
  std::condition_variable Cv;
  std::vector<Msg> Msgs;
  std::function<void(Msg&)> OnMessage;

  // A status trigger the test arms to learn that the dispatch thread has
  // delivered everything before it; it is counted, not recorded.
  static inline std::atomic<std::uint16_t> FenceHandle{0};
  static inline std::atomic<int> FencesSeen{0};

  static std::uint16_t Proc(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t l, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    if (msg == msgTriggerStatus && FenceHandle != 0 && w == FenceHandle) {
      ++FencesSeen;
      return 0;
    }
    Msg m{msg, w, l, {}};
    if (r->OnMessage) r->OnMessage(m);
    std::lock_guard<std::mutex> g(r->Mu);
    r->Msgs.push_back(std::move(m));
    r->Cv.notify_all();
    return 0;
  }
  bool WaitCount(std::size_t n, int timeoutMs = kWaitMs) {
    std::unique_lock<std::mutex> l(Mu);
    return Cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return Msgs.size() >= n; });
  }
  std::vector<Msg> Snapshot() {
    std::lock_guard<std::mutex> g(Mu);
    return Msgs;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> g(Mu);
    return Msgs.size();
  }
};

// Reads everything an avail message offers (the usual reader).
inline void ReadOffered(int port, Recorder::Msg& m) {
  if (m.Message != msgTriggerAvail) return;
  std::string s(m.W, '\0');
  int n = GetBlock(port, s.data(), m.W);
  s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  m.Read = s;
}

}  // namespace zc::test
