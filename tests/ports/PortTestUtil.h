// Helpers for the port tests: pty pairs, a recording procedure handler, waits.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/port/ZcPort.h"

namespace zc::test {

// Polls pred every millisecond until it holds or timeoutMs passes.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A pseudo-terminal: the port opens SlavePath, the test talks on Master.
struct PtyPair {
  int Master = -1;
  int Slave = -1;  // held until the port has opened the path
  std::string SlavePath;
  PtyPair() {
    if (::openpty(&Master, &Slave, nullptr, nullptr, nullptr) == 0) {
      SlavePath = ::ttyname(Slave);
      ::fcntl(Master, F_SETFD, FD_CLOEXEC);
      ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
      ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
    }
  }
  ~PtyPair() {
    CloseSlave();
    if (Master >= 0) ::close(Master);
  }
  void CloseSlave() {
    if (Slave >= 0) ::close(Slave);
    Slave = -1;
  }
  // Writes all of data to the master (blocking until the line takes it).
  bool WriteAll(const std::string& data) const {
    std::size_t off = 0;
    while (off < data.size()) {
      ssize_t n = ::write(Master, data.data() + off, data.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{Master, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until n bytes arrived or timeoutMs passes.
  std::string ReadN(std::size_t n, int timeoutMs = 10000) const {
    std::string out;
    char buf[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{Master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t r = ::read(Master, buf, sizeof buf);
      if (r > 0) out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
  }
};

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

  static std::uint16_t Proc(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t l, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    Msg m{msg, w, l, {}};
    if (r->OnMessage) r->OnMessage(m);
    std::lock_guard<std::mutex> g(r->Mu);
    r->Msgs.push_back(std::move(m));
    r->Cv.notify_all();
    return 0;
  }
  bool WaitCount(std::size_t n, int timeoutMs = 10000) {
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

inline int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}
inline int ThreadCount() { return CountEntries("/proc/self/task"); }
inline int FdCount() { return CountEntries("/proc/self/fd") - 1; }  // without the directory's own

}  // namespace zc::test
