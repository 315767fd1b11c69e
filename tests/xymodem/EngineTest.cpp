// The Xmodem and Ymodem engines through the protocol component on in-memory
// lines: against each other, and against a scripted peer for the mends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <filesystem>

#include "platform/Messages.h"
#include "tests/xymodem/XySession.h"
#include "transfer/Crc.h"
#include "tests/support/MemoryLine.h"
#include "transfer/xymodem/XmodemBlock.h"
#include "transfer/xymodem/YmodemHeader.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ZcProtocolLog.h"

namespace fs = std::filesystem;
using namespace zc;
using namespace zc::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Block(std::uint8_t n, const Bytes& data, bool crc = true) {
  Bytes out(kXmodemMaxBlock);
  out.resize(BuildXmodemBlock(out.data(), n, data.data(), data.size(), crc));
  return out;
}

// One side: a protocol component on its own memory line.
struct Side {
  explicit Side(std::uint16_t type) : line(std::make_shared<MemoryLine>()) {
    p.SetLine(line, 38400);
    p.SetProtocolType(type);
    p.SetUpcaseFileNames(false);
    p.OnProtocolFinish = [this](TZcCustomProtocol&, int code) { finish.push_back(code); };
    p.OnProtocolNextFile = [this](TZcCustomProtocol&, std::string& name) {
      name = next < files.size() ? files[next++] : std::string();
    };
  }
  std::shared_ptr<MemoryLine> line;
  TZcProtocol p;
  std::vector<int> finish;
  std::vector<std::string> files;
  std::size_t next = 0;
};

// Runs the lines (and time) until both sides finished.
void RunUntilDone(Side& a, Side* b, int maxSteps = 20000) {
  for (int i = 0; i < maxSteps; ++i) {
    platform::ProcessMessages();
    if (!a.p.Running() && (!b || !b->p.Running())) return;
    if (a.line->Pump() == 0 && (!b || b->line->Pump() == 0)) {
      if (!a.line->AdvanceToNextTimer() && !(b && b->line->AdvanceToNextTimer())) {
        platform::ProcessMessages();
        return;
      }
    }
  }
}

// Plays a Ymodem sender of one file (its header, these data blocks, EOT
// twice, the closing header) to a receiver that has just started.
void SendOneFileBatch(Side& rx, const std::string& name, std::uint64_t size, const std::vector<Bytes>& blocks) {
  RunUntilDone(rx, nullptr, 3);  // the half-second pause, then "C"
  std::uint8_t h[1024];
  const std::size_t length = BuildYmodemHeader(h, name, size, 0);
  rx.line->Feed(Block(0, Bytes(h, h + length)));
  rx.line->Pump();
  for (std::size_t i = 0; i < blocks.size(); ++i) rx.line->Feed(Block(static_cast<std::uint8_t>(i + 1), blocks[i]));
  rx.line->Pump();
  for (int i = 0; i < 2; ++i) {
    rx.line->Feed(Bytes{kEOT});
    rx.line->Pump();
  }
  RunUntilDone(rx, nullptr, 3);  // the pause before the next "C"
  rx.line->Feed(Block(0, Bytes(128)));
  RunUntilDone(rx, nullptr);
}

class Engines : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Put(const std::string& name, const Bytes& data) {
    WriteBytes(dir_ + "/" + name, data);
    return dir_ + "/" + name;
  }
  std::string dir_;
};

}  // namespace

TEST(XmodemBlockCodec, Verdicts) {
  const Bytes data(128, 0x41);
  Bytes b = Block(5, data);
  const std::uint8_t* body = b.data() + 1;
  EXPECT_EQ(CheckXmodemBlock(body, 128, true, 5, true), TBlockVerdict::Good);
  EXPECT_EQ(CheckXmodemBlock(body, 128, true, 6, true), TBlockVerdict::Repeated);
  EXPECT_EQ(CheckXmodemBlock(body, 128, true, 6, false), TBlockVerdict::OutOfSequence);
  EXPECT_EQ(CheckXmodemBlock(body, 128, true, 9, true), TBlockVerdict::OutOfSequence);
  b[2] ^= 1;
  EXPECT_EQ(CheckXmodemBlock(body, 128, true, 5, true), TBlockVerdict::BadComplement);
  b[2] ^= 1;
  b[60] ^= 0x10;
  EXPECT_EQ(CheckXmodemBlock(body, 128, true, 5, true), TBlockVerdict::BadCheck);
  const Bytes sum = Block(1, data, false);
  EXPECT_EQ(sum.size(), 3u + 128 + 1);
  EXPECT_EQ(sum.back(), static_cast<std::uint8_t>(0x41 * 128));
  EXPECT_EQ(Block(1, Bytes(1024)).front(), kSTX);
}

