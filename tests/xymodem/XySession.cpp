#include "tests/xymodem/XySession.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "transfer/DispatcherPort.h"
#include <gtest/gtest.h>

namespace zc::test {

// The peer runs behind socat: lrzsz flushes its tty as it exits, which on a
// pty can drop its last reply (the ACK of EOT); through socat that reply is
// already in a pipe. Its exit status comes back in a file.
PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& dir, const std::string& device)
    : dir_(dir) {
  std::string command;
  for (auto& a : argv) command += (command.empty() ? "" : " ") + a;
  command += "; echo $? > .peer_rc";
  std::filesystem::remove(dir + "/.peer_rc");
  ChildOptions o;
  o.cwd = dir;
  o.newSession = true;
  o.quiet = true;
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"socat", "FILE:" + device + ",raw,echo=0", "SYSTEM:" + command}, o);
}

int PeerProcess::Wait(int timeoutMs) {
  if (child_->Wait(timeoutMs) == -1) return -1;
  std::ifstream rc(dir_ + "/.peer_rc");
  int code = -1;
  if (!(rc >> code)) return -1;
  return code;
}

XferResult RunTransfer(const std::string& device, const XferOptions& o, const std::function<void()>& startPeer) {
  XferResult res;
  int port = 0;
  if (OpenPortByName(port, dmThreads, device, static_cast<std::int32_t>(o.baud), pNone, 8, 1, 8192, 8192) != 0) {
    res.error = -9999;
    return res;
  }
  {
    TZcProtocol proto;
    proto.SetLine(MakeDispatcherPort(static_cast<std::uint16_t>(port)), o.baud);
    proto.SetProtocolType(o.type);
    std::size_t next = 0;
    proto.OnProtocolNextFile = [&](TZcCustomProtocol&, std::string& name) {
      name = next < o.files.size() ? o.files[next++] : std::string();
    };
    proto.OnProtocolFinish = [&](TZcCustomProtocol& cp, int code) {
      res.finished = true;
      res.error = code;
      res.bytes = cp.BytesTransferred();
    };
    proto.OnProtocolError = [&](TZcCustomProtocol&, int code) { res.errors.push_back(code); };
    proto.OnProtocolLog = [&](TZcCustomProtocol&, std::uint16_t log) { res.logs.push_back(log); };
    if (!o.receiveDir.empty()) proto.SetDestinationDirectory(o.receiveDir);
    if (!o.receiveName.empty()) proto.SetFileName(o.receiveName);
    proto.SetUpcaseFileNames(false);
    if (o.configure) o.configure(proto);
    // A sender flushes what came before its start, so its peer starts after
    // it; a receiver calls first, so its peer is already listening.
    if (o.transmit) {
      proto.StartTransmit();
      if (startPeer) startPeer();
    } else {
      if (startPeer) startPeer();
      proto.StartReceive();
    }
    platform::ProcessMessagesUntil([&] { return res.finished; }, o.timeoutMs);
    if (!res.finished) {
      proto.CancelProtocol();
      platform::ProcessMessagesUntil([&] { return res.finished; }, 5000);
      res.finished = false;
    }
  }
  // The last reply may still be in the output ring: let it go out first.
  WaitUntil([&] { return OutBuffUsed(port) == 0; }, 5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ClosePort(port);
  return res;
}

PeerRun RunWithPeer(const std::vector<std::string>& relayArgs, const XferOptions& o,
                    const std::vector<std::string>& argv, const std::string& dir) {
  PeerRun run;
  RelayProcess relay(relayArgs);
  run.relayOk = relay.ok();
  if (!run.relayOk) return run;
  std::unique_ptr<PeerProcess> peer;
  run.result = RunTransfer(relay.pathA(), o, [&] { peer = std::make_unique<PeerProcess>(argv, dir, relay.pathB()); });
  run.peerStarted = peer != nullptr;
  if (peer) run.peerStatus = peer->Wait(30000);
  return run;
}

std::string FreshDir(const std::string& name) {
  std::string tag = "xy-" + name;
  for (char& c : tag)
    if (c == '/') c = '_';  // parameterised test names
  return MakeTempDir(tag);
}

}  // namespace zc::test
