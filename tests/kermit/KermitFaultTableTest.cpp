// Kermit on faulty lines, one kind of fault per program (ZC_FAULT_KIND):
// zc-xfer sending to C-Kermit and receiving from it, and C-Kermit sending to
// C-Kermit, each through its own zc-relay with the same faults and seeds on a
// slow, delayed line. Ours gets through as often as the C-Kermit pair, and no
// side reports a damaged file as received.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/kermit/KermitHarness.h"
#include "tests/support/RelayProcess.h"

namespace {

using namespace zc::test;

struct Kind {
  const char* name;
  std::vector<std::string> relay;
  KermitSettings s;
};

// Both directions get the faults; time-outs of 2 s on every side.
const Kind kKinds[] = {
    {"noise", {"--flip", "5e-4"}, {'3', 1000, 8, 36}},
    {"bursts", {"--burst", "5e-4", "--burst-length", "24"}, {'3', 1024, 16, 36}},
    {"drops", {"--drop", "6e-4", "--insert", "3e-4", "--dup", "3e-4"}, {'3', 500, 4, 36}},
    {"stalls", {"--stall", "2e-4", "--stall-ms", "2500"}, {'1', 90, 1, 36}},
};
constexpr int kSeeds = 6;
constexpr std::size_t kFileSize = 30000;

enum class Who { OursSend, OursReceive, Theirs };
const char* WhoName(Who w) { return w == Who::OursSend ? "ours sending" : w == Who::OursReceive ? "ours receiving" : "C-Kermit pair"; }

// One transfer through its own relay: receiver first, then (after C-Kermit
// has opened its line) the sender.
class FaultRun {
 public:
  FaultRun(const Kind& k, Who who, int seed) : kind_(k), who_(who), seed_(seed) {
    std::vector<std::string> args = k.relay;
    args.insert(args.end(), {"--seed", std::to_string(seed), "--cps", "40000", "--latency-ms", "30", "--seconds",
                             "200"});
    dir_ = MakeTempDir("zc-kermit-faults");
    args.insert(args.end(), {"--log", dir_ + "/relay.log"});
    relay_ = std::make_unique<RelayProcess>(args, true);
    in_ = dir_ + "/in";
    out_ = dir_ + "/out";
    ::mkdir(in_.c_str(), 0755);
    ::mkdir(out_.c_str(), 0755);
    data_ = TestBytes(kFileSize, static_cast<unsigned>(seed * 7 + 1));
    WriteBytes(in_ + "/f.bin", data_);
  }

  void StartReceiver() {
    if (!relay_->ok()) return;
    if (who_ == Who::OursReceive) ours_ = Xfer({"receive", "--device", relay_->pathA(), "--dir", out_});
    else peerB_ = std::make_unique<CKermit>(relay_->pathB(), kind_.s, "receive", out_);
  }

  void StartSender() {
    if (!relay_->ok()) return;
    if (who_ == Who::OursSend) ours_ = Xfer({"send", "--device", relay_->pathA(), in_ + "/f.bin"});
    else if (who_ == Who::OursReceive) peerB_ = std::make_unique<CKermit>(relay_->pathB(), kind_.s, "send f.bin", in_);
    else peerA_ = std::make_unique<CKermit>(relay_->pathA(), kind_.s, "send f.bin", in_);
  }

  struct Outcome {
    bool done = false;       // both sides ended well
    bool oursGood = false;   // our side said the transfer ended well
    bool intact = false;     // the received file is the one sent
    long faults = 0;         // what the relay did to the line
  };

  Outcome Finish() {
    Outcome o;
    bool ok = relay_->ok();
    if (ours_) {
      int rc = ours_->Wait(120000);
      o.oursGood = rc == 0;
      ok = ok && o.oursGood;
    }
    for (auto* p : {peerA_.get(), peerB_.get()})
      if (p) ok = p->Wait(120000) == 0 && ok;
    o.done = ok && (ours_ ? 1 : 0) + (peerA_ ? 1 : 0) + (peerB_ ? 1 : 0) == 2;
    o.intact = ReadBytes(out_ + "/f.bin") == data_;
    relay_->stop();
    const std::string log = ReadFile(dir_ + "/relay.log");
    o.faults = std::count(log.begin(), log.end(), '\n');
    if (!o.done && ours_) std::printf("  zc-xfer:\n%s", ReadFile(dir_ + "/xfer.log").c_str());
    return o;
  }

