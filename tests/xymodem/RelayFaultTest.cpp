// Xmodem-CRC and Ymodem against lrzsz through zc-relay with line faults:
// each transfer either delivers the file byte for byte or fails with an
// error; a damaged file is never reported as received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/xymodem/XySession.h"

using namespace zc;
using namespace zc::test;

namespace {

struct FaultCase {
  const char* name;
  std::vector<std::string> relayArgs;
};

// Each entry fixes its seed, and both tests run every entry in both directions.
const FaultCase kFaults[] = {
    {"bit errors", {"--flip", "0.00003", "--seed", "11"}},
    {"lost and extra bytes", {"--drop", "0.000005", "--insert", "0.000005", "--dup", "0.000005", "--seed", "12"}},
};

// Accepts the sent bytes followed by fewer than 1024 bytes of ^Z, since Xmodem carries no file
// length and fills its last block. With 128-byte blocks, 120000 bytes arrive as 120064, leaving 64
// bytes of padding. The size check must come first: it keeps the subtraction from wrapping and
// std::equal from reading past the end of a short file.
bool StartsWithPadded(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& sent) {
  return got.size() >= sent.size() && got.size() - sent.size() < 1024 &&
         std::equal(sent.begin(), sent.end(), got.begin()) &&
         std::all_of(got.begin() + static_cast<long>(sent.size()), got.end(), [](auto b) { return b == 0x1A; });
}

// A finished transfer: success only with the file intact.
void ExpectSoundOutcome(const XferResult& r, bool intact) {
  // A failed assertion here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(r.finished) << "the transfer must end";
  std::printf("outcome: error %d, %zu errors reported\n", r.error, r.errors.size());
  // A transfer that ended with an error passes whatever the file looks like.
  if (r.error == 0) {
    EXPECT_TRUE(intact) << "reported done with a damaged file";
  }
}

}  // namespace

TEST(XymodemThroughFaults, XmodemCrcToAndFromLrzsz) {
  for (const auto& f : kFaults) {
    SCOPED_TRACE(f.name);
    const std::string dir = FreshDir("xfault");
    const auto data = RandomBytes(120000, 21);
    WriteBytes(dir + "/in.bin", data);
    {
      XferOptions o;
      o.type = ptXmodemCRC;
      o.files = {dir + "/in.bin"};
      const PeerRun run = RunWithPeer(f.relayArgs, o, {"rx", "-c", "sent.bin"}, dir);
      ASSERT_TRUE(run.relayOk);
      // When we send, the peer holds the received file, so its exit status must be good as well as
      // the contents.
      ExpectSoundOutcome(run.result, run.peerStatus == 0 && StartsWithPadded(ReadBytes(dir + "/sent.bin"), data));
    }
    {
      XferOptions o;
      o.type = ptXmodemCRC;
      o.transmit = false;
      // Xmodem sends no file name, so the receiver has to be given one.
      o.receiveName = dir + "/got.bin";
      const PeerRun run = RunWithPeer(f.relayArgs, o, {"sx", "in.bin"}, dir);
      ASSERT_TRUE(run.relayOk);
      ExpectSoundOutcome(run.result, StartsWithPadded(ReadBytes(dir + "/got.bin"), data));
    }
  }
}

TEST(XymodemThroughFaults, YmodemToAndFromLrzsz) {
  for (const auto& f : kFaults) {
    SCOPED_TRACE(f.name);
    const std::string src = FreshDir("ysrc"), sent = FreshDir("ysent"), got = FreshDir("ygot");
    const std::vector<std::string> names = {"one.bin", "two.bin"};
    // Sizes 90000 and 90777 with seeds 31 and 32 make the two files differ, so a mix-up between
    // them would show.
    for (std::size_t i = 0; i < names.size(); ++i) WriteBytes(src + "/" + names[i], RandomBytes(90000 + 777 * i, 31 + i));
    // Compares exactly, with no allowance for padding, because Ymodem's header gives the file
    // length.
    auto intact = [&](const std::string& dir) {
      return std::all_of(names.begin(), names.end(),
                         [&](const std::string& n) { return ReadBytes(dir + "/" + n) == ReadBytes(src + "/" + n); });
    };
    {
      XferOptions o;
      o.type = ptYmodem;
      for (const auto& n : names) o.files.push_back(src + "/" + n);
      const PeerRun run = RunWithPeer(f.relayArgs, o, {"rb"}, sent);
      ASSERT_TRUE(run.relayOk);
      ExpectSoundOutcome(run.result, run.peerStatus == 0 && intact(sent));
    }
    {
      XferOptions o;
      o.type = ptYmodem;
      o.transmit = false;
      // Only a directory is set here, as the names come from the sender's headers.
      o.receiveDir = got;
      const PeerRun run = RunWithPeer(f.relayArgs, o, {"sb", "one.bin", "two.bin"}, src);
      ASSERT_TRUE(run.relayOk);
      ExpectSoundOutcome(run.result, intact(got));
    }
  }
}