TEST(YmodemHeaderCodec, BuildAndParse) {
  std::uint8_t h[1024];
  // 1997-03-01 10:00:00 UTC
  EXPECT_EQ(BuildYmodemHeader(h, "report.txt", 5000, 857210400), 128u);
  const std::string text(reinterpret_cast<char*>(h), 10 + 1 + 4 + 1 + 12);
  EXPECT_EQ(text, std::string("report.txt\0" "5000 006305777040", 28));
  EXPECT_TRUE(std::all_of(h + 28, h + 1024, [](auto c) { return c == 0; }));
  const TYmodemHeader p = ParseYmodemHeader(h, 128);
  EXPECT_EQ(p.Name, "report.txt");
  EXPECT_TRUE(p.SizeKnown);
  EXPECT_EQ(p.Size, 5000u);
  EXPECT_EQ(p.Date, 857210400u);
  EXPECT_EQ(BuildYmodemHeader(h, std::string(120, 'n'), 5000, 857210400), 1024u);
  // Dates past 2038 and sizes past 4 GB come through whole.
  BuildYmodemHeader(h, "big", 5000000000ull, 4102444800);
  EXPECT_EQ(ParseYmodemHeader(h, 128).Size, 5000000000ull);
  EXPECT_EQ(ParseYmodemHeader(h, 128).Date, 4102444800u);

  const struct {
    std::string raw;
    bool end, sizeKnown, dateGiven;
    std::uint64_t size, date;
  } cases[] = {
      {std::string(128, '\0'), true, false, false, 0, 0},
      {std::string("a\0" "12x", 5), false, false, false, 0, 0},
      {std::string("a\0" "", 2), false, false, false, 0, 0},
      {std::string("a\0" "7 18 0644", 9), false, true, true, 7, 0},  // 8 is no octal digit
      {std::string("a\0" "7 17 0644", 9), false, true, true, 7, 15},
  };
  for (const auto& c : cases) {
    std::uint8_t d[128] = {};
    std::memcpy(d, c.raw.data(), c.raw.size());
    const TYmodemHeader r = ParseYmodemHeader(d, 128);
    EXPECT_EQ(r.EndOfBatch, c.end) << c.raw;
    EXPECT_EQ(r.SizeKnown, c.sizeKnown) << c.raw;
    EXPECT_EQ(r.Size, c.size) << c.raw;
    EXPECT_EQ(r.DateGiven, c.dateGiven) << c.raw;
    EXPECT_EQ(r.Date, c.date) << c.raw;
  }
}

// Every variant against our own receiver, with the file sizes at the edges.
TEST_F(Engines, XmodemVariantsEndToEnd) {
  for (std::uint16_t type : {ptXmodem, ptXmodemCRC, ptXmodem1K, ptXmodem1KG}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1024}, std::size_t{5000}}) {
      SCOPED_TRACE(ProtocolName(type) + " " + std::to_string(size));
      const Bytes data = RandomBytes(size, static_cast<unsigned>(size + type));
      Side tx(type), rx(type);
      tx.line->Join(rx.line.get());
      rx.line->Join(tx.line.get());
      tx.files = {Put("in.bin", data)};
      rx.p.SetFileName(dir_ + "/out.bin");
      fs::remove(dir_ + "/out.bin");
      rx.p.StartReceive();
      tx.p.StartTransmit();
      RunUntilDone(tx, &rx);
      EXPECT_EQ(tx.finish, std::vector<int>{0});
      EXPECT_EQ(rx.finish, std::vector<int>{0});
      const Bytes got = ReadBytes(dir_ + "/out.bin");
      const std::size_t block = type == ptXmodem || type == ptXmodemCRC ? 128 : 1024;
      ASSERT_EQ(got.size(), (size + block - 1) / block * block);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
      EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(size), got.end(), [](auto b) { return b == 0x1A; }));
      EXPECT_EQ(tx.line->TriggersInUse(), 0);
      EXPECT_EQ(rx.line->TriggersInUse(), 0);
    }
  }
}

// A batch against our own receiver: names, sizes (the padding cut) and dates.
TEST_F(Engines, YmodemBatchEndToEnd) {
  for (std::uint16_t type : {ptYmodem, ptYmodemG}) {
    SCOPED_TRACE(ProtocolName(type));
    const std::string out = FreshDir("ybatch-out");
    Side tx(type), rx(type);
    tx.line->Join(rx.line.get());
    rx.line->Join(tx.line.get());
    const std::size_t sizes[] = {0, 1025, 70000};
    for (std::size_t i = 0; i < 3; ++i) {
      tx.files.push_back(Put("f" + std::to_string(i) + ".bin", RandomBytes(sizes[i], static_cast<unsigned>(i))));
      const utimbuf t{static_cast<time_t>(1600000001 + i), static_cast<time_t>(1600000001 + i)};
      utime(tx.files.back().c_str(), &t);
    }
    rx.p.SetDestinationDirectory(out);
    rx.p.StartReceive();
    tx.p.StartTransmit();
    RunUntilDone(tx, &rx);
    EXPECT_EQ(tx.finish, std::vector<int>{0});
    EXPECT_EQ(rx.finish, std::vector<int>{0});
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      EXPECT_EQ(ReadBytes(out + "/" + name), ReadBytes(dir_ + "/" + name)) << name;
      struct stat st{};
      ASSERT_EQ(stat((out + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, static_cast<time_t>(1600000001 + i));
    }
  }
}

// A block whose number and complement disagree was damaged on the line: the
// receiver asks for it again instead of giving up.
TEST_F(Engines, BadComplementIsNakedAndTakenAgain) {
  Side rx(ptXmodemCRC);
  rx.p.SetFileName(dir_ + "/out.bin");
  rx.p.StartReceive();
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{'C'});
  const Bytes data = RandomBytes(128, 1);
  Bytes bad = Block(1, data);
  bad[2] ^= 0x40;
  rx.line->Feed(bad);
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kNAK});
  rx.line->Feed(Block(1, data));
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kACK});
  rx.line->Feed(Bytes{kEOT});
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kNAK});
  rx.line->Feed(Bytes{kEOT});
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kACK});
  RunUntilDone(rx, nullptr);
  EXPECT_EQ(rx.finish, std::vector<int>{0});
  EXPECT_EQ(ReadBytes(dir_ + "/out.bin"), data);
}

