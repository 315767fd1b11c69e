// zc-relay: bytes pass unchanged, faults follow the seed, the rate is held.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/RelayProcess.h"

using zc::test::OpenRawTty;
using zc::test::RandomBytes;
using zc::test::ReadFile;
using zc::test::RelayProcess;

namespace {

// Sends seeded data through a zc-relay child process and compares what comes out at the far end
// with what went in. Each transfer test builds a Line, which starts the relay and opens both its
// ends, then hands the two descriptors to Exchange, which drives both directions from one thread.
// Tests that use a fault log stop the relay before they read it. The last test starts the binary
// directly, with options it has to refuse.
struct Exchanged {
  std::vector<std::uint8_t> atB, atA;
};

// Writes toB into side A and toA into side B at the same time, in writes of
// at most chunk bytes, reading both sides; ends once all is written and
// quietMs pass without a byte.
Exchanged Exchange(int fdA, int fdB, const std::vector<std::uint8_t>& toB, const std::vector<std::uint8_t>& toA,
                   std::size_t chunk, int quietMs) {
  Exchanged got;
  std::size_t sentB = 0, sentA = 0;
  std::uint8_t buf[65536];
  for (;;) {
    const bool writing = sentB < toB.size() || sentA < toA.size();
    // POLLOUT is requested only while that direction has bytes left. An idle tty is nearly always
    // writable, so asking for it after the last write would make poll return at once and the quiet
    // timeout would not expire.
    pollfd fds[2] = {{fdA, static_cast<short>(POLLIN | (sentB < toB.size() ? POLLOUT : 0)), 0},
                     {fdB, static_cast<short>(POLLIN | (sentA < toA.size() ? POLLOUT : 0)), 0}};
    const int r = poll(fds, 2, writing ? 30000 : quietMs);
    // Only a timeout after the last write ends the loop here. A timeout with data left, or an
    // interrupted poll, goes round again.
    if (r == 0 && !writing) break;
    if (r <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & POLLIN) {
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        // Bytes read from side A were written into side B, so they belong to atA, and the other
        // way round.
        auto& into = i == 0 ? got.atA : got.atB;
        if (n > 0) into.insert(into.end(), buf, buf + n);
        // End of file and EIO both mean the other end is gone. EAGAIN is no hang-up, since the
        // descriptors are non-blocking, and just waits for the next round.
        if (n == 0 || (n < 0 && errno == EIO)) return got;  // hung up
      }
      if (fds[i].revents & POLLOUT) {
        const auto& data = i == 0 ? toB : toA;
        std::size_t& sent = i == 0 ? sentB : sentA;
        // The tty may take less than it is offered, so sent grows by the accepted count only. With
        // 200000 bytes in chunks of 333 and every write taken whole, the 601st write carries the
        // last 200.
        const ssize_t n = ::write(fds[i].fd, data.data() + sent, std::min(chunk, data.size() - sent));
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
    }
    // A hung-up line has nothing more to give or take.
    const int ev = fds[0].revents | fds[1].revents;
    // While either side still reports POLLIN the loop goes on, so bytes that arrived before the
    // hang-up are collected first.
    if ((ev & (POLLHUP | POLLERR | POLLNVAL)) && !(ev & POLLIN)) break;
  }
  return got;
}


// A relay with its two sides opened.
struct Line {
  // If the relay did not come up, a and b stay -1 and ok() is false.
  explicit Line(const std::vector<std::string>& args) : relay(args) {
    if (relay.ok()) {
      a = OpenRawTty(relay.pathA());
      b = OpenRawTty(relay.pathB());
    }
  }
  // The destructor body runs before members are destroyed, so both descriptors are closed before
  // the relay object goes.
  ~Line() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
  bool ok() const { return a >= 0 && b >= 0; }
  RelayProcess relay;
  int a = -1, b = -1;
};

// The process id keeps test runs that share a temporary folder out of each other's logs.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "relay_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace

TEST(Relay, PassesMegabytesBothWaysUnchanged) {
  Line line({});
  ASSERT_TRUE(line.ok());
  // Unequal sizes make one direction finish first, and different seeds would expose data that came
  // back on the wrong side.
  const auto toB = RandomBytes(4 << 20, 1), toA = RandomBytes(3 << 20, 2);
  const auto got = Exchange(line.a, line.b, toB, toA, 65536, 1500);
  EXPECT_TRUE(got.atB == toB) << "size " << got.atB.size();
  EXPECT_TRUE(got.atA == toA) << "size " << got.atA.size();
  EXPECT_EQ(line.relay.stop(), 0);
}

// Each kind of fault alone: the log names every fault, and the bytes that
// arrive differ from what was sent by exactly those faults.
TEST(Relay, EachFaultKindChangesWhatTheLogSays) {
  struct Case {
    const char* option;
    const char* kind;
    int sizeChange;  // per fault
  } cases[] = {{"--flip", "flip", 0}, {"--drop", "drop", -1}, {"--dup", "dup", 1}, {"--insert", "insert", 1},
               {"--stall", "stall", 0}, {"--burst", "burst", 0}};
  const auto data = RandomBytes(100000, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string log = TempPath(c.kind);
    const bool rare = std::string(c.kind) == "stall" || std::string(c.kind) == "burst";
    Line line({c.option, rare ? "0.0002" : "0.002", "--stall-ms", "20", "--faults", "ab",
               "--seed", "9", "--log", log});
    ASSERT_TRUE(line.ok());
    const auto back = RandomBytes(50000, 4);
    const auto got = Exchange(line.a, line.b, data, back, 4096, 1500);
    line.relay.stop();
    EXPECT_TRUE(got.atA == back) << "the unfaulted direction must stay clean";
    const std::string text = ReadFile(log);
    const auto faults = std::count(text.begin(), text.end(), '\n');
    EXPECT_GT(faults, 0);
    EXPECT_EQ(text.find("b>a"), std::string::npos);
    EXPECT_EQ(static_cast<long>(got.atB.size()), static_cast<long>(data.size()) + c.sizeChange * faults);
    if (std::string(c.kind) == "flip") {
      long differing = 0;
      for (std::size_t i = 0; i < data.size(); ++i) differing += data[i] != got.atB[i];
      EXPECT_EQ(differing, faults);
    }
    if (std::string(c.kind) == "burst") {
      // Noise over 16 bytes from each burst on: most of them differ.
      long differing = 0;
      for (std::size_t i = 0; i < data.size(); ++i) differing += data[i] != got.atB[i];
      EXPECT_GT(differing, faults * 8);
      EXPECT_LE(differing, faults * 16);
    }
    if (std::string(c.kind) == "stall") {
      EXPECT_TRUE(got.atB == data);
    }
    unlink(log.c_str());
  }
}

// The same seed gives the same damage however the writes are cut up; another
// seed gives other damage.
TEST(Relay, SameSeedSameFaults) {
  const auto data = RandomBytes(200000, 5);
  auto run = [&](const char* seed, std::size_t chunk, std::string* logText) {
    const std::string log = TempPath(std::string("seed") + seed + "_" + std::to_string(chunk));
    Line line({"--flip", "0.001", "--drop", "0.0005", "--dup", "0.0005", "--insert", "0.0005", "--seed", seed,
               "--faults", "ab", "--log", log});
    EXPECT_TRUE(line.ok());
    auto got = Exchange(line.a, line.b, data, {}, chunk, 1500).atB;
    line.relay.stop();
    *logText = ReadFile(log);
    unlink(log.c_str());
    return got;
  };
  std::string log1, log2, log3;
  const auto first = run("77", 65536, &log1);
  // Only the write size differs from the first run, so faults must depend on the position in the
  // stream and not on how reads happen to split it. The logs must match too, which rules out times
  // or other details that vary between runs.
  const auto second = run("77", 333, &log2);
  const auto other = run("78", 65536, &log3);
  EXPECT_FALSE(first == data);
  EXPECT_TRUE(first == second);
  EXPECT_EQ(log1, log2);
  EXPECT_FALSE(first == other);
  EXPECT_NE(log1, log3);
}

TEST(Relay, SkippedBytesPassUnharmed) {
  const auto data = RandomBytes(20000, 6);
  Line line({"--flip", "0.01", "--skip", "10000"});
  ASSERT_TRUE(line.ok());
  const auto got = Exchange(line.a, line.b, data, {}, 4096, 1500).atB;
  // Asserted first because the comparison below reads 10000 bytes from got.
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 10000, got.begin()));
  EXPECT_FALSE(got == data);
}

