// A temporary settings folder for one test, removed afterwards, and small
// file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Folders.h"

namespace zc::test {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zc-records-XXXXXX";
    dir_ = mkdtemp(tmpl);
    platform::SetSettingsFolderOverride(dir_);
  }
  void TearDown() override {
    platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Golden(const std::string& name) { return Read(std::string(ZC_GOLDEN_DIR) + "/" + name); }

  std::string dir_;
};

}  // namespace zc::test
