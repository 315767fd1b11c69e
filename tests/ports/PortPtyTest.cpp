// The native layer over pseudo-terminals: bytes both ways, the full ring,
// flushing under load, closing while data flows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "connection/port/DeviceLayer.h"
#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"
#include "PortTestUtil.h"
#include "tests/support/Files.h"

namespace zc {
namespace {

using test::PtyPair;
using test::RandomString;
using test::Recorder;
using test::WaitUntil;

// The seconds of processor time all of this process's threads use while the
// test waits half a second: a spinning thread would use the whole of it.
double CpuSecondsInHalfASecond() {
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterWin32DeviceLayer();
    ASSERT_FALSE(pty_.path.empty());
  }
  void TearDown() override {
    if (port_ && ValidPort(port_)) ClosePort(port_);
  }
  void Open(std::uint16_t outSize = 8192) {
    ASSERT_EQ(OpenPortByName(port_, dmThreads, pty_.path, 115200, pNone, 8, 1, 8192, outSize), 0);
    pty_.CloseSlave();
  }
  // Puts all of data, waiting for room as a sender must.
  void PutAll(const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      auto n = static_cast<std::uint16_t>(std::min<std::size_t>(4000, data.size() - off));
      int r = PutBlock(port_, data.data() + off, n);
      if (r == ecOutputBufferTooSmall) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      ASSERT_EQ(r, 0);
      off += n;
    }
  }
  PtyPair pty_;
  int port_ = 0;
};

TEST_F(PtyPort, OneMegabyteEachWayAtOnce) {
  Open();
  const std::string toPort = RandomString(1 << 20, 1), fromPort = RandomString(1 << 20, 2);
  std::string received;
  std::mutex mu;
  Recorder rec;
  rec.OnMessage = [&](Recorder::Msg& m) {
    test::ReadOffered(port_, m);
    std::lock_guard<std::mutex> g(mu);
    received += m.Read;
    m.Read.clear();
  };
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec), 0);
  SetTriggerLength(port_, 1);
  std::thread writer([&] { EXPECT_TRUE(pty_.WriteAll(toPort)); });
  std::string atMaster;
  std::thread reader([&] { atMaster = pty_.ReadN(fromPort.size(), 60000); });
  PutAll(fromPort);
  writer.join();
  reader.join();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(mu);
    return received.size() >= toPort.size();
  }, 30000));
  ClosePort(port_);  // before the recorder goes
  port_ = 0;
  EXPECT_TRUE(received == toPort) << received.size();
  EXPECT_TRUE(atMaster == fromPort) << atMaster.size();
}

TEST_F(PtyPort, FullRingWaitsInTheDeviceAndRefillsWhenReadersMakeRoom) {
  Open();
  const std::string data = RandomString(RxRingSize + 3000, 3);
  ASSERT_TRUE(pty_.WriteAll(data));
  ASSERT_TRUE(WaitUntil([&] { return InBuffUsed(port_) == RxRingSize; }));
  EXPECT_EQ(InBuffFree(port_), 0);
  EXPECT_TRUE(CharReady(port_));
  std::string got(1000, '\0');
  ASSERT_EQ(GetBlock(port_, got.data(), 1000), 1000);
  // No further byte arrives, yet the waiting bytes come in.
  ASSERT_TRUE(WaitUntil([&] { return InBuffUsed(port_) == RxRingSize; }));
  std::string rest(data.size(), '\0');
  std::size_t have = 0;
  ASSERT_TRUE(WaitUntil([&] {
    int n = GetBlock(port_, rest.data() + have, 4096);
    if (n > 0) have += static_cast<std::size_t>(n);
    return have >= data.size() - 1000;
  }));
  EXPECT_TRUE(got + rest.substr(0, have) == data);
}

// One block with text before a data trigger's text: the avail message for
// the text before it comes first and the data message follows on the same
// receive event, also when the avail handler reads nothing.
TEST_F(PtyPort, DataMessageFollowsAnAvailThatReadNothingWithoutMoreInput) {
  Open();
  Recorder rec;
  // Closed before the recorder goes: the trigger's own text is offered next.
  struct CloseFirst {
    int& port;
    ~CloseFirst() {
      if (port && ValidPort(port)) ClosePort(port);
    }
  } closeFirst{port_};
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec), 0);
  ASSERT_EQ(SetTriggerLength(port_, 1), 0);
  const int user = AddDataTriggerStr(port_, "username:", true);
  ASSERT_GT(user, 0);
  ASSERT_TRUE(pty_.WriteAll("Willkommen \b\r\nusername:"));
  ASSERT_TRUE(rec.WaitCount(2));
  auto msgs = rec.Snapshot();
  EXPECT_EQ(msgs[0].Message, msgTriggerAvail);
  EXPECT_EQ(msgs[0].W, 14);
  EXPECT_EQ(msgs[1].Message, msgTriggerData);
  EXPECT_EQ(msgs[1].W, user);
  EXPECT_EQ(msgs[1].L & 0xFFFF, 9);
}

