// The program as a process: "Beenden" while a transfer runs cancels it and
// ends the process, status window and all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/RelayProcess.h"

namespace zc {
namespace {

TEST(ProgramEnd, BeendenDuringATransferEndsTheProcess) {
  test::TempDir dir("zc-program-end");
  for (const char* sub : {"/prog", "/down", "/up"}) ASSERT_EQ(mkdir((dir.path() + sub).c_str(), 0700), 0);
  test::WriteFile(dir / "up/news.zip", test::RandomString(200000, 5));
  // Slow enough that the file is far from done when the user leaves.
  test::RelayProcess relay({"--cps", "4000", "--seconds", "90"}, true);
  ASSERT_TRUE(relay.ok());
  std::ofstream(dir / "ZUBTERM.INI") << "[Devices]\nCOM2=" << relay.pathA() << "\n[Port]\nComPort=COM2\n"
                                     << "[Directories]\nDownloadDir=" << dir.path() << "/down\n";

  test::ChildOptions po;
  po.pipeOut = true;
  test::ChildProcess program({test::Tool("zc-quitprobe"), dir.path()}, po);
  std::string said;
  for (std::string l; (l = program.ReadLine(60000)) != "up";) {
    ASSERT_FALSE(l.empty()) << "the program did not come up; it said: " << said;
    said += l + "\n";
  }
  // The mailbox starts its download.
  const auto sz = test::PeerOnLine({"sz", "-q", "news.zip"}, relay.pathB(), dir.path() + "/up");
  ASSERT_NE(sz, nullptr);

  for (std::string l; (l = program.ReadLine(60000)) != "Beenden";) {
    ASSERT_FALSE(l.empty()) << "the transfer never got under way; it said: " << said;
    said += l + "\n";
  }
  EXPECT_EQ(program.Wait(30000), 0) << "the process is still there after \"Beenden\"";
  // The sender was told: it gives up long before its file could be through.
  EXPECT_NE(sz->Wait(30000), 0);
  EXPECT_LT(test::ReadFile(dir / "down/news.zip").size(), 200000u);
}

}  // namespace
}  // namespace zc
