/*
 * Starts a child by fork and exec, or by running a function in the forked copy, and keeps its pipe
 * ends, a descriptor for the process and its final status. Ended polls without blocking, Wait
 * blocks up to a deadline and then kills, and both record the result through Reap, after which the
 * pid is dropped. The destructor goes through Wait as well, so a child does not outlive its
 * object.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace zc::test {
namespace {

using Clock = std::chrono::steady_clock;

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void Fail() { ::_exit(127); }

// A negative descriptor leaves the target as inherited. The copy made by dup2 does not carry
// close-on-exec, so it survives the exec.
void Into(int from, int to) {
  if (from < 0 || from == to) return;
  if (::dup2(from, to) < 0) Fail();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& o) {
  if (argv.empty()) return;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec keeps these ends out of programs started later; a stray copy of a write end
  // would hold back the end of input.
  if (o.pipeIn && ::pipe2(in, O_CLOEXEC) != 0) return;
  if (o.pipeOut && ::pipe2(out, O_CLOEXEC) != 0) return;
  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which stay unchanged until the exec.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const bool search = argv[0].find('/') == std::string::npos;
  const char* cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
  const char* outFile = o.outputFile.empty() ? nullptr : o.outputFile.c_str();
  const char* errFile = o.errorFile.empty() ? nullptr : o.errorFile.c_str();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Has to come before TIOCSCTTY, which only a session leader may use.
    if ((o.newSession || o.controllingTty) && ::setsid() < 0) Fail();
    if (o.controllingTty && ::ioctl(o.stdioFd, TIOCSCTTY, 0) != 0) Fail();
    // 126 tells a bad working directory from the 127 of other failures.
    if (cwd && ::chdir(cwd) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    Into(o.pipeIn ? in[0] : o.stdioFd >= 0 ? o.stdioFd : null, 0);
    const int file = outFile ? ::open(outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    // First match wins: pipe, output file, the given descriptor, then /dev/null.
    Into(o.pipeOut ? out[1] : file >= 0 ? file : o.stdioFd >= 0 ? o.stdioFd : null, 1);
    const int err = errFile ? ::open(errFile, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    // If none of these applies, standard error stays the test's own. An error file wins over the
    // shared output file.
    if (err >= 0 || file >= 0 || o.controllingTty || o.quiet)
      Into(err >= 0 ? err : file >= 0 ? file : o.controllingTty ? o.stdioFd : null, 2);
    ::close_range(3, ~0U, 0);
    if (search) ::execvp(args[0], args.data());
    else ::execv(args[0], args.data());
    Fail();
  }
  if (o.pipeIn) {
    ::close(in[0]);
    in_ = in[1];
  }
  if (o.pipeOut) {
    ::close(out[1]);
    out_ = out[0];
  }
  // Becomes readable when the child ends, so Wait can sleep in poll. If the call fails it is -1
  // and Wait checks every 5 ms.
  if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::ChildProcess(const std::function<void()>& body) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // The _exit after it skips the exit handlers and static destructors copied from the test.
    body();
    ::_exit(0);
  }
  if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  // A timeout of zero kills and reaps at once.
  if (pid_ > 0 && !Ended()) Wait(0);
  CloseIn();
  if (out_ >= 0) ::close(out_);
  if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildProcess::CloseIn() {
  if (in_ >= 0) ::close(in_);
  // Makes a second call harmless, as the number may by then belong to another file.
  in_ = -1;
}

std::string ChildProcess::ReadLine(int timeoutMs) {
  std::string s;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out_ >= 0) {
    // Worked out anew for each byte, so the timeout covers the whole line. Reading single bytes
    // leaves the next line in the pipe; a timeout returns what has come so far.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{out_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c;
    if (::read(out_, &c, 1) != 1 || c == '\n') break;
    s += c;
  }
  return s;
}

void ChildProcess::Reap(int raw) {
  // Exit code 3 gives 3; an end by SIGTERM (15) gives 143.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  done_ = true;
  // The system may reuse the number once reaped, so Signal must not see it again.
  pid_ = -1;
}

bool ChildProcess::Ended() {
  if (done_ || pid_ <= 0) return true;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  Reap(raw);
  return true;
}

int ChildProcess::Wait(int timeoutMs) {
  if (pid_ <= 0) return done_ ? status_ : -1;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Ended()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
      Reap(raw);
      // Overwrites the 137 that Reap recorded for SIGKILL, so a timeout reads as -1.
      status_ = -1;
      return status_;
    }
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

void ChildProcess::Signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

int ChildProcess::Stop(int timeoutMs) {
  Signal(SIGTERM);
  return Wait(timeoutMs);
}

std::unique_ptr<ChildProcess> PeerOnLine(const std::vector<std::string>& argv, const std::string& device,
                                         const std::string& cwd) {
  // O_NOCTTY keeps the line from becoming the test's controlling terminal. The child has its own
  // copy after the fork, so the test closes this one.
  const int line = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  if (line < 0) return nullptr;
  ChildOptions o;
  o.stdioFd = line;
  o.cwd = cwd;
  o.quiet = true;
  auto peer = std::make_unique<ChildProcess>(argv, o);
  ::close(line);
  return peer;
}

}  // namespace zc::test
