// Our Kermit against C-Kermit over a pty, in one direction (ZC_KERMIT_SEND:
// we send, else we receive): every block check with normal and long packets
// and windows of 1, 4 and 8, each a batch of three files (every byte value,
// runs and text, and an empty one), compared byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/kermit/KermitHarness.h"
#include "tests/support/RelayProcess.h"

namespace {

using namespace zc::test;

struct Combo {
  std::uint8_t check;
  std::uint16_t length;
  std::uint16_t window;
  const char* parity = "none";
};

std::string Name(const testing::TestParamInfo<Combo>& info) {
  return std::string("check") + static_cast<char>(info.param.check) + "_len" + std::to_string(info.param.length) +
         "_win" + std::to_string(info.param.window) + "_parity_" + info.param.parity;
}

class KermitInterop : public testing::TestWithParam<Combo> {};

TEST_P(KermitInterop, BatchOfThreeByteForByte) {
  const Combo c = GetParam();
  KermitSettings s;
  s.Check = c.check;
  s.MaxLen = c.length;
  s.Windows = c.window;
  s.Parity = c.parity;
  std::string dir = MakeTempDir("zc-kermit"), in = dir + "/in", out = dir + "/out";
  ::mkdir(in.c_str(), 0755);
  ::mkdir(out.c_str(), 0755);
  const std::vector<std::string> names = {"every-byte.bin", "runs.dat", "empty"};
  const std::vector<std::vector<std::uint8_t>> contents = {TestBytes(7000, c.check + c.length),
                                                           TestBytes(23456, c.window), {}};
  for (std::size_t i = 0; i < names.size(); ++i) WriteBytes(in + "/" + names[i], contents[i]);

  PtyPair pty;
  ASSERT_FALSE(pty.path.empty());
  KermitSide side(s);
#ifdef ZC_KERMIT_SEND
  std::vector<std::string> paths;
  for (const auto& n : names) paths.push_back(in + "/" + n);
  side.SendFiles(paths);
  CKermit peer(pty.path, s, "receive", out);
  // C-Kermit drops what came before it opened the line; the Send-Init would
  // only be repeated after a time-out.
  ::usleep(500000);
  side.Start(true);
  const std::string received = out;
  const std::vector<int> logs = {zc::lfTransmitStart, zc::lfTransmitOk, zc::lfTransmitStart, zc::lfTransmitOk,
                                 zc::lfTransmitStart, zc::lfTransmitOk};
#else
  side.ReceiveInto(out);
  side.Start(false);
  CKermit peer(pty.path, s, "msend every-byte.bin runs.dat empty", in);
  const std::string received = out;
  const std::vector<int> logs = {zc::lfReceiveStart, zc::lfReceiveOk, zc::lfReceiveStart, zc::lfReceiveOk,
                                 zc::lfReceiveStart, zc::lfReceiveOk};
#endif
  bool done = side.RunOnFd(pty.master, 40000);
  int rc = peer.Wait(10000);
  ASSERT_TRUE(done) << peer.Output();
  EXPECT_EQ(side.Error(), 0) << peer.Output();
  EXPECT_EQ(rc, 0) << peer.Output();
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadBytes(received + "/" + names[i]), contents[i]) << names[i];
  EXPECT_EQ(side.Logs(), logs);
  std::uint32_t used = 0;
  zc::KermitGetOption(side.Record(), zc::eoKermitWindowsUsed, used);
  EXPECT_EQ(used, c.window);
}

std::vector<Combo> Combos() {
  std::vector<Combo> v;
  for (std::uint8_t check : {'1', '2', '3'})
    for (std::uint16_t length : {80, 1000})
      for (std::uint16_t window : {1, 4, 8}) v.push_back({check, length, window});
  // A seven-bit line on the far side: every byte above 127 goes with the
  // eighth-bit prefix.
  v.push_back({'3', 1000, 4, "space"});
  v.push_back({'1', 80, 1, "space"});
  return v;
}

INSTANTIATE_TEST_SUITE_P(CKermit, KermitInterop, testing::ValuesIn(Combos()), Name);

// C-Kermit set to more than we take (window 32, packets above 1024) on a
// slow, delayed line: we agree on the most we can use, so the window stays
// open and the file goes in long packets, not one short packet per ACK.
struct Largest {
  const char* name;
  std::uint16_t peerWindow, peerLength;
  std::uint16_t ourWindow, ourLength;
};

class KermitPeerLargest : public testing::TestWithParam<Largest> {};

TEST_P(KermitPeerLargest, AgreesOnTheMostWeCanUse) {
  const Largest c = GetParam();
  RelayProcess relay({"--cps", "40000", "--latency-ms", "30"});
  ASSERT_TRUE(relay.ok());
  int fd = OpenRawTty(relay.pathA());
  ASSERT_GE(fd, 0);
  KermitSettings ours{'3', c.ourLength, c.ourWindow, 36};
  KermitSettings theirs{'3', c.peerLength, c.peerWindow, 36};
  std::string dir = MakeTempDir("zc-kermit"), in = dir + "/in", out = dir + "/out";
  ::mkdir(in.c_str(), 0755);
  ::mkdir(out.c_str(), 0755);
  const auto content = TestBytes(60000, 21);
  WriteBytes(in + "/large.bin", content);
  KermitSide side(ours);
#ifdef ZC_KERMIT_SEND
  side.SendFiles({in + "/large.bin"});
  CKermit peer(relay.pathB(), theirs, "receive", out);
  ::usleep(500000);
  side.Start(true);
#else
  side.ReceiveInto(out);
  side.Start(false);
  CKermit peer(relay.pathB(), theirs, "send large.bin", in);
#endif
  bool done = side.RunOnFd(fd, 40000);
  int rc = peer.Wait(10000);
  ::close(fd);
  ASSERT_TRUE(done) << peer.Output();
  EXPECT_EQ(side.Error(), 0) << peer.Output();
  EXPECT_EQ(rc, 0) << peer.Output();
  EXPECT_EQ(ReadBytes(out + "/large.bin"), content);
  std::uint32_t used = 0;
  zc::KermitGetOption(side.Record(), zc::eoKermitWindowsUsed, used);
  EXPECT_EQ(used, c.ourWindow);
  EXPECT_EQ(side.Record().BlockLength, 1024);
}

const Largest kLargest[] = {
    {"peer_win32_len9024", 32, 9024, 27, 1024},
    {"peer_win32_len4000_ours_win8_len1000", 32, 4000, 8, 1000},
};

INSTANTIATE_TEST_SUITE_P(CKermit, KermitPeerLargest, testing::ValuesIn(kLargest),
                         [](const testing::TestParamInfo<Largest>& i) { return std::string(i.param.name); });

}  // namespace
