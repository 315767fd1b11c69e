// The B+ packet layer and entry points on an in-memory line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/Messages.h"
#include "transfer/bplus/BPlus.h"
#include "transfer/bplus/BPlusPackets.h"
#include "tests/support/Files.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ZcProtocol.h"
#include "tests/support/Wait.h"

using namespace zc;
namespace fs = std::filesystem;

namespace {

// Takes ints so that a list can mix codes and characters, as in {0x10, '+'}; each is narrowed to
// one byte.
std::vector<std::uint8_t> V(std::initializer_list<int> l) {
  std::vector<std::uint8_t> v;
  for (int c : l) v.push_back(static_cast<std::uint8_t>(c));
  return v;
}
std::vector<std::uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

// Test and protocol hold the same in-memory line: what a test feeds is what p_ receives, and
// TakeOutput hands over what p_ has sent since the last take. Tests take and drop the answer to
// ENQ first, so that later checks see just the reply they are about.
class BPlusEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = std::make_shared<MemoryLine>();
    // 38400 baud counts as 3840 characters a second, the speed the block size tests rely on.
    p_.SetLine(line_, 38400);
  }
  // A host packet in the default quoting, checksum form.
  std::vector<std::uint8_t> HostPacket(char seq, char type, const std::vector<std::uint8_t>& data) {
    // The sequence is passed as a character, '1' and not 1. The false below selects the checksum,
    // so a packet made here is valid also before a CRC has been agreed.
    std::array<std::uint8_t, 256> q{};
    BPlusBuildQuoteTable(q, kBPlusDefaultMask);
    return BPlusEncodePacket(static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(type), data.data(),
                             data.size(), false, q);
  }
  // The terminal's part: DLE seen, then the packet handler over the bytes.
  void Run(const std::vector<std::uint8_t>& bytes, bool& done, bool& start, bool& upload) {
    // The bytes must be on the line before the handler is called, since it works on what has
    // arrived and returns. The three flags are results; callers set them to false first.
    line_->Feed(bytes);
    std::uint16_t timer = 0;
    p_.ProcessDLE(timer);
    p_.ProcessBPlusData(true, done, start, upload);
  }
  std::shared_ptr<MemoryLine> line_;
  TZcProtocol p_;
};

TEST_F(BPlusEntry, EnqAndIdentificationAnswers) {
  p_.ProcessENQ();
  // The answer is DLE + + DLE 0, and the same call switches the protocol type to B+, as the next
  // check shows.
  EXPECT_EQ(line_->TakeOutput(), V({0x10, '+', '+', 0x10, '0'}));
  EXPECT_EQ(p_.ProtocolType(), ptBPlus);
  p_.ProcessESCI(80, 25);
  // '8' and 'o' are 0x20 plus 24 and 0x20 plus 79, one less than the 25 and 80 passed in. The
  // reply ends in the sum of the bytes of this text modulo 256: 1258 - 4 * 256 = 234, in decimal
  // digits before the carriage return.
  std::string id = "#IB1,SS8o,GF,PB,DT,+";
  EXPECT_EQ(line_->TakeOutput(), V(id + "234\r"));
}

TEST(BPlusPackets, QuotingAndChecks) {
  std::array<std::uint8_t, 256> q{};
  BPlusBuildQuoteTable(q, kBPlusDefaultMask);
  // ETX, ENQ, DLE, XON, XOFF and NAK have a meaning on the line, so the default mask must quote
  // them.
  for (int c : {0x03, 0x05, 0x10, 0x11, 0x13, 0x15}) EXPECT_NE(q[c], 0) << c;
  // An entry is the character sent after DLE, the code plus 0x40: 0x05 becomes 'E' (0x45), 0x10
  // becomes 'P' (0x50). Zero means the byte goes out as it is.
  EXPECT_EQ(q[0x05], 'E');
  EXPECT_EQ(q[0x10], 'P');
  EXPECT_EQ(q[0x04], 0);
  EXPECT_EQ(q[0x85], 0);
  // The case of the letter tells the two control ranges apart: 'E' (0x45) less 0x40 is 0x05, while
  // 'e' (0x65) plus 0x20 is 0x85.
  EXPECT_EQ(BPlusUnquote('e'), 0x85);
  EXPECT_EQ(BPlusUnquote('E'), 0x05);
  const std::uint8_t data[] = {0x05};
  auto pkt = BPlusEncodePacket('1', 'N', data, 1, false, q);
  // Header DLE B, sequence, type, then the one data byte as a quoted pair. The trailer with the
  // check value is left out of this comparison.
  EXPECT_EQ(std::vector<std::uint8_t>(pkt.begin(), pkt.begin() + 6), V({0x10, 'B', '1', 'N', 0x10, 'E'}));
  // CRC-16/CCITT-FALSE: the check over "123456789".
  std::uint16_t crc = 0xFFFF;
  // The last argument selects the CRC instead of the checksum; the caller supplies the start
  // value.
  for (char c : std::string("123456789")) crc = BPlusUpdateCheck(crc, static_cast<std::uint8_t>(c), true);
  EXPECT_EQ(crc, 0x29B1);
}

