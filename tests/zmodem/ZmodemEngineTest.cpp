// The Zmodem receiver and sender on in-memory lines: against each other, and
// against a scripted peer for the cases lrzsz does not produce on demand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "connection/ZcErrors.h"
#include "connection/ZcUtil.h"
#include "platform/Clock.h"
#include "tests/zmodem/ZmodemHarness.h"
#include "transfer/Crc.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc::ztest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What one end put on the line, read back as headers and the subpacket that
// follows a ZFILE or ZDATA header.
struct Frame {
  std::uint8_t type;
  std::uint32_t pos;
  std::array<std::uint8_t, 4> data;
  Bytes sub;
};

std::vector<Frame> Frames(const Bytes& wire) {
  std::vector<Frame> out;
  ZmodemDecoder dec;
  std::span<const std::uint8_t> in(wire);
  Bytes block(8192);
  while (!in.empty()) {
    std::uint16_t status = 0;
    in = in.subspan(dec.HuntHeader(in, status));
    if (status != zsGotHeader) continue;
    Frame f{dec.RxHeader[0], ZHeaderPos(&dec.RxHeader[1]), {dec.RxHeader[1], dec.RxHeader[2], dec.RxHeader[3], dec.RxHeader[4]}, {}};
    if (f.type == ZFILE || f.type == ZDATA) {
      for (;;) {
        dec.ResetSubpacket();
        bool complete = false;
        in = in.subspan(dec.GetSubpacket(in, block.data(), status, complete));
        if (!complete) break;
        f.sub.insert(f.sub.end(), block.begin(), block.begin() + dec.DataCount);
        if (status != zsGotCrcG && status != zsGotCrcQ) break;
      }
    }
    out.push_back(f);
  }
  return out;
}

Bytes HexH(std::uint8_t type, ZHeaderData d) {
  ZmodemEncoder e;
  Bytes b(ZHexHeaderMax);
  b.resize(e.HexHeader(b.data(), type, d));
  return b;
}

Bytes BinH(std::uint8_t type, ZHeaderData d, const Bytes& sub = {}, std::uint8_t end = ZCRCW) {
  ZmodemEncoder e;
  Bytes b(ZBinHeaderMax + ZSubpacketMax(sub.size()));
  std::size_t n = e.BinHeader(b.data(), type, d, true);
  if (type == ZFILE || type == ZDATA) n += e.Subpacket(b.data() + n, sub, end, true);
  b.resize(n);
  return b;
}

// Runs a lone session until it waits for input (timers do not move).
void Settle(Session& s) { s.Line->Pump(); }

// Settles a lone session and throws away what it put on the line.
void SettleAndDrop(Session& s) {
  Settle(s);
  s.Line->TakeOutput();
}

// Which frame of those a settled session put on the line is looked at.
enum class Which { Only, First, Last };

// Settles the session and checks that frame (with Only: there is exactly
// one) is of `type`; `got` takes it for further checks.
testing::AssertionResult Says(Session& s, std::uint8_t type, Which which = Which::Only, Frame* got = nullptr) {
  Settle(s);
  const std::vector<Frame> frames = Frames(s.Line->TakeOutput());
  if (frames.empty() || (which == Which::Only && frames.size() != 1))
    return testing::AssertionFailure() << frames.size() << " frames on the line, looking for type " << int{type};
  const Frame& f = which == Which::Last ? frames.back() : frames.front();
  if (f.type != type) return testing::AssertionFailure() << "frame type " << int{f.type} << ", not " << int{type};
  if (got) *got = f;
  return testing::AssertionSuccess();
}