TEST_F(PtyPort, LineSettingsOnARealTty) {
  Open();
  // A pty keeps the speed and stop bits; it forces 8 data bits without parity.
  struct Case {
    std::int32_t baud;
    std::uint16_t stop;
  } cases[] = {{9600, 1}, {57600, 2}, {300, 1}, {250000, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetLine(port_, c.baud, pNone, 8, c.stop), 0);
    std::int32_t b;
    std::uint16_t p, d, s;
    ASSERT_EQ(GetLine(port_, b, p, d, s), 0);
    EXPECT_EQ(b, c.baud);
    EXPECT_EQ(s, c.stop);
  }
  EXPECT_EQ(SetHWFlow(port_, 7000, 800, hwfUseRTS | hwfRequireCTS), 0);
  EXPECT_EQ(SetSWFlow(port_, 7000, 800, swfReceiveBit | swfTransmitBit), 0);
  EXPECT_EQ(ClearHWFlow(port_), 0);
  EXPECT_EQ(ClearSWFlow(port_), 0);
  // A pty has no modem lines: they read as on.
  EXPECT_TRUE(CTSState(port_));
  EXPECT_TRUE(DSRState(port_));
  EXPECT_TRUE(DCDState(port_));
  EXPECT_EQ(GetLineError(port_), 0);
}

// The program on a pty's master sets up its own end, and the kernel applies
// that to ours: XON/XOFF taken out of the data, the eighth bit stripped. The
// port puts its settings back, and what comes after arrives as sent.
TEST_F(PtyPort, SettingsTheMasterSideChangesAreTakenBack) {
  Open();
  std::string received;
  std::mutex mu;
  Recorder rec;
  rec.OnMessage = [&](Recorder::Msg& m) {
    test::ReadOffered(port_, m);
    std::lock_guard<std::mutex> g(mu);
    received += m.Read;
  };
  ASSERT_EQ(RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec), 0);
  ASSERT_EQ(SetTriggerLength(port_, 1), 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(pty_.master, &t), 0);
  t.c_iflag |= IXON | ISTRIP;
  ASSERT_EQ(::tcsetattr(pty_.master, TCSANOW, &t), 0);
  // Bytes keep the port reading until it has looked at its settings.
  std::size_t pads = 0;
  ASSERT_TRUE(WaitUntil([&] {
    if (!pty_.WriteAll("x")) return false;
    ++pads;
    termios now{};
    return ::tcgetattr(pty_.master, &now) == 0 && (now.c_iflag & (IXON | ISTRIP)) == 0;
  }));
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  ASSERT_TRUE(pty_.WriteAll(all));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(mu);
    return received.size() >= pads + all.size();
  }));
  ClosePort(port_);  // before the recorder goes
  port_ = 0;
  EXPECT_EQ(received.size(), pads + all.size());
  EXPECT_TRUE(received.size() >= all.size() && received.substr(received.size() - all.size()) == all);
}

TEST_F(PtyPort, OpenErrors) {
  int other = 0;
  Open();
  EXPECT_EQ(OpenPortByName(other, 4, pty_.path, 9600, 0, 8, 1, 64, 64), ecAccessDenied);
  EXPECT_EQ(OpenPortByName(other, 4, "/dev/zc-no-such-tty", 9600, 0, 8, 1, 64, 64), ecFileNotFound);
  EXPECT_EQ(OpenPortByName(other, 4, "/etc/passwd", 9600, 0, 8, 1, 64, 64), ecFileNotFound);
  EXPECT_EQ(OpenPortByName(other, 4, "/dev/null", 9600, 0, 8, 1, 64, 64), ecFileNotFound);
  EXPECT_EQ(other, 0);
}

TEST_F(PtyPort, FlushUnderLoadThousandTimes) {
  Open(4096);
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buf[4096];
    while (!stop) {
      pollfd p{pty_.master, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) (void)!::read(pty_.master, buf, sizeof buf);
    }
  });
  std::thread load([&] {
    std::string block(1000, 'L');
    while (!stop) PutBlock(port_, block.data(), 1000);
  });
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(FlushOutBuffer(port_), 0);
  stop = true;
  load.join();
  drain.join();
  ASSERT_EQ(FlushOutBuffer(port_), 0);
  EXPECT_EQ(OutBuffUsed(port_), 0);
  // The port still works after all that: what follows the leftovers is ours.
  ASSERT_EQ(PutString(port_, "after"), 0);
  std::string tail;
  ASSERT_TRUE(WaitUntil([&] {
    tail += pty_.ReadN(1, 20);
    return tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "after") == 0;
  }));
}

