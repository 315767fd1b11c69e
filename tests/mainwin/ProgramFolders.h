// The main window's tests against a line: the program's folders in a
// temporary place (prog/ and down/ below it), every message box answered No
// and kept in boxes_, no port chosen when one is asked for; all put back
// after each test. WriteIni puts COM2 on the line's device.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "app/ui/ComSelectForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"

namespace zc::test {

class ProgramFolders : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    QDir().mkpath(dir_.path() + "/prog");
    QDir().mkpath(dir_.path() + "/down");
    platform::SetSettingsFolderOverride(root_);
    platform::SetProgramFolderOverride(root_ + "/prog");
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return TMsgResult::No;
    });
    TComSelectForm::SetChooserHandler([] { return std::string(); });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    TComSelectForm::SetChooserHandler(nullptr);
    termcfg::FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  // ZUBTERM.INI: COM2 on device and the port in use, downloads to down/.
  void WriteIni(const std::string& device) const {
    std::ofstream(root_ + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << device << "\n[Port]\nComPort=COM2\n"
                                          << "[Directories]\nDownloadDir=" << root_ << "/down\n";
  }

  QTemporaryDir dir_;
  std::string root_;
  std::vector<std::string> boxes_;
};

}  // namespace zc::test
