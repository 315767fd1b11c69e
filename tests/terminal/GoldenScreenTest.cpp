// Golden screens: each fixture in golden/ goes through zc-termreplay as
// ANSI-BBS and must give the screen stored beside it. ZC_UPDATE_GOLDEN=1
// rewrites the stored screens (look at the difference before committing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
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
    std::string screen = RunCommand(std::string(bin) + "/zc-termreplay --emulation ansibbs --attrs '" + e.path().string() + "'");
    std::filesystem::path expected = e.path();
    expected.replace_extension(".txt");
    if (std::getenv("ZC_UPDATE_GOLDEN")) {
      std::ofstream(expected, std::ios::binary) << screen;
      continue;
    }
    std::ifstream in(expected, std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(screen, want) << e.path().filename();
  }
  EXPECT_GE(seen, 4);
}

}  // namespace
