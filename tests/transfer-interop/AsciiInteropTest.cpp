// ASCII transfers with zc-xfer over a pty; the test itself is the peer on
// the pty's other side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/transfer-interop/PtyPeer.h"

namespace fs = std::filesystem;

namespace {

std::string Xfer() { return Tool("zc-xfer"); }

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