// A 1K-G sender whose receiver asks for "C" sends acknowledged blocks, and
// a NAK makes it send the block again instead of cancelling.
TEST_F(Engines, StreamingSenderFallsBackWhenAskedForCrc) {
  Side tx(ptXmodem1KG);
  tx.files = {Put("in.bin", RandomBytes(3000, 2))};
  tx.p.StartTransmit();
  tx.line->Feed(Bytes{'C'});
  tx.line->Pump();
  Bytes out = tx.line->TakeOutput();
  ASSERT_EQ(out.size(), 1029u) << "one block, then a wait for its reply";
  EXPECT_EQ(out[1], 1);
  tx.line->Feed(Bytes{kNAK});
  tx.line->Pump();
  out = tx.line->TakeOutput();
  ASSERT_EQ(out.size(), 1029u);
  EXPECT_EQ(out[1], 1) << "the same block again";
  tx.line->Feed(Bytes{kACK});
  tx.line->Pump();
  out = tx.line->TakeOutput();
  ASSERT_EQ(out.size(), 1029u);
  EXPECT_EQ(out[1], 2);
  EXPECT_TRUE(tx.p.Running());
  EXPECT_EQ(tx.p.ProtocolType(), ptXmodem1KG);
  EXPECT_EQ(tx.p.Data().ProtocolType, ptXmodem1K);
  tx.p.CancelProtocol();
  RunUntilDone(tx, nullptr);
  EXPECT_EQ(tx.finish, std::vector<int>{ecCancelRequested});
}

// A receiver that never answers: the sender gives up with an error.
TEST_F(Engines, SenderGivesUpOnASilentReceiver) {
  Side tx(ptXmodemCRC);
  tx.files = {Put("in.bin", RandomBytes(300, 3))};
  tx.p.StartTransmit();
  tx.line->Feed(Bytes{'C'});
  RunUntilDone(tx, nullptr, 5000);
  EXPECT_FALSE(tx.p.Running());
  EXPECT_EQ(tx.finish, std::vector<int>{ecTooManyErrors});
}

// Xmodem ends at once with an error; a Ymodem batch ends after the
// handshake without any block.
TEST_F(Engines, SendWithoutAFileEndsAtOnce) {
  for (std::uint16_t type : {ptXmodem, ptYmodem}) {
    Side tx(type);
    tx.p.StartTransmit();
    if (type == ptYmodem) {
      tx.line->Feed(Bytes{'C'});
      tx.line->Pump();
      EXPECT_TRUE(tx.line->TakeOutput().empty());
    }
    platform::ProcessMessages();
    EXPECT_FALSE(tx.p.Running()) << ProtocolName(type);
    ASSERT_EQ(tx.finish.size(), 1u);
    EXPECT_EQ(tx.finish[0], type == ptXmodem ? ecFileNotFound : 0);
    EXPECT_EQ(tx.line->TriggersInUse(), 0);
  }
}

// The Ymodem sender waits for the ACK of the closing header and sends it
// again when it is refused.
TEST_F(Engines, YmodemSenderWaitsForTheEndOfBatchAck) {
  Side tx(ptYmodem);
  tx.files = {Put("a.bin", RandomBytes(100, 4))};
  tx.p.StartTransmit();
  auto reply = [&](std::uint8_t c) {
    tx.line->Feed(Bytes{c});
    tx.line->Pump();
    return tx.line->TakeOutput();
  };
  EXPECT_EQ(reply('C')[1], 0) << "header";
  EXPECT_TRUE(reply(kACK).empty());
  EXPECT_EQ(reply('C')[1], 1) << "data";
  EXPECT_EQ(reply(kACK), Bytes{kEOT});
  EXPECT_TRUE(reply(kACK).empty());
  Bytes end = reply('C');
  ASSERT_EQ(end.size(), 133u);
  EXPECT_TRUE(std::all_of(end.begin() + 3, end.begin() + 131, [](auto b) { return b == 0; }));
  EXPECT_EQ(reply(kNAK), end) << "refused: sent again";
  platform::ProcessMessages();
  EXPECT_TRUE(tx.p.Running());
  EXPECT_TRUE(reply(kACK).empty());
  RunUntilDone(tx, nullptr);
  EXPECT_EQ(tx.finish, std::vector<int>{0});
}

