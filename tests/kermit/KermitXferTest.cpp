// zc-xfer --protocol kermit through the whole stack (port dispatcher,
// protocol component, event loop) against C-Kermit, both directions, with the
// Kermit settings given as --set keys.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/kermit/KermitHarness.h"
#include "tests/support/RelayProcess.h"

namespace {

using namespace zc::test;

// Runs zc-xfer with args, its output in log; its exit status (-1 when
// killed after timeoutMs).
int RunXfer(const std::vector<std::string>& args, const std::string& log, int timeoutMs) {
  std::vector<std::string> argv = {Tool("zc-xfer")};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions o;
  o.outputFile = log;
  // The temporary ChildProcess lives until the end of the statement, so it is still there while
  // Wait runs.
  return ChildProcess(argv, o).Wait(timeoutMs);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique. The settings are check type, packet length, window and wait ticks.
struct XferCase {
  const char* name;
  bool send;
  KermitSettings s;
};

class KermitXfer : public testing::TestWithParam<XferCase> {};

TEST_P(KermitXfer, BatchThroughTheWholeStack) {
  const XferCase c = GetParam();
  // The relay only joins the two programs here: zc-xfer opens path A and C-Kermit path B.
  RelayProcess relay({});
  ASSERT_TRUE(relay.ok());
  std::string dir = MakeTempDir("zc-kermit"), in = dir + "/in", out = dir + "/out";
  ::mkdir(in.c_str(), 0755);
  ::mkdir(out.c_str(), 0755);
  const std::vector<std::string> names = {"one.bin", "two.txt", "three"};
  // The sizes go from many packets down to 256 bytes, which fit into a single long packet, so the
  // batch also covers the change from one file to the next.
  std::vector<std::vector<std::uint8_t>> contents = {TestBytes(30000, 1), TestBytes(5000, 2), TestBytes(256, 3)};
  for (std::size_t i = 0; i < names.size(); ++i) WriteBytes(in + "/" + names[i], contents[i]);

  // BlockCheckMethod calls the CRC 5, while the Kermit check type is '3'. The two checksums have
  // the same digit in both.
  const char* method = c.s.Check == '1' ? "1" : c.s.Check == '2' ? "2" : "5";
  // The received files are looked up under their lower-case names, so upcasing is off. The history
  // goes to the fresh directory, where it holds the lines of this run alone.
  std::vector<std::string> args = {c.send ? "send" : "receive", "--protocol", "kermit", "--device", relay.pathA(),
                                   "--set", "KermitMaxLen=" + std::to_string(c.s.MaxLen),
                                   "--set", "KermitMaxWindows=" + std::to_string(c.s.Windows),
                                   "--set", std::string("BlockCheckMethod=") + method,
                                   "--set", "UpcaseFileNames=0", "--history", dir + "/ZUBTERM.HIS"};
  // C-Kermit is started first in both directions, because RunXfer returns only when zc-xfer has
  // ended or run out of time.
  std::unique_ptr<CKermit> peer;
  if (c.send) {
    for (const auto& n : names) args.push_back(in + "/" + n);
    peer = std::make_unique<CKermit>(relay.pathB(), c.s, "receive", out);
    ::usleep(500000);
  } else {
    args.insert(args.end(), {"--dir", out});
    // The names are relative to in, which is passed as the last argument, while zc-xfer gets full
    // paths when it sends.
    peer = std::make_unique<CKermit>(relay.pathB(), c.s, "msend one.bin two.txt three", in);
  }
  int rc = RunXfer(args, dir + "/xfer.log", 40000);
  int prc = peer->Wait(10000);
  EXPECT_EQ(rc, 0) << ReadFile(dir + "/xfer.log") << peer->Output();
  EXPECT_EQ(prc, 0) << peer->Output();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadBytes(out + "/" + names[i]), contents[i]) << names[i];
  // One history line per file.
  std::string his = ReadFile(dir + "/ZUBTERM.HIS");
  EXPECT_EQ(std::count(his.begin(), his.end(), '\n'), 3) << his;
}

// Long packets with eight windows and the CRC run in both directions. The short packets use the
// checksums, with a window of 1 or 4.
const XferCase kCases[] = {
    {"send_crc_long_window8", true, {'3', 1000, 8, 36}},
    {"send_checksum_window1", true, {'1', 80, 1, 36}},
    {"receive_crc_long_window8", false, {'3', 1000, 8, 36}},
    {"receive_checksum2_window4", false, {'2', 80, 4, 36}},
};

INSTANTIATE_TEST_SUITE_P(CKermit, KermitXfer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<XferCase>& i) { return std::string(i.param.name); });

}  // namespace