// Time can only stretch on a loaded machine, so a lower bound is safe.
TEST(Relay, ThrottleHoldsTheRate) {
  const auto data = RandomBytes(12000, 7);
  Line line({"--cps", "20000"});
  ASSERT_TRUE(line.ok());
  const auto start = std::chrono::steady_clock::now();
  const auto got = Exchange(line.a, line.b, data, {}, 65536, 300).atB;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(got == data);
  // 11800 bytes at 20000 per second take 0.59 s, the 200 left out being slack for an initial
  // burst. With 90 % of the 0.3 s quiet wait the bound is 0.86 s.
  EXPECT_GE(seconds, (12000.0 - 200) / 20000 + 0.3 * 0.9);  // plus the quiet wait
}

TEST(Relay, LatencyDelaysEveryByte) {
  Line line({"--latency-ms", "400"});
  ASSERT_TRUE(line.ok());
  const auto start = std::chrono::steady_clock::now();
  // The quiet time has to exceed the latency, or Exchange would give up before the byte arrives.
  const auto got = Exchange(line.a, line.b, {'x'}, {}, 1, 1000).atB;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(got, std::vector<std::uint8_t>{'x'});
  EXPECT_GE(seconds, 0.4 + 1.0 * 0.9);
}

TEST(Relay, CutLineGoesSilentBothWays) {
  const auto data = RandomBytes(5000, 8);
  Line line({"--cut-after", "1000", "--faults", "ab"});
  ASSERT_TRUE(line.ok());
  auto got = Exchange(line.a, line.b, data, {}, 256, 800);
  ASSERT_EQ(got.atB.size(), 1000u);
  EXPECT_TRUE(std::equal(got.atB.begin(), got.atB.end(), data.begin()));
  // Faults are set for one direction only, yet the cut must silence both. The written bytes must
  // still be accepted, since Exchange starts its quiet wait only after the last write.
  got = Exchange(line.a, line.b, data, data, 256, 800);
  EXPECT_TRUE(got.atA.empty());
  EXPECT_TRUE(got.atB.empty());
}

