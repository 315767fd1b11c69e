/*
 * Drives the master end of a pseudo-terminal against a program on the slave end, within time
 * limits for reads. Reads share one pattern: poll for input, read a chunk, append it, and check
 * the deadline on a steady clock, so a change of system time does not matter. Writing relies on
 * the master not blocking, and so does draining in ReadSome. A descriptor of -1 marks an end that
 * is closed or was never opened.
 */
#include "tests/support/PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zc::test {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down and stops at zero, since a negative timeout would make poll wait without limit. With
// 0.4 ms left the result is 0, which ReadUntil takes as expired.
int LeftMs(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPair::PtyPair(bool raw) {
  char name[256] = {};
  termios t{};
  ::cfmakeraw(&t);
  // The raw settings go in with the creation itself, so there is no moment in which the pair
  // echoes or translates line ends.
  if (::openpty(&master, &slave, name, raw ? &t : nullptr, nullptr) != 0) {
    master = slave = -1;
    return;
  }
  path = name;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

int OpenPtyMaster(std::string& slavePath, bool nonBlocking) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    return -1;
  }
  if (nonBlocking) ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  slavePath = ::ptsname(master);
  return master;
}

PtyPair::~PtyPair() {
  CloseSlave();
  CloseMaster();
}

void PtyPair::CloseSlave() {
  if (slave >= 0) ::close(slave);
  slave = -1;
}

void PtyPair::CloseMaster() {
  if (master >= 0) ::close(master);
  master = -1;
}

bool PtyPair::WriteAll(std::string_view data) const {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(master, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A full pty buffer is not an error: poll waits up to 100 ms for room and the write is tried
    // again from off. There is no overall limit, so a peer that stops reading holds the caller
    // here.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{master, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

std::string PtyPair::ReadN(std::size_t n, int timeoutMs) const {
  std::string out;
  char buf[65536];
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The result can be longer than n, as a read takes whatever is there, and shorter when time runs
  // out. Callers check the size.
  while (out.size() < n && Clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t r = ::read(master, buf, sizeof buf);
    if (r > 0) out.append(buf, static_cast<std::size_t>(r));
  }
  return out;
}

std::string PtyPair::ReadQuiet(int quietMs, int limitMs) const {
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    // Silence counts only after the first byte. With quietMs 50, a peer that starts after 300 ms
    // is still caught; 50 ms without more then ends the read.
    if (::poll(&p, 1, quietMs) <= 0) {
      if (!got.empty()) break;
      continue;
    }
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool PtyPair::ReadUntil(std::string& got, std::string_view want, int timeoutMs) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looks before it reads, so text left in got by an earlier call can satisfy it at once. Bytes
  // that arrived after want stay in got.
  while (got.find(want) == std::string::npos) {
    const int left = LeftMs(end);
    if (left == 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
  }
  return true;
}

std::string PtyPair::ReadSome(int timeoutMs) const {
  std::string got;
  pollfd p{master, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool PtyPair::HeldByPort() const {
  // The port's lock is looked up, not tried: a probe that took the lock for
  // a moment would refuse the port's own open at that moment.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // The spaces on both sides keep inode 12 from matching 123. Device 0:24 with inode 5 gives "
  // 00:18:5 ", the hexadecimal form /proc/locks uses.
  char want[64];
  std::snprintf(want, sizeof want, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("FLOCK") != std::string::npos && (line + " ").find(want) != std::string::npos) return true;
  return false;
}

}  // namespace zc::test
