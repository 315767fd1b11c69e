// zc-portcat end to end over a pty pair.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include "PortTestUtil.h"

extern char** environ;

namespace zc {
namespace {

struct Portcat {
  pid_t Pid = -1;
  int In = -1, Out = -1;  // its standard input (we write), output (we read)
  Portcat(const std::string& device, std::vector<std::string> extra = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string bin = std::string(std::getenv("ZC_BIN_DIR") ? std::getenv("ZC_BIN_DIR") : "bin") + "/zc-portcat";
    std::vector<std::string> args = {bin, "--device", device};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn(&Pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    In = in[1];
    Out = out[0];
  }
  ~Portcat() {
    if (In >= 0) ::close(In);
    if (Out >= 0) ::close(Out);
    if (Pid > 0 && ::waitpid(Pid, nullptr, WNOHANG) == 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
  int Wait() {
    int st = 0;
    ::waitpid(Pid, &st, 0);
    Pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string ReadAll(int fd, std::size_t n) {
  std::string s;
  char buf[65536];
  while (s.size() < n) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    s.append(buf, static_cast<std::size_t>(r));
  }
  return s;
}

TEST(Portcat, CopiesBothWaysAndEndsWhenInputEndsAndOutputDrained) {
  test::PtyPair pty;
  Portcat cat(pty.SlavePath);
  ASSERT_GT(cat.Pid, 0);
  // Wait until it holds the device: a second open then fails.
  ASSERT_TRUE(test::WaitUntil([&] {
    int fd = ::open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return true;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  }));
  pty.CloseSlave();
  const std::string in = Random(1 << 20, 5), out = Random(1 << 20, 6);
  std::string atMaster, atStdout;
  std::thread toMaster([&] { EXPECT_TRUE(pty.WriteAll(in)); });
  std::thread fromMaster([&] { atMaster = pty.ReadN(out.size(), 60000); });
  std::thread fromStdout([&] { atStdout = ReadAll(cat.Out, in.size()); });
  std::size_t off = 0;
  while (off < out.size()) {
    ssize_t w = ::write(cat.In, out.data() + off, std::min<std::size_t>(65536, out.size() - off));
    ASSERT_GT(w, 0);
    off += static_cast<std::size_t>(w);
  }
  toMaster.join();
  fromMaster.join();
  fromStdout.join();
  ::close(cat.In);
  cat.In = -1;
  EXPECT_EQ(cat.Wait(), 0);
  EXPECT_TRUE(atMaster == out) << atMaster.size();
  EXPECT_TRUE(atStdout == in) << atStdout.size();
}

TEST(Portcat, EndsOnSigterm) {
  test::PtyPair pty;
  Portcat cat(pty.SlavePath, {"--baud", "9600", "--flow", "rtscts"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(cat.Pid, SIGTERM);
  EXPECT_EQ(cat.Wait(), 0);
}

TEST(Portcat, BadArgumentsAndMissingDevice) {
  Portcat usage("/dev/null", {"--flow", "sideways"});
  EXPECT_EQ(usage.Wait(), 2);
  Portcat missing("/dev/zc-missing-port");
  EXPECT_EQ(missing.Wait(), 1);
}

}  // namespace
}  // namespace zc