TEST(Relay, HangupClosesTheLine) {
  Line line({"--cut-after", "10", "--hangup"});
  ASSERT_TRUE(line.ok());
  const auto got = Exchange(line.a, line.b, RandomBytes(100, 9), {}, 100, 3000);
  // What was on its way may still be read; then side B reports the hang-up.
  std::size_t total = got.atB.size();
  for (int i = 0; i < 100; ++i) {
    pollfd p{line.b, POLLIN, 0};
    // poll reports a hang-up even when only POLLIN is requested, so this returns for data and for
    // the closed line alike.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char c[64];
    const ssize_t n = ::read(line.b, c, sizeof c);
    if (n <= 0 && errno != EAGAIN) break;
    if (n > 0) total += static_cast<std::size_t>(n);
  }
  // Only an upper bound holds, as a hang-up may discard bytes that were not yet read.
  EXPECT_LE(total, 10u);
  char c;
  EXPECT_LE(::read(line.b, &c, 1), 0);
}

TEST(Relay, RefusesBadOptions) {
  for (const char* bad : {"--flip 2", "--cps -1", "--faults up", "--bogus 1", "--seed x"}) {
    std::vector<std::string> argv = {zc::test::Tool("zc-relay")};
    std::istringstream words(bad);
    // Splits at blanks, so "--flip 2" reaches the relay as two arguments.
    for (std::string w; words >> w;) argv.push_back(w);
    zc::test::ChildOptions o;
    o.quiet = true;
    EXPECT_EQ(zc::test::ChildProcess(argv, o).Wait(), 2) << bad;
  }
}
