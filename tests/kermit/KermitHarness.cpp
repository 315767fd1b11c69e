#include "tests/kermit/KermitHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "transfer/ProtocolFiles.h"

extern char** environ;

namespace zc::test {
namespace {

std::map<const TProtocolData*, KermitSide*>& Sides() {
  static std::map<const TProtocolData*, KermitSide*> sides;
  return sides;
}

KermitSide& SideOf(TProtocolData& P) { return *Sides().at(&P); }

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// A packet trace line: controls as ^X, the rest as it is, cut at 120.
std::string Printable(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    if (s.size() > 120) return s + "...";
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
  Sides()[P_.get()] = this;
  P_->NextFileProc = NextFile;
  P_->AcceptProc = Accept;
  P_->LogProc = Log;
  P_->StatusProc = Status;
  P_->UpcaseFileNames = false;
  P_->HandshakeWait = s.RetryWaitTicks;
  Set(eoKermitMaxLen, s.MaxLen);
  Set(eoKermitMaxWindows, s.Windows);
  Set(eoBlockCheckMethod, s.Check == '1' ? bcmChecksum : s.Check == '2' ? bcmChecksum2 : bcmCrcK);
}

KermitSide::~KermitSide() {
  if (P_->Running) {
    std::lock_guard<std::recursive_mutex> g(P_->Lock);
    StopProtocol(*P_);
  }
  Sides().erase(P_.get());
}

void KermitSide::Set(TEngineOption option, std::uint32_t value) {
  int e = KermitSetOption(*P_, option, value);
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
    std::int32_t ticks = static_cast<std::int32_t>(elapsed / 55);
    if (ticks > line_->Now()) line_->AdvanceTicks(ticks - line_->Now());
    line_->Pump();
    std::vector<std::uint8_t> out = line_->TakeOutput();
    pending.insert(pending.end(), out.begin(), out.end());
    pollfd pfd{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    ::poll(&pfd, 1, 10);
    if (trace && !out.empty())
      std::fprintf(stderr, "%6ld > %s\n", static_cast<long>(elapsed), Printable(out).c_str());
    if (pfd.revents & POLLOUT) {
      ssize_t n = ::write(fd, pending.data(), pending.size());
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
      std::vector<std::uint8_t> ab = a.TakeOutput(), ba = b.TakeOutput();
      if (!ab.empty() && tamper) tamper(ab, context);
      if (trace && !ab.empty()) std::fprintf(stderr, "%6d > %s\n", a.Now(), Printable(ab).c_str());
      if (trace && !ba.empty()) std::fprintf(stderr, "%6d < %s\n", b.Now(), Printable(ba).c_str());
      if (!ab.empty()) b.Feed(ab);
      if (!ba.empty()) a.Feed(ba);
      moved |= !ab.empty() || !ba.empty();
    }
    if (!moved) {
      // Nothing on the line: time moves to the next timer of either side.
      std::int32_t before = std::max(a.Now(), b.Now());
      a.Join(&b);
      bool any = a.AdvanceToNextTimer();
      a.Join(nullptr);
      if (!any) return false;
      std::int32_t now = std::max(a.Now(), b.Now());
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
  std::ostringstream c;
  c << "set line " << line << ", set carrier-watch off, set flow none, set parity " << s.Parity << ", set speed 115200"
    << ", set file type binary, set file names literal, set file collision overwrite"
    << ", set transfer display none, set delay 0, set attributes off"
    << ", set block-check " << s.Check << ", set window " << s.Windows
    << ", set receive packet-length " << s.MaxLen << ", set send packet-length " << s.MaxLen
    << ", set receive timeout 2, set send timeout 2, cd " << dir << ", " << commands << ", quit";
  log_ = dir + "/ckermit.log";
  std::string cmd = c.str();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const char* argv[] = {"kermit", "-Y", "-C", cmd.c_str(), nullptr};
  if (posix_spawnp(&pid_, "kermit", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
}

CKermit::~CKermit() {
  if (pid_ > 0) Wait(0);
}

int CKermit::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = 0;
  for (int waited = 0;; waited += 10) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (waited >= timeoutMs) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    ::usleep(10000);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CKermit::Output() const { return ReadFileText(log_); }

// ---- files and lines ---------------------------------------------------------------------

Pty::Pty() {
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
  MakeRaw(master);
  MakeRaw(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  path = name;
}

Pty::~Pty() {
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") + "/zc-kermit-XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) std::abort();
  return buf.data();
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  std::vector<std::uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

std::vector<std::uint8_t> TestBytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(i));
  std::mt19937 rng(seed);
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: out.insert(out.end(), 1 + rng() % 120, static_cast<std::uint8_t>(rng())); break;  // runs
      case 1:
        for (const char* t = "Kermit ~ # & text line\r\n"; *t; ++t) out.push_back(static_cast<std::uint8_t>(*t));
        break;
      default:
        for (int i = 0; i < 64; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

}  // namespace zc::test
