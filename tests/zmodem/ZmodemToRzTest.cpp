// The Zmodem sender against lrzsz's rz over a pty, and both ways through zc-xfer:
// files compared byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/PtyPair.h"
#include "tests/zmodem/PeerCheck.h"
#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

// ---- sending to rz ---------------------------------------------------------------------

struct ToRz {
  // These go to rz after its name, so a case can switch on rz's own options.
  std::vector<std::string> args;
  std::size_t size;
  // Turns on the 8K option and also picks the larger output buffer. The two go together, because a
  // start with 8K on and 8192 bytes of buffer is refused.
  bool use8K;
};

class ZmodemToRz : public ::testing::TestWithParam<ToRz> {};

TEST_P(ZmodemToRz, FileArrivesWhole) {
  Dirs d;
  // The seed is the size plus one, so the 200000-byte case uses seed 200001 and cases of different
  // length get different seeds.
  auto data = RandomBytes(GetParam().size, static_cast<unsigned>(GetParam().size) + 1);
  WriteBytes(d.src + "/f.bin", data);
  Session s(GetParam().use8K ? 32768 : 8192);
  if (GetParam().use8K) {
    ASSERT_EQ(ZmodemSetOption(*s.P, eoZmodem8K, 1), 0);
  }
  s.StartSend({d.src + "/f.bin"});
  std::vector<std::string> argv = {"rz"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  ExpectPeerTransfer(s, argv, d.dst, d.dst + "/f.bin", data, lfTransmitOk);
}

// The list is built by a function because it mixes a loop over kSizes with single cases. 10u << 20
// is 10485760 bytes, a long run in the default mode.
std::vector<ToRz> ToRzCases() {
  std::vector<ToRz> v;
  for (auto n : kSizes) v.push_back({{}, n, false});
  v.push_back({{}, 10u << 20, false});
  v.push_back({{}, 200000, true});
  // This option makes rz act as if it met a CRC error about every 1000 bytes, so the file arrives
  // whole only if the sender goes back and repeats data.
  v.push_back({{"--errors", "1000"}, 100000, false});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Modes, ZmodemToRz, ::testing::ValuesIn(ToRzCases()));

TEST(ZmodemToRzBatch, ThreeFiles) {
  Dirs d;
  std::vector<std::string> files;
  std::vector<std::vector<std::uint8_t>> data;
  for (int i = 0; i < 3; ++i) {
    // Sizes 7000, 8000 and 9000 with seeds 20 to 22 keep the files distinct, so contents stored
    // under the wrong name would fail the comparison.
    data.push_back(RandomBytes(7000 + i * 1000, 20 + i));
    files.push_back(d.src + "/t" + std::to_string(i));
    WriteBytes(files.back(), data.back());
  }
  Session s;
  s.StartSend(files);
  EXPECT_EQ(RunWithPeer(s, {"rz"}, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(d.dst + "/t" + std::to_string(i)), data[i]) << i;
  EXPECT_EQ(s.Count(lfTransmitOk), 3);
  // The peer dates its copy from our file information.
  struct stat a{}, b{};
  // Only the first file's time is compared, in whole seconds.
  ASSERT_EQ(::stat(files[0].c_str(), &a), 0);
  ASSERT_EQ(::stat((d.dst + "/t0").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtime, b.st_mtime);
}

// With -p, rz refuses a file that already exists. The refusal must count as one skip, leave
// LastError at 0 and let the batch go on to the next file.
TEST(ZmodemToRzBatch, ProtectedFileSkippedNextGoes) {
  Dirs d;
  auto a = RandomBytes(3000, 30), b = RandomBytes(4000, 31);
  WriteBytes(d.src + "/a", a);
  WriteBytes(d.src + "/b", b);
  auto old = RandomBytes(10, 32);
  // The ten old bytes differ in length from the 3000 on offer, so an overwrite can't go unnoticed.
  WriteBytes(d.dst + "/a", old);
  Session s;
  s.StartSend({d.src + "/a", d.src + "/b"});
  EXPECT_EQ(RunWithPeer(s, {"rz", "-p"}, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadBytes(d.dst + "/a"), old);
  EXPECT_EQ(ReadBytes(d.dst + "/b"), b);
  EXPECT_EQ(s.Count(lfTransmitSkip), 1);
  EXPECT_EQ(s.Count(lfTransmitOk), 1);
}

TEST(ZmodemToRz, OutputBufferTooSmallForEightK) {
  Dirs d;
  WriteBytes(d.src + "/f", RandomBytes(10, 1));
  Session s(8192);
  // Setting the option succeeds even with the small buffer. The size is checked in StartSend,
  // which fails at once, so no peer is needed here.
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
constexpr int kPeerMs = 120000;

// Returns what waiting for zc-xfer gives, or -2 when there is no pty. The peer's own result is
// dropped, so callers judge the transfer by comparing files. The waits run one after the other,
// each with its own limit, so a hang can take up to 240 seconds.
int RunXfer(std::vector<std::string> xferArgs, const std::vector<std::string>& peer, const std::string& peerCwd) {
  test::PtyPair pty;
  if (!pty.ok()) return -2;
  // The peer gets the master as its terminal: blocking, as lrzsz expects.
  ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) & ~O_NONBLOCK);
  xferArgs.insert(xferArgs.begin(), test::Tool("zc-xfer"));
  xferArgs.push_back("--device");
  xferArgs.push_back(pty.path);
  auto xfer = Spawn(xferArgs, "", -1);
  auto other = Spawn(peer, peerCwd, pty.master);
  other->Wait(kPeerMs);
  return xfer->Wait(kPeerMs);
}

TEST(ZmodemXfer, ReceiveAndSendThroughTheProgram) {
  Dirs d;
  auto a = RandomBytes(300000, 61), b = RandomBytes(1, 62);
  WriteBytes(d.src + "/a.bin", a);
  WriteBytes(d.src + "/b.bin", b);
  // Both runs get these settings. The receive run appends them after its directory, the send run
  // puts them before the file names.
  const std::vector<std::string> quick = {"--set", "FinishWait=18", "--set", "ZmodemFinishRetry=0"};
  std::vector<std::string> args = {"receive", "--protocol", "zmodem", "--dir", d.dst};
  args.insert(args.end(), quick.begin(), quick.end());
  EXPECT_EQ(RunXfer(args, {"sz", "a.bin", "b.bin"}, d.src), 0);
  EXPECT_EQ(ReadBytes(d.dst + "/a.bin"), a);
  EXPECT_EQ(ReadBytes(d.dst + "/b.bin"), b);

  // A new directory, so the files checked below can't be copies left by the first transfer.
  std::string back = TempDir("back");
  args = {"send", "--protocol", "zmodem"};
  args.insert(args.end(), quick.begin(), quick.end());
  args.push_back(d.src + "/a.bin");
  args.push_back(d.src + "/b.bin");
  EXPECT_EQ(RunXfer(args, {"rz"}, back), 0);
  EXPECT_EQ(ReadBytes(back + "/a.bin"), a);
  EXPECT_EQ(ReadBytes(back + "/b.bin"), b);
}

}  // namespace
}  // namespace zc::ztest
