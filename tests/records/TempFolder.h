// A temporary settings folder for one test, removed afterwards, and small
// file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Folders.h"
#include "tests/support/Files.h"

namespace zc::test {

class TempFolderTest : public ::testing::Test {
 protected:
  // A derived fixture with its own SetUp calls this one first: until the override is set, plain
  // file names do not lead to dir_.
  void SetUp() override {
    dir_ = MakeTempDir("zc-records");
    platform::SetSettingsFolderOverride(dir_);
  }
  void TearDown() override {
    // The override is lifted before the folder goes, so it never points to a folder that no longer
    // exists.
    platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) { return ReadFile(path); }
  static void Write(const std::string& path, const std::string& text) { WriteFile(path, text); }
  static std::string Golden(const std::string& name) { return Read(std::string(ZC_GOLDEN_DIR) + "/" + name); }

  std::string dir_;
};

}  // namespace zc::test