// The header's size cuts only the padding: a shorter file is never extended,
// a longer one is cut only within its last block.
TEST_F(Engines, YmodemReceiverCutsOnlyThePadding) {
  const struct {
    std::uint64_t announced;
    std::size_t blocks;
    std::size_t expect;
  } cases[] = {{1000, 1, 1000}, {0, 0, 0}, {1024, 1, 1024}, {100, 2, 2048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    const std::string out = FreshDir("ycut");
    Side rx(ptYmodem);
    rx.p.SetDestinationDirectory(out);
    rx.p.StartReceive();
    SendOneFileBatch(rx, "cut.bin", c.announced, std::vector<Bytes>(c.blocks, Bytes(1024, 0x1A)));
    EXPECT_EQ(rx.finish, std::vector<int>{0});
    EXPECT_EQ(ReadBytes(out + "/cut.bin").size(), c.expect);
  }
}

// lrzsz's sender after a stall longer than our time-out: each NAK sent into
// the stall brings one more copy of the held block, and each copy's ACK puts
// the sender one answer ahead, so that the ACK of a data block answers its
// first EOT and its closing header comes where we wait for the second. One
// silence gets one NAK; the closing header after the first EOT ends the file
// (cut to its size) and the batch.
TEST_F(Engines, YmodemReceiverThroughAStallOfTheSender) {
  const Bytes data = RandomBytes(1500, 77);
  const Bytes first(data.begin(), data.begin() + 1024);
  Bytes last(data.begin() + 1024, data.end());
  last.resize(1024, 0x1A);
  const std::string out = FreshDir("ystall");
  Side rx(ptYmodem);
  rx.p.SetDestinationDirectory(out);
  rx.p.StartReceive();
  RunUntilDone(rx, nullptr, 3);  // the half-second pause, then "C"
  std::uint8_t h[1024];
  rx.line->Feed(Block(0, Bytes(h, h + BuildYmodemHeader(h, "s.bin", data.size(), 0))));
  rx.line->Pump();
  rx.line->Feed(Block(1, first));
  rx.line->Pump();
  rx.line->TakeOutput();
  // The line stalls with block 2 on it for three of our time-outs.
  const std::int32_t until = rx.line->Now() + 3 * 91 + 1;
  Bytes quiet;
  while (rx.p.Running() && rx.line->Now() < until && rx.line->AdvanceToNextTimer()) {
    rx.line->Pump();
    platform::ProcessMessages();
    const Bytes o = rx.line->TakeOutput();
    quiet.insert(quiet.end(), o.begin(), o.end());
  }
  ASSERT_TRUE(rx.p.Running());
  EXPECT_EQ(quiet, Bytes{kNAK}) << "one silence, one NAK";
  // Block 2, its copy for our NAK, then the sender, one answer ahead, ends.
  rx.line->Feed(Block(2, last));
  rx.line->Feed(Block(2, last));
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), (Bytes{kACK, kACK}));
  rx.line->Feed(Bytes{kEOT});
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kNAK});
  rx.line->Feed(Block(0, Bytes(128)));
  RunUntilDone(rx, nullptr);
  EXPECT_EQ(rx.finish, std::vector<int>{0});
  EXPECT_EQ(ReadBytes(out + "/s.bin"), data);
}

// A Ymodem batch whose receiver acknowledged every file and then went
// silent (its answer to the closing header lost as it exits) ends well after
// a few tries; a receiver gone before the file's last block still fails.
TEST_F(Engines, YmodemClosingHeaderUnansweredAfterEveryFileIsASuccess) {
  for (bool leavesEarly : {false, true}) {
    SCOPED_TRACE(leavesEarly ? "receiver gone before the last block" : "closing header unanswered");
    Side tx(ptYmodem);
    std::vector<std::uint16_t> logs;
    tx.p.OnProtocolLog = [&](TZcCustomProtocol&, std::uint16_t log) { logs.push_back(log); };
    tx.files = {Put("a.bin", Bytes(2000, 'a'))};
    tx.p.StartTransmit();
    tx.line->Feed(Bytes{'C'});
    int closingHeaders = 0, dataBlocks = 0;
    for (int i = 0; i < 20000 && tx.p.Running(); ++i) {
      platform::ProcessMessages();
      const int pumped = tx.line->Pump();
      const Bytes out = tx.line->TakeOutput();
      if (!out.empty()) {
        if (out[0] == kEOT) tx.line->Feed(Bytes{kACK, 'C'});
        if ((out[0] == kSOH || out[0] == kSTX) && out.size() > 3) {
          const bool header = out[1] == 0;
          const bool empty = std::all_of(out.begin() + 3, out.begin() + 3 + 128, [](auto c) { return c == 0; });
          if (header && empty) ++closingHeaders;  // never answered
          else if (header) tx.line->Feed(Bytes{kACK, 'C'});
          else if (++dataBlocks < 2 || !leavesEarly) tx.line->Feed(Bytes{kACK});
        }
      } else if (pumped == 0 && !tx.line->AdvanceToNextTimer()) {
        break;
      }
    }
    platform::ProcessMessagesUntil([&] { return !tx.finish.empty(); }, 5000);
    ASSERT_EQ(tx.finish.size(), 1u);
    if (leavesEarly) {
      EXPECT_NE(tx.finish[0], 0);
      EXPECT_EQ(std::count(logs.begin(), logs.end(), lfTransmitOk), 0);
    } else {
      EXPECT_EQ(tx.finish[0], 0);
      EXPECT_EQ(closingHeaders, 3);
      EXPECT_EQ(std::count(logs.begin(), logs.end(), lfTransmitOk), 1);
      EXPECT_EQ(std::count(logs.begin(), logs.end(), lfTransmitFail), 0);
    }
  }
}

