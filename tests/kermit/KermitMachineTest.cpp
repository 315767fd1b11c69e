// The Kermit state machines on in-memory lines: our sender against our
// receiver (clean and damaged lines), and each machine against packets
// written by hand, for the window rules, repeats, refusals and limits.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "tests/kermit/KermitHarness.h"
#include "transfer/ProtocolFiles.h"

namespace {

using namespace zc::test;
using Bytes = std::vector<std::uint8_t>;

struct Pk {
  std::uint8_t seq, type;
  std::string data;
};

Bytes Wire(std::uint8_t seq, std::uint8_t type, std::string_view data, std::uint8_t chkt) {
  Bytes out;
  zc::KermitBuildPacket(out, seq, type, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, chkt, 13);
  return out;
}

// The packets a line sent since the last call.
std::vector<Pk> Sent(zc::MemoryLine& line, std::uint8_t chkt) {
  Bytes out = line.TakeOutput();
  std::vector<Pk> pks;
  zc::KermitPacketReader r;
  r.SetCheckType(chkt);
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t used = 0;
    auto res = r.Feed(std::span<const std::uint8_t>(out).subspan(pos), used);
    pos += used;
    if (res == zc::KermitPacketReader::Good) {
      const auto& p = r.Packet();
      pks.push_back({p.Seq, p.Type, std::string(p.Data, p.Data + p.Length)});
    }
    if (used == 0) break;
  }
  return pks;
}

std::string Types(const std::vector<Pk>& pks) {
  std::string s;
  for (const auto& p : pks) s += static_cast<char>(p.type), s += std::to_string(p.seq), s += ' ';
  return s;
}

// A peer's Send-Init: MAXL 94, check ch, windows, long packets of 1000.
std::string PeerInit(std::uint8_t chkt, std::uint8_t window) {
  std::string d = {'~', '%', ' ', '@', '-', '#', 'Y', static_cast<char>(chkt), '~',
                   static_cast<char>(zc::KermitToChar(zc::kCapasLong | zc::kCapasWindows)),
                   static_cast<char>(zc::KermitToChar(window)), static_cast<char>(zc::KermitToChar(10)),
                   static_cast<char>(zc::KermitToChar(50))};
  return d;
}

class Dir {
 public:
  Dir() : path(MakeTempDir("zc-kermit")) {}
  std::string path;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// ---- our sender against our receiver ------------------------------------------------------

struct PairCase {
  std::uint8_t check;
  std::uint16_t length, window;
  double flip;  // probability per packet that one byte is damaged
};

struct Damage {
  std::mt19937 rng{11};
  double p = 0;
  int hits = 0;
};

void DamageSome(Bytes& bytes, void* context) {
  auto& d = *static_cast<Damage*>(context);
  std::bernoulli_distribution hit(d.p);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != zc::kKermitMark || !hit(d.rng)) continue;
    std::size_t at = i + 1 + d.rng() % 40;
    if (at < bytes.size()) {
      bytes[at] ^= static_cast<std::uint8_t>(1u << (d.rng() % 7));
      ++d.hits;
    }
  }
}

TEST(KermitPair, BatchesArriveWholeOnCleanAndDamagedLines) {
  const PairCase cases[] = {
      {'3', 1000, 4, 0.05}, {'1', 80, 1, 0},   {'3', 1000, 8, 0},   {'2', 500, 27, 0}, {'3', 80, 1, 0.05},
 {'2', 1000, 8, 0.1}, {'1', 94, 4, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.check << " " << c.length << " " << c.window << " " << c.flip);
    Dir in, out;
    std::vector<std::string> paths;
    std::vector<Bytes> contents = {TestBytes(30000, 1), {}, TestBytes(1, 2), TestBytes(4097, 3)};
    for (std::size_t i = 0; i < contents.size(); ++i) {
      paths.push_back(in.File("f" + std::to_string(i)));
      WriteBytes(paths.back(), contents[i]);
    }
    KermitSettings s{c.check, c.length, c.window, 36};
    KermitSide sender(s), receiver(s);
    sender.SendFiles(paths);
    receiver.ReceiveInto(out.path);
    receiver.Start(false);
    sender.Start(true);
    Damage d;
    d.p = c.flip;
    ASSERT_TRUE(RunPair(sender, receiver, c.flip > 0 ? DamageSome : nullptr, &d))
        << sender.Running() << receiver.Running() << " " << sender.Error() << " " << receiver.Error() << " "
        << sender.Record().ProtocolStatus << " " << zc::Kermit(sender.Record()).State << " "
        << zc::Kermit(receiver.Record()).State << " be " << receiver.Record().BlockErrors << " te "
        << receiver.Record().TotalErrors << " logs " << receiver.Logs().size() << " kept "
        << zc::Kermit(receiver.Record()).KKeptStatus;
    EXPECT_EQ(sender.Error(), 0);
    EXPECT_EQ(receiver.Error(), 0);
    for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(ReadBytes(out.File("f" + std::to_string(i))), contents[i]);
    if (c.flip > 0) {
      EXPECT_GT(d.hits, 0);
    }
  }
}

