// zc-modemsim on its pty, spoken to as the engine will speak to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "SimProcess.h"

namespace {

using zc::test::Sim;

TEST(ModemSim, CommandsEchoAndResultForms) {
  Sim sim({});
  sim.Send("ATZ\r");
  // With echo on, the typed line and its carriage return come back first, then the result between
  // two line ends.
  ASSERT_TRUE(sim.WaitFor("ATZ\r\r\nOK\r\n"));
  sim.Take();
  sim.Send("ATE0 S7=30 S7?\r");  // echoed while typed, off afterwards
  // S7? answers with three digits, so 30 comes back as 030, ahead of the one OK for the whole
  // line.
  ASSERT_TRUE(sim.WaitFor("ATE0 S7=30 S7?\r\r\n030\r\n\r\nOK\r\n"));
  sim.Take();
  sim.Send("ATV0\r");
  ASSERT_TRUE(sim.WaitFor("0\r"));
  // After ATV0 a result is a digit and a bare carriage return: 0 for OK here, 4 for the error
  // below.
  EXPECT_EQ(sim.Take(), "0\r");
  sim.Send("ATJ\r");
  ASSERT_TRUE(sim.WaitFor("4\r"));
  sim.Send("ATV1Q0X4&C1&D2\\N3%C1\r");
  ASSERT_TRUE(sim.WaitFor("\r\nOK\r\n"));
}

TEST(ModemSim, TheNumberChoosesTheOutcome) {
  Sim sim({"--map", "0201555=CONNECT 2400/ARQ/V42BIS", "--connect", "CONNECT 28800", "--dial-ms", "20"});
  sim.Send("ATE0\r");
  ASSERT_TRUE(sim.WaitFor("OK\r\n"));
  // Without a --map entry the first digit picks the outcome, whatever follows it. The case for 7
  // includes the line end, so a CONNECT with a speed would not match it.
  struct Case {
    const char* number;
    const char* result;
  } cases[] = {{"2-555", "BUSY"},         {"3", "NO CARRIER"},    {"4", "NO DIALTONE"}, {"5", "VOICE"},
               {"8", "ERROR"},            {"0201 555", "CONNECT 2400/ARQ/V42BIS"},
               {"1 234", "CONNECT 28800"}, {"7", "CONNECT\r\n"}};
  for (const Case& c : cases) {
    sim.Take();
    sim.Send(std::string("ATDT") + c.number + "\r");
    ASSERT_TRUE(sim.WaitFor(std::string("\r\n") + c.result)) << c.number << ": " << sim.got_;
    if (std::string(c.result).rfind("CONNECT", 0) == 0) {
      sim.Send("ATH\r");  // online: data, echoed back
      ASSERT_TRUE(sim.WaitFor("ATH\r"));
      // Longer than the usual guard time of one second, so the +++ after it counts as the escape.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      sim.Send("+++");
      ASSERT_TRUE(sim.WaitFor("\r\nOK\r\n")) << sim.got_;
      sim.Send("ATH0\r");
      // got_ was not emptied since the +++, so it holds the OK for that and then the one for ATH0.
      ASSERT_TRUE(sim.WaitFor("OK\r\n\r\nOK\r\n"));
    }
  }
}

TEST(ModemSim, SilenceAbortAndNoAnswer) {
  Sim sim({"--dial-ms", "20"});
  sim.Send("ATE0S7=1\r");
  ASSERT_TRUE(sim.WaitFor("OK\r\n"));
  sim.Take();
  sim.Send("ATD9\r");
  EXPECT_EQ(sim.Drain(500), "");  // a silent modem
  sim.Send("\r");                 // a character cancels the dial
  ASSERT_TRUE(sim.WaitFor("NO CARRIER"));
  sim.Take();
  sim.Send("ATD6\r");
  ASSERT_TRUE(sim.WaitFor("NO CARRIER", 15000));  // after S7 seconds
}

TEST(ModemSim, PlusesWithoutGuardTimeAreDataAndSpeedZeroHangsUp) {
  Sim sim({"--dial-ms", "20", "--data-pty"}, true);
  int far = open(sim.dataPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(far, 0);
  termios t{};
  tcgetattr(far, &t);
  // Raw mode keeps this terminal from echoing, translating or holding back bytes until a line end.
  cfmakeraw(&t);
  tcsetattr(far, TCSANOW, &t);
  sim.Send("ATE0D1\r");
  ASSERT_TRUE(sim.WaitFor("CONNECT 14400"));
  sim.Take();
  sim.Send("a+++b");  // no guard time: passed on
  // Both directions gather in the same got_, hence the Take() calls between the waits.
  ASSERT_TRUE(sim.WaitFor(far, "a+++b", 10000));
  sim.Take();
  ASSERT_EQ(write(far, "from far", 8), 8);
  ASSERT_TRUE(sim.WaitFor("from far"));
  sim.Take();
  // Dropping DTR: the port sets speed 0.
  termios h{};
  tcgetattr(sim.fd_, &h);
  cfsetospeed(&h, B0);
  tcsetattr(sim.fd_, TCSANOW, &h);
  ASSERT_TRUE(sim.WaitFor("NO CARRIER"));
  // The speed goes back up before the next command, since B0 means hung up.
  cfsetospeed(&h, B115200);
  tcsetattr(sim.fd_, TCSANOW, &h);
  sim.Take();
  sim.Send("AT\r");
  ASSERT_TRUE(sim.WaitFor("OK\r\n"));
  close(far);
}

TEST(ModemSim, OnlineDataToAProgram) {
  Sim sim({"--dial-ms", "20", "--exec", "cat"});
  sim.Send("ATE0D1\r");
  ASSERT_TRUE(sim.WaitFor("CONNECT 14400\r\n"));
  sim.Take();
  sim.Send("hello program");
  // cat writes back what it reads, so the text returns as the program's output.
  ASSERT_TRUE(sim.WaitFor("hello program"));
}

}  // namespace