TEST_F(BPlusEntry, ParameterExchange) {
  p_.ProcessENQ();
  line_->TakeOutput();
  // Host: send-ahead 1, block size 16 (of ours 4 at 3840 cps... ours is 16 at this speed), CRC; no mask.
  bool done = false, start = false, upload = false;
  Run(HostPacket('1', '+', {1, 0, 16, 1}), done, start, upload);
  EXPECT_FALSE(done) << "our parameters wait for the host's acknowledgement";
  // The host's packet was number 1, so ours is number 2 and the acknowledgement fed below is DLE
  // 2. The exchange is complete after that second call, not when our answer has gone out.
  auto out = line_->TakeOutput();
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4), V({0x10, 'B', '2', '+'})) << "our answer";
  line_->Feed(V({0x10, '2'}));
  p_.ProcessBPlusData(true, done, start, upload);
  EXPECT_TRUE(done);
  EXPECT_FALSE(start);
  TBPlusData& b = p_.Data().EngineAs<TBPlusData>();
  EXPECT_TRUE(b.BNegotiated);
  EXPECT_TRUE(b.BCrc);
  // A send-ahead of 1 gives a ring of two: the packet awaiting its acknowledgement and the one
  // sent ahead.
  EXPECT_EQ(b.BRingSize, 2u);
  EXPECT_EQ(p_.BlockLength(), 2048) << "16 against our 16 at 3840 cps";
  EXPECT_EQ(line_->TriggersInUse(), 0) << "the packet timer is gone";
}

// The length is the smaller of the host's value and ours, times 128. At 1200 baud our value is 4,
// so an offer of 16 gives 512; at 300 baud it is 1 and gives 128. A host value of 0 gives 512, the
// same as 4 would.
TEST_F(BPlusEntry, BlockSizeRules) {
  struct Case {
    std::uint8_t host;
    std::uint32_t baud;
    std::uint16_t length;
  } cases[] = {{0, 38400, 512}, {16, 1200, 512}, {1, 38400, 128}, {16, 300, 128}, {16, 9600, 2048}};
  for (const auto& c : cases) {
    // A new line and protocol for each case, because the speed differs and agreed parameters would
    // carry over into the next one.
    auto line = std::make_shared<MemoryLine>();
    TZcProtocol p;
    p.SetLine(line, c.baud);
    p.ProcessENQ();
    // The last byte, 0, asks for the checksum; the CRC flag is checked below for that reason.
    line->Feed(HostPacket('1', '+', {0, 0, c.host, 0}));
    std::uint16_t timer = 0;
    bool done = false, start = false, upload = false;
    p.ProcessDLE(timer);
    p.ProcessBPlusData(true, done, start, upload);
    line->Feed(V({0x10, '2'}));
    p.ProcessBPlusData(true, done, start, upload);
    EXPECT_TRUE(done);
    EXPECT_EQ(p.BlockLength(), c.length) << int(c.host) << " at " << c.baud;
    EXPECT_FALSE(p.Data().EngineAs<TBPlusData>().BCrc);
  }
}

TEST_F(BPlusEntry, UnknownTransferFunction) {
  p_.ProcessENQ();
  line_->TakeOutput();
  bool done = false, start = false, upload = false;
  // The first letter of a request is the function, the second the file type. "DX" fails on the
  // type and "XB" on the function, each with its own text, and neither may start a transfer.
  Run(HostPacket('1', 'T', V("DXname")), done, start, upload);
  EXPECT_TRUE(done);
  EXPECT_FALSE(start);
  auto out = line_->TakeOutput();
  std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("FNUnimplemented File Type"), std::string::npos);
  done = false;
  // Opens a new exchange, so the second request can bear sequence 1 again.
  p_.ProcessENQ();
  line_->TakeOutput();
  Run(HostPacket('1', 'T', V("XBname")), done, start, upload);
  out = line_->TakeOutput();
  text.assign(out.begin(), out.end());
  EXPECT_NE(text.find("FNUnimplemented Transfer Function"), std::string::npos);
}

