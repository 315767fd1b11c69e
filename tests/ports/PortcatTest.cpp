// zc-portcat end to end over a pty pair.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

using test::ChildProcess;
using test::PtyPair;
using test::RandomString;
using test::WaitUntil;

// zc-portcat on the device, its standard input and output on pipes.
std::unique_ptr<ChildProcess> Portcat(const std::string& device, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {test::Tool("zc-portcat"), "--device", device};
  args.insert(args.end(), extra.begin(), extra.end());
  test::ChildOptions o;
  o.pipeIn = o.pipeOut = true;
  return std::make_unique<ChildProcess>(args, o);
}

std::string ReadAll(int fd, std::size_t n) {
  std::string s;
  char buf[65536];
  while (s.size() < n) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    s.append(buf, static_cast<std::size_t>(r));
  }
  return s;
}

TEST(Portcat, CopiesBothWaysAndEndsWhenInputEndsAndOutputDrained) {
  PtyPair pty;
  auto cat = Portcat(pty.path);
  ASSERT_TRUE(cat->started());
  ASSERT_TRUE(WaitUntil([&] { return pty.HeldByPort(); }));
  pty.CloseSlave();
  const std::string in = RandomString(1 << 20, 5), out = RandomString(1 << 20, 6);
  std::string atMaster, atStdout;
  std::thread toMaster([&] { EXPECT_TRUE(pty.WriteAll(in)); });
  std::thread fromMaster([&] { atMaster = pty.ReadN(out.size(), 60000); });
  std::thread fromStdout([&] { atStdout = ReadAll(cat->Out(), in.size()); });
  std::size_t off = 0;
  while (off < out.size()) {
    ssize_t w = ::write(cat->In(), out.data() + off, std::min<std::size_t>(65536, out.size() - off));
    ASSERT_GT(w, 0);
    off += static_cast<std::size_t>(w);
  }
  toMaster.join();
  fromMaster.join();
  fromStdout.join();
  cat->CloseIn();
  EXPECT_EQ(cat->Wait(), 0);
  EXPECT_TRUE(atMaster == out) << atMaster.size();
  EXPECT_TRUE(atStdout == in) << atStdout.size();
}

// Its input ends and it closes the port straight away, which throws away
// what the pty still holds for a far side that has not read it yet: it
// waits for that first. (Twenty runs in a row are the mark; a few here.)
TEST(Portcat, EightMegabytesArriveWholeWhenInputEnds) {
  const std::string data = RandomString(8 << 20, 8);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    PtyPair pty;
    auto cat = Portcat(pty.path);
    ASSERT_TRUE(cat->started());
    ASSERT_TRUE(WaitUntil([&] { return pty.HeldByPort(); }));
    pty.CloseSlave();
    std::string got;
    std::thread reader([&] { got = pty.ReadN(data.size()); });
    std::size_t off = 0;
    while (off < data.size()) {
      ssize_t w = ::write(cat->In(), data.data() + off, std::min<std::size_t>(65536, data.size() - off));
      ASSERT_GT(w, 0);
      off += static_cast<std::size_t>(w);
    }
    cat->CloseIn();
    EXPECT_EQ(cat->Wait(), 0);
    reader.join();
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
  }
}

TEST(Portcat, EndsOnSigterm) {
  PtyPair pty;
  auto cat = Portcat(pty.path, {"--baud", "9600", "--flow", "rtscts"});
  // Its signal handling is in place once it holds the device.
  ASSERT_TRUE(WaitUntil([&] { return pty.HeldByPort(); }));
  EXPECT_EQ(cat->Stop(), 0);
}

TEST(Portcat, BadArgumentsAndMissingDevice) {
  EXPECT_EQ(Portcat("/dev/null", {"--flow", "sideways"})->Wait(), 2);
  EXPECT_EQ(Portcat("/dev/zc-missing-port")->Wait(), 1);
}

}  // namespace
}  // namespace zc
