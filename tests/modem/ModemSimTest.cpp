// zc-modemsim on its pty, spoken to as the engine will speak to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class Sim {
 public:
  explicit Sim(std::vector<std::string> args, bool dataPty = false) {
    std::string bin = std::string(std::getenv("ZC_BIN_DIR") ? std::getenv("ZC_BIN_DIR") : "bin") + "/zc-modemsim";
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv{bin.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (fgets(line, sizeof line, f)) path_ = std::string(line, strcspn(line, "\n"));
    if (dataPty && fgets(line, sizeof line, f)) dataPath_ = std::string(line, strcspn(line, "\n"));
    fclose(f);
    fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd_, 0) << path_;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Sim() {
    if (fd_ >= 0) close(fd_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  void Send(const std::string& s) { ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads until want appears (true) or the generous time-out passes.
  bool WaitFor(const std::string& want, int ms = 10000) { return WaitFor(fd_, want, ms); }
  bool WaitFor(int fd, const std::string& want, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got_.find(want) == std::string::npos) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, left) > 0) {
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  // What arrives within ms, with no expectation.
  std::string Drain(int ms) {
    WaitFor("\x01never\x01", ms);
    return Take();
  }
  std::string Take() {
    std::string s;
    s.swap(got_);
    return s;
  }
  int fd_ = -1;
  std::string path_, dataPath_, got_;

 private:
  pid_t pid_ = -1;
};

TEST(ModemSim, CommandsEchoAndResultForms) {
  Sim sim({});
  sim.Send("ATZ\r");
  ASSERT_TRUE(sim.WaitFor("ATZ\r\r\nOK\r\n"));
  sim.Take();
  sim.Send("ATE0 S7=30 S7?\r");  // echoed while typed, off afterwards
  ASSERT_TRUE(sim.WaitFor("ATE0 S7=30 S7?\r\r\n030\r\n\r\nOK\r\n"));
  sim.Take();
  sim.Send("ATV0\r");
  ASSERT_TRUE(sim.WaitFor("0\r"));
  EXPECT_EQ(sim.Take(), "0\r");
  sim.Send("ATJ\r");
  ASSERT_TRUE(sim.WaitFor("4\r"));
  sim.Send("ATV1Q0X4&C1&D2\\N3%C1\r");
  ASSERT_TRUE(sim.WaitFor("\r\nOK\r\n"));
}

TEST(ModemSim, TheNumberChoosesTheOutcome) {
  Sim sim({"--map", "0201555=CONNECT 2400/ARQ/V42BIS", "--connect", "CONNECT 28800", "--dial-ms", "20"});
  sim.Send("ATE0\r");
  ASSERT_TRUE(sim.WaitFor("OK\r\n"));
  struct Case {
    const char* number;
    const char* result;
  } cases[] = {{"2-555", "BUSY"},         {"3", "NO CARRIER"},    {"4", "NO DIALTONE"}, {"5", "VOICE"},
               {"8", "ERROR"},            {"0201 555", "CONNECT 2400/ARQ/V42BIS"},
               {"1 234", "CONNECT 28800"}, {"7", "CONNECT\r\n"}};
  for (const Case& c : cases) {
    sim.Take();
    sim.Send(std::string("ATDT") + c.number + "\r");
    ASSERT_TRUE(sim.WaitFor(std::string("\r\n") + c.result)) << c.number << ": " << sim.got_;
    if (std::string(c.result).rfind("CONNECT", 0) == 0) {
      sim.Send("ATH\r");  // online: data, echoed back
      ASSERT_TRUE(sim.WaitFor("ATH\r"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      sim.Send("+++");
      ASSERT_TRUE(sim.WaitFor("\r\nOK\r\n")) << sim.got_;
      sim.Send("ATH0\r");
      ASSERT_TRUE(sim.WaitFor("OK\r\n\r\nOK\r\n"));
    }
  }
}

TEST(ModemSim, SilenceAbortAndNoAnswer) {
  Sim sim({"--dial-ms", "20"});
  sim.Send("ATE0S7=1\r");
  ASSERT_TRUE(sim.WaitFor("OK\r\n"));
  sim.Take();
  sim.Send("ATD9\r");
  EXPECT_EQ(sim.Drain(500), "");  // a silent modem
  sim.Send("\r");                 // a character cancels the dial
  ASSERT_TRUE(sim.WaitFor("NO CARRIER"));
  sim.Take();
  sim.Send("ATD6\r");
  ASSERT_TRUE(sim.WaitFor("NO CARRIER", 15000));  // after S7 seconds
}

TEST(ModemSim, PlusesWithoutGuardTimeAreDataAndSpeedZeroHangsUp) {
  Sim sim({"--dial-ms", "20", "--data-pty"}, true);
  int far = open(sim.dataPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);
  termios t{};
  tcgetattr(far, &t);
  cfmakeraw(&t);
  tcsetattr(far, TCSANOW, &t);
  sim.Send("ATE0D1\r");
  ASSERT_TRUE(sim.WaitFor("CONNECT 14400"));
  sim.Take();
  sim.Send("a+++b");  // no guard time: passed on
  ASSERT_TRUE(sim.WaitFor(far, "a+++b", 10000));
  sim.Take();
  ASSERT_EQ(write(far, "from far", 8), 8);
  ASSERT_TRUE(sim.WaitFor("from far"));
  sim.Take();
  // Dropping DTR: the port sets speed 0.
  termios h{};
  tcgetattr(sim.fd_, &h);
  cfsetospeed(&h, B0);
  tcsetattr(sim.fd_, TCSANOW, &h);
  ASSERT_TRUE(sim.WaitFor("NO CARRIER"));
  cfsetospeed(&h, B115200);
  tcsetattr(sim.fd_, TCSANOW, &h);
  sim.Take();
  sim.Send("AT\r");
  ASSERT_TRUE(sim.WaitFor("OK\r\n"));
  close(far);
}

TEST(ModemSim, OnlineDataToAProgram) {
  Sim sim({"--dial-ms", "20", "--exec", "cat"});
  sim.Send("ATE0D1\r");
  ASSERT_TRUE(sim.WaitFor("CONNECT 14400\r\n"));
  sim.Take();
  sim.Send("hello program");
  ASSERT_TRUE(sim.WaitFor("hello program"));
}

}  // namespace
