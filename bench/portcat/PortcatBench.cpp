// Port throughput and trigger latency, each against a peer in the same run:
// zc-portcat over a pty pair against cat over the same kind of pair, and the
// time from a byte written on the far side to its data-trigger handler
// against a thread that waits on the tty itself. Prints ratios.
//   bench_portcat [--mb N] [--rounds N]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/port/ZcPort.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A raw pseudo-terminal pair for one measurement: the bench works on Master, and the program or
// port under test opens the slave by Path. Slave stays open until the destructor, so the master
// sees no hangup while the other side has not opened the device yet or has already left it.
struct Pty {
  int Master = -1, Slave = -1;
  std::string Path;
  Pty() {
    // Raw mode keeps the line discipline from echoing, translating or holding back bytes for a
    // whole line, so the count written on one end matches the count read on the other.
    termios t{};
    ::cfmakeraw(&t);
    ::openpty(&Master, &Slave, nullptr, &t, nullptr);
    Path = ::ttyname(Slave);
    ::fcntl(Master, F_SETFD, FD_CLOEXEC);
    ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    if (Slave >= 0) ::close(Slave);
    ::close(Master);
  }
};

// readlink does not terminate the text, so its result gives the length. /opt/b/bench_portcat
// yields /opt/b, which lets main find zc-portcat beside the bench whatever the working directory
// is.
std::string BinDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

