// Ymodem batches against lrzsz's sb and rb over a pty pair (zc-relay, no
// faults): names, sizes and dates kept, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <utime.h>


#include "tests/support/RelayProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PtyPair.h"
#include "tests/xymodem/XySession.h"

using namespace zc;
using namespace zc::test;

namespace {

struct BatchFile {
  std::string name;
  std::size_t size;
  time_t mtime;
};

const BatchFile kBatch[] = {{"empty.dat", 0, 946684801}, {"odd.bin", 1025, 1234567891}, {"big.bin", 1 << 20, 1700000003}};

// Writes the batch into dir; returns the full paths.
std::vector<std::string> MakeBatch(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& f : kBatch) {
    const std::string p = dir + "/" + f.name;
    WriteBytes(p, RandomBytes(f.size, static_cast<unsigned>(f.size) + 3));
    const utimbuf t{f.mtime, f.mtime};
    utime(p.c_str(), &t);
    paths.push_back(p);
  }
  return paths;
}

void ExpectBatch(const std::string& from, const std::string& to) {
  for (const auto& f : kBatch) {
    SCOPED_TRACE(f.name);
    const auto sent = ReadBytes(from + "/" + f.name), got = ReadBytes(to + "/" + f.name);
    EXPECT_EQ(got.size(), f.size);
    EXPECT_TRUE(got == sent);
    struct stat st{};
    ASSERT_EQ(stat((to + "/" + f.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, f.mtime);
  }
}

}  // namespace

TEST(YmodemInterop, BatchToRb) {
  const std::string src = FreshDir("ysrc"), dst = FreshDir("ydst");
  XferOptions o;
  o.type = ptYmodem;
  o.files = MakeBatch(src);
  const PeerRun run = RunWithPeer({}, o, {"rb"}, dst);
  ASSERT_TRUE(run.relayOk);
  EXPECT_TRUE(run.result.finished);
  EXPECT_EQ(run.result.error, 0);
  EXPECT_EQ(run.peerStatus, 0);
  ExpectBatch(src, dst);
}

// rb straight on the pty, as on a serial line: it may flush the line as it
// exits, its answer to the closing header with it. The file arrived and was
// acknowledged, so the batch is a success, and the history says so.
TEST(YmodemInterop, BatchToRbOnThePtyEndsAsASuccess) {
  const std::string src = FreshDir("ysrc-direct"), dst = FreshDir("ydst-direct");
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // rb reads its line blocking, as a tty is read.
  ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) & ~O_NONBLOCK);
  std::unique_ptr<ChildProcess> peer;
  XferOptions o;
  o.type = ptYmodem;
  std::vector<std::uint8_t> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  WriteBytes(src + "/one.bin", data);
  o.files = {src + "/one.bin"};
  const auto r = RunTransfer(pty.path, o, [&] {
    ChildOptions c;
    c.cwd = dst;
    c.stdioFd = pty.master;
    c.quiet = true;
    peer = std::make_unique<ChildProcess>(std::vector<std::string>{"rb"}, c);
  });
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(std::count(r.logs.begin(), r.logs.end(), lfTransmitOk), static_cast<long>(o.files.size()));
  EXPECT_EQ(std::count(r.logs.begin(), r.logs.end(), lfTransmitFail), 0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->Wait(30000), 0);
  EXPECT_EQ(ReadBytes(dst + "/one.bin"), data);
}

TEST(YmodemInterop, BatchFromSb) {
  const struct {
    std::uint16_t type;
    const char* option;
  } cases[] = {{ptYmodem, ""}, {ptYmodem, "-k"}, {ptYmodemG, "-k"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ProtocolName(c.type)) + " sb " + c.option);
    const std::string src = FreshDir("ysrc"), dst = FreshDir("ydst");
    MakeBatch(src);
    XferOptions o;
    o.type = c.type;
    o.transmit = false;
    o.receiveDir = dst;
    std::vector<std::string> argv = {"sb"};
    if (*c.option) argv.push_back(c.option);
    for (const auto& f : kBatch) argv.push_back(f.name);
    const PeerRun run = RunWithPeer({}, o, argv, src);
    ASSERT_TRUE(run.relayOk);
    EXPECT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.error, 0);
    EXPECT_EQ(run.peerStatus, 0);
    ExpectBatch(src, dst);
  }
}

// sb streaming straight on a pty flushes its line right after the closing
// header; a reader a little late (a sniffer, a busy relay) never sees that
// header. The batch arrived whole, so it ends well.
TEST(YmodemInterop, StreamingBatchFromSbOnAPtyWithASlowReaderEndsWell) {
  for (const char* option : {"", "-k"}) {
    SCOPED_TRACE(std::string("sb ") + option);
    const std::string src = FreshDir("ygsrc"), dst = FreshDir("ygdst");
    MakeBatch(src);
    RelayProcess relay({"--read-delay-ms", "5", "--seconds", "120"});
    ASSERT_TRUE(relay.ok());
    // sb's own line: blocking, as a tty is read.
    const int line = OpenRawTty(relay.pathB());
    ASSERT_GE(line, 0);
    ::fcntl(line, F_SETFL, ::fcntl(line, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<ChildProcess> peer;
    XferOptions o;
    o.type = ptYmodemG;
    o.transmit = false;
    o.receiveDir = dst;
    std::vector<std::string> argv = {"sb"};
    if (*option) argv.push_back(option);
    for (const auto& f : kBatch) argv.push_back(f.name);
    const auto r = RunTransfer(relay.pathA(), o, [&] {
      ChildOptions c;
      c.cwd = src;
      c.stdioFd = line;
      c.quiet = true;
      peer = std::make_unique<ChildProcess>(argv, c);
    });
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.error, 0);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->Wait(30000), 0);
    ::close(line);
    ExpectBatch(src, dst);
  }
}
