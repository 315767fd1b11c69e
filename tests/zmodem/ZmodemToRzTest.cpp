// The Zmodem sender against lrzsz's rz over a pty, and both ways through zc-xfer:
// files compared byte for byte.
#include <gtest/gtest.h>
#include <pty.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/zmodem/PeerCheck.h"
#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

// ---- sending to rz ---------------------------------------------------------------------

struct ToRz {
  std::vector<std::string> args;
  std::size_t size;
  bool use8K;
};

class ZmodemToRz : public ::testing::TestWithParam<ToRz> {};

TEST_P(ZmodemToRz, FileArrivesWhole) {
  Dirs d;
  auto data = RandomBytes(GetParam().size, static_cast<unsigned>(GetParam().size) + 1);
  WriteFile(d.src + "/f.bin", data);
  Session s(GetParam().use8K ? 32768 : 8192);
  if (GetParam().use8K) {
    ASSERT_EQ(ZmodemSetOption(*s.P, eoZmodem8K, 1), 0);
  }
  s.StartSend({d.src + "/f.bin"});
  std::vector<std::string> argv = {"rz"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  ExpectPeerTransfer(s, argv, d.dst, d.dst + "/f.bin", data, lfTransmitOk);
}

std::vector<ToRz> ToRzCases() {
  std::vector<ToRz> v;
  for (auto n : kSizes) v.push_back({{}, n, false});
  v.push_back({{}, 10u << 20, false});
  v.push_back({{}, 200000, true});
  v.push_back({{"--errors", "1000"}, 100000, false});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Modes, ZmodemToRz, ::testing::ValuesIn(ToRzCases()));

TEST(ZmodemToRzBatch, ThreeFiles) {
  Dirs d;
  std::vector<std::string> files;
  std::vector<std::vector<std::uint8_t>> data;
  for (int i = 0; i < 3; ++i) {
    data.push_back(RandomBytes(7000 + i * 1000, 20 + i));
    files.push_back(d.src + "/t" + std::to_string(i));
    WriteFile(files.back(), data.back());
  }
  Session s;
  s.StartSend(files);
  EXPECT_EQ(RunWithPeer(s, {"rz"}, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(d.dst + "/t" + std::to_string(i)), data[i]) << i;
  EXPECT_EQ(s.Count(lfTransmitOk), 3);
  // The peer dates its copy from our file information.
  struct stat a{}, b{};
  ASSERT_EQ(::stat(files[0].c_str(), &a), 0);
  ASSERT_EQ(::stat((d.dst + "/t0").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtime, b.st_mtime);
}

TEST(ZmodemToRzBatch, ProtectedFileSkippedNextGoes) {
  Dirs d;
  auto a = RandomBytes(3000, 30), b = RandomBytes(4000, 31);
  WriteFile(d.src + "/a", a);
  WriteFile(d.src + "/b", b);
  auto old = RandomBytes(10, 32);
  WriteFile(d.dst + "/a", old);
  Session s;
  s.StartSend({d.src + "/a", d.src + "/b"});
  EXPECT_EQ(RunWithPeer(s, {"rz", "-p"}, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadFile(d.dst + "/a"), old);
  EXPECT_EQ(ReadFile(d.dst + "/b"), b);
  EXPECT_EQ(s.Count(lfTransmitSkip), 1);
  EXPECT_EQ(s.Count(lfTransmitOk), 1);
}

TEST(ZmodemToRz, OutputBufferTooSmallForEightK) {
  Dirs d;
  WriteFile(d.src + "/f", RandomBytes(10, 1));
  Session s(8192);
  ASSERT_EQ(ZmodemSetOption(*s.P, eoZmodem8K, 1), 0);
  s.StartSend({d.src + "/f"});
  EXPECT_FALSE(s.Running());
  EXPECT_EQ(s.LastError(), ecOutputBufferTooSmall);
}

}  // namespace
}  // namespace zc::ztest

namespace zc::ztest {
namespace {

// The whole program path: zc-xfer (port dispatcher, protocol component) on
// one end of a pty, lrzsz on the other.
int RunXfer(std::vector<std::string> xferArgs, const std::vector<std::string>& peer, const std::string& peerCwd) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -2;
  termios t{};
  for (int fd : {master, slave}) {
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  const char* bin = std::getenv("ZC_BIN_DIR");
  xferArgs.insert(xferArgs.begin(), std::string(bin ? bin : "build/bin") + "/zc-xfer");
  xferArgs.push_back("--device");
  xferArgs.push_back(::ttyname(slave));
  int devnull = ::open("/dev/null", O_RDWR);
  int xfer = Spawn(xferArgs, "", devnull);
  int other = Spawn(peer, peerCwd, master);
  int st = 0, rc = -1;
  for (int pid : {other, xfer}) {
    ::waitpid(pid, &st, 0);
    if (pid == xfer) rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ::close(devnull);
  ::close(master);
  ::close(slave);
  return rc;
}

TEST(ZmodemXfer, ReceiveAndSendThroughTheProgram) {
  Dirs d;
  auto a = RandomBytes(300000, 61), b = RandomBytes(1, 62);
  WriteFile(d.src + "/a.bin", a);
  WriteFile(d.src + "/b.bin", b);
  const std::vector<std::string> quick = {"--set", "FinishWait=18", "--set", "ZmodemFinishRetry=0"};
  std::vector<std::string> args = {"receive", "--protocol", "zmodem", "--dir", d.dst};
  args.insert(args.end(), quick.begin(), quick.end());
  EXPECT_EQ(RunXfer(args, {"sz", "a.bin", "b.bin"}, d.src), 0);
  EXPECT_EQ(ReadFile(d.dst + "/a.bin"), a);
  EXPECT_EQ(ReadFile(d.dst + "/b.bin"), b);

  std::string back = TempDir("back");
  args = {"send", "--protocol", "zmodem"};
  args.insert(args.end(), quick.begin(), quick.end());
  args.push_back(d.src + "/a.bin");
  args.push_back(d.src + "/b.bin");
  EXPECT_EQ(RunXfer(args, {"rz"}, back), 0);
  EXPECT_EQ(ReadFile(back + "/a.bin"), a);
  EXPECT_EQ(ReadFile(back + "/b.bin"), b);
}

}  // namespace
}  // namespace zc::ztest