// Settles the session and checks it put no frame on the line.
testing::AssertionResult SaysNothing(Session& s) {
  Settle(s);
  const std::vector<Frame> frames = Frames(s.Line->TakeOutput());
  if (frames.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << frames.size() << " frames on the line, the first of type " << int{frames[0].type};
}

void Append(Bytes& wire, const Bytes& more) { wire.insert(wire.end(), more.begin(), more.end()); }

bool HasCancel(const Bytes& wire) {
  return std::search(wire.begin(), wire.end(), ZCancelSequence.begin(), ZCancelSequence.end()) != wire.end();
}

// Lets time pass on a lone session until it ends or steps run out.
void RunOut(Session& s, int steps = 10000) {
  for (int i = 0; i < steps && s.Running(); ++i) {
    s.Line->Pump();
    s.Line->TakeOutput();
    if (!s.Running() || !s.Line->AdvanceToNextTimer()) break;
  }
}

// Two sessions whose bytes are carried by hand: byte `flipAt` of a's output
// gets a bit flipped once; from byte `cutAt` on nothing gets through.
bool Shuttle(Session& a, Session& b, std::size_t flipAt = SIZE_MAX, std::size_t cutAt = SIZE_MAX,
             int maxSteps = 200000) {
  std::size_t sent = 0;
  for (int i = 0; i < maxSteps; ++i) {
    a.Line->Pump();
    b.Line->Pump();
    Bytes ab = a.Line->TakeOutput(), ba = b.Line->TakeOutput();
    if (flipAt >= sent && flipAt < sent + ab.size()) ab[flipAt - sent] ^= 0x04;
    sent += ab.size();
    if (sent >= cutAt) ab.clear(), ba.clear();
    b.Line->Feed(ab);
    a.Line->Feed(ba);
    if (!a.Running() && !b.Running()) return true;
    if (ab.empty() && ba.empty()) {
      a.Line->AdvanceTicks(1);
      b.Line->AdvanceTicks(1);
    }
  }
  return false;
}

TEST(ZmodemEngines, BatchBetweenOurOwnEnds) {
  Dirs d("e");
  std::vector<std::string> files;
  std::vector<Bytes> data;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{70001}}) {
    data.push_back(RandomBytes(n, static_cast<unsigned>(n) + 3));
    files.push_back(d.src + "/e" + std::to_string(n));
    WriteBytes(files.back(), data.back());
  }
  Session tx, rx;
  rx.StartReceive(d.dst);
  tx.StartSend(files);
  ASSERT_TRUE(RunJoined(tx, rx));
  EXPECT_EQ(tx.LastError(), 0);
  EXPECT_EQ(rx.LastError(), 0);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(ReadBytes(d.dst + "/" + files[i].substr(files[i].rfind('/') + 1)), data[i]) << i;
  EXPECT_EQ(tx.Count(lfTransmitOk), 4);
  EXPECT_EQ(rx.Count(lfReceiveOk), 4);
}

// An output ring not much larger than one escaped block (the least the sender
// takes) keeps the sender waiting for room at every block; every byte still
// arrives, in order, with no retries.
TEST(ZmodemEngines, SmallOutputRingsGetEveryBlockWholeAndInOrder) {
  for (std::uint32_t ring : {kZmodemMinOutBuffer, std::uint32_t{3000}, std::uint32_t{5000}}) {
    Dirs d("e");
    Bytes data = RandomBytes(30000, ring);
    WriteBytes(d.src + "/r", data);
    Session tx(ring), rx;
    rx.StartReceive(d.dst);
    tx.StartSend({d.src + "/r"});
    ASSERT_TRUE(RunJoined(tx, rx)) << ring;
    EXPECT_EQ(tx.LastError(), 0) << ring;
    EXPECT_EQ(rx.LastError(), 0) << ring;
    EXPECT_EQ(tx.P->TotalErrors, 0) << ring;
    EXPECT_EQ(ReadBytes(d.dst + "/r"), data) << ring;
  }
}

TEST(ZmodemEngines, BitErrorRecoveredWithShorterBlocks) {
  Dirs d("e");
  Bytes data = RandomBytes(50000, 9);
  WriteBytes(d.src + "/x", data);
  Session tx, rx;
  rx.StartReceive(d.dst);
  tx.StartSend({d.src + "/x"});
  ASSERT_TRUE(Shuttle(tx, rx, 20000));
  EXPECT_EQ(rx.LastError(), 0);
  EXPECT_EQ(ReadBytes(d.dst + "/x"), data);
  EXPECT_GE(tx.P->TotalErrors, 1);
}

