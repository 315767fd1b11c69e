// A pseudo-terminal pair in place of a serial line: the side under test (a
// port, a peer program) opens path or takes slave, the test talks on master.
// Both ends are raw from the start (unless asked for the kernel's cooked
// defaults, as a terminal program expects), so nothing written early is
// cooked; the master does not block.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/Wait.h"

namespace zc::test {

class PtyPair {
 public:
  explicit PtyPair(bool raw = true);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master >= 0; }
  // While the slave end is held the master sees no hang-up when the
  // program under test closes the line.
  void CloseSlave();
  void CloseMaster();

  // All of data into the master, waiting for room as a sender must.
  bool WriteAll(std::string_view data) const;
  // Reads until n bytes came or timeoutMs passed.
  std::string ReadN(std::size_t n, int timeoutMs = kWaitMs) const;
  // Reads until nothing more came for quietMs once something did, or limitMs passed.
  std::string ReadQuiet(int quietMs, int limitMs) const;
  // Reads into got until it holds want (true) or timeoutMs passed.
  bool ReadUntil(std::string& got, std::string_view want, int timeoutMs = kWaitMs) const;
  // What is there to read now, waiting at most timeoutMs for a first byte.
  std::string ReadSome(int timeoutMs = 0) const;

  // True once another program has opened the slave side as a port does
  // (with its exclusive lock).
  bool HeldByPort() const;

  int master = -1;
  int slave = -1;
  std::string path;  // of the slave side
};

// Only the master of a new pty: nobody holds the slave, so the program under
// test is the first to open slavePath, and the master sees it close. The
// descriptor (or -1); non-blocking unless asked otherwise.
int OpenPtyMaster(std::string& slavePath, bool nonBlocking = true);

}  // namespace zc::test
