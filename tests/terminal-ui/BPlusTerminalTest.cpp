// The B+ terminal over a real pty with a fake protocol: ENQ, ESC I and DLE
// reach the protocol, and at no point is more than one DLE trigger armed.
#include <gtest/gtest.h>

#include <QTest>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "terminal/ZcEmulator.h"
#include "terminal/ui/ZcBPTerminal.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

int DleTriggers(int port) {
  TTriggerSave save;
  if (SaveTriggers(port, save) < 0) return -1;
  int n = 0;
  for (auto& d : save.Data)
    if (d.Handle && d.Length == 1 && d.Text[0] == 16) ++n;
  return n;
}

// Plays the protocol side: reads a packet up to its ETX (3) and then ends
// the exchange, asking for a transfer when the packet says "T".
struct FakeProtocol : TBPlusProtocol {
  int port = 0;
  std::vector<std::string> calls;
  std::string packet;
  bool inPacket = false;  // bytes before the DLE are the terminal's
  std::function<void()> check;
  bool throwOnData = false;
  void ProcessENQ() override { calls.push_back("ENQ"); }
  void ProcessESCI(std::uint8_t x, std::uint8_t y) override {
    calls.push_back("ESCI " + std::to_string(x) + "x" + std::to_string(y));
  }
  void ProcessDLE(std::uint16_t& timer) override {
    calls.push_back("DLE");
    timer = 0;
    packet.clear();
    inPacket = false;
    if (check) check();
  }
  void ProcessBPlusData(bool dataArrived, bool& done, bool& start, bool& upload) override {
    if (check) check();
    if (!dataArrived) return;
    if (throwOnData) throw EZcException(ecPutBlockFail);
    char c;
    while (GetChar(port, c) >= 0 && c != 3) {
      if (c == 16) inPacket = true;
      else if (inPacket) packet += c;
      if (!CharReady(port)) return;  // the rest comes with the next notification
    }
    if (c != 3) return;
    done = true;
    start = packet == "T";
    upload = true;
    calls.push_back("packet " + packet);
  }
  void StartTransmit() override { calls.push_back("transmit"); }
  void StartReceive() override { calls.push_back("receive"); }
};

class BPlus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    ASSERT_EQ(OpenPortByName(port_, dmThreads, pty_.path, 38400, pNone, 8, 1, 8192, 8192), 0);
    link_.SetHandle(port_);
    terminal_ = std::make_unique<TZcBPTerminal>(&form_);
    terminal_->SetEmulator(emulator_);
    terminal_->SetComPort(&link_);
    terminal_->SetActive(true);
    protocol_.port = port_;
    protocol_.check = [this] { maxDle_ = std::max(maxDle_, DleTriggers(port_)); };
    terminal_->SetProtocol(&protocol_);
    terminal_->OnBPlusStart = [this](TZcCustomBPTerminal&) { protocol_.calls.push_back("start event"); };
  }
  void TearDown() override {
    terminal_.reset();
    ClosePort(port_);
  }
  void Send(const std::string& s) { ASSERT_TRUE(pty_.WriteAll(s)); }
  bool WaitCalls(std::size_t n) {
    return QTest::qWaitFor([&] { return protocol_.calls.size() >= n; }, 10000);
  }

  TZcComponent form_;
  TZcEmulator* emulator_ = new TZcEmulator(&form_);
  std::unique_ptr<TZcBPTerminal> terminal_;
  THandlePort link_;
  FakeProtocol protocol_;
  test::PtyPair pty_;
  int port_ = 0;
  int maxDle_ = 0;
};

TEST_F(BPlus, ExchangesKeepExactlyOneDleTriggerWhileWatching) {
  terminal_->EnableBPlus(true);
  terminal_->EnableBPlus(true);  // the triggers are added once
  EXPECT_EQ(DleTriggers(port_), 1);

  Send("\x1bI");
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(protocol_.calls[0], "ESCI 80x25");
  EXPECT_EQ(DleTriggers(port_), 1);

  Send("\x05");
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(protocol_.calls[1], "ENQ");
  EXPECT_EQ(DleTriggers(port_), 1);

  // A packet without a transfer: the DLE trigger comes back once.
  Send("\x10" "abc\x03");
  ASSERT_TRUE(WaitCalls(4));
  EXPECT_EQ(protocol_.calls[2], "DLE");
  EXPECT_EQ(protocol_.calls[3], "packet abc");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !terminal_->BPlusActive(); }, 5000));
  EXPECT_EQ(DleTriggers(port_), 1);

  // A later DLE starts a new exchange, which asks for a transfer.
  Send("\x10T\x03");
  ASSERT_TRUE(WaitCalls(7));
  EXPECT_EQ(protocol_.calls[4], "DLE");
  EXPECT_EQ(protocol_.calls[5], "packet T");
  EXPECT_EQ(protocol_.calls[6], "start event");  // before the transfer starts
  ASSERT_TRUE(WaitCalls(8));
  EXPECT_EQ(protocol_.calls[7], "transmit");
  EXPECT_FALSE(terminal_->BPlusEnabled());
  EXPECT_EQ(DleTriggers(port_), 0);
  EXPECT_LE(maxDle_, 0) << "no DLE trigger is armed during an exchange";
}

TEST_F(BPlus, EnqWithDleWaitingStartsAtOnce) {
  terminal_->EnableBPlus(true);
  Send("\x05\x10xy\x03");
  ASSERT_TRUE(WaitCalls(3));
  EXPECT_EQ(protocol_.calls[0], "ENQ");
  EXPECT_EQ(protocol_.calls[1], "DLE");
  EXPECT_EQ(protocol_.calls[2], "packet xy");
  EXPECT_TRUE(QTest::qWaitFor([&] { return DleTriggers(port_) == 1 && !terminal_->BPlusActive(); }, 5000));
  EXPECT_LE(maxDle_, 1);
}

TEST_F(BPlus, PortErrorInTheExchangeRestoresTheWatch) {
  terminal_->EnableBPlus(true);
  protocol_.throwOnData = true;
  Send("\x10zz");
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !terminal_->BPlusActive() && DleTriggers(port_) == 1; }, 5000));
  terminal_->EnableBPlus(false);
  EXPECT_EQ(DleTriggers(port_), 0);
}

TEST_F(BPlus, ExceptionsFromTriggerHandlersBecomeTheErrorEvent) {
  struct Throwing : FakeProtocol {
    void ProcessESCI(std::uint8_t, std::uint8_t) override { throw EZcException(ecBadArgument); }
  } throwing;
  throwing.port = port_;
  terminal_->SetProtocol(&throwing);
  std::vector<int> errors;
  terminal_->OnTerminalError = [&](TZcCustomTerminal&, std::uint16_t code) { errors.push_back(code); };
  terminal_->EnableBPlus(true);
  Send("\x1bI");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 10000));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], 1002);
}

}  // namespace
}  // namespace zc
