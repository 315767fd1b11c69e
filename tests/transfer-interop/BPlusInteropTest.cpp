// B+ transfers of zc-xfer against the host simulator zc-bplushost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/RelayProcess.h"

namespace fs = std::filesystem;

namespace {

using zc::test::ChildOptions;
using zc::test::ChildProcess;
using zc::test::Tool;

constexpr int kPeerMs = 60000;

std::string ReadFile(const fs::path& p) { return zc::test::ReadFile(p.string()); }

// Gives each test empty "down" and "up" folders and a 50000-byte source, kept both in src.bin for
// the host and in data_ for the comparison.
class BPlusInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zc-bplus-io-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "down");
    fs::create_directories(dir_ / "up");
    data_ = zc::test::RandomString(50000, 7);
    std::ofstream(dir_ / "src.bin", std::ios::binary) << data_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the host with args and zc-xfer against it; returns both exit codes.
  std::pair<int, int> Run(std::vector<std::string> host, std::vector<std::string> xfer) {
    // The host must start first: its first output line names the device that zc-xfer is to open,
    // which is also why its output is piped.
    host.insert(host.begin(), Tool("zc-bplushost"));
    // The 50 seconds stay below kPeerMs, which is 60.
    host.insert(host.end(), {"--seconds", "50"});
    ChildOptions out;
    out.pipeOut = true;
    ChildProcess h(host, out);
    std::string device = h.ReadLine();
    xfer.insert(xfer.begin(), Tool("zc-xfer"));
    xfer.insert(xfer.end(), {"--device", device, "--protocol", "bplus"});
    ChildProcess x(xfer);
    // zc-xfer is waited for first, but the pair holds the host's code first, so callers unpack it
    // as hr, xr.
    int xr = x.Wait(kPeerMs);
    int hr = h.Wait(kPeerMs);
    return {hr, xr};
  }
  fs::path dir_;
  std::string data_;
};

TEST_F(BPlusInterop, DownloadsWithEachCheckAndSendAhead) {
  struct Case {
    const char* crc;
    const char* sendAhead;
    const char* block;
  } cases[] = {{"1", "0", "4"}, {"0", "0", "1"}, {"1", "1", "16"}};
  for (const auto& c : cases) {
    // Each case must meet an empty place: a FILE.BIN left from the case before would be a naming
    // conflict, and could also pass the comparison by itself.
    fs::remove(dir_ / "down" / "FILE.BIN");
    auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "C:\\HOST\\FILE.BIN", "--crc", c.crc,
                         "--send-ahead", c.sendAhead, "--block", c.block},
                        {"receive", "--dir", (dir_ / "down").string()});
    EXPECT_EQ(hr, 0) << c.crc << c.sendAhead << c.block;
    EXPECT_EQ(xr, 0);
    EXPECT_EQ(ReadFile(dir_ / "down" / "FILE.BIN"), data_) << "only the name part, inside the download folder";
  }
}

