// The Zmodem receiver against lrzsz's sz over a pty: files compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/zmodem/PeerCheck.h"
#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

// ---- receiving from sz -------------------------------------------------------------

struct FromSz {
  // Options placed between the program name and the file name, so an empty list runs sz with its
  // defaults.
  std::vector<std::string> args;
  std::size_t size;
};

// Nothing is shared between cases: each run builds its own folders and session and takes only its
// row from the table.
class ZmodemFromSz : public ::testing::TestWithParam<FromSz> {};

TEST_P(ZmodemFromSz, FileArrivesWhole) {
  Dirs d;
  auto data = RandomBytes(GetParam().size, static_cast<unsigned>(GetParam().size));
  WriteBytes(d.src + "/f.bin", data);
  Session s;
  // The session must be started before the peer runs, because Bridge takes a session that is not
  // running as finished and then gives the peer at most 10 more seconds.
  s.StartReceive(d.dst);
  std::vector<std::string> argv = {"sz"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  argv.push_back("f.bin");
  ExpectPeerTransfer(s, argv, d.src, d.dst + "/f.bin", data, lfReceiveOk);
}

std::vector<FromSz> FromSzCases() {
  std::vector<FromSz> v;
  // Eight plain sizes, one large file and three option sets at two sizes make 15 cases. 0 covers
  // the empty file, the others sit on and beside 1, 1024 and 8192.
  for (auto n : kSizes) v.push_back({{}, n});
  v.push_back({{}, 10u << 20});
  // Both values are spelled as size_t because the braces initialize a size_t field, where a plain
  // int variable would be a narrowing error.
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
    // Lengths 5000, 8000 and 11000 differ, so contents landing under the wrong name cannot compare
    // equal.
    data.push_back(RandomBytes(5000 + i * 3000, 10 + i));
    WriteBytes(d.src + "/b" + std::to_string(i), data.back());
  }
  WriteBytes(d.dst + "/b1", RandomBytes(100, 99));  // -y clobbers it
  Session s;
  s.StartReceive(d.dst);
  // 0 also rules out the harness's own results: -1 for a peer killed at the deadline, -2 when no
  // pty could be opened.
  EXPECT_EQ(RunWithPeer(s, {"sz", "-y", "b0", "b1", "b2"}, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(d.dst + "/b" + std::to_string(i)), data[i]) << i;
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
  WriteBytes(d.src + "/a", a);
  WriteBytes(d.src + "/b", b);
  WriteBytes(d.src + "/c", c);
  // 100 bytes against the sender's 3000, so replacing or extending the old file would show.
  auto old = RandomBytes(100, 4);
  WriteBytes(d.dst + "/a", old);
  Session s;
  s.StartReceive(d.dst);
  EXPECT_EQ(RunWithPeer(s, {"sz", "-p", "a", "b", "c"}, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadBytes(d.dst + "/a"), old);
  // Only the refused file is skipped: the later ones arrive.
  EXPECT_EQ(ReadBytes(d.dst + "/b"), b);
  EXPECT_EQ(ReadBytes(d.dst + "/c"), c);
  EXPECT_EQ(s.Count(lfReceiveSkip), 1);
  EXPECT_EQ(s.Count(lfReceiveOk), 2);
}

TEST(ZmodemFromSzBatch, RefusedByTheUserThenNextTaken) {
  Dirs d;
  auto a = RandomBytes(3000, 5), b = RandomBytes(4000, 6);
  WriteBytes(d.src + "/a", a);
  WriteBytes(d.src + "/b", b);
  Session s;
  // Reached through AcceptCb; returning false refuses the file. The match covers the whole string,
  // so the folder part must not contain "/a" either.
  s.Accept = [](std::string& name) { return name.find("/a") == std::string::npos; };
  s.StartReceive(d.dst);
  EXPECT_EQ(RunWithPeer(s, {"sz", "a", "b"}, d.src), 0);
  EXPECT_FALSE(Exists(d.dst + "/a"));
  EXPECT_EQ(ReadBytes(d.dst + "/b"), b);
  EXPECT_EQ(s.Count(lfReceiveSkip), 1);
}

TEST(ZmodemFromSzBatch, NamesWithDirectoriesLandInTheDownloadFolder) {
  Dirs d;
  std::string sub = d.src + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  auto a = RandomBytes(2000, 7);
  WriteBytes(sub + "/x.bin", a);
  Session s;
  s.StartReceive(d.dst);
  // sz sends the path as given, directory included.
  EXPECT_EQ(RunWithPeer(s, {"sz", sub + "/x.bin"}, d.src), 0);
  // Only the last part of the path is kept: src/sub/x.bin arrives as dst/x.bin.
  EXPECT_EQ(ReadBytes(d.dst + "/x.bin"), a);
}

TEST(ZmodemFromSz, ResumeAfterPartialFile) {
  Dirs d;
  auto data = RandomBytes(300000, 8);
  WriteBytes(d.src + "/r.bin", data);
  // What an earlier, cut transfer left behind.
  WriteBytes(d.dst + "/r.bin", std::vector<std::uint8_t>(data.begin(), data.begin() + 123457));
  Session s;
  s.StartReceive(d.dst);
  EXPECT_EQ(RunWithPeer(s, {"sz", "-r", "r.bin"}, d.src), 0);
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(ReadBytes(d.dst + "/r.bin"), data);
  // The byte comparison alone would also pass after a full resend; this shows the transfer began
  // at 123457, leaving 176543 bytes to send. The offset is no multiple of 1024 (120 blocks and 577
  // bytes).
  EXPECT_EQ(s.P->InitialPosition, 123457u);
}

// Crash recovery (ours always on, as the main window sets it, or asked for
// by sz -r) resumes only onto the start of the file being sent, as the
// sender's CRC of that part shows. A file on disk that is no start of it is
// a name conflict: the naming-conflict setting renames around it, refuses
// the new file or overwrites the old one, and the file is never spliced.
TEST(ZmodemFromSz, RecoveryResumesOnlyOntoTheStartOfTheFile) {
  const auto data = RandomBytes(5120, 40);
  const auto unrelated = RandomBytes(1290, 41);
  const std::vector<std::uint8_t> prefix(data.begin(), data.begin() + 1290);
  enum Outcome { Resumed, Renamed, Refused, Overwritten };
  const struct {
    const char* name;
    bool senderAsks;  // sz -r
    bool sameStart;   // the part on disk is the file's first bytes
    std::uint16_t conflict;
    Outcome outcome;
  } cases[] = {
      {"our recovery, true part", false, true, wfWriteRename, Resumed},
      {"sender's resume, true part", true, true, wfWriteFail, Resumed},
      {"our recovery, unrelated, rename", false, false, wfWriteRename, Renamed},
      {"sender's resume, unrelated, rename", true, false, wfWriteRename, Renamed},
      {"our recovery, unrelated, refuse", false, false, wfWriteFail, Refused},
      {"our recovery, unrelated, overwrite", false, false, wfWriteAnyway, Overwritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dirs d;
    WriteBytes(d.src + "/README.TXT", data);
    const auto& old = c.sameStart ? prefix : unrelated;
    WriteBytes(d.dst + "/README.TXT", old);
    Session s;
    s.P->WriteFailAction = c.conflict;
    s.StartReceive(d.dst);
    ZData(*s.P).Recover = !c.senderAsks;
    std::vector<std::string> argv = {"sz"};
    if (c.senderAsks) argv.push_back("-r");
    argv.push_back("README.TXT");
    EXPECT_EQ(RunWithPeer(s, argv, d.src), 0);
    EXPECT_EQ(s.LastError(), 0);
    const std::string file = d.dst + "/README.TXT", dollar = d.dst + "/$EADME.TXT";
    switch (c.outcome) {
      case Resumed:
        EXPECT_EQ(ReadBytes(file), data);
        EXPECT_EQ(s.P->InitialPosition, 1290u);
        EXPECT_EQ(s.Count(lfReceiveOk), 1);
        break;
      case Renamed:
        EXPECT_EQ(ReadBytes(file), old);
        EXPECT_EQ(ReadBytes(dollar), data);
        EXPECT_EQ(s.P->InitialPosition, 0u);
        EXPECT_EQ(s.Count(lfReceiveOk), 1);
        break;
      case Refused:
        EXPECT_EQ(ReadBytes(file), old);
        EXPECT_FALSE(Exists(dollar));
        EXPECT_EQ(s.Count(lfReceiveSkip), 1);
        EXPECT_EQ(s.Count(lfReceiveOk), 0);
        break;
      case Overwritten:
        EXPECT_EQ(ReadBytes(file), data);
        EXPECT_FALSE(Exists(dollar));
        EXPECT_EQ(s.Count(lfReceiveOk), 1);
        break;
    }
  }
}

}  // namespace
}  // namespace zc::ztest
