// Our Kermit against C-Kermit through the fault relay: flipped bits and
// stalls, both directions. A transfer delivers the file byte for byte, or
// ends with an error; it never reports a damaged file as received.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/kermit/KermitHarness.h"
#include "tests/support/RelayProcess.h"

namespace {

using namespace zc::test;

struct Fault {
  const char* name;
  bool send;
  std::uint16_t length, window;
  std::vector<std::string> relay;
  std::uint16_t waitTicks = 36;
  bool mustDeliver = false;  // faults any sound pair of sides gets through
};

class KermitRelay : public testing::TestWithParam<Fault> {};

std::string Name(const testing::TestParamInfo<Fault>& info) { return info.param.name; }

TEST_P(KermitRelay, CompletesOrFailsClearly) {
  const Fault f = GetParam();
  std::vector<std::string> args = {"--skip", "600"};
  args.insert(args.end(), f.relay.begin(), f.relay.end());
  RelayProcess relay(args);
  ASSERT_TRUE(relay.ok());
  int fd = OpenRawTty(relay.pathA());
  ASSERT_GE(fd, 0);

  KermitSettings s{'3', f.length, f.window, f.waitTicks};
  std::string dir = MakeTempDir("zc-kermit"), in = dir + "/in", out = dir + "/out";
  ::mkdir(in.c_str(), 0755);
  ::mkdir(out.c_str(), 0755);
  const auto content = TestBytes(40000, 9);
  WriteBytes(in + "/noisy.bin", content);

  KermitSide side(s);
  std::unique_ptr<CKermit> peer;
  if (f.send) {
    side.SendFiles({in + "/noisy.bin"});
    peer = std::make_unique<CKermit>(relay.pathB(), s, "receive", out);
    ::usleep(500000);
    side.Start(true);
  } else {
    side.ReceiveInto(out);
    side.Start(false);
    peer = std::make_unique<CKermit>(relay.pathB(), s, "send noisy.bin", in);
  }
  bool ended = side.RunOnFd(fd, 50000);
  peer->Wait(ended && side.Error() == 0 ? 8000 : 1000);
  ::close(fd);
  ASSERT_TRUE(ended) << "neither done nor failed";
  const auto got = ReadBytes(out + "/noisy.bin");
  if (f.mustDeliver) {
    EXPECT_EQ(side.Error(), 0) << peer->Output();
  }
  if (side.Error() == 0) {
    EXPECT_EQ(got, content);
    EXPECT_EQ(side.Logs().back(), f.send ? zc::lfTransmitOk : zc::lfReceiveOk);
  } else {
    EXPECT_EQ(side.Logs().back(), f.send ? zc::lfTransmitFail : zc::lfReceiveFail);
  }
  // The faults must have done something for the test to mean anything.
  EXPECT_GT(side.Record().TotalErrors + (side.Error() != 0 ? 1 : 0), 0) << peer->Output();
}

const Fault kFaults[] = {
    {"receive_bits_window1", false, 80, 1, {"--flip", "0.0005", "--seed", "3"}},
    {"receive_bits_long_window8", false, 1000, 8, {"--flip", "0.0003", "--seed", "4"}},
    {"send_bits_window1", true, 80, 1, {"--flip", "0.0005", "--seed", "5"}},
    {"send_bits_long_window8", true, 1000, 8, {"--flip", "0.0003", "--seed", "6"}},
    {"receive_stall_window4", false, 1000, 4, {"--stall", "0.00005", "--stall-ms", "3000", "--seed", "7"}},
    {"send_stall_window4", true, 1000, 4, {"--stall", "0.00005", "--stall-ms", "3000", "--seed", "8"}},
    // Noise on the ACKs alone, on a slow line: each lost ACK leaves a packet
    // the other side has; its NAKs for the next packet come before our own
    // time-out (the program's 10 s) and must carry the transfer on.
    {"send_acks_hit_window16", true, 1024, 16,
     {"--faults", "ba", "--flip", "0.01", "--skip", "100", "--cps", "40000", "--latency-ms", "30", "--seed", "2"},
     182, true},
    {"send_cut", true, 1000, 8, {"--cut-after", "15000", "--faults", "ab"}, 18},
};

// One direction per program (ZC_KERMIT_SEND: we send), so the two run side by side.
std::vector<Fault> Faults() {
#ifdef ZC_KERMIT_SEND
  const bool send = true;
#else
  const bool send = false;
#endif
  std::vector<Fault> v;
  for (const auto& f : kFaults)
    if (f.send == send) v.push_back(f);
  return v;
}

INSTANTIATE_TEST_SUITE_P(CKermit, KermitRelay, testing::ValuesIn(Faults()), Name);

}  // namespace
