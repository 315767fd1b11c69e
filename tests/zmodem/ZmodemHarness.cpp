#include "tests/zmodem/ZmodemHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "tests/support/PtyPair.h"
#include "tests/support/RelayProcess.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

std::mutex gLock;
std::map<const TProtocolData*, Session*> gSessions;

Session& Of(TProtocolData& P) {
  std::lock_guard<std::mutex> g(gLock);
  return *gSessions.at(&P);
}

void StatusCb(TProtocolData&, std::uint16_t) {}
void LogCb(TProtocolData& P, std::uint16_t code) { Of(P).Log.emplace_back(code, P.PathName); }
bool NextCb(TProtocolData& P, std::string& name) {
  Session& s = Of(P);
  if (s.NextFile >= s.Files.size()) return false;
  name = s.Files[s.NextFile++];
  return true;
}
bool AcceptCb(TProtocolData& P, std::string& name) {
  Session& s = Of(P);
  return s.Accept ? s.Accept(name) : true;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Session::Session(std::uint32_t outSize) {
  InitProtocolData(P, 0, 0);
  Line = std::make_shared<MemoryLine>(1, outSize);
  SetProtocolPort(*P, Line);
  P->ProtocolType = ptZmodem;
  ZmodemInit(*P, ptZmodem);
  P->StatusProc = StatusCb;
  P->LogProc = LogCb;
  P->NextFileProc = NextCb;
  P->AcceptProc = AcceptCb;
  std::lock_guard<std::mutex> g(gLock);
  gSessions[P.get()] = this;
}

Session::~Session() {
  std::lock_guard<std::mutex> g(gLock);
  gSessions.erase(P.get());
}

void Session::StartReceive(const std::string& dir) {
  // lrzsz may leave before its "OO" is read; do not wait long for it. A
  // sender keeps the engine's wait: rz passes over a ZEOF that comes before
  // the data it asked for again and only asks once more after its own 10 s
  // without a header, so ZEOFs repeated faster than that keep it waiting.
  P->FinishWait = 18;
  P->DestDirectory = dir;
  StartProtocol(*P, ptZmodem, ZmodemPrepareReceive, ZmodemReceive);
}

void Session::StartSend(std::vector<std::string> files) {
  Files = std::move(files);
  NextFile = 0;
  StartProtocol(*P, ptZmodem, ZmodemPrepareTransmit, ZmodemTransmit);
}

int Session::Count(std::uint16_t code) const {
  int n = 0;
  for (auto& e : Log) n += e.first == code;
  return n;
}

std::unique_ptr<test::ChildProcess> Spawn(const std::vector<std::string>& argv, const std::string& cwd, int fd) {
  test::ChildOptions o;
  o.cwd = cwd;
  o.stdioFd = fd;
  o.newSession = true;
  const char* peerLog = std::getenv("ZPEERLOG");
  if (peerLog) o.errorFile = peerLog;
  o.quiet = true;
  return std::make_unique<test::ChildProcess>(argv, o);
}

int Bridge(Session& s, int fd, test::ChildProcess* peer, int timeoutSec) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::int64_t start = NowMs();
  const std::int64_t deadline = start + timeoutSec * 1000LL;
  std::int64_t lastTick = 0;
  std::int64_t end = deadline;
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> buf(65536);
  int status = -1;
  bool peerDone = peer == nullptr;
  while (NowMs() < end) {
    // Once the session has ended the peer gets a while to finish, no more (a
    // peer that lost our last answer on a loaded machine waits out a time-out).
    if (!s.Running() && end == deadline) end = std::min(deadline, NowMs() + 10000);
    // Take from the line only what the device can soon carry, so a flush of
    // the line's output drops what a real port would drop.
    if (pending.size() < 4096) {
      auto out = s.Line->TakeOutput();
      pending.insert(pending.end(), out.begin(), out.end());
    }
    if (!pending.empty()) {
      ssize_t n = ::write(fd, pending.data(), pending.size());
      if (n > 0 && std::getenv("ZTRACE")) std::fprintf(stderr, "%6lld out %zd %.*s\n", (long long)(NowMs() - start), n, (int)std::min<ssize_t>(n, 40), (const char*)pending.data());
      if (n > 0) pending.erase(pending.begin(), pending.begin() + n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) pending.clear();
    }
    pollfd pfd{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    // A peer that has gone leaves the device hung up: poll would not wait.
    if (peerDone) ::usleep(2000);
    else ::poll(&pfd, 1, 2);
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      s.Line->Feed({buf.data(), static_cast<std::size_t>(n)});
      if (std::getenv("ZTRACE")) std::fprintf(stderr, "%6lld in  %zd %.*s\n", (long long)(NowMs() - start), n, (int)std::min<ssize_t>(n, 40), (const char*)buf.data());
      if (static_cast<std::size_t>(n) < buf.size()) break;
    }
    std::int64_t tick = (NowMs() - start) / 55;
    if (tick > lastTick) {
      s.Line->AdvanceTicks(static_cast<std::int32_t>(tick - lastTick));
      lastTick = tick;
    }
    s.Line->Pump();
    if (!peerDone && peer->Ended()) {
      peerDone = true;
      status = peer->status();
    }
    if (!s.Running() && pending.empty() && s.Line->OutBuffUsed() == 0 && peerDone) break;
    // A session that has ended owes the peer nothing more once it left.
    if (!s.Running() && peerDone) break;
  }
  if (!peerDone) status = peer->Wait(0);  // killed: -1
  return status;
}

int RunWithPeer(Session& s, const std::vector<std::string>& argv, const std::string& cwd, int timeoutSec) {
  test::PtyPair pty;
  if (!pty.ok()) return -2;
  auto peer = Spawn(argv, cwd, pty.slave);
  pty.CloseSlave();
  return Bridge(s, pty.master, peer.get(), timeoutSec);
}

int RunThroughRelay(Session& s, const std::vector<std::string>& relayArgs, const std::vector<std::string>& argv,
                    const std::string& cwd, int timeoutSec) {
  test::RelayProcess relay(relayArgs, true);
  if (!relay.ok()) return -2;
  int status = -3;
  // The peer's side blocks, as a program's terminal does.
  int fa = ::open(relay.pathA().c_str(), O_RDWR | O_NOCTTY);
  int fb = ::open(relay.pathB().c_str(), O_RDWR | O_NOCTTY);
  if (fa >= 0 && fb >= 0) {
    termios t{};
    for (int fd : {fa, fb}) {
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
    }
    auto peer = Spawn(argv, cwd, fb);
    ::close(fb);
    fb = -1;
    status = Bridge(s, fa, peer.get(), timeoutSec);
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return status;
}

bool RunJoined(Session& a, Session& b, int maxSteps) {
  a.Line->Join(b.Line.get());
  b.Line->Join(a.Line.get());
  for (int i = 0; i < maxSteps; ++i) {
    a.Line->Pump();
    if (!a.Running() && !b.Running()) return true;
    if (!a.Line->AdvanceToNextTimer()) return !a.Running() && !b.Running();
  }
  return false;
}

std::string TempDir(const std::string& tag) { return test::MakeTempDir("zmodem-" + tag); }

}  // namespace zc::ztest