// Names from the line land in the download folder, whatever they say.
TEST_F(Engines, YmodemReceivedNamesStayInTheFolder) {
  const struct {
    const char* name;
    bool honor;
    const char* expect;  // relative to the folder; null: refused
  } cases[] = {{"../../etc/passwd", false, "passwd"}, {"c:\\up\\report.txt", false, "report.txt"},
               {"sub/file.zip", true, "sub/file.zip"}, {"../file.zip", true, nullptr}, {"/", false, nullptr},
               {"new/deeper/file.zip", true, "new/deeper/file.zip"},  // missing folders are made
               {"away/file.zip", true, nullptr}};                      // a link to outside the folder
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = FreshDir("ynames");
    fs::create_directories(out + "/sub");
    const std::string outside = FreshDir("ynames-outside");
    ASSERT_EQ(::symlink(outside.c_str(), (out + "/away").c_str()), 0);
    Side rx(ptYmodem);
    rx.p.SetDestinationDirectory(out);
    rx.p.SetHonorDirectory(c.honor);
    rx.p.StartReceive();
    SendOneFileBatch(rx, c.name, 5, {Bytes(128, 'x')});
    ASSERT_EQ(rx.finish.size(), 1u);
    if (c.expect) {
      EXPECT_EQ(rx.finish[0], 0);
      EXPECT_EQ(ReadBytes(out + "/" + c.expect), Bytes(5, 'x'));
    } else {
      EXPECT_EQ(rx.finish[0], ecFileRejected);
    }
    EXPECT_FALSE(fs::exists(fs::path(out).parent_path() / "file.zip"));
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// A refused name says why, and shows as it came (made printable) in the
// status and in the history, where the file is a failed one.
TEST_F(Engines, YmodemRefusedNamesSayWhy) {
  const struct {
    std::string name;
    bool honor;
    const char* shown;
    const char* why;
  } cases[] = {
      {"../file.zip", true, "../file.zip", "name refused as unsafe"},
      {"bad\x01na\x7fme", false, "bad?na?me", "name refused as unsafe"},
      {"away/file.zip", true, "away/file.zip", "its folders pass through a link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string out = FreshDir("yrefused");
    const std::string outside = FreshDir("yrefused-outside");
    ASSERT_EQ(::symlink(outside.c_str(), (out + "/away").c_str()), 0);
    const std::string history = out + "/../yrefused.his";
    fs::remove(history);
    TZcProtocolLog log;
    log.SetHistoryName(history);
    Side rx(ptYmodem);
    rx.p.SetProtocolLog(&log);
    log.SetProtocol(&rx.p);
    rx.p.SetDestinationDirectory(out);
    rx.p.SetHonorDirectory(c.honor);
    rx.p.StartReceive();
    SendOneFileBatch(rx, c.name, 5, {Bytes(128, 'x')});
    ASSERT_EQ(rx.finish.size(), 1u);
    EXPECT_EQ(rx.finish[0], ecFileRejected);
    EXPECT_EQ(rx.p.ProtocolStatus(), psFileRejected);
    const std::string shown = c.shown ? c.shown : c.name;
    EXPECT_EQ(rx.p.FileName(), shown);
    EXPECT_NE(rx.p.RefusedNote().find(c.why), std::string::npos) << rx.p.RefusedNote();
    EXPECT_NE(rx.p.RefusedNote().find("\"" + shown + "\""), std::string::npos) << rx.p.RefusedNote();
    const Bytes his = ReadBytes(history);
    const std::string line(his.begin(), his.end());
    EXPECT_EQ(line.substr(0, 2), "L ") << line;
    EXPECT_NE(line.find(" " + shown + " -1\r\n"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_TRUE(fs::is_empty(outside));
    rx.p.SetProtocolLog(nullptr);
    log.SetProtocol(nullptr);
    fs::remove(history);
  }
}

// A name that makes the path too long is cut to fit and the file taken.
TEST_F(Engines, YmodemLongNameIsCutToFit) {
  const std::string out = FreshDir("ylong");
  Side rx(ptYmodem);
  rx.p.SetDestinationDirectory(out);
  rx.p.SetUpcaseFileNames(false);
  rx.p.StartReceive();
  SendOneFileBatch(rx, std::string(250, 'n'), 5, {Bytes(128, 'x')});
  EXPECT_EQ(rx.finish, std::vector<int>{0});
  const std::string cut = out + "/" + std::string(255 - out.size() - 1, 'n');
  EXPECT_EQ(ReadBytes(cut), Bytes(5, 'x'));
}

// An answer names no block. When the sender's time-out and the receiver's
// answer cross, one block goes out twice: each answer counts for one copy,
// and an answer due for an acknowledged block's extra copy is line noise, so
// the sender never takes the answer of one block for the next.
TEST_F(Engines, SenderStaysInStepWhenAResendCrossesAnAnswer) {
  constexpr int kTimeout = -1;
  constexpr int kNothing = 0, kEot = 9;
  struct Step {
    int in;   // the byte the receiver sends, or the sender's time-out
    int out;  // what the sender sends then: nothing, block 1..3, EOT
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the receiver's own time-out NAK crosses the resend",
       {{'C', 1}, {kTimeout, 1}, {kNAK, kNothing}, {kACK, 2}, {kACK, 3}, {kACK, kEot}, {kACK, kNothing}}},
      {"both copies acknowledged, the second as a repeat",
       {{'C', 1}, {kTimeout, 1}, {kACK, 2}, {kACK, kNothing}, {kACK, 3}, {kACK, kEot}, {kACK, kNothing}}},
      {"the resend damaged too: its NAK sends it once more",
       {{'C', 1}, {kTimeout, 1}, {kNAK, kNothing}, {kNAK, 1}, {kACK, 2}, {kACK, 3}, {kACK, kEot}, {kACK, kNothing}}},
      {"the receiver's time-out NAK crosses the second resend too",
       {{'C', 1}, {kTimeout, 1}, {kNAK, kNothing}, {kTimeout, 1}, {kNAK, kNothing}, {kACK, 2}, {kACK, 3},
        {kACK, kEot}, {kACK, kNothing}}},
      {"the resend swallowed by the receiver's flush: one time-out more, then in step",
       {{'C', 1}, {kTimeout, 1}, {kNAK, kNothing}, {kTimeout, 1}, {kACK, 2}, {kACK, kNothing}, {kTimeout, 2},
        {kACK, 3}, {kACK, kEot}, {kACK, kNothing}}},
      {"the resend swallowed by the receiver's flush, and the receiver's time-out NAK crosses the next resend",
       {{'C', 1}, {kTimeout, 1}, {kNAK, kNothing}, {kTimeout, 1}, {kACK, 2}, {kACK, kNothing}, {kTimeout, 2},
        {kNAK, kNothing}, {kACK, 3}, {kACK, kEot}, {kACK, kNothing}}},
      {"the repeat's ACK lost: one time-out puts the sender back in step",
       {{'C', 1}, {kTimeout, 1}, {kACK, 2}, {kACK, kNothing}, {kTimeout, 2}, {kACK, 3}, {kACK, kEot},
        {kACK, kNothing}}},
      {"the repeat's ACK lost: the receiver's time-out NAK crosses the resend, whose ACK is the block's",
       {{'C', 1}, {kTimeout, 1}, {kACK, 2}, {kACK, kNothing}, {kTimeout, 2}, {kNAK, kNothing}, {kACK, 3},
        {kACK, kEot}, {kACK, kNothing}}},
      {"the last block's repeat answered after EOT went out",
       {{'C', 1}, {kACK, 2}, {kACK, 3}, {kTimeout, 3}, {kACK, kEot}, {kACK, kNothing}, {kNAK, kEot},
        {kACK, kNothing}}},
  };
  const Bytes data = RandomBytes(3 * 128, 7);
  auto expected = [&](int out) {
    if (out == kNothing) return Bytes{};
    if (out == kEot) return Bytes{kEOT};
    const auto from = data.begin() + (out - 1) * 128;
    return Block(static_cast<std::uint8_t>(out), Bytes(from, from + 128));
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.name);
    Side tx(ptXmodemCRC);
    tx.files = {Put("in.bin", data)};
    tx.p.StartTransmit();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      ASSERT_TRUE(tx.p.Running());
      if (c.steps[i].in == kTimeout) {
        // Time passes until the sender acts (the status timer fires on the way).
        for (int k = 0; k < 100 && tx.line->OutBuffUsed() == 0 && tx.line->AdvanceToNextTimer(); ++k) {
          tx.line->Pump();
          platform::ProcessMessages();
        }
      } else {
        tx.line->Feed(Bytes{static_cast<std::uint8_t>(c.steps[i].in)});
        tx.line->Pump();
        platform::ProcessMessages();
      }
      ASSERT_EQ(tx.line->TakeOutput(), expected(c.steps[i].out));
      tx.line->Pump();  // the output has left: the wait for the answer begins
    }
    RunUntilDone(tx, nullptr, 3);
    EXPECT_EQ(tx.finish, std::vector<int>{0});
  }();
}

// A receiver that started first has its request waiting when the send
// starts: it is answered at once, not after the receiver's next request
// (seconds later). What is not plainly a receiver's requests is dropped, and
// the sender waits for the next one.
TEST_F(Engines, SenderAnswersARequestWaitingAtItsStart) {
  constexpr int kNothing = 0, kHeader = -1;
  struct Step {
    std::uint8_t in;
    int out;  // nothing, block 1..n, or a Ymodem header
  };
  const struct {
    const char* name;
    std::uint16_t type;
    Bytes waiting;
    int first;  // what goes out at once
    std::vector<Step> steps;
  } cases[] = {
      {"one C", ptXmodem1K, {'C'}, 1, {{kACK, 2}}},
      {"the C repeated while it waited: one block, the rest are no answers", ptXmodem1K, {'C', 'C', 'C'}, 1,
       {{kACK, 2}}},
      {"a checksum receiver's NAK", ptXmodem, {kNAK, kNAK}, 1, {{kACK, 2}}},
      {"a CRC receiver, 128-byte blocks", ptXmodemCRC, {'C'}, 1, {{kACK, 2}}},
      {"a Ymodem receiver", ptYmodem, {'C', 'C'}, kHeader, {}},
      {"a screen before the request", ptXmodem1K, {'o', 'k', '\r', '\n', 'C'}, kNothing, {{'C', 1}, {kACK, 2}}},
      {"a NAK among the Cs", ptXmodem1K, {'C', kNAK, 'C'}, kNothing, {{'C', 1}}},
      {"an earlier transfer's answers", ptXmodemCRC, {kACK, kACK}, kNothing, {{'C', 1}}},
      {"a Ymodem receiver after a screen", ptYmodem, {'>', ' ', 'C'}, kNothing, {{'C', kHeader}}},
  };
  const Bytes data = RandomBytes(3 * 1024, 5);
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.name);
    const std::size_t len = c.type == ptXmodem1K ? 1024 : 128;
    Side tx(c.type);
    tx.files = {Put("in.bin", data)};
    auto check = [&](int out) {
      const Bytes got = tx.line->TakeOutput();
      if (out == kNothing) {
        EXPECT_TRUE(got.empty());
      } else if (out == kHeader) {
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got[0], kSOH);
        EXPECT_EQ(got[1], 0);
        EXPECT_EQ(got[2], 0xFF);
      } else {
        const auto from = data.begin() + static_cast<std::ptrdiff_t>((out - 1) * len);
        EXPECT_EQ(got, Block(static_cast<std::uint8_t>(out), Bytes(from, from + static_cast<std::ptrdiff_t>(len)),
                             c.type != ptXmodem));
      }
    };
    tx.line->Feed(c.waiting);
    tx.p.StartTransmit();
    tx.line->Pump();
    platform::ProcessMessages();
    check(c.first);
    for (const Step& s : c.steps) {
      tx.line->Pump();  // the output has left: the wait for the answer begins
      tx.line->Feed(Bytes{s.in});
      tx.line->Pump();
      platform::ProcessMessages();
      check(s.out);
    }
    tx.p.CancelProtocol();
    RunUntilDone(tx, nullptr);
  }();
}

