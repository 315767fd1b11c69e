// A program the test runs beside itself: a peer on a line, a tool under test,
// a simulator. Started without a shell; what it does not get stays closed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Wait.h"

namespace zc::test {

struct ChildOptions {
  std::string cwd;             // empty: the test's own
  int stdioFd = -1;            // standard input and output on this descriptor (a line)
  bool pipeIn = false;         // standard input from In()
  bool pipeOut = false;        // standard output to Out()
  std::string outputFile;      // standard output and error into this file
  std::string errorFile;       // standard error alone into this file (appended)
  bool quiet = false;          // standard error to /dev/null; else it is the test's
  bool newSession = false;     // its own session, so it leaves with its children
  bool controllingTty = false; // stdioFd becomes its controlling terminal too
};

class ChildProcess {
 public:
  // argv[0] is looked up on PATH unless it names a path. Standard input is
  // /dev/null unless given.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& o = {});
  // Runs body in a forked copy of the test, which ends with _exit(0) after it.
  explicit ChildProcess(const std::function<void()>& body);
  ~ChildProcess();  // one still running is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 || done_; }
  pid_t pid() const { return pid_; }
  int In() const { return in_; }
  int Out() const { return out_; }
  void CloseIn();

  // The next line of its standard output, without the line end (empty at
  // the end of the output or after timeoutMs).
  std::string ReadLine(int timeoutMs = kWaitMs);

  // True once it has ended (it is then reaped).
  bool Ended();
  // Waits for the end: its exit code, 128 + the signal that ended it, or -1
  // when it had to be killed after timeoutMs.
  int Wait(int timeoutMs = kWaitMs);
  void Signal(int sig) const;
  // SIGTERM and the wait.
  int Stop(int timeoutMs = kWaitMs);
  // The status once ended (as Wait gives it).
  int status() const { return status_; }

 private:
  void Reap(int raw);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1, out_ = -1;
  bool done_ = false;
  int status_ = -1;
};

// A peer on the line at device: standard input and output on it, opened
// blocking as lrzsz wants it, started in cwd, its standard error quiet.
// Null when the device does not open.
std::unique_ptr<ChildProcess> PeerOnLine(const std::vector<std::string>& argv, const std::string& device,
                                         const std::string& cwd);

}  // namespace zc::test
