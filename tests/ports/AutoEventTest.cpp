// The hand-over event of a port's threads and the wake descriptor of its
// comm-event thread: a signal given before the wait is not lost, one wait
// takes one signal, and a clear reads only what was signalled.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include "connection/port/AutoEvent.h"
#include "connection/port/WakeFd.h"

namespace zc::detail {
namespace {

const auto kNever = [] { return false; };

TEST(AutoEvent, ASetBeforeTheWaitIsTakenOnceAndSeveralSetsAreOne) {
  TAutoEvent e;
  e.Set();
  e.Set();
  EXPECT_TRUE(e.WaitFor(10000, kNever));
  EXPECT_FALSE(e.WaitFor(0, kNever));
  EXPECT_FALSE(e.WaitFor(20, kNever));  // the deadline ends a wait that gets nothing
}

TEST(AutoEvent, EverySetFromAnotherThreadWakesTheSleeperOnce) {
  // A ping-pong of two events, as the comm-event and dispatch threads hand
  // each event over: none is lost, none is doubled.
  TAutoEvent ping, pong;
  constexpr int kRounds = 20000;
  std::atomic<int> seen{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (!ping.WaitFor(60000, kNever)) {
      }
      seen.fetch_add(1);
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    ASSERT_TRUE(pong.WaitFor(60000, kNever));
    ASSERT_EQ(seen.load(), i + 1);
  }
  other.join();
  EXPECT_FALSE(pong.WaitFor(0, kNever));
}

TEST(AutoEvent, AStopThatHoldsEndsTheWaitUnset) {
  TAutoEvent e;
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    stop = true;
    e.Set();
  });
  stopper.join();
  // Set and stopped: the set is taken first, as the dispatch thread looks at stop after it.
  EXPECT_TRUE(e.WaitFor(60000, [&] { return stop.load(); }));
  EXPECT_FALSE(e.WaitFor(60000, [&] { return stop.load(); }));
}

TEST(WakeFd, AClearReadsWhatWasSignalledAndLeavesNothingReadable) {
  TWakeFd w;
  ASSERT_TRUE(w.Valid());
  EXPECT_FALSE(w.Clear());
  w.Signal();
  w.Signal();
  pollfd p{w.Fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_TRUE(w.Clear());
  p.revents = 0;
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  EXPECT_FALSE(w.Clear());
  w.Signal();
  EXPECT_TRUE(w.Wait(60000));
  EXPECT_FALSE(w.Clear());
}

}  // namespace
}  // namespace zc::detail