TEST(ZmodemEngines, AppendRetryWritesAtTheOffsetAsked) {
  Dirs d("e");
  Bytes data = RandomBytes(30000, 10);
  WriteBytes(d.src + "/log", data);
  Bytes old = RandomBytes(777, 11);
  WriteBytes(d.dst + "/log", old);
  Session tx, rx;
  ASSERT_EQ(ZmodemSetOption(*tx.P, eoZmodemFileOption, zfoWriteAppend), 0);
  rx.StartReceive(d.dst);
  tx.StartSend({d.src + "/log"});
  // A damaged byte mid-file: the receiver asks again from its position.
  ASSERT_TRUE(Shuttle(tx, rx, 15000));
  EXPECT_EQ(rx.LastError(), 0);
  Bytes want = old;
  want.insert(want.end(), data.begin(), data.end());
  EXPECT_EQ(ReadBytes(d.dst + "/log"), want);
}

TEST(ZmodemEngines, WriteDifferentSkipsTheSameFileOnly) {
  Dirs d("e");
  std::string path = d.src + "/same";
  WriteBytes(path, RandomBytes(3000, 70));
  auto run = [&](std::uint16_t expectLog) {
    Session tx, rx;
    ASSERT_EQ(ZmodemSetOption(*rx.P, eoZmodemOptionOverride, 1), 0);
    ASSERT_EQ(ZmodemSetOption(*rx.P, eoZmodemFileOption, zfoWriteDifferent), 0);
    rx.StartReceive(d.dst);
    tx.StartSend({path});
    ASSERT_TRUE(RunJoined(tx, rx));
    EXPECT_EQ(rx.Count(expectLog), 1);
  };
  run(lfReceiveOk);
  // The received copy carries the sender's date to the second.
  struct stat a{}, b{};
  ASSERT_EQ(::stat(path.c_str(), &a), 0);
  ASSERT_EQ(::stat((d.dst + "/same").c_str(), &b), 0);
  EXPECT_EQ(a.st_mtime, b.st_mtime);
  run(lfReceiveSkip);  // same date and size
  WriteBytes(path, RandomBytes(3001, 71));
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  run(lfReceiveOk);  // another size
  EXPECT_EQ(ReadBytes(d.dst + "/same"), ReadBytes(path));
}

// Between our own ends: the receiver's recovery asks our sender for the CRC
// of the part on disk and resumes only when it matches.
TEST(ZmodemEngines, RecoveryAsksOurSenderForThePartsCrc) {
  const Bytes data = RandomBytes(20000, 72);
  for (bool sameStart : {true, false}) {
    SCOPED_TRACE(sameStart ? "true part" : "unrelated");
    Dirs d("e");
    WriteBytes(d.src + "/part", data);
    const Bytes old = sameStart ? Bytes(data.begin(), data.begin() + 7000) : RandomBytes(7000, 73);
    WriteBytes(d.dst + "/part", old);
    Session tx, rx;
    ASSERT_EQ(ZmodemSetOption(*rx.P, eoZmodemRecover, 1), 0);
    rx.StartReceive(d.dst);
    tx.StartSend({d.src + "/part"});
    ASSERT_TRUE(RunJoined(tx, rx));
    EXPECT_EQ(rx.LastError(), 0);
    EXPECT_EQ(rx.Count(lfReceiveOk), 1);
    EXPECT_EQ(rx.P->InitialPosition, sameStart ? 7000u : 0u);
    EXPECT_EQ(ReadBytes(d.dst + "/part"), sameStart ? data : old);
    if (!sameStart) {
      EXPECT_EQ(ReadBytes(d.dst + "/$art"), data);
    }
  }
}

