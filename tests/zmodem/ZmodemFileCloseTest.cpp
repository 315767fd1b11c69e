// How the Zmodem receiver leaves a received file when it closes it: a whole
// file gets the sender's date; a partial one (a cancel, a lost line, the
// program closing) keeps the time it was written, and is deleted when
// failed files are to be deleted, but only when this receive created it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

constexpr std::int64_t kSenderSecs = 1000000000;  // 2001, far from now

enum class Before { Nothing, OlderFile, ShorterFile };

struct CloseCase {
  const char* name;
  Before before;
  bool whole;
  bool discard;
  bool kept;
};

class ZmodemFileClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ZmodemFileClose, DateAndDeletion) {
  const CloseCase& c = GetParam();
  Dirs d("close");
  const std::string path = d.dst + "/f.bin";
  const auto data = RandomBytes(5000, 3);
  if (c.before == Before::OlderFile) WriteBytes(path, RandomBytes(9000, 4));
  if (c.before == Before::ShorterFile) WriteBytes(path, std::vector<std::uint8_t>(data.begin(), data.begin() + 1000));
  Session s;
  TProtocolData& P = *s.P;
  TZmodemData& Z = ZData(P);
  P.DestDirectory = d.dst;
  P.PathName = path;
  P.FileSize = static_cast<std::uint32_t>(data.size());
  P.DiscardFailed = c.discard;
  Z.IncomingSecs = kSenderSecs;
  Z.Management = zfoWriteClobber;
  Z.Conversion = c.before == Before::ShorterFile ? 3 : 0;  // the sender asks to resume
  // A resume goes on only once the sender's CRC showed the part on disk to be
  // the start of its file.
  if (c.before == Before::ShorterFile) Z.Prefix = TZmodemData::TPrefix::Matches;

  ZmodemPrepareWriting(P);
  ASSERT_TRUE(P.FileOpen) << c.name;
  const std::uint32_t from = c.before == Before::ShorterFile ? 1000 : 0;
  EXPECT_EQ(Z.FilePos, from) << c.name;
  const std::uint32_t upTo = c.whole ? static_cast<std::uint32_t>(data.size()) : 3000;
  P.FileOffset = from;
  ASSERT_FALSE(WriteProtocolBlock(P, data.data() + from, static_cast<std::uint16_t>(upTo - from))) << c.name;
  P.FileOffset = upTo;
  P.FileComplete = c.whole;
  ZmodemFinishWriting(P);
  EXPECT_FALSE(P.FileOpen);

  struct stat st{};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  ASSERT_EQ(exists, c.kept) << c.name;
  if (!exists) return;
  EXPECT_EQ(st.st_mtime == kSenderSecs, c.whole) << c.name;
  EXPECT_EQ(st.st_size, static_cast<off_t>(upTo)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZmodemFileClose,
    ::testing::Values(CloseCase{"whole", Before::Nothing, true, true, true},
                      CloseCase{"partial kept", Before::Nothing, false, false, true},
                      CloseCase{"partial deleted", Before::Nothing, false, true, false},
                      CloseCase{"partial over a file that was there", Before::OlderFile, false, true, true},
                      CloseCase{"partial resumed", Before::ShorterFile, false, true, true}),
    [](const auto& p) {
      std::string n = p.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
}  // namespace zc::ztest

namespace zc::ztest {
namespace {

// A file that cannot be written at all (here the download folder is no
// folder, which stops root too): the transfer is cancelled, and the file
// is still a failed file with its line in the history.
TEST(ZmodemFileOpen, AFileThatCannotBeWrittenIsLoggedAsFailed) {
  Dirs d("open");
  const std::string path = d.src + "/brief.txt";
  WriteBytes(path, RandomBytes(4000, 5));
  const std::string notADir = d.dst + "/plain";
  WriteBytes(notADir, RandomBytes(10, 6));
  Session tx, rx;
  rx.StartReceive(notADir);
  tx.StartSend({path});
  ASSERT_TRUE(RunJoined(tx, rx));
  EXPECT_NE(rx.LastError(), 0);
  EXPECT_EQ(rx.Count(lfReceiveFail), 1);
  EXPECT_NE(tx.LastError(), 0);  // the sender heard the cancel
}

}  // namespace
}  // namespace zc::ztest
