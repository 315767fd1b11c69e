// The message layer on a QCoreApplication, driven from worker threads.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/Guard.h"
#include "platform/Messages.h"
#include "tests/support/Wait.h"

using namespace zc::platform;
using namespace std::chrono;

namespace {

// Numbers from WM_USER up are free for a program's own messages.
constexpr std::uint32_t kMsg = WM_USER + 1;

// Runs the event loop until the worker thread has finished.
void RunUntilJoined(std::thread& t, const std::atomic<bool>& done) {
  // Pumping comes before the join: a worker inside SendMessage waits for this thread to run the
  // handler, and a join alone would hang both.
  EXPECT_TRUE(ProcessMessagesUntil([&] { return done.load(); }, 30000));
  t.join();
}

// Runs everything queued so far; a late delivery would show up here.
void RunWhatIsQueued() {
  std::atomic<bool> marker{false};
  MsgHandle m = RegisterSink([&](std::uint32_t, WParam, LParam) -> MsgResult { return marker = true, 0; });
  // Queued behind everything already posted, so once marker is set the earlier messages have run.
  ASSERT_TRUE(PostMessage(m, kMsg, 0, 0));
  EXPECT_TRUE(ProcessMessagesUntil([&] { return marker.load(); }, 10000));
  ProcessMessages();
  UnregisterSink(m);
}

}  // namespace

TEST(Messages, SendFromWorkerRunsOnGuiThreadAndReturnsResult) {
  std::thread::id ranOn;
  MsgHandle h = RegisterSink([&](std::uint32_t msg, WParam w, LParam l) -> MsgResult {
    ranOn = std::this_thread::get_id();
    return msg == kMsg ? static_cast<MsgResult>(w) * 2 + l : -1;
  });
  std::atomic<bool> done{false};
  MsgResult result = 0;
  std::thread worker([&] {
    EXPECT_FALSE(IsGuiThread());
    result = SendMessage(h, kMsg, 20, 2);
    done = true;
  });
  RunUntilJoined(worker, done);
  // The handler doubles w and adds l: 20 * 2 + 2.
  EXPECT_EQ(result, 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  UnregisterSink(h);
}

TEST(Messages, TimedOutSendIsNeverDeliveredLater) {
  std::atomic<int> runs{0};
  MsgHandle h = RegisterSink([&](std::uint32_t, WParam, LParam) -> MsgResult { return ++runs; });
  std::atomic<bool> done{false};
  // This and result start at values other than the expected ones, so the send itself has to give
  // false and 0.
  bool delivered = true;
  MsgResult result = -1;
  steady_clock::duration waited{};
  std::thread worker([&] {
    auto t0 = steady_clock::now();
    delivered = SendMessageTimeout(h, kMsg, 0, 0, 1000, &result);
    waited = steady_clock::now() - t0;
    done = true;
  });
  // The GUI thread is busy (it does not pump) until the send has given up.
  ASSERT_TRUE(zc::test::WaitUntil([&] { return done.load(); }));
  RunUntilJoined(worker, done);
  RunWhatIsQueued();
  EXPECT_FALSE(delivered);
  EXPECT_EQ(result, 0);
  // Leaves 10 ms below the 1000 asked for, as room for rounding in the wait.
  EXPECT_GE(duration_cast<milliseconds>(waited).count(), 990);
  EXPECT_EQ(runs.load(), 0);
  UnregisterSink(h);
}

TEST(Messages, CancelledSendStopsWaitingAndIsNeverDeliveredLater) {
  std::atomic<int> runs{0};
  MsgHandle h = RegisterSink([&](std::uint32_t, WParam, LParam) -> MsgResult { return ++runs; });
  SendCancel cancel;
  std::atomic<bool> done{false};
  bool delivered = true, again = true;
  std::thread worker([&] {
    delivered = SendMessageTimeout(h, kMsg, 0, 0, 600000, nullptr, &cancel);
    again = SendMessageTimeout(h, kMsg, 0, 0, 600000, nullptr, &cancel);  // once cancelled, always
    done = true;
  });
  // This may come before the worker has begun to send or during its wait; both sends must return
  // false either way, since a cancel lasts.
  cancel.Cancel();
  // The GUI thread does not pump: only the cancel can end the wait.
  bool ended = false;
  // 30000 rounds of about 1 ms stay far below the send's own 600000 ms, so an end within the loop
  // comes from the cancel.
  for (int i = 0; i < 30000 && !ended; ++i) {
    ended = done.load();
    if (!ended) std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_TRUE(ended);
  // If the cancel did not work, the loop answers the sends, so that the worker can finish and be
  // joined.
  if (!ended) ProcessMessagesUntil([&] { return done.load(); }, 60000);
  worker.join();
  RunWhatIsQueued();
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(again);
  EXPECT_EQ(runs.load(), 0);
  UnregisterSink(h);
}

TEST(Messages, SendWithTimeoutReturnsResultWhenAnsweredInTime) {
  MsgHandle h = RegisterSink([](std::uint32_t, WParam w, LParam) -> MsgResult { return static_cast<MsgResult>(w) + 1; });
  std::atomic<bool> done{false};
  bool ok = false;
  MsgResult result = 0;
  std::thread worker([&] {
    ok = SendMessageTimeout(h, kMsg, 9, 0, 20000, &result);
    done = true;
  });
  RunUntilJoined(worker, done);
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, 10);
  UnregisterSink(h);
}

TEST(Messages, PostsKeepTheirOrderAcrossThreads) {
  std::vector<WParam> seen;
  MsgHandle h = RegisterSink([&](std::uint32_t, WParam w, LParam) -> MsgResult {
    // Runs on the GUI thread, where the test also reads seen later, so no lock is needed.
    seen.push_back(w);
    return 0;
  });
  constexpr int kCount = 2000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(PostMessage(h, kMsg, static_cast<WParam>(i), 0));
    // A send queues behind the posts, so when it returns they have all run.
    SendMessage(h, kMsg, kCount, 0);
    done = true;
  });
  RunUntilJoined(worker, done);
  // The 2000 posts carry 0 to 1999 and the final send carries 2000.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kCount + 1));
  for (int i = 0; i <= kCount; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], static_cast<WParam>(i));
  UnregisterSink(h);
}

