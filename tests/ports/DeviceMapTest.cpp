/*
 * Checks how a COM number or name becomes a Linux device path. A mapping saved in the settings
 * folder comes first, and without one port n is /dev/ttyS(n-1). The fixture points the settings
 * folder at a temporary one, so saved mappings stay out of the user's settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "connection/port/DeviceMap.h"
#include "connection/port/ZcPort.h"
#include "platform/Folders.h"

namespace {

class DeviceMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time apart.
    dir_ = std::filesystem::temp_directory_path() / ("zc-devmap-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    zc::platform::SetSettingsFolderOverride(dir_.string());
  }
  void TearDown() override {
    zc::platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(DeviceMapTest, DefaultIsTtySOneBelow) {
  EXPECT_EQ(zc::DevicePathForPort(1), "/dev/ttyS0");
  EXPECT_EQ(zc::DevicePathForPort(12), "/dev/ttyS11");
  EXPECT_EQ(zc::DevicePathForPort(0), "");
}

TEST_F(DeviceMapTest, KeyInDevicesSectionWins) {
  ASSERT_TRUE(zc::SetDevicePathForPort(3, "/dev/ttyUSB0"));
  EXPECT_EQ(zc::DevicePathForPort(3), "/dev/ttyUSB0");
  EXPECT_EQ(zc::ResolveDeviceName("\\\\.\\COM3"), "/dev/ttyUSB0");
  EXPECT_EQ(zc::ResolveDeviceName("com3"), "/dev/ttyUSB0");
  // An empty path removes the mapping, so the default returns.
  ASSERT_TRUE(zc::SetDevicePathForPort(3, ""));
  EXPECT_EQ(zc::DevicePathForPort(3), "/dev/ttyS2");
}

TEST(ComNames, ParsedOnlyWhenWellFormed) {
  // Zero means "not a COM name"; only 1 to 255 are accepted, with nothing after the digits.
  struct Case { const char* name; int n; } cases[] = {
      {"COM1", 1}, {"\\\\.\\COM12", 12}, {"cOm255", 255}, {"COM0", 0}, {"COM256", 0},
      {"COM", 0}, {"COM1x", 0}, {"/dev/ttyS0", 0}, {"XCOM1", 0}};
  for (const auto& c : cases) EXPECT_EQ(zc::ComNumberFromName(c.name), c.n) << c.name;
  // Names that are not COM names pass through unchanged.
  EXPECT_EQ(zc::ResolveDeviceName("/dev/pts/7"), "/dev/pts/7");
  EXPECT_EQ(zc::FormatComName(4), "\\\\.\\COM4");
}

}  // namespace
