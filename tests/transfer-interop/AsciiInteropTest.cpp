// ASCII transfers with zc-xfer over a pty; the test itself is the peer on
// the pty's other side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"

namespace fs = std::filesystem;

namespace {

using zc::test::ChildProcess;
using zc::test::PtyPair;
using zc::test::ReadFile;
using zc::test::WaitUntil;

constexpr int kPeerMs = 60000;

std::string Xfer() { return zc::test::Tool("zc-xfer"); }

class AsciiInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zc-ascii-io-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each character is translated by itself, so a CR LF pair is no unit. With CR 3 and LF 1,
// "one\r\n" stays the same only because CR grows to CR LF and the LF is dropped; "two\n" loses its
// line end and runs into "three".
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
  // Binary mode, so that the mixed line ends reach the file as written.
  std::ofstream(file, std::ios::binary) << "one\r\ntwo\nthree\r";
  for (const auto& c : cases) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ChildProcess x({Xfer(), "send", "--protocol", "ascii", "--device", pty.path, "--set",
                    std::string("AsciiCRTranslation=") + c.cr, "--set", std::string("AsciiLFTranslation=") + c.lf,
                    file});
    std::string got = pty.ReadQuiet(1500, 30000);
    EXPECT_EQ(x.Wait(kPeerMs), 0);
    EXPECT_EQ(got, c.line) << c.cr << "/" << c.lf;
  }
}

// The same codes work on the receiving side: with CR 3 and LF 0, "a\r\n" is stored as "a\r\n\n",
// since the CR brings its own LF and the received one is kept.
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
    PtyPair pty;
    std::string out = (dir_ / "down.txt").string();
    // The cases share one output name; without this a file from the previous case could be taken
    // for the new result.
    fs::remove(out);
    // The end time-out of one second ends the receive.
    ChildProcess x({Xfer(), "receive", "--protocol", "ascii", "--device", pty.path, "--set", "AsciiEOFTimeout=18",
                    "--set", std::string("AsciiCRTranslation=") + c.cr, "--set",
                    std::string("AsciiLFTranslation=") + c.lf, out});
    // What comes once the port holds the line waits in its ring for the receiver.
    ASSERT_TRUE(WaitUntil([&] { return pty.HeldByPort(); }));
    // No Ctrl-Z is sent, so the receive has only the time-out to end it.
    ASSERT_TRUE(pty.WriteAll("a\r\nb\n"));
    EXPECT_EQ(x.Wait(kPeerMs), 0);
    EXPECT_EQ(ReadFile(out), c.file) << c.cr << "/" << c.lf;
  }
}

TEST_F(AsciiInterop, ACtrlZEndsTheReceiveAtOnce) {
  PtyPair pty;
  std::string out = (dir_ / "z.txt").string();
  ChildProcess x({Xfer(), "receive", "--protocol", "ascii", "--device", pty.path, out});
  ASSERT_TRUE(WaitUntil([&] { return pty.HeldByPort(); }));
  // The hex escape stops at X, which is no hex digit; a letter from A to F there would become part
  // of it. The Ctrl-Z itself is kept in the file and what follows it is dropped.
  ASSERT_TRUE(pty.WriteAll("HELLO\x1AXYZ"));
  EXPECT_EQ(x.Wait(kPeerMs), 0) << "no 20-second time-out is needed";
  EXPECT_EQ(ReadFile(out), "HELLO\x1A");
}

}  // namespace