// Our sender against our receiver on a line that loses or changes a byte
// where the race is closest: both sides' waits end on the same tick, so a
// resend always crosses the receiver's own NAK or repeated answer.
TEST_F(Engines, LostAndChangedBytesAgainstOurOwnReceiver) {
  enum Kind { Drop, Flip };
  struct Fault {
    bool toReceiver;  // the sender's bytes, or the receiver's answers
    std::size_t at;   // offset in that direction's bytes
    Kind kind;
  };
  constexpr std::size_t kB = 1029;  // one 1K block with its frame
  const struct {
    const char* name;
    std::vector<Fault> faults;
  } cases[] = {
      {"a data byte lost", {{true, 2 * kB + 500, Drop}}},
      {"a data byte changed", {{true, 2 * kB + 500, Flip}}},
      {"a start byte lost", {{true, 2 * kB, Drop}}},
      {"a check byte lost", {{true, 3 * kB - 1, Drop}}},
      {"a block's number changed", {{true, 2 * kB + 1, Flip}}},
      {"an ACK lost", {{false, 2, Drop}}},
      {"an ACK changed", {{false, 2, Flip}}},
      {"a byte lost in the block and in its resend", {{true, 2 * kB + 500, Drop}, {true, 3 * kB + 500, Drop}}},
      {"a byte lost, then the ACK of the resend", {{true, 2 * kB + 500, Drop}, {false, 4, Drop}}},
      {"bytes lost in two blocks in a row", {{true, 2 * kB + 500, Drop}, {true, 4 * kB + 300, Drop}}},
      {"a byte lost, a later block changed", {{true, 2 * kB + 500, Drop}, {true, 8 * kB + 300, Flip}}},
      {"a byte lost, a later one too", {{true, 2 * kB + 500, Drop}, {true, 8 * kB + 300, Drop}}},
  };
  const Bytes data = RandomBytes(10 * 1024 + 300, 8);
  for (std::uint16_t type : {ptXmodem1K, ptYmodem}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(ProtocolName(type) + ": " + c.name);
      const std::string out = FreshDir("faulty-out");
      Side tx(type), rx(type);
      tx.line->Join(rx.line.get());
      rx.line->Join(tx.line.get());
      // Ymodem's header block and the handshake before the data shift the offsets.
      const std::size_t shift = type == ptYmodem ? 133 : 0;
      const std::size_t answerShift = type == ptYmodem ? 2 : 0;
      std::size_t sent[2] = {0, 0};
      auto carry = [&](bool toReceiver) {
        return [&, toReceiver](Bytes& run) {
          Bytes kept;
          for (std::uint8_t b : run) {
            const std::size_t at = sent[toReceiver]++;
            bool dropped = false;
            for (const auto& f : c.faults) {
              const std::size_t where = f.at + (f.toReceiver ? shift : answerShift);
              if (f.toReceiver != toReceiver || where != at) continue;
              if (f.kind == Drop) dropped = true;
              else b ^= 0x20;
            }
            if (!dropped) kept.push_back(b);
          }
          run = kept;
        };
      };
      tx.line->OnCarry = carry(true);
      rx.line->OnCarry = carry(false);
      tx.files = {Put("in.bin", data)};
      if (type == ptYmodem) rx.p.SetDestinationDirectory(out);
      else rx.p.SetFileName(out + "/in.bin");
      rx.p.StartReceive();
      tx.p.StartTransmit();
      RunUntilDone(tx, &rx);
      EXPECT_EQ(tx.finish, std::vector<int>{0});
      EXPECT_EQ(rx.finish, std::vector<int>{0});
      Bytes got = ReadBytes(out + "/in.bin");
      if (type == ptXmodem1K && got.size() >= data.size()) got.resize(data.size());
      EXPECT_EQ(got, data);
    }
  }
}