TEST(ZmodemEngines, RefusedFileOnlyIsSkipped) {
  Dirs d("e");
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(d.src + "/s" + std::to_string(i));
    WriteBytes(files.back(), RandomBytes(2000, 50 + i));
  }
  Session tx, rx;
  rx.Accept = [](std::string& n) { return n.find("/s0") == std::string::npos; };
  rx.StartReceive(d.dst);
  tx.StartSend(files);
  ASSERT_TRUE(RunJoined(tx, rx));
  EXPECT_FALSE(Exists(d.dst + "/s0"));
  EXPECT_TRUE(Exists(d.dst + "/s1"));
  EXPECT_TRUE(Exists(d.dst + "/s2"));
  EXPECT_EQ(tx.Count(lfTransmitSkip), 1);
  EXPECT_EQ(tx.Count(lfTransmitOk), 2);
}

TEST(ZmodemEngines, CutLineEndsBothWithinTheirRetries) {
  Dirs d("e");
  WriteBytes(d.src + "/cut", RandomBytes(400000, 12));
  Session tx, rx;
  tx.P->HandshakeWait = rx.P->HandshakeWait = 20;
  tx.P->TransmitTimeout = 20;
  rx.StartReceive(d.dst);
  tx.StartSend({d.src + "/cut"});
  ASSERT_TRUE(Shuttle(tx, rx, SIZE_MAX, 150000));
  EXPECT_FALSE(tx.Running());
  EXPECT_FALSE(rx.Running());
  // Each side's waits ran out with nothing heard: the other stopped answering.
  EXPECT_EQ(tx.LastError(), ecTimeout);
  EXPECT_EQ(rx.LastError(), ecTimeout);
  EXPECT_EQ(rx.Count(lfReceiveFail), 1);
  EXPECT_EQ(tx.Count(lfTransmitFail), 1);
}

TEST(ZmodemSender, NoReceiverEndsWithATimeOut) {
  Dirs d("e");
  WriteBytes(d.src + "/f", RandomBytes(10, 1));
  Session tx;
  tx.P->HandshakeRetry = 3;
  tx.P->HandshakeWait = 5;
  tx.StartSend({d.src + "/f"});
  Bytes wire;
  for (int i = 0; i < 100 && tx.Running(); ++i) {
    tx.Line->Pump();
    Append(wire, tx.Line->TakeOutput());
    tx.Line->AdvanceToNextTimer();
  }
  EXPECT_FALSE(tx.Running());
  EXPECT_EQ(tx.LastError(), ecTimeout) << "nobody answered any ZRQINIT";
  int inits = 0;
  for (auto& f : Frames(wire)) inits += f.type == ZRQINIT;
  EXPECT_EQ(inits, 4);  // the first and three retries
  EXPECT_TRUE(HasCancel(wire));
}

// The user's cancel in each place a transfer waits for its peer ends it at
// once, with the cancel sequence on the line, whatever the peer would do.
TEST(ZmodemCancel, TheUsersCancelEndsEveryWait) {
  const Bytes init = HexH(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32});
  struct Case {
    const char* wait;
    bool send;
    std::vector<Bytes> peer;  // what the peer says before it falls silent
    std::size_t size;         // of the file
    bool drain;               // the peer takes what we send (else the output backs up)
    int fails;                // files logged as failed
  };
  Bytes info;
  for (char c : std::string("f\0" "100000\0", 9)) info.push_back(static_cast<std::uint8_t>(c));
  const Case cases[] = {
      {"receiver's first answer", true, {}, 10, true, 0},
      {"position for the file", true, {init}, 10, true, 1},
      {"room for the data", true, {init, HexH(ZRPOS, ZPosHeader(0))}, 200000, false, 1},
      {"answer to the end of file", true, {init, HexH(ZRPOS, ZPosHeader(0))}, 10, true, 1},
      {"answer to the session's end", true, {init, HexH(ZRPOS, ZPosHeader(0)), init}, 10, true, 0},
      {"sender's file", false, {}, 0, true, 0},
      {"rest of the data", false, {BinH(ZFILE, {0, 0, 0, 0}, info), BinH(ZDATA, ZPosHeader(0), Bytes(1000, 'x'), ZCRCG)}, 0, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    Dirs d("c");
    WriteBytes(d.src + "/f", RandomBytes(c.size, 17));
    Session s;
    if (c.send) s.StartSend({d.src + "/f"});
    else s.StartReceive(d.dst);
    for (const Bytes& b : c.peer) {
      Settle(s);
      if (c.drain) s.Line->TakeOutput();
      s.Line->Feed(b);
    }
    for (int i = 0; i < 50; ++i) {
      Settle(s);
      if (c.drain) s.Line->TakeOutput();
    }
    ASSERT_TRUE(s.Running());
    s.Line->TakeOutput();
    RequestProtocolCancel(*s.P);
    // A receiver ends once its cancel has left; no timer needs to run.
    Bytes wire;
    for (int i = 0; i < 50 && s.Running(); ++i) {
      Append(wire, s.Line->TakeOutput());
      Settle(s);
    }
    EXPECT_FALSE(s.Running());
    EXPECT_EQ(s.LastError(), ecCancelRequested);
    Append(wire, s.Line->TakeOutput());
    EXPECT_TRUE(HasCancel(wire));
    EXPECT_EQ(s.Count(c.send ? lfTransmitFail : lfReceiveFail), c.fails);
  }
}

