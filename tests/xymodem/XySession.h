// Test harness: one transfer through the protocol component on a pty (a
// side of zc-relay), with a peer program on the relay's other side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/RelayProcess.h"
#include "transfer/ZcProtocol.h"

namespace zc::test {

// A program run with its stdin and stdout on a tty, in a working folder.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& device);
  // The exit status (WEXITSTATUS), or -1 when it had to be killed after timeoutMs.
  int Wait(int timeoutMs);

 private:
  std::string dir_;
  std::unique_ptr<ChildProcess> child_;
};

struct XferResult {
  bool finished = false;  // the finish event came
  int error = 0;          // its error code
  std::uint32_t bytes = 0;
  std::vector<int> errors;  // error events
  std::vector<std::uint16_t> logs;
};

struct XferOptions {
  std::uint16_t type = ptXmodemCRC;
  bool transmit = true;
  std::vector<std::string> files;  // to send
  std::string receiveDir;          // for a batch receive
  std::string receiveName;         // for an Xmodem receive
  std::uint32_t baud = 115200;
  int timeoutMs = 120000;
  std::function<void(TZcProtocol&)> configure;
};

// Runs the transfer on device; peer (if any) starts once the port is open.
XferResult RunTransfer(const std::string& device, const XferOptions& o,
                       const std::function<void()>& startPeer = nullptr);

// One transfer on side A of a zc-relay started with relayArgs while a peer
// (argv, in dir) runs on side B, waited for once the transfer has ended.
struct PeerRun {
  bool relayOk = false;
  bool peerStarted = false;
  XferResult result;
  int peerStatus = -1;  // PeerProcess::Wait's
};
PeerRun RunWithPeer(const std::vector<std::string>& relayArgs, const XferOptions& o,
                    const std::vector<std::string>& argv, const std::string& dir);

// A fresh empty folder under the test temp folder.
std::string FreshDir(const std::string& name);

}  // namespace zc::test