// After a damaged block the tail of the sender's resend can still be coming
// in, and its data holds start bytes. The receiver answers only what may be
// a block (the one expected or the one before); a NAK for each false block
// would have the sender send the block once for every NAK and run ahead.
TEST_F(Engines, ReceiverSkipsFalseBlocksAfterADamagedOne) {
  const Bytes data = RandomBytes(3 * 1024, 9);
  auto part = [&](int n) {
    const auto from = data.begin() + (n - 1) * 1024;
    return Bytes(from, from + 1024);
  };
  auto damaged = [&](int n) {
    Bytes b = Block(static_cast<std::uint8_t>(n), part(n));
    b[700] ^= 0x08;
    return b;
  };
  // Resend tails: filler with start bytes (and what follows them) at set offsets.
  auto tail = [](std::size_t size, std::vector<std::pair<std::size_t, Bytes>> marks) {
    Bytes t(size, 0x55);
    for (const auto& [at, bytes] : marks) std::copy(bytes.begin(), bytes.end(), t.begin() + static_cast<long>(at));
    return t;
  };
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes none;
  const struct {
    const char* name;
    std::vector<std::pair<Bytes, Bytes>> steps;  // fed after block 2 was NAKed, and the answer
  } cases[] = {
      {"an SOH whose number is no block's", {{tail(400, {{50, {kSOH, 0x37, 0x99}}}), none}}},
      {"an STX with the expected number but a wrong complement", {{tail(1200, {{50, {kSTX, 2, 0}}}), none}}},
      {"start bytes one after another", {{tail(1200, {{10, {kSOH, kSTX, kSOH, 9}}, {300, {kSOH, 4, 4}}}), none}}},
      {"the tail ends in a start byte, the resend right behind it",
       {{join(tail(40, {{39, {kSTX}}}), Block(2, part(2))), {kACK}}}},
      {"the block before again is a repeat", {{Block(1, part(1)), {kACK}}}},
      {"the resend damaged as well", {{damaged(2), {kNAK}}}},
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.name);
    Side rx(ptXmodem1K);
    rx.p.SetFileName(dir_ + "/out.bin");
    fs::remove(dir_ + "/out.bin");
    rx.p.StartReceive();
    rx.line->Pump();
    ASSERT_EQ(rx.line->TakeOutput(), Bytes{'C'});
    auto answer = [&](const Bytes& in) {
      rx.line->Feed(in);
      rx.line->Pump();
      platform::ProcessMessages();
      return rx.line->TakeOutput();
    };
    ASSERT_EQ(answer(Block(1, part(1))), Bytes{kACK});
    ASSERT_EQ(answer(damaged(2)), Bytes{kNAK});
    for (const auto& [in, out] : c.steps) ASSERT_EQ(answer(in), out);
    if (rx.p.Data().BlockNumber == 2) {
      ASSERT_EQ(answer(Block(2, part(2))), Bytes{kACK});
    }
    // In step again: a damaged block is refused at once, as the first one was.
    Bytes badComplement = Block(3, part(3));
    badComplement[2] ^= 0x40;
    ASSERT_EQ(answer(badComplement), Bytes{kNAK});
    ASSERT_EQ(answer(Block(3, part(3))), Bytes{kACK});
    ASSERT_EQ(answer(Bytes{kEOT}), Bytes{kNAK});
    ASSERT_EQ(answer(Bytes{kEOT}), Bytes{kACK});
    RunUntilDone(rx, nullptr);
    EXPECT_EQ(rx.finish, std::vector<int>{0});
    EXPECT_EQ(ReadBytes(dir_ + "/out.bin"), data);
  }();
}