TEST(KermitPair, ALineThatDiesEndsBothSidesWithAnError) {
  Dir in, out;
  WriteBytes(in.File("big"), TestBytes(200000, 4));
  KermitSettings s{'3', 1000, 8, 18};
  KermitSide sender(s), receiver(s);
  sender.SendFiles({in.File("big")});
  receiver.ReceiveInto(out.path);
  receiver.Start(false);
  sender.Start(true);
  struct Cut {
    std::size_t passed = 0;
  } cut;
  ASSERT_TRUE(RunPair(sender, receiver, [](Bytes& b, void* c) {
    auto& k = *static_cast<Cut*>(c);
    if (k.passed > 50000) b.clear();
    k.passed += b.size();
  }, &cut));
  EXPECT_NE(sender.Error(), 0);
  EXPECT_NE(receiver.Error(), 0);
  EXPECT_EQ(sender.Logs().back(), zc::lfTransmitFail);
  EXPECT_EQ(receiver.Logs().back(), zc::lfReceiveFail);
}

// ---- the receiver against packets by hand ---------------------------------------------

class Receiver : public testing::Test {
 protected:
  void SetUp() override {
    side = std::make_unique<KermitSide>(KermitSettings{'1', 1000, 4, 36});
    side->ReceiveInto(dir.path);
    side->Start(false);
    line().Pump();
  }
  zc::MemoryLine& line() { return side->Line(); }
  std::vector<Pk> Send(std::uint8_t seq, std::uint8_t type, std::string_view data, std::uint8_t check) {
    line().Feed(Wire(seq, type, data, check));
    line().Pump();
    return Sent(line(), type == 'S' ? '1' : this->chkt);
  }
  // Send-Init and file header "name".
  void OpenFile(const std::string& name) {
    auto a = Send(0, 'S', PeerInit(chkt, 4), '1');
    ASSERT_EQ(Types(a), "Y0 ");
    auto b = Send(1, 'F', name, chkt);
    ASSERT_EQ(Types(b), "Y1 ");
  }
  std::uint8_t chkt = '3';
  Dir dir;
  std::unique_ptr<KermitSide> side;
};

TEST_F(Receiver, AnswersTheSendInitWithItsParameters) {
  auto a = Send(0, 'S', PeerInit('3', 4), '1');
  ASSERT_EQ(a.size(), 1u);
  zc::KermitParams p = zc::KermitDecodeParams({reinterpret_cast<const std::uint8_t*>(a[0].data.data()), a[0].data.size()});
  EXPECT_EQ(p.Chkt, '3');  // the sender's check
  EXPECT_EQ(p.Windo, 4);
  EXPECT_EQ(p.Maxlx, 1000);
  EXPECT_TRUE(p.Capas & zc::kCapasLong);
  // Our answer was lost: the sender's repeated Send-Init still has check 1.
  auto again = Send(0, 'S', PeerInit('3', 4), '1');
  ASSERT_EQ(Types(again), "Y0 ");
  EXPECT_EQ(again[0].data, a[0].data);
}