TEST(ZmodemSender, FileInfoCrcAnswerAndClampedPosition) {
  Dirs d("e");
  ::mkdir((d.src + "/Sub").c_str(), 0755);
  Bytes data = RandomBytes(5000, 13);
  std::string path = d.src + "/Sub/A.TXT";
  WriteBytes(path, data);
  for (bool withDir : {false, true}) {
    Session tx;
    if (withDir) tx.P->Options |= poIncludeDirectory;
    tx.P->SearchMask = d.src + "/*.*";
    tx.StartSend({path});
    SettleAndDrop(tx);
    tx.Line->Feed(HexH(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32}));
    Frame file;
    ASSERT_TRUE(Says(tx, ZFILE, Which::Only, &file));
    const Bytes& info = file.sub;
    // Name (below the folder being sent, lower case), NUL, size, date, NUL.
    std::string name(reinterpret_cast<const char*>(info.data()));
    EXPECT_EQ(name, withDir ? "sub/a.txt" : "a.txt");
    std::string rest(info.begin() + static_cast<long>(name.size()) + 1, info.end());
    EXPECT_EQ(rest.substr(0, 5), "5000 ");
    EXPECT_EQ(info.back(), 0);

    // ZCRC: the inverted CRC-32 of the first N bytes.
    tx.Line->Feed(HexH(ZCRC, ZPosHeader(1000)));
    Frame crc;
    ASSERT_TRUE(Says(tx, ZCRC, Which::Only, &crc));
    EXPECT_EQ(crc.pos, Crc32({data.data(), 1000}));

    // A ZRPOS past the end of the file is taken as the end.
    tx.Line->Feed(HexH(ZRPOS, ZPosHeader(0)));
    SettleAndDrop(tx);
    tx.Line->Feed(HexH(ZRPOS, ZPosHeader(999999)));
    Frame data0;
    ASSERT_TRUE(Says(tx, ZDATA, Which::First, &data0));
    EXPECT_EQ(data0.pos, 5000u);
    RunOut(tx);
  }
}

