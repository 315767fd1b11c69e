/*
 * Runs the relay program as a child process and pushes data through its two lines to see what
 * arrives. The constructor starts the child and reads two paths from its output; OpenRawTty opens
 * such a path, and Exchange writes to both ends while collecting what each receives. RandomData
 * supplies repeatable test bytes. The child lives until stop or the destructor ends it.
 */
#include "tests/relay/RelayProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace zc::test {

std::string BinDir() {
  const char* d = std::getenv("ZC_BIN_DIR");
  return d ? d : "bin";
}

std::vector<std::uint8_t> RandomData(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  // Only the low eight bits of each number are kept. The same seed gives the same bytes on every
  // run, so a failure can be repeated.
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

int OpenRawTty(const std::string& path) {
  // O_NOCTTY keeps the line from becoming the controlling terminal, O_NONBLOCK keeps a full line
  // from blocking a write, and O_CLOEXEC keeps the descriptor out of programs started later. The
  // caller closes it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode turns off echo, line editing and newline translation, which would alter binary data.
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

RelayProcess::RelayProcess(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return;
  const std::string bin = BinDir() + "/zc-relay";
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    _exit(127);
  }
  // The parent's write end has to be closed, or the read below would never see the end of the pipe
  // if the child died early.
  close(out[1]);
  // The two paths come as the first two lines.
  std::string text;
  char c;
  int lines = 0;
  while (lines < 2 && ::read(out[0], &c, 1) == 1) {
    if (c == '\n') ++lines;
    text += c;
  }
  close(out[0]);
  const auto nl = text.find('\n');
  if (lines == 2) {
    pathA_ = text.substr(0, nl);
    // For "/a\n/bc\n" the size is 7 and nl is 2: the second path starts at 3 and has 7 - 2 - 2 = 3
    // characters, "/bc", without its newline.
    pathB_ = text.substr(nl + 1, text.size() - nl - 2);
  }
}

RelayProcess::~RelayProcess() { stop(); }

int RelayProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Marks the child as collected, so a second call, or the destructor after stop, returns -1 and
  // does not signal a process number that may be in use again.
  pid_ = -1;
  return status;
}

// toB is written to fdA and expected at fdB, and toA the other way round. It normally ends once
// everything is sent and nothing has arrived for quietMs.
Exchanged Exchange(int fdA, int fdB, const std::vector<std::uint8_t>& toB, const std::vector<std::uint8_t>& toA,
                   std::size_t chunk, int quietMs) {
  Exchanged got;
  std::size_t sentB = 0, sentA = 0;
  std::uint8_t buf[65536];
  for (;;) {
    const bool writing = sentB < toB.size() || sentA < toA.size();
    // POLLOUT is requested only while data is left. A writable line would otherwise wake poll at
    // once every time, and the quiet period would never be reached.
    pollfd fds[2] = {{fdA, static_cast<short>(POLLIN | (sentB < toB.size() ? POLLOUT : 0)), 0},
                     {fdB, static_cast<short>(POLLIN | (sentA < toA.size() ? POLLOUT : 0)), 0}};
    const int r = poll(fds, 2, writing ? 30000 : quietMs);
    if (r == 0 && !writing) break;
    if (r <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & POLLIN) {
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        auto& into = i == 0 ? got.atA : got.atB;
        if (n > 0) into.insert(into.end(), buf, buf + n);
        // A terminal whose other side has closed can report EIO instead of end of file, so both
        // count as the end and what has arrived so far is returned.
        if (n == 0 || (n < 0 && errno == EIO)) return got;  // hung up
      }
      if (fds[i].revents & POLLOUT) {
        const auto& data = i == 0 ? toB : toA;
        std::size_t& sent = i == 0 ? sentB : sentA;
        const ssize_t n = ::write(fds[i].fd, data.data() + sent, std::min(chunk, data.size() - sent));
        // A write may take only part of the chunk, or nothing if the line is full; sent advances
        // by what was accepted and the rest follows in a later round.
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
    }
    // A hung-up line has nothing more to give or take.
    const int ev = fds[0].revents | fds[1].revents;
    // While POLLIN is still set there is data left to read, so a hang-up ends the loop only after
    // that has been drained.
    if ((ev & (POLLHUP | POLLERR | POLLNVAL)) && !(ev & POLLIN)) break;
  }
  return got;
}

}  // namespace zc::test