TEST_F(Receiver, MissingPacketsAreAskedForAndTheWindowWritesInOrder) {
  OpenFile("w.bin");
  EXPECT_EQ(Types(Send(2, 'D', "aa", chkt)), "Y2 ");
  // 3 lost on the way: 4 brings a NAK for 3, then its own ACK.
  EXPECT_EQ(Types(Send(4, 'D', "cc", chkt)), "N3 Y4 ");
  EXPECT_EQ(Types(Send(3, 'D', "bb", chkt)), "Y3 ");
  EXPECT_EQ(Types(Send(5, 'D', "dd", chkt)), "Y5 ");
  EXPECT_EQ(Types(Send(3, 'D', "bb", chkt)), "Y3 ");  // a repeat inside the window
  EXPECT_EQ(Types(Send(6, 'Z', "", chkt)), "Y6 ");
  EXPECT_EQ(ReadBytes(dir.File("w.bin")), (Bytes{'a', 'a', 'b', 'b', 'c', 'c', 'd', 'd'}));
  EXPECT_EQ(Types(Send(7, 'B', "", chkt)), "Y7 ");
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), 0);
  EXPECT_EQ(side->Logs(), (std::vector<int>{zc::lfReceiveStart, zc::lfReceiveOk}));
}

// Our ACK of a packet was lost and the window has moved past it: the sender
// still holds it and sends it again. It is acknowledged again (or the sender
// could never let go of it) and not written twice.
TEST_F(Receiver, APacketFromBeforeTheWindowIsAcknowledgedAgain) {
  OpenFile("b.bin");
  Bytes want;
  for (std::uint8_t seq = 2; seq <= 7; ++seq) {
    const std::string data(3, static_cast<char>('a' + seq));
    ASSERT_EQ(Types(Send(seq, 'D', data, chkt)), "Y" + std::to_string(seq) + " ");
    want.insert(want.end(), data.begin(), data.end());
  }
  EXPECT_EQ(Types(Send(2, 'D', "ccc", chkt)), "Y2 ");
  EXPECT_EQ(Types(Send(8, 'Z', "", chkt)), "Y8 ");
  EXPECT_EQ(ReadBytes(dir.File("b.bin")), want);
}

// With a window each packet in flight may come damaged in one round: a run
// of damaged packets longer than the retries of one packet goes on, one
// that never ends still ends the transfer.
TEST_F(Receiver, DamagedPacketsCountByTheWindow) {
  OpenFile("d.bin");
  Bytes bad = Wire(2, 'D', "aaaa", chkt);
  bad[6] ^= 1;
  for (int i = 0; i < 12; ++i) {
    line().Feed(bad);
    line().Pump();
    Sent(line(), chkt);
  }
  ASSERT_TRUE(side->Running());
  EXPECT_EQ(Types(Send(2, 'D', "aaaa", chkt)), "Y2 ");
  EXPECT_EQ(Types(Send(3, 'Z', "", chkt)), "Y3 ");
  EXPECT_EQ(ReadBytes(dir.File("d.bin")), (Bytes{'a', 'a', 'a', 'a'}));
  for (int i = 0; i < 4 * 12 && side->Running(); ++i) {
    line().Feed(bad);
    line().Pump();
  }
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecProtocolError);
}

TEST_F(Receiver, PrefixedNamesAreDecodedAndMadeSafe) {
  OpenFile("../../etc/pass##wd");
  ASSERT_EQ(side->Received().size(), 1u);
  EXPECT_EQ(side->Received()[0], dir.File("pass#wd"));
}

TEST_F(Receiver, RefusedNameEndsWithAnErrorPacket) {
  ASSERT_EQ(Types(Send(0, 'S', PeerInit(chkt, 4), '1')), "Y0 ");
  auto a = Send(1, 'F', "bad#A", chkt);  // a control character in the name
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].type, 'E');
  EXPECT_EQ(a[0].data, "Error opening or writing file");
  EXPECT_TRUE(side->Received().empty());
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecFileRejected);
}

TEST_F(Receiver, RepeatedFileHeaderIsAnsweredThenGivesUp) {
  OpenFile("r.bin");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Types(Send(1, 'F', "r.bin", chkt)), "Y1 ") << i;
  auto last = Send(1, 'F', "r.bin", chkt);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].type, 'Y');
  EXPECT_EQ(last[1].type, 'E');
  EXPECT_EQ(last[1].data, "Failed to syncronize protocol");
  EXPECT_FALSE(side->Running());
  EXPECT_NE(side->Error(), 0);
}

