// B+ transfers of zc-xfer against the host simulator zc-bplushost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/RelayProcess.h"

namespace fs = std::filesystem;

namespace {

using zc::test::ChildOptions;
using zc::test::ChildProcess;
using zc::test::Tool;

// Upper limit in milliseconds for one wait on a child process. It is above the 50 seconds that Run
// passes to the host, and the faulty-line test doubles it for zc-xfer.
constexpr int kPeerMs = 60000;

std::string ReadFile(const fs::path& p) { return zc::test::ReadFile(p.string()); }

// Gives each test a fresh folder tree with separate download and upload folders and a 50000-byte
// source file. The path depends on the process id alone, so tests in one process reuse it one
// after another; SetUp clears what an aborted run may have left.
class BPlusInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zc-bplus-io-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "down");
    fs::create_directories(dir_ / "up");
    data_ = zc::test::RandomString(50000, 7);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a host process opens the file.
    std::ofstream(dir_ / "src.bin", std::ios::binary) << data_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the host with args and zc-xfer against it; returns both exit codes.
  std::pair<int, int> Run(std::vector<std::string> host, std::vector<std::string> xfer) {
    // The tool's path has to come first in the list, since the caller passes arguments without it.
    host.insert(host.begin(), Tool("zc-bplushost"));
    host.insert(host.end(), {"--seconds", "50"});
    ChildOptions out;
    out.pipeOut = true;
    ChildProcess h(host, out);
    // The host must be running before zc-xfer can be built: its first output line names the device
    // that zc-xfer is told to open. That is why its output is piped.
    std::string device = h.ReadLine();
    xfer.insert(xfer.begin(), Tool("zc-xfer"));
    xfer.insert(xfer.end(), {"--device", device, "--protocol", "bplus"});
    ChildProcess x(xfer);
    int xr = x.Wait(kPeerMs);
    int hr = h.Wait(kPeerMs);
    // The pair is host first, then zc-xfer, the reverse of the order in which they were waited
    // for. Callers unpack it as hr, xr.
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
    // Without this, the file from the case before would still be there: the receiver would meet an
    // existing name, and a transfer that wrote nothing could pass the comparison.
    fs::remove(dir_ / "down" / "FILE.BIN");
    auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "C:\\HOST\\FILE.BIN", "--crc", c.crc,
                         "--send-ahead", c.sendAhead, "--block", c.block},
                        {"receive", "--dir", (dir_ / "down").string()});
    EXPECT_EQ(hr, 0) << c.crc << c.sendAhead << c.block;
    EXPECT_EQ(xr, 0);
    EXPECT_EQ(ReadFile(dir_ / "down" / "FILE.BIN"), data_) << "only the name part, inside the download folder";
  }
}

