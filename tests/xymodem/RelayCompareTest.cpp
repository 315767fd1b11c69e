// Ymodem and Xmodem-1K on a noisy line, slow or at full speed: our sender to our receiver
// and lrzsz's sender to its receiver through zc-relay, on the same seeds of
// lost and changed bytes. Ours must get through as often (but for one run
// that may lose to the load of a busy machine), and no side may report a
// damaged file as received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/RelayProcess.h"
#include "tests/xymodem/XySession.h"

using namespace zc::test;

namespace {

constexpr int kSeeds = 20;
constexpr std::size_t kFileSize = 32 * 1024;

// Ours: our sender to our receiver; Lrzsz: theirs to theirs; SbToOurs:
// lrzsz's sender to our receiver.
enum class Pair { Ours, Lrzsz, SbToOurs };

struct Outcome {
  bool done = false;    // both sides ended well
  bool intact = false;  // the received file is the one sent
};

// One transfer through its own relay; both sides run as programs.
class RelayRun {
 public:
  RelayRun(bool slow, bool ymodem, Pair pair, int seed)
      : RelayRun(RelayArgs(slow, seed), std::string(slow ? "s" : "f"), ymodem, pair, seed, kFileSize) {}

  RelayRun(const std::vector<std::string>& relayArgs, const std::string& line, bool ymodem, Pair pair, int seed,
           std::size_t size)
      : relay_(relayArgs, true), ymodem_(ymodem) {
    const char* who = pair == Pair::Ours ? "ours" : pair == Pair::Lrzsz ? "lrzsz" : "sbours";
    const std::string tag = line + (ymodem ? "y" : "x") + who + std::to_string(seed);
    in_ = FreshDir("cmp-in-" + tag);
    out_ = FreshDir("cmp-out-" + tag);
    data_ = RandomBytes(size, static_cast<unsigned>(seed));
    WriteBytes(in_ + "/f.bin", data_);
    if (!relay_.ok()) return;
    if (pair == Pair::SbToOurs) {
      theirs_.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{"sb", "f.bin"}, in_, relay_.pathA()));
      ours_.push_back(Xfer({"receive", "--protocol", "ymodem", "--device", relay_.pathB(), "--dir", out_, "--set",
                            "UpcaseFileNames=0"},
                           in_ + "/receive.log"));
      return;
    }
    // The sender first: it waits for the receiver's first "C".
    if (pair == Pair::Ours) {
      ours_.push_back(Xfer({"send", "--protocol", ymodem ? "ymodem" : "xmodem-1k", "--device", relay_.pathA(),
                            "--set", "UpcaseFileNames=0", in_ + "/f.bin"},
                           in_ + "/send.log"));
      if (ymodem)
        ours_.push_back(Xfer({"receive", "--protocol", "ymodem", "--device", relay_.pathB(), "--dir", out_, "--set",
                              "UpcaseFileNames=0"},
                             in_ + "/receive.log"));
      else
        ours_.push_back(Xfer({"receive", "--protocol", "xmodem-1k", "--device", relay_.pathB(), out_ + "/f.bin"},
                             in_ + "/receive.log"));
    } else {
      theirs_.push_back(std::make_unique<PeerProcess>(
          ymodem ? std::vector<std::string>{"sb", "f.bin"} : std::vector<std::string>{"sx", "-k", "f.bin"}, in_,
          relay_.pathA()));
      theirs_.push_back(std::make_unique<PeerProcess>(
          ymodem ? std::vector<std::string>{"rb"} : std::vector<std::string>{"rx", "-c", "f.bin"}, out_,
          relay_.pathB()));
    }
  }

  Outcome Finish() {
    Outcome o;
    bool ok = relay_.ok() && ours_.size() + theirs_.size() == 2;
    for (auto& p : ours_) ok = p->Wait(180000) == 0 && ok;
    for (auto& p : theirs_) ok = p->Wait(180000) == 0 && ok;
    o.done = ok;
    auto got = ReadBytes(out_ + "/f.bin");
    // Xmodem pads the last block with ^Z.
    if (!ymodem_ && got.size() > data_.size() && got.size() - data_.size() < 1024) got.resize(data_.size());
    o.intact = got == data_;
    // What each of our sides said, for a run that failed.
    if (!ok && !ours_.empty()) {
      for (const char* log : {"/send.log", "/receive.log"}) {
        if (!Exists(in_ + log)) continue;
        const auto text = ReadBytes(in_ + log);
        std::printf("  %s:\n%.*s", log + 1, static_cast<int>(std::min<std::size_t>(text.size(), 4000)),
                    reinterpret_cast<const char*>(text.data()));
      }
    }
    return o;
  }

 private:
  static std::vector<std::string> RelayArgs(bool slow, int seed) {
    std::vector<std::string> a = {"--seed", std::to_string(seed), "--drop", "2e-5", "--flip", "2e-5", "--seconds",
                                  "200"};
    if (slow) a.insert(a.end(), {"--cps", "40000", "--latency-ms", "30"});
    return a;
  }
  static std::unique_ptr<ChildProcess> Xfer(std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), Tool("zc-xfer"));
    ChildOptions o;
    o.outputFile = log;
    return std::make_unique<ChildProcess>(args, o);
  }

  RelayProcess relay_;
  bool ymodem_;
  std::string in_, out_;
  std::vector<std::uint8_t> data_;
  std::vector<std::unique_ptr<ChildProcess>> ours_;
  std::vector<std::unique_ptr<PeerProcess>> theirs_;
};

}  // namespace