// Spawns argv with the given stdin/stdout; -1 leaves one as it is.
pid_t Spawn(const std::vector<std::string>& args, int in, int out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears close-on-exec on the copy: the child keeps 0 and 1, while the O_CLOEXEC originals
  // vanish at exec.
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  std::vector<char*> argv;
  // The pointers lead into args, which outlives the spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// write may take less than asked, hence the loop. An error other than EINTR ends it silently; main
// ignores SIGPIPE, so a reader that has gone shows up here as a failed write and does not kill the
// bench.
void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Counts bytes and discards them in one static buffer, so two threads must not call it at once.
// The last read is not trimmed, so the result can exceed want; end of file or an error makes it
// smaller.
std::size_t ReadCount(int fd, std::size_t want) {
  static char buf[1 << 16];
  std::size_t got = 0;
  while (got < want) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Bytes from the pty's far side through the program to a pipe: MB/s.
double Receive(const std::vector<std::string>& cmd, std::size_t bytes, bool pathLast) {
  Pty pty;
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return 0;
  std::vector<std::string> args = cmd;
  if (pathLast) args.push_back(pty.Path);
  // The child's stdin is a pipe that stays empty and open until the measurement is over, so a
  // program that reads it waits instead of seeing end of input. The parent then drops its own
  // out[1]; otherwise ReadCount would not see end of file after the child exits.
  pid_t pid = Spawn(args, in[0], out[1]);
  ::close(out[1]);
  ::close(in[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it open the device
  std::string block(1 << 16, 'r');
  auto t0 = Clock::now();
  // Writing needs its own thread: pty and pipe hold little, so writing all the bytes before
  // reading any would block for good.
  std::thread w([&] {
    for (std::size_t s = 0; s < bytes; s += block.size()) WriteAll(pty.Master, block.data(), block.size());
  });
  std::size_t got = ReadCount(out[0], bytes);
  auto t1 = Clock::now();
  w.join();
  ::close(in[1]);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  double s = std::chrono::duration<double>(t1 - t0).count();
  // A short count yields 0 rather than a rate over fewer bytes. 64 MB means 67,108,864 bytes, so
  // 0.5 s gives 134.2 MB/s.
  return got < bytes ? 0 : bytes / s / 1e6;
}

// Bytes from a pipe through the program to the pty's far side: MB/s. The
// program gets the device path as its last argument, or as its standard output.
double Send(std::vector<std::string> cmd, std::size_t bytes, bool pathLast) {
  Pty pty;
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return 0;
  int slaveOut = -1;
  if (pathLast)
    cmd.push_back(pty.Path);
  else
    slaveOut = ::open(pty.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  pid_t pid = Spawn(cmd, in[0], slaveOut);
  ::close(in[0]);
  if (slaveOut >= 0) ::close(slaveOut);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string block(1 << 16, 's');
  auto t0 = Clock::now();
  // The writer closes in[1] after the last block, which gives the program its end of input. The
  // count on the master, not an end of file, ends the timing.
  std::thread w([&] {
    for (std::size_t s = 0; s < bytes; s += block.size()) WriteAll(in[1], block.data(), block.size());
    ::close(in[1]);
  });
  std::size_t got = ReadCount(pty.Master, bytes);
  auto t1 = Clock::now();
  w.join();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  double s = std::chrono::duration<double>(t1 - t0).count();
  return got < bytes ? 0 : bytes / s / 1e6;
}

// Passes one arrival from the thread that sees the byte to Rounds. Mu guards Hit and At, and Hit
// is what the wait tests.
struct TLatency {
  std::mutex Mu;
  std::condition_variable Cv;
  bool Hit = false;
  Clock::time_point At;
};

std::uint16_t LatencyHandler(zc::platform::MsgHandle, std::uint32_t msg, std::uint16_t, std::int32_t, void* ctx) {
  if (msg != zc::msgTriggerData) return 0;
  auto* l = static_cast<TLatency*>(ctx);
  // Taken before the lock, so waiting for Mu does not count as latency.
  auto now = Clock::now();
  std::lock_guard<std::mutex> g(l->Mu);
  l->At = now;
  l->Hit = true;
  l->Cv.notify_all();
  return 0;
}

// Writes one byte at a time on the far side; the microseconds until lat was hit.
std::vector<double> Rounds(int rounds, int master, TLatency& lat, const std::function<void()>& after) {
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    {
      // Cleared before the write; a hit left from the previous round would end the next wait at
      // once.
      std::lock_guard<std::mutex> g(lat.Mu);
      lat.Hit = false;
    }
    auto t0 = Clock::now();
    WriteAll(master, "X", 1);
    std::unique_lock<std::mutex> l(lat.Mu);
    // The predicate also catches a hit that came before the wait began. A round without one in 2 s
    // gives no sample.
    if (!lat.Cv.wait_for(l, std::chrono::seconds(2), [&] { return lat.Hit; })) continue;
    us.push_back(std::chrono::duration<double, std::micro>(lat.At - t0).count());
    l.unlock();
    after();
    // Lets the receiving side go back to sleep, so the next round measures a real wake-up.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return us;
}

// Sorts its own copy. With an even count it takes the upper middle: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Microseconds from a write on the master to the data-trigger handler.
std::vector<double> TriggerLatency(int rounds) {
  Pty pty;
  int port = 0;
  if (zc::OpenPortByName(port, zc::dmThreads, pty.Path, 115200, zc::pNone, 8, 1, 8192, 8192) != 0) return {};
  TLatency lat;
  zc::RegisterTriggerHandler(port, 0, LatencyHandler, true, &lat);
  zc::AddDataTriggerStr(port, "X", false);
  // Nothing here reads the port, so each byte is flushed after its round and does not pile up in
  // the input buffer.
  std::vector<double> us = Rounds(rounds, pty.Master, lat, [&] { zc::FlushInBuffer(port); });
  zc::ClosePort(port);
  return us;
}

// The peer: a thread that polls the tty and reads the byte itself.
std::vector<double> PlainLatency(int rounds) {
  Pty pty;
  std::atomic<bool> stop{false};
  TLatency lat;
  std::thread r([&] {
    char c;
    while (!stop) {
      pollfd p{pty.Slave, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop even when no byte comes; without it the join
      // below could hang.
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(pty.Slave, &c, 1) != 1) continue;
      auto now = Clock::now();
      std::lock_guard<std::mutex> g(lat.Mu);
      lat.At = now;
      lat.Hit = true;
      lat.Cv.notify_all();
    }
  });
  std::vector<double> us = Rounds(rounds, pty.Master, lat, [] {});
  stop = true;
  r.join();
  return us;
}

double IdleCpuPercent(double seconds) {
  Pty pty;
  int port = 0;
  if (zc::OpenPortByName(port, zc::dmThreads, pty.Path, 115200, zc::pNone, 8, 1, 8192, 8192) != 0) return -1;
  timespec a{}, b{};
  // The process clock counts CPU time of all threads, so the port's own are included, while this
  // thread sleeps. 0.01 s used over 2 s gives 0.5 percent.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  zc::ClosePort(port);
  double used = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  return used / seconds * 100;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 64;
  int rounds = 1000;
  // Options come in pairs, so a last flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--mb")) mb = std::strtoul(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::size_t bytes = mb << 20;
  const std::string portcat = BinDir() + "/zc-portcat";

  double catIn = Receive({"cat"}, bytes, true);
  double zcIn = Receive({portcat, "--device"}, bytes, true);
  std::printf("receive  %zu MB: cat %.1f MB/s, zc-portcat %.1f MB/s, ratio %.2f\n", mb, catIn, zcIn,
              catIn > 0 ? zcIn / catIn : 0);

  double catOut = Send({"cat"}, bytes, false);
  double zcOut = Send({portcat, "--device"}, bytes, true);
  std::printf("send     %zu MB: cat %.1f MB/s, zc-portcat %.1f MB/s, ratio %.2f\n", mb, catOut, zcOut,
              catOut > 0 ? zcOut / catOut : 0);

  double plain = Median(PlainLatency(rounds));
  double trig = Median(TriggerLatency(rounds));
  std::printf("latency  median over %d bytes: tty read %.1f us, data trigger %.1f us, ratio %.2f\n", rounds, plain,
              trig, plain > 0 ? trig / plain : 0);
  std::printf("idle     one open port: %.3f %% of a CPU\n", IdleCpuPercent(2.0));
  return 0;
}