TEST_F(Receiver, DiscardedFileIsErasedAndLoggedAsFailed) {
  OpenFile("d.bin");
  EXPECT_EQ(Types(Send(2, 'D', "data", chkt)), "Y2 ");
  EXPECT_EQ(Types(Send(3, 'Z', "D", chkt)), "Y3 ");
  EXPECT_NE(::access(dir.File("d.bin").c_str(), F_OK), 0);
  EXPECT_EQ(side->Logs(), (std::vector<int>{zc::lfReceiveStart, zc::lfReceiveFail}));
  EXPECT_TRUE(side->Running());  // the batch goes on
  EXPECT_EQ(Types(Send(4, 'B', "", chkt)), "Y4 ");
  EXPECT_EQ(side->Error(), 0);
}

TEST_F(Receiver, AnErrorPacketEndsTheTransferAsAFailure) {
  OpenFile("e.bin");
  Send(2, 'E', "disk full", chkt);
  EXPECT_FALSE(side->Running());
  EXPECT_NE(side->Error(), 0);
  EXPECT_EQ(side->Logs().back(), zc::lfReceiveFail);
}

TEST_F(Receiver, CancelWithAFileOpenAsksTheSenderToStop) {
  OpenFile("c.bin");
  zc::RequestProtocolCancel(side->Record());
  auto a = Sent(line(), chkt);
  ASSERT_EQ(Types(a), "Y2 ");
  EXPECT_EQ(a[0].data, "Z");
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecCancelRequested);
}

TEST(KermitReceiverLimits, GivesUpAtTheEleventhTimeOutWaitingForASendInit) {
  KermitSide side(KermitSettings{'1', 80, 1, 36});
  side.Start(false);
  int timeouts = 0;
  while (side.Running() && timeouts < 50) {
    side.Line().AdvanceTicks(36);
    side.Line().Pump();
    ++timeouts;
  }
  EXPECT_EQ(timeouts, 11);
  EXPECT_EQ(side.Error(), zc::ecProtocolError);
}

// ---- the sender against packets by hand ------------------------------------------------

class Sender : public testing::Test {
 protected:
  void Start(std::vector<std::string> files, std::uint16_t window = 4) {
    side = std::make_unique<KermitSide>(KermitSettings{'3', 80, window, 36});
    side->SendFiles(std::move(files));
    side->Start(true);
    line().Pump();
  }
  zc::MemoryLine& line() { return side->Line(); }
  std::vector<Pk> Answer(std::uint8_t seq, std::uint8_t type, std::string_view data, std::uint8_t chkt) {
    line().Feed(Wire(seq, type, data, chkt));
    line().Pump();
    std::vector<Pk> all;
    // Data packets go out one at a time, each once the line has taken the last.
    for (;;) {
      auto pks = Sent(line(), '3');
      if (pks.empty()) break;
      all.insert(all.end(), pks.begin(), pks.end());
      line().Pump();
    }
    return all;
  }
  Dir dir;
  std::unique_ptr<KermitSide> side;
};

TEST_F(Sender, RepeatsItsSendInitFiveTimesAndGivesUpAtTheSixthTimeOut) {
  Start({});
  int inits = static_cast<int>(Sent(line(), '1').size());
  for (int i = 0; i < 20 && side->Running(); ++i) {
    line().AdvanceTicks(36);
    line().Pump();
    inits += static_cast<int>(Sent(line(), '1').size());
  }
  EXPECT_EQ(inits, 6);  // the first and five repeats
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecProtocolError);
}

TEST_F(Sender, NoFileAtAllEndsInErrorAndLogsAFailure) {
  Start({});
  Sent(line(), '1');
  Answer(0, 'Y', PeerInit('3', 4), '1');
  EXPECT_FALSE(side->Running());
  EXPECT_NE(side->Error(), 0);
  EXPECT_EQ(side->Logs(), (std::vector<int>{zc::lfTransmitFail}));
}

