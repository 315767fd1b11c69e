// Runs an outside program and waits for it: an argument vector (no shell),
// standard input, output and error on /dev/null, a session of its own (no
// controlling terminal), a time-out after which the child is ended by its
// pid, and its end with the caller's thread should that end first. While it waits, idle runs about every 10 ms (the window's messages).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zc::setup {

struct TChildResult {
  bool started = false;
  bool timedOut = false;
  bool exited = false;  // ended by exit (not by a signal)
  int status = -1;      // exit status, or the signal number
  std::string error;    // why it did not start
  int startError = 0;   // its errno value
  int pid = 0;
  bool Succeeded() const { return started && !timedOut && exited && status == 0; }
};

TChildResult RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                        const std::function<void()>& idle = {});

}  // namespace zc::setup
