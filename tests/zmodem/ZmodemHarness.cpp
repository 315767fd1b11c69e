#include "tests/zmodem/ZmodemHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>

#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

extern char** environ;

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
  // lrzsz may leave before its "OO" is read; do not wait long for it.
  P->FinishWait = 18;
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

int Spawn(const std::vector<std::string>& argv, const std::string& cwd, int fd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    const char* peerLog = std::getenv("ZPEERLOG");
    int null = peerLog ? ::open(peerLog, O_WRONLY | O_CREAT | O_APPEND, 0644) : ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

int Bridge(Session& s, int fd, int pid, int timeoutSec) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::int64_t start = NowMs();
  const std::int64_t deadline = start + timeoutSec * 1000LL;
  std::int64_t lastTick = 0;
  std::int64_t end = deadline;
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> buf(65536);
  int status = -1;
  bool peerDone = pid == 0;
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
    if (!peerDone) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        peerDone = true;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
    }
    if (!s.Running() && pending.empty() && s.Line->OutBuffUsed() == 0 && peerDone) break;
    // A session that has ended owes the peer nothing more once it left.
    if (!s.Running() && peerDone) break;
  }
  if (!peerDone) {
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    status = -1;
  }
  return status;
}

int RunWithPeer(Session& s, const std::vector<std::string>& argv, const std::string& cwd, int timeoutSec) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -2;
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  ::tcgetattr(master, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(master, TCSANOW, &t);
  int pid = Spawn(argv, cwd, slave);
  ::close(slave);
  int status = Bridge(s, master, pid, timeoutSec);
  ::close(master);
  return status;
}

int RunThroughRelay(Session& s, const std::vector<std::string>& relayArgs, const std::vector<std::string>& argv,
                    const std::string& cwd, int timeoutSec) {
  const char* bin = std::getenv("ZC_BIN_DIR");
  std::string relay = std::string(bin ? bin : "build/bin") + "/zc-relay";
  int out[2];
  if (::pipe(out) != 0) return -2;
  pid_t rp = ::fork();
  if (rp == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    std::vector<std::string> all = {relay};
    all.insert(all.end(), relayArgs.begin(), relayArgs.end());
    std::vector<char*> args;
    for (auto& a : all) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The relay prints the two device paths, one a line.
  std::string text;
  char c;
  int lines = 0;
  while (lines < 2 && ::read(out[0], &c, 1) == 1) {
    if (c == '\n') ++lines;
    text += c;
  }
  std::string a = text.substr(0, text.find('\n'));
  std::string b = text.substr(a.size() + 1);
  if (!b.empty() && b.back() == '\n') b.pop_back();
  int status = -3;
  int fa = ::open(a.c_str(), O_RDWR | O_NOCTTY);
  int fb = ::open(b.c_str(), O_RDWR | O_NOCTTY);
  if (fa >= 0 && fb >= 0) {
    termios t{};
    for (int fd : {fa, fb}) {
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
    }
    int pid = Spawn(argv, cwd, fb);
    ::close(fb);
    fb = -1;
    status = Bridge(s, fa, pid, timeoutSec);
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  ::kill(rp, SIGTERM);
  int st = 0;
  ::waitpid(rp, &st, 0);
  ::close(out[0]);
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

std::string TempDir(const std::string& tag) {
  std::string base = std::filesystem::temp_directory_path() / ("zmodem-" + tag + "-XXXXXX");
  std::vector<char> templ(base.begin(), base.end());
  templ.push_back(0);
  char* d = ::mkdtemp(templ.data());
  return d ? std::string(d) : std::string();
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zc::ztest
