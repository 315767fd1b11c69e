// Runs the Zmodem engine on the protocol record over an in-memory line, and
// bridges that line to a pty or any device where a real peer (sz, rz, the
// fault relay) sits on the other end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolData.h"

namespace zc::ztest {

struct Session {
  explicit Session(std::uint32_t outSize = 16384);
  ~Session();

  std::unique_ptr<TProtocolData> P;
  std::shared_ptr<MemoryLine> Line;

  // Files offered when sending, one after the other.
  std::vector<std::string> Files;
  std::size_t NextFile = 0;
  // (log code, path) of every log callback.
  std::vector<std::pair<std::uint16_t, std::string>> Log;
  // Decides on each offered file; accepts all when empty.
  std::function<bool(std::string&)> Accept;

  void StartReceive(const std::string& dir);
  void StartSend(std::vector<std::string> files);
  bool Running() const { return P->Running; }
  int LastError() const { return P->LastError; }
  int Count(std::uint16_t logCode) const;
};

// Runs peer (argv) on the slave side of a fresh pty in cwd while the session
// talks on the master side; returns the peer's exit status (-1 when it had
// to be killed at the deadline).
int RunWithPeer(Session& s, const std::vector<std::string>& argv, const std::string& cwd, int timeoutSec = 60);

// Bridges the session to an open device until the session and the peer
// (if any) end or the deadline passes; the peer's status.
int Bridge(Session& s, int fd, test::ChildProcess* peer, int timeoutSec);

// Starts a program in its own session with stdin and stdout on fd, in cwd;
// its standard error goes to the file ZPEERLOG names, else nowhere.
std::unique_ptr<test::ChildProcess> Spawn(const std::vector<std::string>& argv, const std::string& cwd, int fd);

// Runs peer (argv, in cwd) on side B of a zc-relay started with relayArgs
// while the session talks on side A; the peer's exit status.
int RunThroughRelay(Session& s, const std::vector<std::string>& relayArgs, const std::vector<std::string>& argv,
                    const std::string& cwd, int timeoutSec = 60);

// Two sessions on joined lines, moved on until both have finished (time
// jumps to the next timer whenever nothing else moves); false on a hang.
bool RunJoined(Session& a, Session& b, int maxSteps = 1000000);

// Files and folders for the tests.
std::string TempDir(const std::string& tag);

// A source and a destination folder, fresh for each test.
struct Dirs {
  explicit Dirs(const std::string& tag = "") : src(TempDir(tag + "src")), dst(TempDir(tag + "dst")) {}
  std::string src;
  std::string dst;
};

// File sizes around the block lengths.
inline constexpr std::size_t kSizes[] = {0, 1, 1023, 1024, 1025, 8191, 8192, 8193};
using test::Exists;
using test::RandomBytes;
using test::ReadBytes;
using test::WriteBytes;

}  // namespace zc::ztest