TEST_F(PtyPort, CloseWhileDataFlowsLeavesNoThreadOrDescriptor) {
  const int threads0 = test::ThreadCount();
  const int fds0 = test::FdCount();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    PtyPair pty;
    ASSERT_EQ(OpenPortByName(port_, dmThreads, pty.path, 115200, pNone, 8, 1, 8192, 8192), 0);
    pty.CloseSlave();
    Recorder rec;
    bool closeInHandler = round % 2 == 1;
    std::atomic<int> closed{0};
    rec.OnMessage = [&](Recorder::Msg& m) {
      test::ReadOffered(port_, m);
      m.Read.clear();
      if (closeInHandler && rec.Count() > 5 && !closed.exchange(1)) ClosePort(port_);
    };
    RegisterTriggerHandler(port_, 0, Recorder::Proc, true, &rec);
    SetTriggerLength(port_, 1);
    std::atomic<bool> stop{false};
    std::thread blast([&] {
      std::string block(4096, 'b');
      while (!stop) {
        pollfd p{pty.master, POLLOUT, 0};
        if (::poll(&p, 1, 20) > 0) (void)!::write(pty.master, block.data(), block.size());
      }
    });
    std::string out(2000, 'o');
    for (int i = 0; i < 20; ++i) PutBlock(port_, out.data(), 2000);
    ASSERT_TRUE(rec.WaitCount(6));
    if (!closeInHandler) {
      EXPECT_EQ(ClosePort(port_), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return !ValidPort(port_); }));
    stop = true;
    blast.join();
  }
  EXPECT_TRUE(WaitUntil([&] { return test::ThreadCount() == threads0; })) << test::ThreadCount();
  EXPECT_TRUE(WaitUntil([&] { return test::FdCount() == fds0; })) << test::FdCount() << " vs " << fds0;
  port_ = 0;
}

TEST_F(PtyPort, FarEndGoneKeepsWhatCameAndSpinsNot) {
  Open();
  ASSERT_TRUE(pty_.WriteAll("last words"));
  ASSERT_TRUE(WaitUntil([&] { return InBuffUsed(port_) == 10; }));
  ::close(pty_.master);
  pty_.master = ::open("/dev/null", O_RDONLY);  // the fixture closes something
  EXPECT_LT(CpuSecondsInHalfASecond(), 0.25);
  char buf[16];
  EXPECT_EQ(GetBlock(port_, buf, 16), 10);
  EXPECT_EQ(ClosePort(port_), 0);
  port_ = 0;
}

// A far side that does not read: what the pty cannot take stays in the
// ring, the drain gives up by itself and the close goes on.
TEST_F(PtyPort, DrainGivesUpWhenTheFarSideDoesNotRead) {
  Open(16384);
  const std::string block(4000, 'x');
  // The ring is full once the pty is.
  ASSERT_TRUE(WaitUntil([&] { return PutBlock(port_, block.data(), 4000) == ecOutputBufferTooSmall; }));
  EXPECT_EQ(DrainPort(port_), 1);
  EXPECT_EQ(ClosePort(port_), 0);
  port_ = 0;
}

// A writer's wait for room in a full device is ended by a signal to its
// thread. A thread that blocks signals must not be held by a far side that
// never reads: its blocks go to the ring and then are refused, as they are
// for any other thread. The far side's close sets a stuck writer free.
TEST_F(PtyPort, WriterThatBlocksSignalsIsNotHeldByAFullDevice) {
  Open(16384);
  std::atomic<bool> refused{false};
  std::thread writer([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const std::string block(4000, 'x');
    for (int i = 0; i < 100 && !refused; ++i)
      refused = PutBlock(port_, block.data(), 4000) == ecOutputBufferTooSmall;
  });
  const bool done = WaitUntil([&] { return refused.load(); }, 20000);
  if (!done) ::close(std::exchange(pty_.master, ::open("/dev/null", O_RDONLY)));
  writer.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(ClosePort(port_), 0);
  port_ = 0;
}

// What a pty has taken is in the far side's input already: once drained, a
// close (which flushes the output) leaves it there for a far side that reads
// only afterwards.
TEST_F(PtyPort, DrainedOutputStaysForAFarSideThatReadsAfterTheClose) {
  Open();
  const std::string data = RandomString(8000, 9);
  ASSERT_EQ(PutBlock(port_, data.data(), static_cast<std::uint16_t>(data.size())), 0);
  EXPECT_EQ(DrainPort(port_), 0);
  EXPECT_EQ(ClosePort(port_), 0);
  port_ = 0;
  const std::string got = pty_.ReadN(data.size());
  EXPECT_TRUE(got == data) << got.size();
}

TEST_F(PtyPort, IdlePortHasNoBusyThread) {
  Open();
  // Sleeping threads use almost nothing.
  EXPECT_LT(CpuSecondsInHalfASecond(), 0.25);
}

}  // namespace
}  // namespace zc