TEST_F(Sender, NakForThePacketAfterTheLastAcknowledgesIt) {
  WriteBytes(dir.File("n.bin"), Bytes(300, 'x'));  // a run: one small data packet
  Start({dir.File("n.bin")}, 1);
  auto init = Sent(line(), '1');
  ASSERT_EQ(Types(init), "S0 ");
  ASSERT_EQ(Types(Answer(0, 'Y', PeerInit('3', 1), '1')), "F1 ");
  auto data = Answer(1, 'Y', "", '3');
  ASSERT_EQ(Types(data), "D2 ");
  // The NAK for 3 says 2 arrived: the sender goes on to the end of file.
  EXPECT_EQ(Types(Answer(3, 'N', "", '3')), "Z3 ");
  EXPECT_EQ(Types(Answer(3, 'Y', "", '3')), "B4 ");
  EXPECT_EQ(Types(Answer(4, 'Y', "", '3')), "");
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), 0);
  EXPECT_EQ(side->Logs(), (std::vector<int>{zc::lfTransmitStart, zc::lfTransmitOk}));
}

// A NAK for the packet after the last one sent, with packets still
// outstanding, says nothing of them: the receiver may have them all (their
// ACKs lost on the way back, and its time-out asks for the next), or it
// got one of them damaged and guesses at the number. Nothing is freed and
// the time-out is left running (the receiver's own time-outs, shorter than
// ours, would otherwise hold it off for good): it sends the oldest again,
// whose ACK leads on to the next packets or the end of the file. A repeated
// ACK for a packet already done changes nothing.
TEST_F(Sender, NakForTheNextPacketWithPacketsOutstandingWaitsForTheOldest) {
  constexpr std::uint8_t kWait = 0;
  struct Step {
    std::uint8_t seq, type;  // type kWait: seq ticks pass (the sender waits 36)
    const char* sent;        // what the sender answers
  };
  struct Case {
    const char* name;
    int packets;  // data packets of 75 bytes in the file, 2 to packets + 1
    std::vector<Step> steps;
  };
  const std::vector<Step> noise = {{2, 'N', "D2 "}, {3, 'N', "D3 "}, {3, 'Y', ""}, {4, 'Y', ""}, {5, 'Y', ""},
                                   {3, 'Y', ""}};  // the ACK for 2 lost, 3 acknowledged twice
  auto with = [&](std::vector<Step> more) {
    std::vector<Step> v = noise;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const Case cases[] = {
      {"the ACK of 2 lost, at the end of the file", 4,
       with({{30, kWait, ""}, {6, 'N', ""}, {30, kWait, "D2 "}, {2, 'Y', "Z6 "}, {6, 'Y', "B7 "}})},
      {"the ACK of 2 lost, within the file", 8,
       with({{30, kWait, ""}, {6, 'N', ""}, {30, kWait, "D2 "}, {2, 'Y', "D6 D7 D8 D9 "}, {6, 'Y', ""}, {7, 'Y', ""},
             {8, 'Y', ""}, {9, 'Y', "Z10 "}, {10, 'Y', "B11 "}})},
      {"the last packet damaged twice", 4,
       {{2, 'Y', ""}, {3, 'Y', ""}, {4, 'Y', ""}, {5, 'N', "D5 "}, {6, 'N', ""}, {5, 'Y', "Z6 "},
        {6, 'Y', "B7 "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes text;
    for (int i = 0; i < 75 * c.packets; ++i) text.push_back(static_cast<std::uint8_t>('a' + i % 26));
    WriteBytes(dir.File("w.bin"), text);
    Start({dir.File("w.bin")}, 4);
    Sent(line(), '1');
    Answer(0, 'Y', PeerInit('3', 4), '1');
    ASSERT_EQ(Types(Answer(1, 'Y', "", '3')), "D2 D3 D4 D5 ");
    for (const auto& st : c.steps) {
      if (st.type == kWait) {
        line().AdvanceTicks(st.seq);
        line().Pump();
        line().Pump();
        ASSERT_EQ(Types(Sent(line(), '3')), st.sent) << "after " << int(st.seq) << " ticks";
        continue;
      }
      ASSERT_EQ(Types(Answer(st.seq, st.type, "", '3')), st.sent) << static_cast<char>(st.type) << int(st.seq);
    }
    const std::uint8_t last = static_cast<std::uint8_t>(c.packets + 3);
    EXPECT_EQ(Types(Answer(last, 'Y', "", '3')), "");
    EXPECT_FALSE(side->Running());
    EXPECT_EQ(side->Error(), 0);
  }
}

// On a noisy line with a window every packet in flight may come damaged in
// one round: a run of NAKs longer than the retries of one packet, none of
// them for a packet sent too often, is no reason to stop.
TEST_F(Sender, ARunOfNaksOverTheWindowIsNotTooManyErrors) {
  Bytes text;
  for (int i = 0; i < 75 * 4; ++i) text.push_back(static_cast<std::uint8_t>('a' + i % 26));
  WriteBytes(dir.File("n.bin"), text);
  Start({dir.File("n.bin")}, 4);
  Sent(line(), '1');
  Answer(0, 'Y', PeerInit('3', 4), '1');
  ASSERT_EQ(Types(Answer(1, 'Y', "", '3')), "D2 D3 D4 D5 ");
  for (int round = 0; round < 3; ++round)
    for (std::uint8_t seq = 2; seq <= 5; ++seq)
      ASSERT_EQ(Types(Answer(seq, 'N', "", '3')), "D" + std::to_string(seq) + " ") << round;
  for (std::uint8_t seq = 2; seq <= 4; ++seq) ASSERT_EQ(Types(Answer(seq, 'Y', "", '3')), "");
  EXPECT_EQ(Types(Answer(5, 'Y', "", '3')), "Z6 ");
  EXPECT_EQ(Types(Answer(6, 'Y', "", '3')), "B7 ");
  EXPECT_EQ(Types(Answer(7, 'Y', "", '3')), "");
  EXPECT_EQ(side->Error(), 0);
}

TEST_F(Sender, TimeOutSendsTheOldestUnacknowledgedPacket) {
  WriteBytes(dir.File("t.bin"), TestBytes(2000, 5));
  Start({dir.File("t.bin")}, 4);
  Sent(line(), '1');
  Answer(0, 'Y', PeerInit('3', 4), '1');
  auto window = Answer(1, 'Y', "", '3');
  ASSERT_EQ(Types(window), "D2 D3 D4 D5 ");
  // 2 still holds the window's far end: nothing new goes out.
  EXPECT_EQ(Types(Answer(3, 'Y', "", '3')), "");
  line().AdvanceTicks(40);
  line().Pump();
  line().Pump();
  EXPECT_EQ(Types(Sent(line(), '3')), "D2 ");
}

TEST_F(Sender, AckWithCancelDataStopsTheSender) {
  WriteBytes(dir.File("x.bin"), TestBytes(5000, 6));
  Start({dir.File("x.bin")}, 1);
  Sent(line(), '1');
  Answer(0, 'Y', PeerInit('3', 1), '1');
  Answer(1, 'Y', "", '3');
  Answer(2, 'Y', "X", '3');
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecCancelRequested);
  EXPECT_EQ(side->Logs().back(), zc::lfTransmitFail);
}

}  // namespace

namespace {

TEST_F(Sender, CancelDiscardsTheFileAtTheReceiver) {
  WriteBytes(dir.File("c.bin"), TestBytes(5000, 7));
  Start({dir.File("c.bin")}, 1);
  Sent(line(), '1');
  Answer(0, 'Y', PeerInit('3', 1), '1');
  ASSERT_EQ(Types(Answer(1, 'Y', "", '3')), "D2 ");
  zc::RequestProtocolCancel(side->Record());
  auto a = Sent(line(), '3');
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].type, 'Z');
  EXPECT_EQ(a[0].data, "D");
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecCancelRequested);
  EXPECT_EQ(side->Logs().back(), zc::lfTransmitFail);
}

