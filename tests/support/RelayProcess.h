// The fault relay zc-relay as a child process: two pty pairs joined by it,
// their device paths read from its first two lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zc::test {

// Opens a tty path raw and non-blocking; -1 on failure.
int OpenRawTty(const std::string& path);

class RelayProcess {
 public:
  // args go to zc-relay after its name.
  explicit RelayProcess(const std::vector<std::string>& args, bool quiet = false);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool ok() const { return !pathA_.empty() && !pathB_.empty(); }
  const std::string& pathA() const { return pathA_; }
  const std::string& pathB() const { return pathB_; }
  // Stops the relay (SIGTERM) and waits; its exit code.
  int stop();

 private:
  std::unique_ptr<ChildProcess> child_;
  std::string pathA_, pathB_;
};

}  // namespace zc::test
