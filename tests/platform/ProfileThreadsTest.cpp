// Profile files read and written from several threads at once (the port
// threads read [Devices] while the GUI thread saves settings).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Profile.h"

using namespace zc::platform;

TEST(ProfileThreads, ReadersSeeWholeValuesWhileAWriterWrites) {
  char tmpl[] = "/tmp/zc-profile-threads-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string file = dir + "/SHARED.INI";
  // Written before the readers start, so none of them can rightly get the empty default.
  ASSERT_TRUE(WritePrivateProfileString("Devices", "COM1", std::string("/dev/ttyS0"), file));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string v = GetPrivateProfileString("Devices", "COM1", "", file);
        // The two values differ in length, so a half-written file would give neither. A missing
        // file or key gives "" and counts as bad as well.
        if (v != "/dev/ttyS0" && v != "/dev/ttyUSB0") ++bad;
        GetPrivateProfileKeys("Devices", file);
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(WritePrivateProfileString("Devices", "COM1", std::string(i % 2 ? "/dev/ttyUSB0" : "/dev/ttyS0"), file));
    // Writing another section must carry [Devices] over unchanged each time. The last round is i =
    // 199, the value checked at the end.
    ASSERT_TRUE(WritePrivateProfileString("Other", "n", std::to_string(i), file));
  }
  stop = true;
  // The readers use locals by reference and the file itself, so they must end before the count is
  // read and the folder removed.
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(GetPrivateProfileString("Other", "n", "", file), "199");
  std::filesystem::remove_all(dir);
}
