// A line that is gone: the relay closes both ptys mid-file. The side under
// test (zc-xfer, the whole stack) ends at once with the carrier-lost error
// and a failure line in its history, instead of waiting out the time-outs
// of a silent line (minutes for Zmodem).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RelayProcess.h"

namespace fs = std::filesystem;
using zc::test::ChildOptions;
using zc::test::ChildProcess;
using zc::test::Tool;

namespace {

// Well below every silent-line time-out of the protocols below.
constexpr int kEndMs = 60000;

struct Run {
  int rc = -1;
  std::string err, history;
};

}  // namespace

TEST(Hangup, EveryProtocolEndsWithTheLineGone) {
  zc::test::TempDir temp("zc-hangup");
  const fs::path dir = temp.path();
  const std::string data = zc::test::RandomString(300000, 11);
  zc::test::WriteFile((dir / "src.bin").string(), data);
  for (const char* protocol : {"zmodem", "ymodem", "xmodem-1k", "kermit"}) {
    for (bool receiving : {true, false}) {
      SCOPED_TRACE(std::string(protocol) + (receiving ? ", receiving" : ", sending"));
      const fs::path down = dir / (std::string(protocol) + (receiving ? "-rx" : "-tx"));
      fs::create_directories(down);
      zc::test::RelayProcess relay({"--cut-after", "60000", "--faults", receiving ? "ba" : "ab", "--hangup",
                                    "--seconds", "90"});
      ASSERT_TRUE(relay.ok());
      // The side under test is on A; its peer, our own stack too, on B.
      auto args = [&](bool send, const std::string& device, const std::string& name) {
        std::vector<std::string> a{Tool("zc-xfer"), send ? "send" : "receive", "--protocol", protocol, "--device",
                                   device, "--history", (down / (name + ".his")).string()};
        if (std::string(protocol) == "xmodem-1k" && !send) a.insert(a.end(), {(down / "got.bin").string()});
        else if (!send) a.insert(a.end(), {"--dir", down.string()});
        if (send) a.push_back((dir / "src.bin").string());
        return a;
      };
      ChildOptions o;
      o.errorFile = (down / "test.err").string();
      ChildOptions quiet;
      quiet.quiet = true;
      // The sender first, so the receiver's first call is heard.
      std::unique_ptr<ChildProcess> peer, test;
      if (receiving) peer = std::make_unique<ChildProcess>(args(true, relay.pathB(), "peer"), quiet);
      test = std::make_unique<ChildProcess>(args(!receiving, relay.pathA(), "test"), o);
      if (!receiving) peer = std::make_unique<ChildProcess>(args(false, relay.pathB(), "peer"), quiet);
      const int rc = test->Wait(kEndMs);
      peer->Wait(kEndMs);
      relay.stop();
      EXPECT_NE(rc, 0);
      EXPECT_NE(rc, -1) << "still running after the line was gone";
      EXPECT_NE(zc::test::ReadFile(o.errorFile).find("(-6014)"), std::string::npos) << zc::test::ReadFile(o.errorFile);
      EXPECT_FALSE(zc::test::ReadFile((down / "test.his").string()).empty()) << "a history line";
    }
  }
}

// B+ inside the terminal session: the host's download dies with the line.
TEST(Hangup, BPlusEndsWithTheLineGone) {
  zc::test::TempDir temp("zc-hangup-bplus");
  const fs::path dir = temp.path();
  const std::string data = zc::test::RandomString(200000, 12);
  zc::test::WriteFile((dir / "src.bin").string(), data);
  fs::create_directories(dir / "down");
  zc::test::RelayProcess relay({"--cut-after", "30000", "--faults", "ab", "--hangup", "--seconds", "90"});
  ASSERT_TRUE(relay.ok());
  ChildOptions quiet;
  quiet.quiet = true;
  ChildProcess host({Tool("zc-bplushost"), "--device", relay.pathA(), "--download", (dir / "src.bin").string(),
                     "--name", "C.BIN", "--seconds", "60"},
                    quiet);
  ChildOptions o;
  o.errorFile = (dir / "test.err").string();
  ChildProcess test({Tool("zc-xfer"), "receive", "--device", relay.pathB(), "--protocol", "bplus", "--dir",
                     (dir / "down").string(), "--history", (dir / "test.his").string()},
                    o);
  const int rc = test.Wait(kEndMs);
  host.Wait(kEndMs);
  relay.stop();
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1) << "still running after the line was gone";
  EXPECT_NE(zc::test::ReadFile(o.errorFile).find("(-6014)"), std::string::npos) << zc::test::ReadFile(o.errorFile);
  EXPECT_FALSE(zc::test::ReadFile((dir / "test.his").string()).empty()) << "a history line";
}

// A line that stays up but on which nobody answers (a pty whose other end
// no one reads or writes): with the short waits of the settings Zmodem ends
// as a fatal time-out either way and leaves a failure line in its history,
// though no file began. (B+ on a silent line: tests/transfer-ui.)
TEST(Hangup, ASilentLineEndsAsATimeOut) {
  zc::test::TempDir temp("zc-silent-pty");
  const fs::path dir = temp.path();
  zc::test::WriteFile((dir / "src.bin").string(), zc::test::RandomString(5000, 13));
  for (bool receiving : {true, false}) {
    SCOPED_TRACE(receiving ? "receiving" : "sending");
    zc::test::PtyPair line;
    ASSERT_TRUE(line.ok());
    const std::string his = (dir / (receiving ? "rx.his" : "tx.his")).string();
    std::vector<std::string> args{Tool("zc-xfer"), receiving ? "receive" : "send", "--protocol", "zmodem",
                                  "--device", line.path, "--history", his, "--set", "HandshakeWait=9",
                                  "--set", "HandshakeRetry=3"};
    if (receiving) args.insert(args.end(), {"--dir", dir.string()});
    else args.push_back((dir / "src.bin").string());
    ChildOptions o;
    o.errorFile = (dir / (receiving ? "rx.err" : "tx.err")).string();
    ChildProcess x(args, o);
    EXPECT_EQ(x.Wait(kEndMs), 1);
    const std::string err = zc::test::ReadFile(o.errorFile);
    EXPECT_NE(err.find("failed: Fatal time out (-6006)"), std::string::npos) << err;
    EXPECT_EQ(zc::test::ReadFile(his).substr(0, 1), receiving ? "L" : "l");
  }
}
