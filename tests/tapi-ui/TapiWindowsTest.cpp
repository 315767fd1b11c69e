// The call-status window and the device selection list, offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "connection/port/DeviceLayer.h"
#include "connection/port/DeviceMap.h"
#include "connection/tapi/TapiDefs.h"
#include "connection/ZcComPort.h"
#include "connection/tapi/ui/DeviceSelectionForm.h"
#include "connection/tapi/ui/TapiStatusDisplay.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "tests/support/PtyPair.h"

using namespace zc;

namespace {

// The label texts from top to bottom, so index 8 is the lowest of nine.
std::vector<std::string> Lines(const TZcStandardTapiDisplay& d) {
  std::vector<std::string> out;
  for (QLabel* l : d.dpStat) out.push_back(l->text().toStdString());
  return out;
}

// Points the settings at a temporary folder named by process id, so that the tests neither read
// nor change the user's own settings and parallel runs stay apart.
class TapiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zctapiwin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "zubterm");
    platform::SetSettingsFolderOverride((dir_ / "zubterm").string());
    ::setenv("XDG_CONFIG_HOME", dir_.string().c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(TapiWindows, TheStatusWindowKeepsTheLastNineLinesAndRewritesTheElapsedOne) {
  TZcComponent owner;
  auto* status = new TZcTapiStatus(&owner);
  auto* device = new TZcTapiDevice(&owner);
  // Nothing here links the two: the device finds the status component through their common owner.
  EXPECT_EQ(status, device->StatusDisplay());
  TZcStandardTapiDisplay& d = *status->Display();
  EXPECT_EQ("Anwahlstatus", d.windowTitle().toStdString());
  EXPECT_EQ("Abbruch", d.dpCancel->text().toStdString());

  // The first flag opens the window and the second, used at the end of this test, hides it.
  status->UpdateDisplay(true, false, 0, 0, 0, 0, 0);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ("Dialing:", d.dpLabel1->text().toStdString());
  // Twelve more reports than fit: the window stays at nine lines and the newest is at index 8.
  for (int i = 0; i < 12; ++i) status->UpdateDisplay(false, false, 0, tapi::LINE_REPLY, 0, 0, 0);
  EXPECT_EQ(9, d.LinesInUse());
  EXPECT_EQ("TAPI line reply", Lines(d)[8]);
  // Outside the proceeding state a "Proceeding..." report adds a line each time.
  status->UpdateDisplay(false, false, 0, tapi::LINE_CALLSTATE, 0x40, 0, 0);
  EXPECT_EQ("Called number is busy", Lines(d)[8]);
  EXPECT_EQ("TAPI line reply", Lines(d)[7]);
  status->UpdateDisplay(false, true, 0, 0, 0, 0, 0);
  EXPECT_FALSE(d.isVisible());
}

TEST_F(TapiWindows, ElapsedSecondsRewriteOneLine) {
  TZcStandardTapiDisplay d;
  d.AddLine("Proceeding...");
  d.UpdateElapsed("Proceeding...");
  // The count is 0 because no second has passed since the line was added, and the number of lines
  // in use stays 1.
  EXPECT_EQ("Proceeding...[elapsed seconds: 0]", Lines(d)[0]);
  EXPECT_EQ(1, d.LinesInUse());
}

TEST_F(TapiWindows, TheSelectionListNamesLinesThenDirectPorts) {
  // Two lines (one without a name) and the mapped ports 1 and 3.
  std::ofstream(dir_ / "zubterm" / "TAPI.INI") << "[Lines]\nL1=Modem A|/dev/null|\nL2=|/dev/null|\n";
  // Both pairs must live to the end of the test, as their device paths vanish with them.
  test::PtyPair one, three;
  ASSERT_TRUE(one.ok() && three.ok());
  SetDevicePathForPort(1, one.path);
  SetDevicePathForPort(3, three.path);
  RegisterWin32DeviceLayer();
  // The other ports up to 16 get paths that do not exist; otherwise serial ports of the machine
  // running the test could appear in the list.
  for (int n : {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
    SetDevicePathForPort(n, (dir_ / ("none" + std::to_string(n))).string());
  TDeviceSelectionForm form;
  form.FillDeviceList();
  // L2 has an empty name field, so the list falls back to its key.
  EXPECT_EQ((std::vector<std::string>{"Modem A", "L2", "Direct to COM1", "Direct to COM3"}), form.DeviceList());

  TDeviceSelectionForm direct;
  direct.ShowTapiDevices = false;
  direct.TapiMode = tmOff;
  direct.ComNumber = 3;
  direct.show();
  EXPECT_EQ("Direct to COM3", direct.dsfComboBox->currentText().toStdString());
  // The added item carries its number only in its text, so 12 can reach ComNumber only by being
  // read from there.
  direct.dsfComboBox->addItem("Direct to COM12");
  direct.dsfComboBox->setCurrentIndex(direct.dsfComboBox->count() - 1);
  direct.dsfOkBitBtn->click();
  EXPECT_EQ(tmOff, direct.TapiMode);
  EXPECT_EQ(12, direct.ComNumber);
}

}  // namespace