// A receiver that waits in vain for the next block asks for it with a NAK.
// Its ACK again would reach a sender that had the first one as the answer to
// the block it sent next, which never arrived.
TEST_F(Engines, ReceiverAsksForTheNextBlockWithANakAfterAQuietWait) {
  const Bytes data = RandomBytes(2 * 1024, 10);
  const Bytes one(data.begin(), data.begin() + 1024), two(data.begin() + 1024, data.end());
  Side rx(ptXmodem1K);
  rx.p.SetFileName(dir_ + "/out.bin");
  rx.p.StartReceive();
  rx.line->Pump();
  ASSERT_EQ(rx.line->TakeOutput(), Bytes{'C'});
  rx.line->Feed(Block(1, one));
  rx.line->Pump();
  ASSERT_EQ(rx.line->TakeOutput(), Bytes{kACK});
  for (int i = 0; i < 100 && rx.line->OutBuffUsed() == 0 && rx.line->AdvanceToNextTimer(); ++i) {
    rx.line->Pump();
    platform::ProcessMessages();
  }
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kNAK});
  rx.line->Feed(Block(2, two));
  rx.line->Pump();
  EXPECT_EQ(rx.line->TakeOutput(), Bytes{kACK});
  for (int i = 0; i < 2; ++i) {
    rx.line->Feed(Bytes{kEOT});
    rx.line->Pump();
  }
  RunUntilDone(rx, nullptr);
  EXPECT_EQ(rx.finish, std::vector<int>{0});
  EXPECT_EQ(ReadBytes(dir_ + "/out.bin"), data);
}

// A streaming sender that drops its line right after the closing header
// (sb on a pty flushes it away unread): the receiver hears nothing after its
// request for the next header. With the file whole that is the batch's end;
// silence within a file, or without streaming, is still a failure.
TEST_F(Engines, YmodemGClosingHeaderLostEndsTheBatchWell) {
  const Bytes data = RandomBytes(3000, 12);
  const struct {
    const char* name;
    std::uint16_t type;
    std::size_t blocksSent;  // of 3; fewer: the sender falls silent within the file
    bool ok;
  } cases[] = {{"streaming, file whole", ptYmodemG, 3, true},
               {"streaming, silent within the file", ptYmodemG, 2, false},
               {"with replies, file whole", ptYmodem, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = FreshDir("yglost");
    Side rx(c.type);
    rx.p.SetDestinationDirectory(out);
    rx.p.StartReceive();
    RunUntilDone(rx, nullptr, 3);  // the half-second pause, then the request
    std::uint8_t h[1024];
    const std::size_t length = BuildYmodemHeader(h, "g.bin", data.size(), 0);
    rx.line->Feed(Block(0, Bytes(h, h + length)));
    rx.line->Pump();
    for (std::size_t i = 0; i < c.blocksSent; ++i) {
      Bytes part(1024, 0x1A);
      std::copy(data.begin() + static_cast<long>(i * 1024),
                data.begin() + static_cast<long>(std::min(data.size(), (i + 1) * 1024)), part.begin());
      rx.line->Feed(Block(static_cast<std::uint8_t>(i + 1), part));
    }
    rx.line->Pump();
    if (c.blocksSent == 3) {
      for (int i = 0; i < 2; ++i) {
        rx.line->Feed(Bytes{kEOT});
        rx.line->Pump();
      }
    }
    RunUntilDone(rx, nullptr);  // nothing more comes
    ASSERT_EQ(rx.finish.size(), 1u);
    EXPECT_EQ(rx.finish[0] == 0, c.ok) << rx.finish[0];
    if (c.ok) {
      EXPECT_EQ(ReadBytes(out + "/g.bin"), data);
    }
  }
}