TEST_F(Receiver, CarrierLossEndsTheTransfer) {
  side.reset();
  side = std::make_unique<KermitSide>(KermitSettings{'1', 80, 1, 36});
  side->Record().Options |= zc::poAbortNoCarrier;
  side->ReceiveInto(dir.path);
  side->Start(false);
  line().Pump();
  chkt = '1';
  OpenFile("carrier.bin");
  line().SetCarrier(false);
  line().Pump();
  EXPECT_FALSE(side->Running());
  EXPECT_EQ(side->Error(), zc::ecAbortNoCarrier);
  EXPECT_EQ(side->Logs().back(), zc::lfReceiveFail);
}

}  // namespace

namespace {

// What the other side's Send-Init (or its answer) offers against what we
// set: a larger offer never leaves us with less than a smaller one would.
TEST(KermitNegotiation, ALargerOfferIsTakenAsTheMostWeCanUse) {
  struct Case {
    const char* what;
    std::uint16_t ourLength, ourWindows;
    std::uint8_t theirWindow;  // as on the wire: tochar of it
    std::uint16_t theirLength;
    std::uint8_t slots;
    std::uint16_t blockLength;
  };
  const Case cases[] = {
      {"their largest: window 32, 9024", 1024, 27, 32, 9024, 27, 1024},
      {"window 31, 1024", 1024, 27, 31, 1024, 27, 1024},
      {"window 32 against our 8", 1000, 8, 32, 4000, 8, 1024},
      {"their smaller window and length", 1024, 27, 16, 900, 16, 900},
      {"one byte above 1024", 1024, 4, 4, 1025, 4, 1024},
      {"no window offered", 1024, 8, 0, 2000, 1, 1024},
  };
  for (const auto& c : cases) {
    for (bool answering : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (answering ? ", answering" : ", sending"));
      KermitSide side(KermitSettings{'3', c.ourLength, c.ourWindows, 36});
      zc::TProtocolData& P = side.Record();
      std::string init = PeerInit('3', c.theirWindow);
      init[11] = static_cast<char>(zc::KermitToChar(static_cast<std::uint8_t>(c.theirLength / 95)));
      init[12] = static_cast<char>(zc::KermitToChar(static_cast<std::uint8_t>(c.theirLength % 95)));
      ASSERT_EQ(zc::KTakeParams(P, {reinterpret_cast<const std::uint8_t*>(init.data()), init.size()}, answering), 0);
      std::uint32_t used = 0;
      zc::KermitGetOption(P, zc::eoKermitWindowsUsed, used);
      EXPECT_EQ(used, c.slots);
      EXPECT_EQ(P.BlockLength, c.blockLength);
      // Our answer says the same.
      zc::KermitParams said = zc::KermitDecodeParams(zc::KermitEncodeParams(zc::Kermit(P).Ours));
      EXPECT_EQ(said.Windo, c.slots);
      EXPECT_EQ(said.Maxlx, c.blockLength);
    }
  }
}