class XymodemOnANoisyLine : public ::testing::TestWithParam<bool> {};

TEST_P(XymodemOnANoisyLine, OursGetsThroughAsOftenAsLrzsz) {
  const bool slow = GetParam();
  // Every run at once: each spends most of its time waiting out a time-out.
  struct Slot {
    bool ymodem;
    Pair pair;
    int seed;
    std::unique_ptr<RelayRun> run;
  };
  std::vector<Slot> slots;
  for (bool ymodem : {true, false})
    for (int seed = 100; seed < 100 + kSeeds; ++seed)
      for (Pair pair : {Pair::Ours, Pair::Lrzsz})
        slots.push_back({ymodem, pair, seed, std::make_unique<RelayRun>(slow, ymodem, pair, seed)});
  int done[2][2] = {};  // [ymodem][ours]
  for (auto& s : slots) {
    const Outcome o = s.run->Finish();
    const char* who = s.pair == Pair::Ours ? "ours" : "lrzsz";
    std::printf("%s %s seed %d: %s\n", s.ymodem ? "Ymodem" : "Xmodem-1K", who, s.seed,
                o.done ? "done" : o.intact ? "failed (the file came whole)" : "failed");
    if (!o.done) continue;
    EXPECT_TRUE(o.intact) << who << " reported a damaged file as received, seed " << s.seed;
    ++done[s.ymodem][s.pair == Pair::Ours];
  }
  for (bool ymodem : {true, false}) {
    std::printf("%s: ours %d of %d, lrzsz %d of %d\n", ymodem ? "Ymodem" : "Xmodem-1K", done[ymodem][1], kSeeds,
                done[ymodem][0], kSeeds);
    // Eighty transfers at once on a machine running the rest of the suite:
    // one of ours may lose a race to the scheduler, and its logs show how.
    EXPECT_GE(done[ymodem][1] + 1, done[ymodem][0]) << (ymodem ? "Ymodem" : "Xmodem-1K");
    // A line that lets hardly anything through compares nothing.
    EXPECT_GE(done[ymodem][0], kSeeds / 2) << (ymodem ? "Ymodem" : "Xmodem-1K");
  }
}

INSTANTIATE_TEST_SUITE_P(Line, XymodemOnANoisyLine, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Slow" : "FullSpeed"; });

// A stall longer than the receiver's time-out, from lrzsz's Ymodem sender: our
// receiver gets through as often as rb on the same seeds (each has a stall
// or more in the data), and never takes a damaged file for a good one.
TEST(YmodemFromSbThroughStalls, OursGetsThroughAsOftenAsRb) {
  constexpr std::size_t kSize = 49809;  // not a whole number of blocks: the last one is cut back
  const int seeds[] = {3, 4, 5, 7, 8, 11};
  struct Slot {
    Pair pair;
    int seed;
    std::unique_ptr<RelayRun> run;
  };
  std::vector<Slot> slots;
  for (int seed : seeds)
    for (Pair pair : {Pair::SbToOurs, Pair::Lrzsz}) {
      const std::vector<std::string> args = {"--seed", std::to_string(seed), "--stall", "2e-5", "--stall-ms", "12000",
                                             "--seconds", "200"};
      slots.push_back({pair, seed, std::make_unique<RelayRun>(args, "stall", true, pair, seed, kSize)});
    }
  int done[2] = {};  // [ours]
  for (auto& s : slots) {
    const Outcome o = s.run->Finish();
    const bool ours = s.pair == Pair::SbToOurs;
    std::printf("sb to %s, seed %d: %s\n", ours ? "ours" : "rb", s.seed,
                o.done ? "done" : o.intact ? "failed (the file came whole)" : "failed");
    if (!o.done) continue;
    EXPECT_TRUE(o.intact) << (ours ? "ours" : "rb") << " reported a damaged file as received, seed " << s.seed;
    ++done[ours];
  }
  std::printf("sb to ours %d of %zu, to rb %d\n", done[1], std::size(seeds), done[0]);
  EXPECT_GE(done[1], done[0]);
}