TEST_F(BPlusEntry, AHostileUploadRequestIsRefused) {
  p_.SetUploadDirectory("/nonexistent-upload-folder");
  p_.ProcessENQ();
  line_->TakeOutput();
  bool done = false, start = false, upload = false;
  Run(HostPacket('1', 'T', V("UB/etc/passwd")), done, start, upload);
  EXPECT_TRUE(done);
  EXPECT_FALSE(start) << "only files inside the upload folder go out";
  auto out = line_->TakeOutput();
  std::string text(out.begin(), out.end());
  EXPECT_NE(text.find("FAFile Error"), std::string::npos);
  // The host's folders are dropped and the last component is joined to the upload folder, so
  // /etc/passwd is looked for as passwd inside it.
  EXPECT_EQ(p_.FileName(), "/nonexistent-upload-folder/passwd");
}

// The host names the file of an upload: only a plain file whose real place
// is inside the upload folder goes out, whatever link or device stands there.
TEST_F(BPlusEntry, AnUploadServesOnlyPlainFilesInsideTheFolder) {
  // The process number keeps parallel runs apart, and the removal below clears what an aborted run
  // left.
  const std::string base = ::testing::TempDir() + "zc-bplus-up-" + std::to_string(::getpid());
  const std::string dir = base + "/up", outside = base + "/secret.txt";
  fs::remove_all(base);
  fs::create_directories(dir + "/sub");
  for (const std::string& f : {dir + "/plain.txt", outside}) {
    std::FILE* out = std::fopen(f.c_str(), "wb");
    std::fputs("data", out);
    std::fclose(out);
  }
  // Four links, judged by where they end: away.txt leads out, near.txt and round.txt come back to
  // a plain file inside, and above is a folder outside.
  fs::create_symlink(outside, dir + "/away.txt");
  fs::create_symlink("plain.txt", dir + "/near.txt");
  fs::create_symlink("../up/plain.txt", dir + "/round.txt");
  fs::create_symlink(base, dir + "/above");
  // Opening a FIFO for reading normally blocks until a writer comes, so a pipe that wasn't refused
  // could also hang the test.
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    bool served;
  } cases[] = {{"plain.txt", true},  {"near.txt", true}, {"round.txt", true}, {"away.txt", false},
               {"sub", false},       {"pipe", false},    {"above", false},    {"missing.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZcProtocol p;
    auto line = std::make_shared<MemoryLine>();
    p.SetLine(line, 38400);
    p.SetUploadDirectory(dir);
    p.ProcessENQ();
    line->TakeOutput();
    std::array<std::uint8_t, 256> q{};
    BPlusBuildQuoteTable(q, kBPlusDefaultMask);
    const std::string request = std::string("UB") + c.name;
    line->Feed(BPlusEncodePacket('1', 'T', reinterpret_cast<const std::uint8_t*>(request.data()), request.size(),
                                 false, q));
    std::uint16_t timer = 0;
    bool done = false, start = false, upload = false;
    p.ProcessDLE(timer);
    p.ProcessBPlusData(true, done, start, upload);
    EXPECT_TRUE(done);
    // A served request sets start and sends no error; a refused one must do the opposite on both
    // counts. The exchange is done either way.
    EXPECT_EQ(start, c.served);
    const auto out = line->TakeOutput();
    EXPECT_EQ(std::string(out.begin(), out.end()).find("FAFile Error") == std::string::npos, c.served);
  }
  fs::remove_all(base);
}

TEST_F(BPlusEntry, ABadPacketGetsOneNak) {
  p_.ProcessENQ();
  line_->TakeOutput();
  auto pkt = HostPacket('1', '+', {1, 0, 4, 0});
  // The last byte belongs to the check value, so the header and data stay valid and one flipped
  // bit is enough. The handler answers with a bare NAK and stays unfinished, waiting for the
  // repeat.
  pkt.back() ^= 0x01;  // spoil the checksum
  bool done = false, start = false, upload = false;
  Run(pkt, done, start, upload);
  EXPECT_FALSE(done);
  EXPECT_EQ(line_->TakeOutput(), V({0x15}));
}

TEST_F(BPlusEntry, ATimeOutAbandonsThePacket) {
  p_.ProcessENQ();
  bool done = false, start = false, upload = false;
  std::uint16_t timer = 0;
  // Just the start of a packet. With true the handler keeps waiting for the rest; false reports
  // that the timer ran out, which ends the exchange and releases the trigger.
  line_->Feed(V({0x10, 'B'}));
  p_.ProcessDLE(timer);
  EXPECT_NE(timer, 0);
  p_.ProcessBPlusData(true, done, start, upload);
  EXPECT_FALSE(done);
  p_.ProcessBPlusData(false, done, start, upload);
  EXPECT_TRUE(done);
  EXPECT_EQ(line_->TriggersInUse(), 0);
}