TEST(KermitSettingsTest, SettersCheckTheirRangesAndTheProtocol) {
  KermitSide side;
  zc::TProtocolData& P = side.Record();
  EXPECT_EQ(zc::KermitSetMaxLen(P, 95), zc::ecBadArgument);
  EXPECT_EQ(zc::KermitSetLongPackets(P, 1025), zc::ecBadArgument);
  EXPECT_EQ(zc::KermitSetMaxWindows(P, 28), zc::ecBadArgument);
  // Through the component's options: long packets above 94, windows up to 27.
  EXPECT_EQ(zc::KermitSetOption(P, zc::eoKermitMaxLen, 2000), 0);
  EXPECT_EQ(P.BlockLength, 1024);
  EXPECT_TRUE(P.Options & zc::poKermitLongPackets);
  EXPECT_EQ(zc::KermitSetOption(P, zc::eoKermitMaxLen, 60), 0);
  EXPECT_EQ(P.BlockLength, 60);
  EXPECT_FALSE(P.Options & zc::poKermitLongPackets);
  EXPECT_EQ(zc::KermitSetOption(P, zc::eoKermitMaxWindows, 40), 0);
  std::uint32_t v = 0;
  ASSERT_TRUE(zc::KermitGetOption(P, zc::eoKermitMaxWindows, v));
  EXPECT_EQ(v, 27u);
  EXPECT_EQ(zc::KermitSetOption(P, zc::eoKermitMaxWindows, 1), 0);
  EXPECT_FALSE(P.Options & zc::poKermitSlidingWindows);
  P.ProtocolType = zc::ptZmodem;
  EXPECT_EQ(zc::KermitSetMaxLen(P, 80), zc::ecBadProtocolFunction);
  P.ProtocolType = zc::ptKermit;
}

}  // namespace
