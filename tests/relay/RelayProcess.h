// Test helper: runs zc-relay as a child process and opens its two devices.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zc::test {

// Opens a tty path raw and non-blocking; -1 on failure.
int OpenRawTty(const std::string& path);

class RelayProcess {
 public:
  // args go to zc-relay after its name; the binary is found via ZC_BIN_DIR.
  explicit RelayProcess(const std::vector<std::string>& args);
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool ok() const { return !pathA_.empty() && !pathB_.empty(); }
  const std::string& pathA() const { return pathA_; }
  const std::string& pathB() const { return pathB_; }
  // Stops the relay (SIGTERM) and waits; returns its exit status.
  int stop();

 private:
  pid_t pid_ = -1;
  std::string pathA_, pathB_;
};

struct Exchanged {
  std::vector<std::uint8_t> atB, atA;
};

// Writes toB into side A and toA into side B at the same time, in writes of
// at most chunk bytes, reading both sides; ends once all is written and
// quietMs pass without a byte.
Exchanged Exchange(int fdA, int fdB, const std::vector<std::uint8_t>& toB, const std::vector<std::uint8_t>& toA,
                   std::size_t chunk, int quietMs);

std::string BinDir();

// Reproducible test data.
std::vector<std::uint8_t> RandomData(std::size_t n, unsigned seed);

}  // namespace zc::test