// The transfer machines after the host's request, on the in-memory line.
class BPlusTransfer : public BPlusEntry {
 protected:
  void SetUp() override {
    // The base class makes the line and attaches it, so it must run before ProcessENQ. The answer
    // to ENQ is dropped so that Out() starts with the transfer's own bytes.
    BPlusEntry::SetUp();
    p_.ProcessENQ();
    line_->TakeOutput();
    p_.OnProtocolFinish = [this](TZcCustomProtocol&, int code) { finish_.push_back(code); };
    p_.OnProtocolError = [this](TZcCustomProtocol&, int code) { errors_.push_back(code); };
  }
  std::string Out() {
    auto v = line_->TakeOutput();
    return {v.begin(), v.end()};
  }
  // The finish code arrives through the event loop, so it can't be checked straight after pumping
  // the line.
  bool WaitFinish() { return zc::test::PumpUntil([this] { return !finish_.empty(); }); }
  // Lists rather than single values, so a comparison with {0} also proves that the finish was
  // reported once.
  std::vector<int> finish_, errors_;
};

TEST_F(BPlusTransfer, SendAheadAndAnAckThatSkipsOnePacket) {
  std::string path = "/tmp/zc-bplus-sa-" + std::to_string(::getpid());
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string data(3000, 'x');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  TProtocolData& d = p_.Data();
  TBPlusData& b = d.EngineAs<TBPlusData>();
  // Set by hand because this test runs no parameter exchange; two slots let a second packet go out
  // before the first is acknowledged.
  b.BRingSize = 2;
  d.PathName = path;
  // Opens the file for reading; StartTransmit expects that to be done already.
  d.PrepareReadProc(d);
  p_.StartTransmit();
  std::string out = Out();
  // Two packets went out before any acknowledgement.
  EXPECT_NE(out.find("\x10" "B1N"), std::string::npos);
  // The literal is split because a hexadecimal escape takes every hex digit that follows: written
  // in one piece, "B2" would become part of the escape.
  EXPECT_NE(out.find("\x10" "B2N"), std::string::npos);
  line_->Feed(V({0x10, '2'}));  // acknowledges the second: the first is taken as acknowledged too
  line_->Pump();
  EXPECT_NE(std::find(errors_.begin(), errors_.end(), ecSequenceError), errors_.end());
  // Both packets of 1024 bytes count as delivered, although the gap was reported as a sequence
  // error. Of the 3000 bytes, 952 remain, so the transfer is still running when it is cancelled.
  EXPECT_EQ(d.BytesTransferred, 2048u);
  p_.CancelProtocol();
  // Cancelling waits on the line's timers, and the in-memory line has no clock of its own. Each
  // round moves its time to the next timer; the count stops a transfer that never ends.
  for (int i = 0; i < 20 && p_.Running(); ++i) {
    line_->AdvanceToNextTimer();
    line_->Pump();
  }
  EXPECT_TRUE(WaitFinish());
  std::remove(path.c_str());
}

TEST_F(BPlusTransfer, ElevenTimeOutsEndTheDownload) {
  TProtocolData& d = p_.Data();
  // In ticks of 55 ms, so 18 * 55 = 990 ms, about one second.
  d.HandshakeWait = 18;
  d.FinishWait = 18;
  d.PathName = "/tmp/zc-bplus-to-" + std::to_string(::getpid());
  std::remove(d.PathName.c_str());
  ASSERT_TRUE(CreateReceiveFile(d, false));
  // The engine's own tick timers follow the line's time.
  const std::uint64_t base = platform::MonotonicMs();
  // Line ticks become milliseconds on top of a fixed start: 20 ticks read as base + 1100. The
  // engine's timers and the line's then move together, and the test needs no real waiting.
  platform::SetClockSource([this, base] { return base + static_cast<std::uint64_t>(line_->Now()) * 55; });
  p_.StartReceive();
  for (int i = 0; i < 200 && p_.Running(); ++i) {
    line_->AdvanceToNextTimer();
    line_->Pump();
  }
  // Put back before the assertion, which may leave the test early: the clock function refers to
  // this object and must not outlive it.
  platform::SetClockSource(nullptr);
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finish_, std::vector<int>{ecTimeout});
  EXPECT_NE(Out().find("FATimeout"), std::string::npos);
  EXPECT_EQ(std::count(errors_.begin(), errors_.end(), ecTimeout) >= 1, true);
  std::remove(d.PathName.c_str());
}

