// Xmodem against lrzsz's sx and rx over a pty pair (zc-relay, no faults).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/xymodem/XySession.h"

using namespace zc;
using namespace zc::test;

namespace {

// What an Xmodem receiver keeps: the file, then ^Z up to the block's end.
void ExpectPadded(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& sent, std::size_t block) {
  // The fatal check comes first because both sizes are unsigned: a shorter result would wrap the
  // subtraction below, and std::equal would read past the end of got.
  ASSERT_GE(got.size(), sent.size());
  // A file of 3000 bytes in 128-byte blocks takes 24 blocks, 3072 bytes, so 72 bytes of padding
  // pass. A whole extra block fails.
  EXPECT_LT(got.size() - sent.size(), block) << "more than one block of padding";
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin())) << "data differs";
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(sent.size()), got.end(), [](auto b) { return b == 0x1A; }));
  // 128 also divides 1024, so this holds for either block size. With size 0 and 128-byte blocks,
  // it and the padding bound together accept nothing but an empty file.
  EXPECT_EQ(got.size() % 128, 0u);
}

struct SendCase {
  std::uint16_t type;
  const char* rxOption;
  std::size_t size;
};

}  // namespace

TEST(XmodemInterop, SendToRx) {
  const SendCase cases[] = {{ptXmodem, "-b", 3000}, {ptXmodemCRC, "-c", 70001}, {ptXmodem1K, "-c", 100000},
                            {ptXmodemCRC, "-c", 0}, {ptXmodem1K, "-c", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ProtocolName(c.type)) + " size " + std::to_string(c.size));
    const std::string dir = FreshDir("send");
    // The size doubles as the seed, so a case asks for the same data on every run.
    const auto data = RandomBytes(c.size, static_cast<unsigned>(c.size));
    WriteBytes(dir + "/in.bin", data);
    XferOptions o;
    o.type = c.type;
    o.files = {dir + "/in.bin"};
    // rx is given the output name because Xmodem itself carries none.
    const PeerRun run = RunWithPeer({}, o, {"rx", c.rxOption, "out.bin"}, dir);
    ASSERT_TRUE(run.relayOk);
    EXPECT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.error, 0);
    EXPECT_EQ(run.peerStatus, 0);
    ExpectPadded(ReadBytes(dir + "/out.bin"), data, c.type == ptXmodem1K ? 1024 : 128);
  }
}

TEST(XmodemInterop, ReceiveFromSx) {
  const struct {
    std::uint16_t type;
    bool oneK;
    std::size_t size;
  } cases[] = {{ptXmodem, false, 5000}, {ptXmodemCRC, false, 65536}, {ptXmodemCRC, true, 150000},
               {ptXmodem1K, true, 1000}, {ptXmodemCRC, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ProtocolName(c.type)) + (c.oneK ? " -k" : "") + " size " + std::to_string(c.size));
    const std::string dir = FreshDir("recv");
    const auto data = RandomBytes(c.size, static_cast<unsigned>(c.size) + 7);
    WriteBytes(dir + "/in.bin", data);
    XferOptions o;
    o.type = c.type;
    o.transmit = false;
    o.receiveName = dir + "/out.bin";
    std::vector<std::string> argv = {"sx"};
    if (c.oneK) argv.push_back("-k");
    argv.push_back("in.bin");
    const PeerRun run = RunWithPeer({}, o, argv, dir);
    ASSERT_TRUE(run.relayOk);
    EXPECT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.error, 0);
    EXPECT_EQ(run.peerStatus, 0);
    // The padding bound follows sx's -k and not the receiver's type: the sender chooses the block
    // length, so a ptXmodemCRC receiver may get 1024-byte blocks.
    ExpectPadded(ReadBytes(dir + "/out.bin"), data, c.oneK ? 1024 : 128);
  }
}