  Who who() const { return who_; }
  int seed() const { return seed_; }

 private:
  std::unique_ptr<ChildProcess> Xfer(std::vector<std::string> args) {
    const KermitSettings& s = kind_.s;
    const char* method = s.Check == '1' ? "1" : s.Check == '2' ? "2" : "5";
    args.insert(args.begin(), Tool("zc-xfer"));
    args.insert(args.begin() + 2, {"--protocol", "kermit", "--set", "KermitMaxLen=" + std::to_string(s.MaxLen),
                                   "--set", "KermitMaxWindows=" + std::to_string(s.Windows), "--set",
                                   std::string("BlockCheckMethod=") + method, "--set", "UpcaseFileNames=0", "--set",
                                   "HandshakeWait=" + std::to_string(s.RetryWaitTicks), "--set",
                                   "KermitTimeoutSecs=2"});
    ChildOptions o;
    o.outputFile = dir_ + "/xfer.log";
    return std::make_unique<ChildProcess>(args, o);
  }

  const Kind& kind_;
  Who who_;
  int seed_;
  std::unique_ptr<RelayProcess> relay_;
  std::string dir_, in_, out_;
  std::vector<std::uint8_t> data_;
  std::unique_ptr<ChildProcess> ours_;
  std::unique_ptr<CKermit> peerA_, peerB_;
};

const Kind& ThisKind() {
  for (const auto& k : kKinds)
    if (std::strcmp(k.name, ZC_FAULT_KIND) == 0) return k;
  std::abort();
}

TEST(KermitFaults, OursGetsThroughAsOftenAsTheCKermitPair) {
  const Kind& kind = ThisKind();
  // Every run at once: each spends most of its time waiting on the line.
  std::vector<std::unique_ptr<FaultRun>> runs;
  for (int seed = 1; seed <= kSeeds; ++seed)
    for (Who who : {Who::OursSend, Who::OursReceive, Who::Theirs})
      runs.push_back(std::make_unique<FaultRun>(kind, who, seed));
  for (auto& r : runs) r->StartReceiver();
  // C-Kermit drops what came before it opened its line.
  ::usleep(500000);
  for (auto& r : runs) r->StartSender();
  int done[3] = {};
  long faults = 0;
  for (auto& r : runs) {
    const FaultRun::Outcome o = r->Finish();
    std::printf("%s %s seed %d, %ld faults: %s\n", kind.name, WhoName(r->who()), r->seed(), o.faults,
                o.done ? "done" : o.intact ? "failed (the file came whole)" : "failed");
    faults += o.faults;
    if (o.oursGood) {
      EXPECT_TRUE(o.intact) << WhoName(r->who()) << " reported a damaged file as received, seed " << r->seed();
    }
    if (o.done) {
      EXPECT_TRUE(o.intact) << WhoName(r->who()) << ": both sides ended well with a damaged file, seed "
                            << r->seed();
      ++done[static_cast<int>(r->who())];
    }
  }
  const int theirs = done[static_cast<int>(Who::Theirs)];
  std::printf("%s: ours sending %d, ours receiving %d, C-Kermit pair %d, of %d\n", kind.name,
              done[static_cast<int>(Who::OursSend)], done[static_cast<int>(Who::OursReceive)], theirs, kSeeds);
  // The same seed damages other bytes of another pair's streams, so luck
  // takes its part: a fault on the receiver's last ACK, say, fails every
  // pair (the receiver has gone; C-Kermit's sender gives up on it too). One
  // run either way is luck; more is a fault of ours.
  EXPECT_GE(done[static_cast<int>(Who::OursSend)] + 1, theirs);
  EXPECT_GE(done[static_cast<int>(Who::OursReceive)] + 1, theirs);
  // A line that lets hardly anything through compares nothing, and one
  // hardly touched tests nothing.
  EXPECT_GE(theirs, kSeeds / 2);
  EXPECT_GE(faults, 3 * kSeeds * 2);
}

}  // namespace