// A ZRINIT after our ZFIN says the receiver never got it: ZFIN goes out
// again, a few times, and the file stays sent whether or not the answer comes.
TEST(ZmodemSender, ZfinAgainWhileTheReceiverStillAsks) {
  struct Case {
    int asksAgain;  // ZRINITs after our first ZFIN before the receiver's ZFIN
    int zfins;      // ZFINs we put out
    bool oo;        // the closing "OO"
  } cases[] = {{0, 1, true}, {1, 2, true}, {kZmodemFinRepeats, kZmodemFinRepeats + 1, true},
               {kZmodemFinRepeats + 2, kZmodemFinRepeats + 1, false}};
  for (const auto& c : cases) {
    Dirs d("e");
    WriteBytes(d.src + "/f", RandomBytes(3000, 16));
    Session tx;
    tx.StartSend({d.src + "/f"});
    SettleAndDrop(tx);
    const Bytes init = HexH(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32});
    tx.Line->Feed(init);
    SettleAndDrop(tx);
    tx.Line->Feed(HexH(ZRPOS, ZPosHeader(0)));
    bool eof = false;
    for (int i = 0; i < 50 && !eof; ++i) {
      Settle(tx);
      for (auto& f : Frames(tx.Line->TakeOutput())) eof = eof || f.type == ZEOF;
    }
    ASSERT_TRUE(eof) << c.asksAgain;
    Bytes wire;
    tx.Line->Feed(init);  // the file is done
    for (int i = 0; i <= c.asksAgain && tx.Running(); ++i) {
      Settle(tx);
      Append(wire, tx.Line->TakeOutput());
      tx.Line->Feed(i < c.asksAgain ? init : HexH(ZFIN, {}));
    }
    Settle(tx);
    Append(wire, tx.Line->TakeOutput());
    int zfins = 0;
    for (auto& f : Frames(wire)) zfins += f.type == ZFIN;
    EXPECT_EQ(zfins, c.zfins) << c.asksAgain;
    const std::string tail(wire.end() - std::min<std::size_t>(wire.size(), 2), wire.end());
    EXPECT_EQ(tail == "OO", c.oo) << c.asksAgain;
    RunOut(tx);
    EXPECT_FALSE(tx.Running());
    EXPECT_EQ(tx.LastError(), 0) << c.asksAgain;
    EXPECT_EQ(tx.Count(lfTransmitOk), 1) << c.asksAgain;
  }
}

TEST(ZmodemReceiver, EndOfFileElsewhereAsksAgain) {
  Dirs d("e");
  Session rx;
  rx.StartReceive(d.dst);
  Bytes info = {'z', '.', 'b', 'i', 'n', 0, '2', '0', '0', 0};
  rx.Line->Feed(BinH(ZFILE, {0, 0, 0, 0}, info));
  Frame pos;
  ASSERT_TRUE(Says(rx, ZRPOS, Which::Last, &pos));
  EXPECT_EQ(pos.pos, 0u);

  Bytes first = RandomBytes(100, 14);
  rx.Line->Feed(BinH(ZDATA, ZPosHeader(0), first, ZCRCE));
  rx.Line->Feed(BinH(ZEOF, ZPosHeader(200)));
  ASSERT_TRUE(Says(rx, ZRPOS, Which::Last, &pos));  // not the end: 100 bytes are missing
  EXPECT_EQ(pos.pos, 100u);

  Bytes second = RandomBytes(100, 15);
  rx.Line->Feed(BinH(ZDATA, ZPosHeader(100), second, ZCRCE));
  rx.Line->Feed(BinH(ZEOF, ZPosHeader(200)));
  ASSERT_TRUE(Says(rx, ZRINIT, Which::Last));
  Bytes want = first;
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(ReadBytes(d.dst + "/z.bin"), want);
  EXPECT_EQ(rx.Count(lfReceiveOk), 1);
  RunOut(rx);
}

// A sender that starts after our ZRINIT went out may throw it away unread; its
// ZRQINIT must then get an answer soon, not after the whole handshake wait.
TEST(ZmodemReceiver, InitRequestSoonAfterOurInitIsAnsweredWhenNoFileFollows) {
  Session rx;
  rx.StartReceive(TempDir("rqinit"));
  Settle(rx);
  rx.Line->AdvanceTicks(18);
  ASSERT_TRUE(Says(rx, ZRINIT));

  rx.Line->Feed(HexH(ZRQINIT, {0, 0, 0, 0}));
  Settle(rx);
  rx.Line->AdvanceTicks(19);
  ASSERT_TRUE(Says(rx, ZRINIT));
  EXPECT_EQ(rx.P->TotalErrors, 0u);
  RunOut(rx);
}

