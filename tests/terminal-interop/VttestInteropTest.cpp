// vttest on a pty of its own talks to the terminal core: its menu shows,
// the core answers its queries, and a walk through several of its tests
// keeps every invariant of the buffer until vttest exits.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "terminal/PageDump.h"
#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"

namespace zc {
namespace {

struct Host : TBufferOwner {
  int fd = -1;
  void BufferReply(const std::uint8_t* d, std::size_t n) override {
    if (::write(fd, d, n) < 0) {
    }
  }
};

class Vttest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&host_.fd, nullptr, nullptr, &ws);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setenv("TERM", "vt100", 1);
      ::execlp("vttest", "vttest", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    buffer_ = TBuffer::Create(200, 80, &host_);
    buffer_->SetEmulator(&parser_);
  }
  void TearDown() override {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (host_.fd >= 0) ::close(host_.fd);
  }
  // Feeds what vttest writes for up to ms milliseconds, or until text shows.
  bool Pump(int ms, const std::string& until = std::string()) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::uint8_t buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{host_.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        ssize_t n = ::read(host_.fd, buf, sizeof buf);
        if (n <= 0) return until.empty();  // vttest has gone
        buffer_->bProcessBlock(buf, static_cast<std::size_t>(n));
        if (!buffer_->InvariantsHold()) {
          broken_ = true;
          return false;
        }
      }
      if (!until.empty() && DumpPage(*buffer_, false).find(until) != std::string::npos) return true;
    }
    return until.empty();
  }
  void Type(const std::string& s) { ASSERT_EQ(::write(host_.fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

  Host host_;
  TStandaloneParser parser_{TEmulatorType::etVT100};
  std::unique_ptr<TBuffer> buffer_;
  pid_t pid_ = -1;
  bool exited_ = false, broken_ = false;
};

TEST_F(Vttest, MenuAndAWalkThroughItsTestsKeepTheInvariants) {
  ASSERT_TRUE(Pump(15000, "Enter choice number")) << DumpPage(*buffer_, false);
  EXPECT_NE(DumpPage(*buffer_, false).find("VT100 test program"), std::string::npos);
  // Cursor movements, screen features, character sets, VT52 mode, VT102
  // features, known bugs: every screen answered with RETURN until the menu
  // is back.
  for (const char* choice : {"1", "2", "3", "7", "8", "9"}) {
    Type("\r");  // a stale line in the prompt gets refused first
    Pump(500);
    Type(std::string(choice) + "\r");
    bool back = false;
    for (int step = 0; step < 60 && !back; ++step) {
      Pump(150);
      back = DumpPage(*buffer_, false).find("Enter choice number") != std::string::npos &&
             DumpPage(*buffer_, false).find("VT100 test program") != std::string::npos;
      if (!back) Type("\r");
      if (step % 10 == 9) Type("0\r");  // leaves a sub-menu
    }
    ASSERT_FALSE(broken_) << "after test " << choice;
  }
  Type("\r0\r");
  int status = 0;
  for (int i = 0; i < 100 && !exited_; ++i) {
    Pump(100);
    exited_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
  }
  EXPECT_FALSE(broken_);
  EXPECT_TRUE(buffer_->InvariantsHold());
}

}  // namespace
}  // namespace zc