TEST_F(BPlusInterop, Upload) {
  std::ofstream(dir_ / "up" / "UP.BIN", std::ios::binary) << data_;
  // The host names the file it wants, and zc-xfer looks it up in UploadDirectory. The trailing x
  // is the argument for send; no file of that name is created here, and the bytes compared are
  // those of UP.BIN.
  auto [hr, xr] = Run({"--upload", "UP.BIN", "--save", (dir_ / "saved.bin").string()},
                      {"send", "--set", "UploadDirectory=" + (dir_ / "up").string(), "x"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  EXPECT_EQ(ReadFile(dir_ / "saved.bin"), data_);
}

TEST_F(BPlusInterop, AnUploadFromOutsideTheUploadFolderIsRefused) {
  // The file does exist and sits beside the "up" folder, so the refusal comes from where it is and
  // not from a missing file.
  std::ofstream(dir_ / "secret.txt") << "secret";
  auto [hr, xr] = Run({"--upload", (dir_ / "secret.txt").string(), "--save", (dir_ / "stolen.bin").string()},
                      {"send", "--set", "UploadDirectory=" + (dir_ / "up").string(), "x"});
  EXPECT_EQ(hr, 3) << "the host got the failure packet";
  EXPECT_NE(xr, 0);
  EXPECT_FALSE(fs::exists(dir_ / "stolen.bin"));
}

TEST_F(BPlusInterop, ResumeAfterACut) {
  auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "R.BIN", "--cut-after", "20"},
                      {"receive", "--dir", (dir_ / "down").string(), "--set", "HandshakeWait=9", "--set",
                       "FinishWait=9"});
  EXPECT_EQ(hr, 4);
  EXPECT_NE(xr, 0);
  // The partial file must be longer than 0 and shorter than 50000 bytes; otherwise the second call
  // would have nothing to resume or nothing left to fetch.
  auto part = fs::file_size(dir_ / "down" / "R.BIN");
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, data_.size());
  // The tie assigns both new exit codes to the existing hr and xr. WriteFailAction=4 selects
  // resume for a name that is already there.
  std::tie(hr, xr) = Run({"--download", (dir_ / "src.bin").string(), "--name", "R.BIN"},
                         {"receive", "--dir", (dir_ / "down").string(), "--set", "WriteFailAction=4"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  EXPECT_EQ(ReadFile(dir_ / "down" / "R.BIN"), data_);
  EXPECT_FALSE(fs::exists(dir_ / "down" / "$.BIN"));
}

// The line dies mid-file in the relay; the next call resumes.
TEST_F(BPlusInterop, ResumeAfterTheRelayCutTheLine) {
  {
    // The cut at 20000 falls well inside the 50000-byte file, so the receiver is left with a part
    // of it. The inner block ends the relay and both children before the second call, which runs
    // without a relay.
    zc::test::RelayProcess relay({"--cut-after", "20000", "--faults", "ab", "--seconds", "40"});
    ASSERT_TRUE(relay.ok());
    ChildProcess host({Tool("zc-bplushost"), "--device", relay.pathA(), "--download", (dir_ / "src.bin").string(),
                       "--name", "C.BIN", "--seconds", "12"});
    ChildProcess x({Tool("zc-xfer"), "receive", "--device", relay.pathB(), "--protocol", "bplus", "--dir",
                    (dir_ / "down").string(), "--set", "HandshakeWait=9", "--set", "FinishWait=9"});
    EXPECT_NE(x.Wait(kPeerMs), 0);
    host.Wait(kPeerMs);
    relay.stop();
  }
  auto part = fs::file_size(dir_ / "down" / "C.BIN");
  EXPECT_GT(part, 0u);
  EXPECT_LT(part, data_.size());
  auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "C.BIN"},
                      {"receive", "--dir", (dir_ / "down").string(), "--set", "WriteFailAction=4"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  EXPECT_EQ(ReadFile(dir_ / "down" / "C.BIN"), data_);
}

TEST_F(BPlusInterop, ARefusedResumeStartsAgainUnderTheDollarName) {
  // The file holds 1000 correct bytes and then 7 wrong ones, 1007 in all. Appending after them
  // would leave the wrong bytes at offsets 1000 to 1006, which the full comparison would catch.
  std::ofstream(dir_ / "down" / "R.BIN", std::ios::binary) << data_.substr(0, 1000) << "garbage";
  // A marker file: its content shows at the end whether anything was written under the dollar
  // name.
  std::ofstream(dir_ / "down" / "$.BIN") << "keep";
  auto [hr, xr] = Run({"--download", (dir_ / "src.bin").string(), "--name", "R.BIN", "--refuse-resume"},
                      {"receive", "--dir", (dir_ / "down").string(), "--set", "WriteFailAction=4"});
  EXPECT_EQ(hr, 0);
  EXPECT_EQ(xr, 0);
  // Resume refused: written again from the start (the record's action is resume, so in place).
  EXPECT_EQ(ReadFile(dir_ / "down" / "R.BIN"), data_);
  EXPECT_EQ(ReadFile(dir_ / "down" / "$.BIN"), "keep");
}

// B+ on a faulty line, both ways, through the fault relay: the protocol
// must outlive what a line does to it now and then (a burst of noise, a
// flipped bit, a lost or an extra byte); where the faults come faster than
// 1 KB packets can get through, it may give up, but a file it reports
// good is always whole.
TEST_F(BPlusInterop, AFaultyLineBothWays) {
  struct Row {
    const char* what;
    std::vector<std::string> faults;
    // With three seeds, 3 means each run must succeed. 0 asks for no success, but the check that a
    // reported success is a whole file still applies.
    int mustSucceed;  // of the seeds below, in each direction
  } rows[] = {
      {"bursts", {"--burst", "0.0005"}, 3},
      {"noise", {"--flip", "0.0002"}, 3},
      {"lost bytes", {"--drop", "0.0002"}, 3},
      {"extra bytes", {"--insert", "0.0002"}, 3},
      {"bursts beyond the packets", {"--burst", "0.002"}, 0},
  };
  const char* seeds[] = {"11", "12", "13"};
  const std::string data = zc::test::RandomString(30000, 21);
  std::ofstream(dir_ / "line.bin", std::ios::binary) << data;
  // Short waits on our side: a lost packet end costs two seconds, not thirty.
  const std::vector<std::string> waits = {"--set", "HandshakeWait=36", "--set", "FinishWait=18"};
  for (const auto& row : rows) {
    // Inside this loop the name hides the fixture's Run method. Members are destroyed in reverse
    // order, so both children go before the relay that carries their line.
    struct Run {
      bool upload;
      fs::path dir;
      std::unique_ptr<zc::test::RelayProcess> relay;
      std::unique_ptr<ChildProcess> host, xfer;
    };
    std::vector<Run> runs;
    // All seeds of a row and both directions at once: the waits overlap.
    for (bool upload : {false, true}) {
      for (const char* seed : seeds) {
        Run r;
        r.upload = upload;
        // The runs overlap and use the same file names, so each needs its own folder, for example
        // "noise-up-12".
        r.dir = dir_ / (std::string(row.what) + (upload ? "-up-" : "-down-") + seed);
        fs::create_directories(r.dir);
        std::vector<std::string> args = {"--seed", seed, "--skip", "300", "--seconds", "120"};
        args.insert(args.end(), row.faults.begin(), row.faults.end());
        r.relay = std::make_unique<zc::test::RelayProcess>(args, true);
        // A relay that did not start is left out here; the count of runs after the loop then fails
        // the test.
        if (!r.relay->ok()) continue;
        ChildOptions quiet;
        quiet.quiet = true;
        std::vector<std::string> host = {Tool("zc-bplushost"), "--device", r.relay->pathA(), "--seconds", "100"};
        std::vector<std::string> xfer = {Tool("zc-xfer"), upload ? "send" : "receive", "--device", r.relay->pathB(),
                                         "--protocol", "bplus"};
        if (upload) {
          std::ofstream(r.dir / "UP.BIN", std::ios::binary) << data;
          host.insert(host.end(), {"--upload", "UP.BIN", "--save", (r.dir / "saved.bin").string()});
          xfer.insert(xfer.end(), {"--set", "UploadDirectory=" + r.dir.string(), "x"});
        } else {
          host.insert(host.end(), {"--download", (dir_ / "line.bin").string(), "--name", "GOT.BIN"});
          xfer.insert(xfer.end(), {"--dir", r.dir.string()});
        }
        xfer.insert(xfer.end(), waits.begin(), waits.end());
        r.host = std::make_unique<ChildProcess>(host, quiet);
        r.xfer = std::make_unique<ChildProcess>(xfer, quiet);
        // Run holds unique_ptr members and can only be moved. The processes stay where they are
        // when the vector grows.
        runs.push_back(std::move(r));
      }
    }
    int good[2] = {0, 0};
    for (auto& r : runs) {
      SCOPED_TRACE(std::string(row.what) + (r.upload ? ", upload " : ", download ") + r.dir.filename().string());
      // The waits are made in turn, but the transfers have been running side by side since they
      // were started. A result of -1 means the limit passed first.
      const int xr = r.xfer->Wait(kPeerMs * 2);
      EXPECT_NE(xr, -1) << "still running";
      r.relay->stop();  // the host's hold of the line ends with it
      r.host->Wait(kPeerMs);
      const fs::path file = r.upload ? r.dir / "saved.bin" : r.dir / "GOT.BIN";
      // Existence is tested first because a transfer that gave up may have left no file to read.
      const bool whole = fs::exists(file) && ReadFile(file) == data;
      if (xr == 0) {
        EXPECT_TRUE(whole) << "a damaged file reported good";
      }
      // The bool serves as the index: good[0] counts downloads and good[1] uploads. A run that
      // gave up adds nothing, which is a failure only where mustSucceed asks for more.
      if (xr == 0 && whole) ++good[r.upload];
    }
    // Two directions times three seeds gives 6 runs.
    EXPECT_EQ(runs.size(), 2 * std::size(seeds)) << row.what;
    EXPECT_GE(good[0], row.mustSucceed) << row.what << ", downloads";
    EXPECT_GE(good[1], row.mustSucceed) << row.what << ", uploads";
  }
}

}  // namespace