// A ZRQINIT later than a round trip after our ZRINIT cannot have crossed it:
// the sender threw ours away and waits, so it is answered at once. One that
// comes sooner waits for the sender's file header and gets no second ZRINIT.
TEST(ZmodemReceiver, InitRequestPastARoundTripIsAnsweredAtOnce) {
  struct Case {
    std::uint32_t cps;    // the line's speed (0: not known)
    std::int32_t after;   // ticks from our ZRINIT to the ZRQINIT
    bool atOnce;
  } cases[] = {
      {3840, 6, true}, {3840, 1, false}, {11520, 5, true}, {30, 6, false}, {30, 40, true}, {0, 6, false}, {0, 18, true},
  };
  Bytes info = {'c', '.', 'b', 'i', 'n', 0, '1', '0', 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cps " << c.cps << ", after " << c.after);
    Session rx;
    // The receiver judges the gap on the tick clock: it follows the line's.
    const std::uint64_t base = platform::MonotonicMs();
    platform::SetClockSource([&rx, base] { return base + static_cast<std::uint64_t>(rx.Line->Now()) * MsPerTick; });
    struct Restore {
      ~Restore() { platform::SetClockSource(nullptr); }
    } restore;
    rx.StartReceive(TempDir("cross"));
    rx.P->ActualCPS = c.cps;
    Settle(rx);
    rx.Line->AdvanceTicks(18);
    ASSERT_TRUE(Says(rx, ZRINIT));

    rx.Line->AdvanceTicks(c.after);
    rx.Line->Feed(HexH(ZRQINIT, {0, 0, 0, 0}));
    if (c.atOnce) {
      ASSERT_TRUE(Says(rx, ZRINIT));
    } else {
      EXPECT_TRUE(SaysNothing(rx));
      rx.Line->AdvanceTicks(1);
      rx.Line->Feed(BinH(ZFILE, {0, 0, 0, 0}, info));
      ASSERT_TRUE(Says(rx, ZRPOS));
    }
    EXPECT_EQ(rx.P->TotalErrors, 0u);
    RunOut(rx);
  }
}

// A sender that started first has sent its ZRQINIT and waits: the answer
// goes out at once, not after the start pause (the sender would wait out
// its own retry time). Text in front of the request is passed over; text
// alone is taken and the pause waits for the request; anything else is
// left from before: flushed, and answered after the pause.
TEST(ZmodemReceiver, RequestWaitingAtTheStartIsAnsweredAtOnce) {
  auto text = [](const char* t) { return Bytes(t, t + std::strlen(t)); };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& b : parts) all.insert(all.end(), b.begin(), b.end());
    return all;
  };
  const Bytes request = HexH(ZRQINIT, {0, 0, 0, 0});
  Bytes damaged = request;
  damaged[8] = '1';
  const Bytes cancel(8, ZDLE);
  struct Case {
    const char* name;
    Bytes waiting;
    bool atOnce;
  } cases[] = {
      {"request", request, true},
      {"auto-start line and request", join({text("rz\r"), request}), true},
      {"request repeated", join({request, request}), true},
      {"screen, auto-start line, request", join({text("\x1b[2JWillkommen!\r\nrz\r"), request}), true},
      {"request and part of the next", join({request, Bytes(request.begin(), request.begin() + 9)}), true},
      {"nothing", {}, false},
      {"auto-start line alone", text("rz\r"), false},
      {"damaged request", join({text("rz\r"), damaged}), false},
      {"request, then the sender gave up", join({request, cancel}), false},
      {"an old session's end before a request", join({HexH(ZFIN, {0, 0, 0, 0}), request}), false},
      {"a screenful of text before a request", join({Bytes(5000, 'x'), request}), false},
  };
  const Bytes info = {'s', '.', 'b', 'i', 'n', 0, '1', '0', 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session rx;
    rx.Line->Feed(c.waiting);
    rx.StartReceive(TempDir("waiting"));
    Settle(rx);
    EXPECT_EQ(rx.Line->InBuffUsed(), 0u);
    if (c.atOnce) {
      ASSERT_TRUE(Says(rx, ZRINIT));
    } else {
      EXPECT_TRUE(SaysNothing(rx));
      rx.Line->AdvanceTicks(9);
      ASSERT_TRUE(Says(rx, ZRINIT));
    }
    // The session goes on from there.
    rx.Line->Feed(BinH(ZFILE, {0, 0, 0, 0}, info));
    ASSERT_TRUE(Says(rx, ZRPOS));
    EXPECT_EQ(rx.P->TotalErrors, 0u);
    RunOut(rx);
  }
}

