// vttest on a pty of its own talks to the terminal core: its menu shows,
// the core answers its queries, and a walk through several of its tests
// keeps every invariant of the buffer until vttest exits.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "terminal/PageDump.h"
#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PtyPair.h"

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
    ASSERT_TRUE(pty_.ok());
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::ioctl(pty_.slave, TIOCSWINSZ, &ws), 0);
    host_.fd = pty_.master;
    test::ChildOptions o;
    o.stdioFd = pty_.slave;
    o.controllingTty = true;
    vttest_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{"env", "TERM=vt100", "vttest"}, o);
    pty_.CloseSlave();
    buffer_ = TBuffer::Create(200, 80, &host_);
    buffer_->SetEmulator(&parser_);
  }
  void TearDown() override {
    if (vttest_ && !exited_) vttest_->Stop();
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

  test::PtyPair pty_{false};  // cooked at first, as a terminal program finds its line
  Host host_;
  TStandaloneParser parser_{TEmulatorType::etVT100};
  std::unique_ptr<TBuffer> buffer_;
  std::unique_ptr<test::ChildProcess> vttest_;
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
  for (int i = 0; i < 100 && !exited_; ++i) {
    Pump(100);
    exited_ = vttest_->Ended();
  }
  EXPECT_FALSE(broken_);
  EXPECT_TRUE(buffer_->InvariantsHold());
}

}  // namespace
}  // namespace zc
