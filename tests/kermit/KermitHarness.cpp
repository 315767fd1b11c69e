/*
 * Drives a transfer by moving bytes between an in-memory line and the far end: a file descriptor
 * in real time, or a second side in simulated time. Each side enters its record in a shared map,
 * through which the static callbacks find the object holding their file list and logs. Files or
 * directory are set first, then Start, then RunOnFd or RunPair, which pump until the record stops
 * running. The rest runs C-Kermit as a child process with matching settings and makes the data to
 * send.
 */
#include "tests/kermit/KermitHarness.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "transfer/ProtocolFiles.h"

namespace zc::test {
namespace {

std::map<const TProtocolData*, KermitSide*>& Sides() {
  static std::map<const TProtocolData*, KermitSide*> sides;
  return sides;
}

// Throws for a record that has no entry, so a callback works only between a side's constructor and
// destructor.
KermitSide& SideOf(TProtocolData& P) { return *Sides().at(&P); }

// A packet trace line: controls as ^X, the rest as it is, cut at 120.
std::string Printable(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (s.size() > 120) return s + "...";
    // Byte 13 prints as ^M, since 13 + 64 is 'M'.
    if (b < 32) s += '^', s += static_cast<char>(b + 64);
    else s += static_cast<char>(b);
  }
  return s;
}

}  // namespace

KermitSide::KermitSide(const KermitSettings& s) {
  InitProtocolData(P_, 0, 0);
  line_ = std::make_shared<MemoryLine>(1, 65536);
  SetProtocolPort(*P_, line_);
  InitKermitData(*P_, ptKermit);
  // The record lives on the heap, so its address is a stable key.
  Sides()[P_.get()] = this;
  P_->NextFileProc = NextFile;
  P_->AcceptProc = Accept;
  P_->LogProc = Log;
  P_->StatusProc = Status;
  P_->UpcaseFileNames = false;
  P_->HandshakeWait = s.RetryWaitTicks;
  Set(eoKermitMaxLen, s.MaxLen);
  Set(eoKermitMaxWindows, s.Windows);
  // '3', like anything other than '1' and '2', selects bcmCrcK.
  Set(eoBlockCheckMethod, s.Check == '1' ? bcmChecksum : s.Check == '2' ? bcmChecksum2 : bcmCrcK);
}

KermitSide::~KermitSide() {
  if (P_->Running) {
    std::lock_guard<std::recursive_mutex> g(P_->Lock);
    StopProtocol(*P_);
  }
  // The entry goes after the stop, so a callback made while stopping still finds its side.
  Sides().erase(P_.get());
}

void KermitSide::Set(TEngineOption option, std::uint32_t value) {
  int e = KermitSetOption(*P_, option, value);
  // A refused option ends the program, so no test runs with settings other than those it names.
  if (e != 0) std::abort();
}

void KermitSide::ReceiveInto(const std::string& dir) { P_->DestDirectory = dir; }

void KermitSide::Start(bool send) {
  if (send) StartProtocol(*P_, ptKermit, KermitPrepareTransmit, KermitTransmit);
  else StartProtocol(*P_, ptKermit, KermitPrepareReceive, KermitReceive);
}

bool KermitSide::Running() const { return P_->Running; }

bool KermitSide::NextFile(TProtocolData& P, std::string& name) {
  KermitSide& s = SideOf(P);
  if (s.next_ >= s.files_.size()) return false;
  name = s.files_[s.next_++];
  return true;
}

bool KermitSide::Accept(TProtocolData& P, std::string& name) {
  SideOf(P).received_.push_back(name);
  return true;
}

void KermitSide::Log(TProtocolData& P, std::uint16_t code) { SideOf(P).logs_.push_back(code); }

bool KermitSide::RunOnFd(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<std::uint8_t> pending;
  std::uint8_t buf[8192];
  const bool trace = std::getenv("ZC_KERMIT_TRACE") != nullptr;
  while (P_->Running) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (elapsed > timeoutMs) return false;
    // Ticks of 55 ms since the start: 1000 ms gives 18. The line's clock only moves forward to
    // this, so the engine's time-outs follow real time.
    std::int32_t ticks = static_cast<std::int32_t>(elapsed / 55);
    if (ticks > line_->Now()) line_->AdvanceTicks(ticks - line_->Now());
    line_->Pump();
    std::vector<std::uint8_t> out = line_->TakeOutput();
    pending.insert(pending.end(), out.begin(), out.end());
    // POLLOUT is asked for only with bytes waiting; a writable descriptor would otherwise end each
    // poll at once and the loop would spin. The 10 ms limit keeps the clock moving on a silent
    // line.
    pollfd pfd{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    ::poll(&pfd, 1, 10);
    if (trace && !out.empty())
      std::fprintf(stderr, "%6ld > %s\n", static_cast<long>(elapsed), Printable(out).c_str());
    if (pfd.revents & POLLOUT) {
      ssize_t n = ::write(fd, pending.data(), pending.size());
      // A write may take only part; the rest stays in order for the next pass.
      if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
    }
    if (pfd.revents & POLLIN) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) line_->Feed({buf, static_cast<std::size_t>(n)});
      if (trace && n > 0)
        std::fprintf(stderr, "%6ld < %s\n", static_cast<long>(elapsed),
                     Printable({buf, buf + n}).c_str());
    }
  }
  // Let the last answer reach the peer.
  for (int i = 0; i < 100 && !pending.empty(); ++i) {
    // At most 100 polls of 10 ms, so a peer that has stopped reading holds this up for about a
    // second.
    pollfd pfd{fd, POLLOUT, 0};
    ::poll(&pfd, 1, 10);
    ssize_t n = ::write(fd, pending.data(), pending.size());
    if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
  }
  return true;
}