// A burst of noise ends one packet early; the rest of it, full of quoted
// bytes, is no packet. The host's intact repeat is taken: one error.
TEST_F(BPlusTransfer, ADamagedPacketIsOneErrorAndItsRepeatIsTaken) {
  TProtocolData& d = p_.Data();
  d.PathName = "/tmp/zc-bplus-burst-" + std::to_string(::getpid());
  std::remove(d.PathName.c_str());
  ASSERT_TRUE(CreateReceiveFile(d, false));
  std::vector<std::uint8_t> data = V("ab");
  // Two letters and 30 groups of four make 122 data bytes. Each group holds a DLE and an ENQ,
  // which travel quoted, so the remainder of the cut packet is full of DLEs that could be taken
  // for a new start.
  for (int i = 0; i < 30; ++i) data.insert(data.end(), {0x10, 'x', 0x05, 'y'});
  const auto packet = HostPacket('1', 'N', data);
  auto damaged = packet;
  // Indexes 0 to 3 are DLE B 1 N, so 4 is 'a' and 5 is 'b'. The ETX there ends the packet after
  // one data byte, and the bytes that follow it are read as its check value.
  damaged[5] = 0x03;  // the noise made an ETX of the second data byte
  damaged[6] ^= 0x5A;
  p_.StartReceive();
  // The line hands the bytes over in pieces: the rest of the damaged packet
  // comes after its false end was taken.
  line_->Feed(std::vector<std::uint8_t>(damaged.begin(), damaged.begin() + 8));
  line_->Pump();
  line_->Feed(std::vector<std::uint8_t>(damaged.begin() + 8, damaged.end()));
  line_->Pump();
  line_->Feed(packet);
  // A T packet with "C" closes the file. It is number 2, since the repeat kept number 1.
  line_->Feed(HostPacket('2', 'T', V("C")));
  line_->Pump();
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finish_, std::vector<int>{0});
  const std::string out = Out();
  EXPECT_EQ(out.find("FATimeout"), std::string::npos);
  // The count works because a NAK in B+ data would be quoted, and the remainder of the damaged
  // packet must not draw a second one.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\x15'), 1) << "one NAK";
  EXPECT_EQ(d.TotalErrors, 1);
  EXPECT_EQ(zc::test::ReadFile(d.PathName), std::string(data.begin(), data.end()));
  std::remove(d.PathName.c_str());
}

// Our acknowledgement was lost on the line: the host's ENQ ENQ between
// packets gets it again, once for each ENQ.
TEST_F(BPlusTransfer, TheHostsEnqBetweenPacketsGetsTheLastAckAgain) {
  TProtocolData& d = p_.Data();
  d.PathName = "/tmp/zc-bplus-enq-" + std::to_string(::getpid());
  std::remove(d.PathName.c_str());
  ASSERT_TRUE(CreateReceiveFile(d, false));
  p_.StartReceive();
  line_->Feed(HostPacket('1', 'N', V("data")));
  line_->Pump();
  EXPECT_EQ(Out(), std::string("\x10" "1"));
  // The resent acknowledgement must not advance the sequence: the closing packet below is still
  // number 2.
  line_->Feed(V({0x05, 0x05}));
  line_->Pump();
  EXPECT_EQ(Out(), std::string("\x10" "1" "\x10" "1"));
  line_->Feed(HostPacket('2', 'T', V("C")));
  line_->Pump();
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finish_, std::vector<int>{0});
  EXPECT_EQ(zc::test::ReadFile(d.PathName), "data");
  std::remove(d.PathName.c_str());
}

TEST_F(BPlusTransfer, AnInfoPacketWithoutASizeSetsZero) {
  TProtocolData& d = p_.Data();
  d.PathName = "/tmp/zc-bplus-ti-" + std::to_string(::getpid());
  std::remove(d.PathName.c_str());
  ASSERT_TRUE(CreateReceiveFile(d, false));
  // A non-zero value left from before, so the check shows that the packet itself sets the size to
  // zero.
  d.FileSize = 1234;
  p_.StartReceive();
  line_->Feed(HostPacket('1', 'T', V("IB ")));
  line_->Pump();
  EXPECT_EQ(d.FileSize, 0u);
  line_->Feed(HostPacket('2', 'T', V("C")));
  line_->Pump();
  ASSERT_TRUE(WaitFinish());
  EXPECT_EQ(finish_, std::vector<int>{0});
  std::remove(d.PathName.c_str());
}

}  // namespace
