// The Zmodem engine against lrzsz over a pty: files compared byte for byte.
#include <gtest/gtest.h>
#include <pty.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZmodemEngine.h"

namespace zc::ztest {
namespace {

struct Dirs {
  std::string src = TempDir("src");
  std::string dst = TempDir("dst");
};

// The empty file, a single byte, and the lengths just below, at and just above 1024 and 8192,
// where a last block is short, exactly full or spills into another.
const std::size_t kSizes[] = {0, 1, 1023, 1024, 1025, 8191, 8192, 8193};

// ---- receiving from sz -------------------------------------------------------------

struct FromSz {
  std::vector<std::string> args;
  std::size_t size;
};

// Only carries the parameter row. The instantiated suite is called Modes/ZmodemFromSz, so the
// plain TEST further down can use the same suite name and runs once, outside the table.
class ZmodemFromSz : public ::testing::TestWithParam<FromSz> {};

TEST_P(ZmodemFromSz, FileArrivesWhole) {
  Dirs d;
  auto data = RandomBytes(GetParam().size, static_cast<unsigned>(GetParam().size));
  WriteFile(d.src + "/f.bin", data);
  Session s;
  s.StartReceive(d.dst);
  // The file name comes last and is relative: sz is started in the source folder and finds it
  // there.
  std::vector<std::string> argv = {"sz"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  argv.push_back("f.bin");
  // Blocks until both ends are done. The exit status is sz's view and LastError the engine's, so a
  // transfer that only one side believes in fails.
  EXPECT_EQ(RunWithPeer(s, argv, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadFile(d.dst + "/f.bin"), data);
  EXPECT_EQ(s.Count(lfReceiveOk), 1);
}

std::vector<FromSz> FromSzCases() {
  std::vector<FromSz> v;
  for (auto n : kSizes) v.push_back({{}, n});
  // 10u << 20 is 10485760 bytes, long enough to run through many blocks.
  v.push_back({{}, 10u << 20});
  for (auto n : {std::size_t{8192}, std::size_t{100000}}) {
    v.push_back({{"-8"}, n});
    v.push_back({{"-e"}, n});
    v.push_back({{"-w", "4096"}, n});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Modes, ZmodemFromSz, ::testing::ValuesIn(FromSzCases()));

TEST(ZmodemFromSzBatch, ThreeFilesOverwritingWithY) {
  Dirs d;
  std::vector<std::vector<std::uint8_t>> data;
  for (int i = 0; i < 3; ++i) {
    data.push_back(RandomBytes(5000 + i * 3000, 10 + i));
    WriteFile(d.src + "/b" + std::to_string(i), data.back());
  }
  WriteFile(d.dst + "/b1", RandomBytes(100, 99));  // -y clobbers it
  Session s;
  s.StartReceive(d.dst);
  EXPECT_EQ(RunWithPeer(s, {"sz", "-y", "b0", "b1", "b2"}, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(d.dst + "/b" + std::to_string(i)), data[i]) << i;
  EXPECT_EQ(s.Count(lfReceiveOk), 3);
  // Dated as the sender's file (its octal seconds).
  struct stat a{}, b{};
  ASSERT_EQ(::stat((d.src + "/b2").c_str(), &a), 0);
  ASSERT_EQ(::stat((d.dst + "/b2").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtime, b.st_mtime);
}

TEST(ZmodemFromSzBatch, ProtectedExistingFileRefusedNextTaken) {
  Dirs d;
  auto a = RandomBytes(3000, 1), b = RandomBytes(4000, 2), c = RandomBytes(5000, 3);
  WriteFile(d.src + "/a", a);
  WriteFile(d.src + "/b", b);
  WriteFile(d.src + "/c", c);
  auto old = RandomBytes(100, 4);
  WriteFile(d.dst + "/a", old);
  Session s;
  s.StartReceive(d.dst);
  EXPECT_EQ(RunWithPeer(s, {"sz", "-p", "a", "b", "c"}, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadFile(d.dst + "/a"), old);
  // Only the refused file is skipped: the later ones arrive.
  EXPECT_EQ(ReadFile(d.dst + "/b"), b);
  EXPECT_EQ(ReadFile(d.dst + "/c"), c);
  // One skip and two successes account for all three files, so the refusal is logged once and not
  // also counted as a receive.
  EXPECT_EQ(s.Count(lfReceiveSkip), 1);
  EXPECT_EQ(s.Count(lfReceiveOk), 2);
}

TEST(ZmodemFromSzBatch, RefusedByTheUserThenNextTaken) {
  Dirs d;
  auto a = RandomBytes(3000, 5), b = RandomBytes(4000, 6);
  WriteFile(d.src + "/a", a);
  WriteFile(d.src + "/b", b);
  Session s;
  s.Accept = [](std::string& name) { return name.find("/a") == std::string::npos; };
  s.StartReceive(d.dst);
  // A refusal on our side is no failure for sz, which must still exit with 0 after sending the
  // second file.
  EXPECT_EQ(RunWithPeer(s, {"sz", "a", "b"}, d.src), 0);
  EXPECT_FALSE(Exists(d.dst + "/a"));
  EXPECT_EQ(ReadFile(d.dst + "/b"), b);
  EXPECT_EQ(s.Count(lfReceiveSkip), 1);
}

TEST(ZmodemFromSzBatch, NamesWithDirectoriesLandInTheDownloadFolder) {
  Dirs d;
  std::string sub = d.src + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  auto a = RandomBytes(2000, 7);
  WriteFile(sub + "/x.bin", a);
  Session s;
  s.StartReceive(d.dst);
  // sz sends the path as given, directory included.
  EXPECT_EQ(RunWithPeer(s, {"sz", sub + "/x.bin"}, d.src), 0);
  EXPECT_EQ(ReadFile(d.dst + "/x.bin"), a);
}

TEST(ZmodemFromSz, ResumeAfterPartialFile) {
  Dirs d;
  auto data = RandomBytes(300000, 8);
  WriteFile(d.src + "/r.bin", data);
  // What an earlier, cut transfer left behind.
  WriteFile(d.dst + "/r.bin", std::vector<std::uint8_t>(data.begin(), data.begin() + 123457));
  Session s;
  s.StartReceive(d.dst);
  EXPECT_EQ(RunWithPeer(s, {"sz", "-r", "r.bin"}, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadFile(d.dst + "/r.bin"), data);
  EXPECT_EQ(s.P->InitialPosition, 123457u);
}

// ---- sending to rz ---------------------------------------------------------------------

struct ToRz {
  std::vector<std::string> args;
  std::size_t size;
  // Turns on the 8K option and also picks the larger output buffer that it needs.
  bool use8K;
};

class ZmodemToRz : public ::testing::TestWithParam<ToRz> {};

TEST_P(ZmodemToRz, FileArrivesWhole) {
  Dirs d;
  // The added 1 gives a different second argument from the receiving test at the same size.
  auto data = RandomBytes(GetParam().size, static_cast<unsigned>(GetParam().size) + 1);
  WriteFile(d.src + "/f.bin", data);
  // 8192 is enough without the option but is refused with it, as OutputBufferTooSmallForEightK
  // checks; hence 32768 for the 8K row.
  Session s(GetParam().use8K ? 32768 : 8192);
  if (GetParam().use8K) {
    // Set before StartSend, which is where the buffer size is judged. ASSERT stops the case here,
    // since going on would only test ordinary blocks under an 8K label.
    ASSERT_EQ(ZmodemSetOption(*s.P, eoZmodem8K, 1), 0);
  }
  // The engine runs in the test's own process and needs the full path. rz gets no file name: it
  // takes the name from the sender and writes into its working folder, d.dst.
  s.StartSend({d.src + "/f.bin"});
  std::vector<std::string> argv = {"rz"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(RunWithPeer(s, argv, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadFile(d.dst + "/f.bin"), data);
  EXPECT_EQ(s.Count(lfTransmitOk), 1);
}

std::vector<ToRz> ToRzCases() {
  std::vector<ToRz> v;
  for (auto n : kSizes) v.push_back({{}, n, false});
  v.push_back({{}, 10u << 20, false});
  // The one 8K row: 200000 bytes are 24 blocks of 8192 and a remainder of 3392, so full and short
  // blocks both occur.
  v.push_back({{}, 200000, true});
  // Makes rz report a made-up CRC error about every 1000 bytes, so the sender has to go back and
  // repeat data, and the file must still arrive whole.
  v.push_back({{"--errors", "1000"}, 100000, false});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Modes, ZmodemToRz, ::testing::ValuesIn(ToRzCases()));

TEST(ZmodemToRzBatch, ThreeFiles) {
  Dirs d;
  std::vector<std::string> files;
  std::vector<std::vector<std::uint8_t>> data;
  for (int i = 0; i < 3; ++i) {
    data.push_back(RandomBytes(7000 + i * 1000, 20 + i));
    files.push_back(d.src + "/t" + std::to_string(i));
    WriteFile(files.back(), data.back());
  }
  Session s;
  // StartSend takes the list by value, so files is still intact for the stat below. NextCb hands
  // the names out in order and returns false after the third, which ends the batch.
  s.StartSend(files);
  EXPECT_EQ(RunWithPeer(s, {"rz"}, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(d.dst + "/t" + std::to_string(i)), data[i]) << i;
  EXPECT_EQ(s.Count(lfTransmitOk), 3);
  // The peer dates its copy from our file information.
  struct stat a{}, b{};
  ASSERT_EQ(::stat(files[0].c_str(), &a), 0);
  ASSERT_EQ(::stat((d.dst + "/t0").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtime, b.st_mtime);
}

TEST(ZmodemToRzBatch, ProtectedFileSkippedNextGoes) {
  Dirs d;
  auto a = RandomBytes(3000, 30), b = RandomBytes(4000, 31);
  WriteFile(d.src + "/a", a);
  WriteFile(d.src + "/b", b);
  auto old = RandomBytes(10, 32);
  WriteFile(d.dst + "/a", old);
  Session s;
  s.StartSend({d.src + "/a", d.src + "/b"});
  EXPECT_EQ(RunWithPeer(s, {"rz", "-p"}, d.dst), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadFile(d.dst + "/a"), old);
  EXPECT_EQ(ReadFile(d.dst + "/b"), b);
  // Here the refusal comes from rz -p; the engine must log it as a skip, not an error, and go on
  // to the next file.
  EXPECT_EQ(s.Count(lfTransmitSkip), 1);
  EXPECT_EQ(s.Count(lfTransmitOk), 1);
}

TEST(ZmodemToRz, OutputBufferTooSmallForEightK) {
  Dirs d;
  WriteFile(d.src + "/f", RandomBytes(10, 1));
  // The size is given because the harness default is 16384.
  Session s(8192);
  ASSERT_EQ(ZmodemSetOption(*s.P, eoZmodem8K, 1), 0);
  s.StartSend({d.src + "/f"});
  // No peer is run: the refusal must already be visible when StartSend returns, before anything
  // goes over a line. It comes even though the file has only 10 bytes.
  EXPECT_FALSE(s.Running());
  EXPECT_EQ(s.LastError(), ecOutputBufferTooSmall);
}

}  // namespace
}  // namespace zc::ztest

namespace zc::ztest {
namespace {

// The whole program path: zc-xfer (port dispatcher, protocol component) on
// one end of a pty, lrzsz on the other.
int RunXfer(std::vector<std::string> xferArgs, const std::vector<std::string>& peer, const std::string& peerCwd) {
  int master = -1, slave = -1;
  // -2 marks a missing pty, apart from the program's exit status and from -1.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -2;
  termios t{};
  // Raw mode is set on both ends before either program starts; otherwise the terminal could echo
  // input, translate line ends or act on control bytes, and binary data would not survive.
  for (int fd : {master, slave}) {
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  const char* bin = std::getenv("ZC_BIN_DIR");
  // Goes to the front because the first element is the program to run. Without ZC_BIN_DIR the path
  // is relative to the folder the tests are started in.
  xferArgs.insert(xferArgs.begin(), std::string(bin ? bin : "build/bin") + "/zc-xfer");
  xferArgs.push_back("--device");
  // zc-xfer opens the slave by name. Our own descriptor stays open until both have ended, so the
  // device does not hang up before zc-xfer has opened it.
  xferArgs.push_back(::ttyname(slave));
  int devnull = ::open("/dev/null", O_RDWR);
  int xfer = Spawn(xferArgs, "", devnull);
  // The peer talks over its stdin and stdout, so it gets the master itself, while zc-xfer's
  // standard streams go to /dev/null.
  int other = Spawn(peer, peerCwd, master);
  int st = 0, rc = -1;
  for (int pid : {other, xfer}) {
    ::waitpid(pid, &st, 0);
    // Only zc-xfer's status is kept, the peer is merely reaped; an end by signal gives -1. Success
    // of the peer therefore shows only in the files it leaves.
    if (pid == xfer) rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ::close(devnull);
  ::close(master);
  ::close(slave);
  return rc;
}

TEST(ZmodemXfer, ReceiveAndSendThroughTheProgram) {
  Dirs d;
  auto a = RandomBytes(300000, 61), b = RandomBytes(1, 62);
  WriteFile(d.src + "/a.bin", a);
  WriteFile(d.src + "/b.bin", b);
  // FinishWait is the value StartReceive gives the engine in the other tests; here it has to
  // travel as command-line settings, because the engine lives in another process.
  const std::vector<std::string> quick = {"--set", "FinishWait=18", "--set", "ZmodemFinishRetry=0"};
  std::vector<std::string> args = {"receive", "--protocol", "zmodem", "--dir", d.dst};
  args.insert(args.end(), quick.begin(), quick.end());
  EXPECT_EQ(RunXfer(args, {"sz", "a.bin", "b.bin"}, d.src), 0);
  EXPECT_EQ(ReadFile(d.dst + "/a.bin"), a);
  EXPECT_EQ(ReadFile(d.dst + "/b.bin"), b);

  // A third folder, so files from the first half cannot pass for the result of the second.
  std::string back = TempDir("back");
  // Assigning afresh drops the receive arguments, --dir among them; the quick settings are added
  // again.
  args = {"send", "--protocol", "zmodem"};
  args.insert(args.end(), quick.begin(), quick.end());
  args.push_back(d.src + "/a.bin");
  args.push_back(d.src + "/b.bin");
  // The originals in d.src are sent, not the copies just received, so each direction is judged by
  // itself. rz writes into back, its working folder.
  EXPECT_EQ(RunXfer(args, {"rz"}, back), 0);
  EXPECT_EQ(ReadFile(back + "/a.bin"), a);
  EXPECT_EQ(ReadFile(back + "/b.bin"), b);
}

}  // namespace
}  // namespace zc::ztest
