// The Zmodem engine against lrzsz through the fault relay: bit errors both
// ways, stalls and a cut line. A transfer either delivers the file byte for
// byte or fails with an error; a damaged file is never reported as done.
#include <gtest/gtest.h>

#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

// Whole and reported done, or failed and reported failed.
void ExpectHonest(const Session& s, const std::vector<std::uint8_t>& data, const std::string& got, bool receive) {
  if (s.LastError() == 0) {
    EXPECT_EQ(ReadBytes(got), data);
    EXPECT_EQ(s.Count(receive ? lfReceiveOk : lfTransmitOk), 1);
  } else {
    EXPECT_EQ(s.Count(receive ? lfReceiveOk : lfTransmitOk), 0);
    EXPECT_NE(s.Count(receive ? lfReceiveFail : lfTransmitFail), 0);
  }
}

struct Fault {
  const char* name;
  std::vector<std::string> relay;
};

class ZmodemThroughRelay : public ::testing::TestWithParam<Fault> {};

TEST_P(ZmodemThroughRelay, ReceiveFromSz) {
  Dirs d;
  auto data = RandomBytes(600000, 41);
  WriteBytes(d.src + "/n.bin", data);
  Session s;
  s.P->HandshakeWait = 36;
  s.StartReceive(d.dst);
  RunThroughRelay(s, GetParam().relay, {"sz", "n.bin"}, d.src, 50);
  EXPECT_FALSE(s.Running());
  ExpectHonest(s, data, d.dst + "/n.bin", true);
  EXPECT_EQ(s.LastError(), 0);
}

TEST_P(ZmodemThroughRelay, SendToRz) {
  Dirs d;
  auto data = RandomBytes(600000, 42);
  WriteBytes(d.src + "/n.bin", data);
  Session s;
  s.P->HandshakeWait = 36;
  s.StartSend({d.src + "/n.bin"});
  RunThroughRelay(s, GetParam().relay, {"rz"}, d.dst, 50);
  EXPECT_FALSE(s.Running());
  ExpectHonest(s, data, d.dst + "/n.bin", false);
  EXPECT_EQ(s.LastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ZmodemThroughRelay,
    ::testing::Values(Fault{"flips", {"--flip", "1e-5", "--seed", "7"}},
                      Fault{"flips2", {"--flip", "1e-5", "--seed", "11"}},
                      // Seed 4 stalls the data direction of both tests once.
                      Fault{"stall", {"--stall", "2e-6", "--stall-ms", "2000", "--skip", "100000", "--seed", "4"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ZmodemCutLine, ReceiveFailsThenResumes) {
  Dirs d;
  auto data = RandomBytes(800000, 43);
  WriteBytes(d.src + "/c.bin", data);
  {
    Session s;
    s.P->HandshakeWait = 9;
    s.StartReceive(d.dst);
    // The sender's side of the line dies part way through the file.
    RunThroughRelay(s, {"--faults", "ba", "--cut-after", "300000"}, {"sz", "c.bin"}, d.src, 50);
    EXPECT_FALSE(s.Running());
    EXPECT_NE(s.LastError(), 0);
    EXPECT_EQ(s.Count(lfReceiveOk), 0);
    EXPECT_EQ(s.Count(lfReceiveFail), 1);
  }
  auto part = ReadBytes(d.dst + "/c.bin");
  ASSERT_GT(part.size(), 0u);
  ASSERT_LT(part.size(), data.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
  Session s;
  s.StartReceive(d.dst);
  EXPECT_EQ(RunThroughRelay(s, {}, {"sz", "-r", "c.bin"}, d.src, 50), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.P->InitialPosition, part.size());
  EXPECT_EQ(ReadBytes(d.dst + "/c.bin"), data);
}

}  // namespace
}  // namespace zc::ztest