TEST(Messages, SendOnGuiThreadIsADirectCall) {
  int depth = 0;
  std::vector<int> order;
  MsgHandle h = RegisterSink([&](std::uint32_t, WParam w, LParam) -> MsgResult {
    order.push_back(static_cast<int>(w));
    return ++depth;
  });
  ASSERT_TRUE(IsGuiThread());
  ASSERT_TRUE(PostMessage(h, kMsg, 1, 0));  // queued: must not run before the send
  // A direct call passes the queued post: the handler runs for 2 first and returns a depth of 1.
  // The next send runs for 3 and returns 2, even with a time-out of 0. The post of 1 waits until
  // messages are processed.
  EXPECT_EQ(SendMessage(h, kMsg, 2, 0), 1);
  MsgResult r = 0;
  EXPECT_TRUE(SendMessageTimeout(h, kMsg, 3, 0, 0, &r));
  EXPECT_EQ(r, 2);
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  ProcessMessages();
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
  UnregisterSink(h);
}

TEST(Messages, TimerFiresOnGuiThreadUntilKilled) {
  int fired = 0;
  bool onGui = true;
  MsgHandle h = RegisterSink([&](std::uint32_t msg, WParam w, LParam) -> MsgResult {
    if (msg == WM_TIMER && w == 7) {
      ++fired;
      onGui = onGui && IsGuiThread();
    }
    return 0;
  });
  ASSERT_TRUE(SetTimer(h, 7, 10));
  EXPECT_TRUE(ProcessMessagesUntil([&] { return fired >= 3; }, 20000));
  EXPECT_TRUE(onGui);
  EXPECT_TRUE(KillTimer(h, 7));
  // The second kill finds no timer and says so.
  EXPECT_FALSE(KillTimer(h, 7));
  int after = fired;
  // Pumps for 100 ms, ten periods of the timer, so a tick that survived the kill would show.
  ProcessMessagesUntil([] { return false; }, 100);
  EXPECT_EQ(fired, after);
  UnregisterSink(h);
}