// The host picks the file by asking for UP.BIN, which is found through UploadDirectory. The "x"
// names no file the test makes.
TEST_F(BPlusInterop, Upload) {
  std::ofstream(dir_ / "up" / "UP.BIN", std::ios::binary) << data_;
  auto [hr, xr] = Run({"--upload", "UP.BIN", "--save", (dir_ / "saved.bin").string()},
                      {"send", "--set", "UploadDirectory=" + (dir_ / "up").string(), "x"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  EXPECT_EQ(ReadFile(dir_ / "saved.bin"), data_);
}

TEST_F(BPlusInterop, AnUploadFromOutsideTheUploadFolderIsRefused) {
  // The file exists, so the refusal comes from where it lies and not from its being absent.
  std::ofstream(dir_ / "secret.txt") << "secret";
  auto [hr, xr] = Run({"--upload", (dir_ / "secret.txt").string(), "--save", (dir_ / "stolen.bin").string()},
                      {"send", "--set", "UploadDirectory=" + (dir_ / "up").string(), "x"});
  EXPECT_EQ(hr, 3) << "the host got the failure packet";
  EXPECT_NE(xr, 0);
  EXPECT_FALSE(fs::exists(dir_ / "stolen.bin"));
}

// Two calls: the first is cut and leaves a part of the file, the second gets WriteFailAction 4,
// resume, and must complete that part.
TEST_F(BPlusInterop, ResumeAfterACut) {
  auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "R.BIN", "--cut-after", "20"},
                      {"receive", "--dir", (dir_ / "down").string(), "--set", "HandshakeWait=9", "--set",
                       "FinishWait=9"});
  EXPECT_EQ(hr, 4);
  EXPECT_NE(xr, 0);
  // The part has to lie strictly between 0 and 50000 bytes; otherwise the second call would have
  // nothing to resume or nothing left to fetch.
  auto part = fs::file_size(dir_ / "down" / "R.BIN");
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, data_.size());
  // Assigns to the names bound above, so the checks below see the second call's codes.
  std::tie(hr, xr) = Run({"--download", (dir_ / "src.bin").string(), "--name", "R.BIN"},
                         {"receive", "--dir", (dir_ / "down").string(), "--set", "WriteFailAction=4"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  EXPECT_EQ(ReadFile(dir_ / "down" / "R.BIN"), data_);
  // The file was completed under its own name, with no second one beside it.
  EXPECT_FALSE(fs::exists(dir_ / "down" / "$.BIN"));
}

// The line dies mid-file in the relay; the next call resumes.
TEST_F(BPlusInterop, ResumeAfterTheRelayCutTheLine) {
  {
    // Both programs are given a device by the relay, so Run, which reads the device from the host,
    // does not fit here. The cut at 20000 falls well inside the 50000 bytes of the file.
    zc::test::RelayProcess relay({"--cut-after", "20000", "--faults", "ab", "--seconds", "40"});
    ASSERT_TRUE(relay.ok());
    ChildProcess host({Tool("zc-bplushost"), "--device", relay.pathA(), "--download", (dir_ / "src.bin").string(),
                       "--name", "C.BIN", "--seconds", "12"});
    ChildProcess x({Tool("zc-xfer"), "receive", "--device", relay.pathB(), "--protocol", "bplus", "--dir",
                    (dir_ / "down").string(), "--set", "HandshakeWait=9", "--set", "FinishWait=9"});
    EXPECT_NE(x.Wait(kPeerMs), 0);
    // The host's code is left unchecked; the wait only makes sure that it has ended before the
    // relay stops.
    host.Wait(kPeerMs);
    relay.stop();
  }
  auto part = fs::file_size(dir_ / "down" / "C.BIN");
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, data_.size());
  // The resuming call goes over a new line straight to a new host, so only the part on disk
  // carries over from the cut one.
  auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "C.BIN"},
                      {"receive", "--dir", (dir_ / "down").string(), "--set", "WriteFailAction=4"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  EXPECT_EQ(ReadFile(dir_ / "down" / "C.BIN"), data_);
}

TEST_F(BPlusInterop, ARefusedResumeStartsAgainUnderTheDollarName) {
  // The first 1000 bytes match the source and the next 7 do not, so the part is 1007 bytes long.
  // Going on from its end would leave those 7 wrong bytes in the middle, which the comparison
  // below would show.
  std::ofstream(dir_ / "down" / "R.BIN", std::ios::binary) << data_.substr(0, 1000) << "garbage";
  // Put there beforehand to show that the restart leaves a file of this name alone.
  std::ofstream(dir_ / "down" / "$.BIN") << "keep";
  auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "R.BIN", "--refuse-resume"},
                      {"receive", "--dir", (dir_ / "down").string(), "--set", "WriteFailAction=4"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  // Resume refused: written again from the start (the record's action is resume, so in place).
  EXPECT_EQ(ReadFile(dir_ / "down" / "R.BIN"), data_);
  EXPECT_EQ(ReadFile(dir_ / "down" / "$.BIN"), "keep");
}

}  // namespace