bool RunPair(KermitSide& sender, KermitSide& receiver, Tamper tamper, void* context) {
  MemoryLine& a = sender.Line();
  MemoryLine& b = receiver.Line();
  const bool trace = std::getenv("ZC_KERMIT_TRACE") != nullptr;
  for (int round = 0; round < 200000 && (sender.Running() || receiver.Running()); ++round) {
    bool moved = false;
    for (int i = 0; i < 4; ++i) {
      moved |= a.Pump() > 0;
      moved |= b.Pump() > 0;
      // Both outputs are taken before either is fed, so an answer comes in a later pass at the
      // earliest.
      std::vector<std::uint8_t> ab = a.TakeOutput(), ba = b.TakeOutput();
      if (!ab.empty() && tamper) tamper(ab, context);
      if (trace && !ab.empty()) std::fprintf(stderr, "%6d > %s\n", a.Now(), Printable(ab).c_str());
      if (trace && !ba.empty()) std::fprintf(stderr, "%6d < %s\n", b.Now(), Printable(ba).c_str());
      // Checked again because tamper may have removed every byte, which loses the packet.
      if (!ab.empty()) b.Feed(ab);
      if (!ba.empty()) a.Feed(ba);
      moved |= !ab.empty() || !ba.empty();
    }
    if (!moved) {
      // Nothing on the line: time moves to the next timer of either side.
      std::int32_t before = std::max(a.Now(), b.Now());
      // Joined only for this step, so that the timers of both sides count.
      a.Join(&b);
      bool any = a.AdvanceToNextTimer();
      a.Join(nullptr);
      // With no bytes moving and no timer to wait for, neither side can go on.
      if (!any) return false;
      std::int32_t now = std::max(a.Now(), b.Now());
      // The clock stood still, so one tick is forced on both sides; otherwise the next round could
      // find the same moment again.
      if (now == before) {
        a.AdvanceTicks(1);
        b.AdvanceTicks(1);
      }
    }
  }
  return !sender.Running() && !receiver.Running();
}

// ---- C-Kermit --------------------------------------------------------------------------

CKermit::CKermit(const std::string& line, const KermitSettings& s, const std::string& commands,
                 const std::string& dir) {
  // One comma-separated command line: settings first, then cd, so that relative file names and
  // received files belong to dir, then the transfer, and quit so that the child ends. The 2 s
  // time-outs are close to the default 36 ticks of our side (36 x 55 ms = 1.98 s).
  std::ostringstream c;
  c << "set line " << line << ", set carrier-watch off, set flow none, set parity " << s.Parity << ", set speed 115200"
    << ", set file type binary, set file names literal, set file collision overwrite"
    << ", set transfer display none, set delay 0, set attributes off"
    << ", set block-check " << s.Check << ", set window " << s.Windows
    << ", set receive packet-length " << s.MaxLen << ", set send packet-length " << s.MaxLen
    << ", set receive timeout 2, set send timeout 2, cd " << dir << ", " << commands << ", quit";
  log_ = dir + "/ckermit.log";
  ChildOptions o;
  o.outputFile = log_;
  child_ = std::make_unique<ChildProcess>(std::vector<std::string>{"kermit", "-Y", "-C", c.str()}, o);
}

CKermit::~CKermit() = default;  // one still running is killed

int CKermit::Wait(int timeoutMs) { return child_->Wait(timeoutMs); }

std::string CKermit::Output() const { return ReadFile(log_); }

// ---- test data ---------------------------------------------------------------------------

std::vector<std::uint8_t> TestBytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> out;
  // All 256 values come first, so any size from 256 up contains each of them.
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(i));
  std::mt19937 rng(seed);
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: out.insert(out.end(), 1 + rng() % 120, static_cast<std::uint8_t>(rng())); break;  // runs
      case 1:
        // The text holds ~, # and &, Kermit's usual prefix characters, which must themselves be
        // quoted in a packet.
        for (const char* t = "Kermit ~ # & text line\r\n"; *t; ++t) out.push_back(static_cast<std::uint8_t>(*t));
        break;
      default:
        for (int i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  // The last piece may overshoot by up to 119 bytes; the cut makes the size exact, and also
  // shortens the opening table for sizes below 256.
  out.resize(size);
  return out;
}

}  // namespace zc::test