TEST(Messages, UnknownAndRemovedSinks) {
  int runs = 0;
  MsgHandle h = RegisterSink([&](std::uint32_t, WParam, LParam) -> MsgResult { return ++runs; });
  EXPECT_TRUE(IsSink(h));
  ASSERT_TRUE(PostMessage(h, kMsg, 0, 0));
  ASSERT_TRUE(SetTimer(h, 1, 5));
  UnregisterSink(h);  // its queued message and its timer go with it
  ProcessMessagesUntil([] { return false; }, 100);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(IsSink(h));
  EXPECT_FALSE(PostMessage(h, kMsg, 0, 0));
  // A send to a removed sink returns 0 at once instead of waiting for an answer.
  EXPECT_EQ(SendMessage(h, kMsg, 0, 0), 0);
  EXPECT_FALSE(PostMessage(0, kMsg, 0, 0));
  MsgHandle h2 = RegisterSink([](std::uint32_t, WParam, LParam) -> MsgResult { return 0; });
  EXPECT_NE(h2, h);  // handles are not reused
  UnregisterSink(h2);
}

TEST(Messages, HandlerExceptionIsReportedAndDoesNotCrossTheLoop) {
  std::string reported;
  SetDefaultReporter([&](const std::string&, const std::string& what) { reported = what; });
  MsgHandle h = RegisterSink([](std::uint32_t, WParam, LParam) -> MsgResult { throw std::runtime_error("boom"); });
  std::atomic<bool> done{false};
  MsgResult r = -1;
  std::thread worker([&] {
    r = SendMessage(h, kMsg, 0, 0);
    done = true;
  });
  RunUntilJoined(worker, done);
  // The sender still gets an answer, 0, rather than waiting on for a handler that threw.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(reported, "boom");
  // The reporter writes to a local, so it has to be removed before the test ends.
  SetDefaultReporter(nullptr);
  UnregisterSink(h);
}

// Many senders with short time-outs against a GUI thread that is busy now and
// then: no delivery runs twice, and every send that reports success ran.
TEST(Messages, RacingTimeoutsNeverRunADeliveryTwice) {
  std::mutex mu;
  // A multiset keeps duplicates, so an id that ran twice has a count of 2.
  std::multiset<LParam> ran;
  MsgHandle h = RegisterSink([&](std::uint32_t, WParam, LParam l) -> MsgResult {
    std::lock_guard<std::mutex> lock(mu);
    ran.insert(l);
    return l;
  });
  constexpr int kThreads = 4, kEach = 300;
  std::atomic<int> finished{0};
  // One list per worker, made before the threads start, so each thread writes to its own without a
  // lock.
  std::vector<std::vector<LParam>> succeeded(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Unique across the threads as long as kEach does not exceed 100000: t = 2 and i = 5 give
        // 200005.
        LParam id = t * 100000 + i;
        MsgResult r = 0;
        // The time-outs are 0, 1 and 2 ms in turn.
        if (SendMessageTimeout(h, kMsg, 0, id, static_cast<unsigned>(i % 3), &r)) {
          EXPECT_EQ(r, id);
          succeeded[static_cast<std::size_t>(t)].push_back(id);
        }
      }
      ++finished;
    });
  }
  int round = 0;
  while (finished.load() < kThreads) {
    // Every third round the GUI thread sleeps 2 ms without pumping, as long as the longest
    // time-out, so a send can expire just as its delivery comes up.
    if (++round % 3 == 0) std::this_thread::sleep_for(milliseconds(2));
    ProcessMessagesUntil([] { return false; }, 1);
  }
  for (auto& w : workers) w.join();
  // Lets deliveries that are still queued run before the counts are checked.
  ProcessMessagesUntil([] { return false; }, 50);
  std::lock_guard<std::mutex> lock(mu);
  for (LParam id : ran) EXPECT_EQ(ran.count(id), 1u) << id;
  for (auto& list : succeeded)
    for (LParam id : list) EXPECT_EQ(ran.count(id), 1u) << id;
  UnregisterSink(h);
}
