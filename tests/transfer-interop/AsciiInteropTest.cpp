// ASCII transfers with zc-xfer over a pty; the test itself is the peer on
// the pty's other side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Pty {
  int master = -1;
  int hold = -1;  // keeps the slave side open, so the master never sees a hang-up
  std::string slave;
  Pty() {
    int s = -1;
    char name[256];
    struct termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &s, name, &raw, nullptr) == 0) {
      slave = name;
      hold = s;  // zc-xfer opens it again by name
    }
  }
  ~Pty() {
    if (hold >= 0) close(hold);
    if (master >= 0) close(master);
  }
  // Reads until nothing came for quietMs (or limitMs passed).
  std::string ReadAll(int quietMs, int limitMs) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) {
        if (!got.empty()) break;
        continue;
      }
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void Write(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = write(master, s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
};

struct Child {
  pid_t pid = -1;
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  int Wait() {
    int status = 0;
    for (int i = 0; i < 600; ++i) {  // 60 s at most
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }
};

std::string Xfer() { return std::string(std::getenv("ZC_BIN_DIR")) + "/zc-xfer"; }

class AsciiInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zc-ascii-io-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AsciiInterop, SendEachTranslation) {
  struct Case {
    const char* cr;
    const char* lf;
    std::string line;
  } cases[] = {
      {"0", "0", "one\r\ntwo\nthree\r"},
      {"0", "2", "one\r\r\ntwo\r\nthree\r"},
      {"1", "0", "one\ntwo\nthree"},
      {"3", "1", "one\r\ntwo" "three\r\n"},
  };
  std::string file = (dir_ / "up.txt").string();
  std::ofstream(file, std::ios::binary) << "one\r\ntwo\nthree\r";
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    Child x({Xfer(), "send", "--protocol", "ascii", "--device", pty.slave, "--set",
             std::string("AsciiCRTranslation=") + c.cr, "--set", std::string("AsciiLFTranslation=") + c.lf, file});
    std::string got = pty.ReadAll(1500, 30000);
    EXPECT_EQ(x.Wait(), 0);
    EXPECT_EQ(got, c.line) << c.cr << "/" << c.lf;
  }
}

TEST_F(AsciiInterop, ReceiveEachTranslationAndTheEndTimeOut) {
  struct Case {
    const char* cr;
    const char* lf;
    std::string file;
  } cases[] = {
      {"0", "0", "a\r\nb\n"},
      {"0", "1", "a\rb"},
      {"3", "0", "a\r\n\nb\n"},
      {"0", "2", "a\r\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    Pty pty;
    std::string out = (dir_ / "down.txt").string();
    fs::remove(out);
    // The end time-out of one second ends the receive.
    Child x({Xfer(), "receive", "--protocol", "ascii", "--device", pty.slave, "--set", "AsciiEOFTimeout=18",
             "--set", std::string("AsciiCRTranslation=") + c.cr, "--set", std::string("AsciiLFTranslation=") + c.lf,
             out});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.Write("a\r\nb\n");
    EXPECT_EQ(x.Wait(), 0);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file) << c.cr << "/" << c.lf;
  }
}

TEST_F(AsciiInterop, ACtrlZEndsTheReceiveAtOnce) {
  Pty pty;
  std::string out = (dir_ / "z.txt").string();
  Child x({Xfer(), "receive", "--protocol", "ascii", "--device", pty.slave, out});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pty.Write("HELLO\x1AXYZ");
  EXPECT_EQ(x.Wait(), 0) << "no 20-second time-out is needed";
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "HELLO\x1A");
}

}  // namespace
