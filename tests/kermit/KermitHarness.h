// Test harness of the Kermit engine: one side of a transfer on a protocol
// record and an in-memory line, driven against a tty file descriptor in
// real time (C-Kermit on the other end) or against another side in
// simulated time; and C-Kermit itself as a child process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/kermit/KermitEngine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/MemoryLine.h"
#include "tests/support/PtyPair.h"

namespace zc::test {

struct KermitSettings {
  std::uint8_t Check = '1';       // '1', '2', '3'
  std::uint16_t MaxLen = 80;      // above 94: long packets
  std::uint16_t Windows = 1;
  std::uint16_t RetryWaitTicks = 36;  // HandshakeWait: short, so faults recover quickly
  const char* Parity = "none";        // C-Kermit's; with parity it asks for eighth-bit prefixing
};

class KermitSide {
 public:
  explicit KermitSide(const KermitSettings& s = {});
  ~KermitSide();

  TProtocolData& Record() { return *P_; }
  MemoryLine& Line() { return *line_; }
  void Set(TEngineOption option, std::uint32_t value);

  // Files to send, in order; received files go to dir.
  void SendFiles(std::vector<std::string> paths) { files_ = std::move(paths); }
  void ReceiveInto(const std::string& dir);
  void Start(bool send);
  bool Running() const;
  int Error() const { return P_->LastError; }
  const std::vector<int>& Logs() const { return logs_; }
  std::vector<std::string> Received() const { return received_; }

  // Runs against fd (a tty) until the transfer ends or timeoutMs pass;
  // false on the time-out.
  bool RunOnFd(int fd, int timeoutMs);

  // Callbacks of the record.
  static bool NextFile(TProtocolData& P, std::string& name);
  static bool Accept(TProtocolData& P, std::string& name);
  static void Log(TProtocolData& P, std::uint16_t code);
  static void Status(TProtocolData&, std::uint16_t) {}

 private:
  std::unique_ptr<TProtocolData> P_;
  std::shared_ptr<MemoryLine> line_;
  std::vector<std::string> files_;
  std::size_t next_ = 0;
  std::vector<int> logs_;
  std::vector<std::string> received_;
};

// Runs two sides joined by their lines in simulated time; tamper may change
// the bytes from the sender before they arrive (nullptr: none). False when
// they did not both end within the rounds.
using Tamper = void (*)(std::vector<std::uint8_t>& bytes, void* context);
bool RunPair(KermitSide& sender, KermitSide& receiver, Tamper tamper = nullptr, void* context = nullptr);

// C-Kermit on a tty path with the settings, running commands (e.g. "send f").
class CKermit {
 public:
  CKermit(const std::string& line, const KermitSettings& s, const std::string& commands, const std::string& dir);
  ~CKermit();
  // Waits for it to end (killing it after timeoutMs); its exit status.
  int Wait(int timeoutMs);
  std::string Output() const;

 private:
  std::string log_;
  std::unique_ptr<ChildProcess> child_;
};

// Every byte value, runs and text, of about size bytes, from seed.
std::vector<std::uint8_t> TestBytes(std::size_t size, unsigned seed);

}  // namespace zc::test
