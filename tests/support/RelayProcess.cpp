/*
 * Starts zc-relay as a child and keeps the two device paths it prints first, which a test can then
 * open with OpenRawTty.
 */
#include "tests/support/RelayProcess.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/Files.h"

namespace zc::test {

int OpenRawTty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

RelayProcess::RelayProcess(const std::vector<std::string>& args, bool quiet) {
  std::vector<std::string> argv = {Tool("zc-relay")};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions o;
  o.pipeOut = true;
  o.quiet = quiet;
  child_ = std::make_unique<ChildProcess>(argv, o);
  pathA_ = child_->ReadLine();
  pathB_ = child_->ReadLine();
  // If the relay ended after one line, the first path is dropped too, so no caller works with half
  // a pair.
  if (pathB_.empty()) pathA_.clear();
}

RelayProcess::~RelayProcess() { stop(); }

int RelayProcess::stop() { return child_->Stop(); }

}  // namespace zc::test