// Skipped, and shown as refused: in the status, and as a failed file in the
// history under the name it came with (made printable).
TEST(ZmodemReceiver, UnsafeNamesAreSkipped) {
  Dirs d("e");
  for (std::string bad : {std::string(".."), std::string("a\x01" "b")}) {
    Session rx;
    rx.StartReceive(d.dst);
    Bytes info(bad.begin(), bad.end());
    for (char c : std::string("\0" "5\0", 3)) info.push_back(static_cast<std::uint8_t>(c));
    rx.Line->Feed(BinH(ZFILE, {0, 0, 0, 0}, info));
    ASSERT_TRUE(Says(rx, ZSKIP, Which::Last));
    EXPECT_EQ(rx.Count(lfReceiveSkip), 0);
    EXPECT_EQ(rx.Count(lfReceiveFail), 1);
    EXPECT_EQ(rx.P->ProtocolStatus, psFileRejected);
    EXPECT_EQ(rx.P->PathName, bad == "a\x01" "b" ? std::string("a?b") : bad);
    EXPECT_FALSE(rx.P->RefusedNote.empty());
    RunOut(rx);
  }
}

TEST(ZmodemReceiver, AttentionStringIsBounded) {
  Session rx;
  rx.StartReceive(TempDir("attn"));
  rx.Line->Feed(BinH(ZSINIT, {0, 0, 0, 0}));
  Bytes attn(40, 'A');
  ZmodemEncoder e;
  Bytes sub(ZSubpacketMax(attn.size()));
  sub.resize(e.Subpacket(sub.data(), attn, ZCRCW, true));
  rx.Line->Feed(sub);
  Settle(rx);
  auto& z = ZData(*rx.P);
  EXPECT_EQ(z.Attention[31], 0);
  EXPECT_EQ(z.Attention[30], 'A');
  RunOut(rx);
}

// The attention string interrupts a sender that is still streaming: 0xDD in
// it is a line break, sent between the bytes around it.
TEST(ZmodemReceiver, AttentionBreakGoesOnTheLine) {
  Dirs d("e");
  Session rx;
  rx.StartReceive(d.dst);
  SettleAndDrop(rx);
  rx.Line->Feed(BinH(ZSINIT, {0, 0, 0, 0}));
  ZmodemEncoder e;
  const Bytes attn = {'A', 0xDD, 'B', 0};
  Bytes sub(ZSubpacketMax(attn.size()));
  sub.resize(e.Subpacket(sub.data(), attn, ZCRCW, true));
  rx.Line->Feed(sub);
  ASSERT_TRUE(Says(rx, ZACK, Which::Last));
  rx.Line->Feed(BinH(ZFILE, {0, 0, 0, 0}, {'a', '.', 'b', 'i', 'n', 0, '2', '0', '0', 0}));
  ASSERT_TRUE(Says(rx, ZRPOS, Which::Last));
  EXPECT_TRUE(rx.Line->Breaks().empty());
  // Data from elsewhere than asked: attention, then the position again.
  rx.Line->Feed(BinH(ZDATA, ZPosHeader(50), RandomBytes(100, 3), ZCRCE));
  Settle(rx);
  const Bytes wire = rx.Line->TakeOutput();
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(wire[0], 'A');
  EXPECT_EQ(wire[1], 'B');
  ASSERT_EQ(rx.Line->Breaks().size(), 1u);
  EXPECT_EQ(rx.Line->Breaks()[0].afterBytes, 1u);
  EXPECT_EQ(rx.Line->Breaks()[0].ticks, 1);
  const std::vector<Frame> frames = Frames(wire);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().type, ZRPOS);
  RunOut(rx);
}

}  // namespace
}  // namespace zc::ztest
