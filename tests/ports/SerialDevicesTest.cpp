/*
 * Checks how COM numbers are matched with the serial devices of a Linux machine, and how the state
 * of a device is found. The mapping rule runs on made-up tables, with a function object in place
 * of the real probe, so the results do not depend on the machine. The probing and the stored
 * mapping run on a real pseudo-terminal, with the settings folder moved to a temporary directory.
 * That move must come before a mapping is written, or the user's own settings would be changed.
 */
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "connection/port/DeviceLayer.h"
#include "connection/port/DeviceMap.h"
#include "connection/port/SerialDevices.h"
#include "platform/Folders.h"
#include "tests/support/PtyPair.h"

namespace {

using zc::TComEntry;
using zc::TPortAccess;

// A machine with /dev/ttyS0 and /dev/ttyS1 only, plus whatever the case adds.
struct FakeMachine {
  std::map<std::string, TPortAccess> devices{{"/dev/ttyS0", TPortAccess::Usable},
                                             {"/dev/ttyS1", TPortAccess::Usable}};
  // A path that is not in the map counts as absent, so the rule may ask about any device;
  // /dev/ttyS2, for one, is then not there.
  TPortAccess operator()(const std::string& path) const {
    auto it = devices.find(path);
    return it == devices.end() ? TPortAccess::Absent : it->second;
  }
};

// Puts a list on one line, so that a case can state its whole result, order included.
// "3=/dev/ttyUSB0*(FT232R)" is COM3, new, with its description. The access state is not shown.
std::string Summary(const std::vector<TComEntry>& entries) {
  std::string s;
  for (const auto& e : entries) {
    if (!s.empty()) s += " ";
    s += std::to_string(e.ComNumber) + "=" + e.Path + (e.New ? "*" : "");
    if (!e.Description.empty()) s += "(" + e.Description + ")";
  }
  return s;
}

TEST(ComEntries, MappingRule) {
  // mapped is the stored assignment, found what a search for devices turned up, and extra what the
  // machine has besides its two ttyS ports. In the unplugged case COM3 belongs to the absent
  // ttyUSB0, so ttyACM0 gets 4 and not 3.
  struct Case {
    const char* what;
    std::map<int, std::string> mapped;
    std::vector<zc::TSerialDevice> found;
    std::map<std::string, TPortAccess> extra;
    const char* want;
  } cases[] = {
      {"defaults only", {}, {}, {}, "1=/dev/ttyS0 2=/dev/ttyS1"},
      {"a found adapter takes the next free number",
       {},
       {{"/dev/ttyUSB0", "FT232R USB UART, FTDI"}},
       {{"/dev/ttyUSB0", TPortAccess::Usable}},
       "1=/dev/ttyS0 2=/dev/ttyS1 3=/dev/ttyUSB0*(FT232R USB UART, FTDI)"},
      {"a mapped adapter keeps its number and gets its description",
       {{5, "/dev/ttyUSB0"}},
       {{"/dev/ttyUSB0", "FT232R"}, {"/dev/ttyS0", "16550A"}},
       {{"/dev/ttyUSB0", TPortAccess::Usable}},
       "1=/dev/ttyS0(16550A) 2=/dev/ttyS1 5=/dev/ttyUSB0(FT232R)"},
      {"an unplugged mapped adapter is left out, and its number stays reserved",
       {{3, "/dev/ttyUSB0"}},
       {{"/dev/ttyACM0", "Modem"}},
       {{"/dev/ttyACM0", TPortAccess::Usable}},
       "1=/dev/ttyS0 2=/dev/ttyS1 4=/dev/ttyACM0*(Modem)"},
      {"a mapping replaces the ttyS default of its number",
       {{1, "/dev/pts/9"}},
       {},
       {{"/dev/pts/9", TPortAccess::Busy}},
       "1=/dev/pts/9 2=/dev/ttyS1"},
      {"a device the user may not open is still listed",
       {{12, "/dev/ttyUSB1"}},
       {},
       {{"/dev/ttyUSB1", TPortAccess::Denied}},
       "1=/dev/ttyS0 2=/dev/ttyS1 12=/dev/ttyUSB1"},
  };
  for (const auto& c : cases) {
    // A new machine for each case, so that no device of an earlier one remains.
    FakeMachine m;
    for (const auto& [path, access] : c.extra) m.devices[path] = access;
    EXPECT_EQ(Summary(zc::BuildComEntries(c.mapped, c.found, m)), c.want) << c.what;
  }
}

TEST(ComEntries, EntryTextCarriesNumberDeviceAndState) {
  TComEntry e{12, "/dev/ttyUSB1", "CP2102", TPortAccess::Denied, true};
  const std::string text = zc::ComEntryText(e);
  EXPECT_EQ(text.rfind("Direct to COM12", 0), 0u) << text;
  // "Direct to COM" is 13 characters long, so the digits start at offset 13 and atoi stops at the
  // first character after them.
  EXPECT_EQ(std::atoi(text.c_str() + 13), 12);  // how the port dialog reads the number
  for (const char* part : {"/dev/ttyUSB1", "CP2102", "keine Berechtigung", "neu"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  EXPECT_NE(zc::PortAccessText(12, "/dev/ttyUSB1", TPortAccess::Denied).find("\"dialout\""), std::string::npos);
}

class SerialDevicesOnDisk : public ::testing::Test {
 protected:
  // The process id in the folder's name keeps test processes that run at the same time apart.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zc-serialdev-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    zc::platform::SetSettingsFolderOverride(dir_.string());
    ASSERT_TRUE(pty_.ok());
    slaveName_ = pty_.path;
  }
  void TearDown() override {
    // The override is lifted first, so that nothing looks for settings in a folder that is being
    // removed.
    zc::platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  zc::test::PtyPair pty_;
  std::string slaveName_;
};

TEST_F(SerialDevicesOnDisk, ProbeTellsUsableBusyAndAbsent) {
  EXPECT_EQ(zc::ProbeDevice(slaveName_), TPortAccess::Usable);
  // A flock belongs to the open file, not to the process, so the lock on the test's own descriptor
  // also counts against another open of the device here. LOCK_NB makes a lock held elsewhere fail
  // the test instead of hanging it.
  ASSERT_EQ(::flock(pty_.slave, LOCK_EX | LOCK_NB), 0);  // as an open port holds it
  EXPECT_EQ(zc::ProbeDevice(slaveName_), TPortAccess::Busy);
  ::flock(pty_.slave, LOCK_UN);
  // This program's own open port is no one else's: the port dialog listed it as "[belegt]".
  const int dev = zc::Win32DeviceLayer().OpenComm(slaveName_.c_str(), 64, 64);
  ASSERT_GE(dev, 0);
  EXPECT_TRUE(zc::DeviceOpenHere(slaveName_));
  EXPECT_EQ(zc::ProbeDevice(slaveName_), TPortAccess::Usable);
  zc::Win32DeviceLayer().CloseComm(dev);
  // Once closed, the device is no longer known as this program's own, so a lock on it reads as
  // busy again.
  EXPECT_FALSE(zc::DeviceOpenHere(slaveName_));
  ASSERT_EQ(::flock(pty_.slave, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(zc::ProbeDevice(slaveName_), TPortAccess::Busy);
  ::flock(pty_.slave, LOCK_UN);
  // An ordinary file exists and can be opened, but it is no terminal and counts as absent, just
  // like a missing path.
  const auto file = dir_ / "plain";
  std::ofstream(file) << "x";
  EXPECT_EQ(zc::ProbeDevice(file.string()), TPortAccess::Absent);
  EXPECT_EQ(zc::ProbeDevice((dir_ / "none").string()), TPortAccess::Absent);
}

TEST_F(SerialDevicesOnDisk, PtyMappedInDevicesIsListed) {
  ASSERT_TRUE(zc::SetDevicePathForPort(17, slaveName_));
  // The temporary folder held no settings before, so the new mapping is the only one.
  EXPECT_EQ(zc::ReadDeviceSection(), (std::map<int, std::string>{{17, slaveName_}}));
  const auto entries = zc::ListComPorts();
  // Looked up by number, as the machine's real ports may be in the list too.
  auto it = std::find_if(entries.begin(), entries.end(), [](const TComEntry& e) { return e.ComNumber == 17; });
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->Path, slaveName_);
  EXPECT_EQ(it->Access, TPortAccess::Usable);
  EXPECT_FALSE(it->New);
  // insert gives false in second for a number already in the set, which shows two devices under
  // one COM number.
  std::set<int> numbers;
  for (const auto& e : entries) EXPECT_TRUE(numbers.insert(e.ComNumber).second) << "COM" << e.ComNumber << " twice";
}

}  // namespace
