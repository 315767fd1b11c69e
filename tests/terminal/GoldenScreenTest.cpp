// Golden screens: each fixture in golden/ goes through zc-termreplay as
// ANSI-BBS and must give the screen stored beside it. ZC_UPDATE_GOLDEN=1
// rewrites the stored screens (look at the difference before committing).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace {

// What zc-termreplay prints for the file.
std::string Replay(const std::string& file) {
  zc::test::ChildOptions o;
  o.pipeOut = true;
  zc::test::ChildProcess replay({zc::test::Tool("zc-termreplay"), "--emulation", "ansibbs", "--attrs", file}, o);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(replay.Out(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(replay.Wait(), 0) << file;
  return out;
}

TEST(GoldenScreens, FixturesGiveTheirScreens) {
  const char* src = std::getenv("ZC_SOURCE_DIR");
  const char* bin = std::getenv("ZC_BIN_DIR");
  ASSERT_TRUE(src && bin);
  std::filesystem::path dir = std::filesystem::path(src) / "tests/terminal/golden";
  int seen = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".ans") continue;
    ++seen;
    std::string screen = Replay(e.path().string());
    std::filesystem::path expected = e.path();
    expected.replace_extension(".txt");
    if (std::getenv("ZC_UPDATE_GOLDEN")) {
      std::ofstream(expected, std::ios::binary) << screen;
      continue;
    }
    EXPECT_EQ(screen, zc::test::ReadFile(expected.string())) << e.path().filename();
  }
  EXPECT_GE(seen, 4);
}

}  // namespace
