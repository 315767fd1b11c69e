// Runs zc-modemsim and talks to it on its pty.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace zc::test {

using Clock = std::chrono::steady_clock;

// The simulator; with openPort false the test opens its path itself.
class Sim {
 public:
  // The simulator prints the path of its pty as its first line. dataPty just asks for a second
  // line, so the caller must pass --data-pty as well. With openPort false fd_ stays -1, and Send
  // and the WaitFor without a descriptor cannot be used.
  explicit Sim(std::vector<std::string> args, bool dataPty = false, bool openPort = true) {
    args.insert(args.begin(), Tool("zc-modemsim"));
    ChildOptions o;
    o.pipeOut = true;
    child_ = std::make_unique<ChildProcess>(args, o);
    path_ = child_->ReadLine();
    if (dataPty) dataPath_ = child_->ReadLine();
    if (!openPort) return;
    fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd_, 0) << path_;
    termios t{};
    tcgetattr(fd_, &t);
    // Raw, so carriage returns and line feeds arrive as the simulator sent them.
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Sim() {
    if (fd_ >= 0) close(fd_);
    child_->Stop();
  }
  void Send(const std::string& s) { ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads until want appears (true) or the generous time-out passes.
  bool WaitFor(const std::string& want, int ms = kWaitMs) { return WaitFor(fd_, want, ms); }
  bool WaitFor(int fd, const std::string& want, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Text already in got_ counts, so a wait can end without reading. A match is not taken out;
    // call Take() before waiting for the same text again.
    while (got_.find(want) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, left) > 0) {
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  // What arrives within ms, with no expectation.
  std::string Drain(int ms) {
    // A text the simulator does not send, so the wait runs its full time.
    WaitFor("\x01never\x01", ms);
    return Take();
  }
  std::string Take() {
    std::string s;
    s.swap(got_);
    return s;
  }
  int fd_ = -1;
  std::string path_, dataPath_, got_;

 private:
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace zc::test
