// A telephony line for the main window's tests: the line library beside the
// program (root/prog/lib) and a TAPI.INI with "Modem 1" on the given device.
// The library reads TAPI.INI from the environment's settings folder, which
// points into root while this object lives.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <string>

namespace zc::test {

class TapiLineBeside {
 public:
  TapiLineBeside(const std::string& root, const std::string& device) {
    const char* bin = std::getenv("ZC_BIN_DIR");
    if (!bin) {
      error_ = "ZC_BIN_DIR is not set";
      return;
    }
    const QString dir = QString::fromStdString(root);
    QDir().mkpath(dir + "/prog/lib");
    if (!QFile::link(QString(bin) + "/lib/libzctapi.so", dir + "/prog/lib/libzctapi.so")) {
      error_ = "the line library could not be linked beside the program";
      return;
    }
    QDir().mkpath(dir + "/xdg/zubterm");
    std::ofstream(root + "/xdg/zubterm/TAPI.INI") << "[Lines]\nL1=Modem 1|" << device << "|\n";
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/xdg"));
  }
  ~TapiLineBeside() { qputenv("XDG_CONFIG_HOME", oldXdg_); }
  TapiLineBeside(const TapiLineBeside&) = delete;
  TapiLineBeside& operator=(const TapiLineBeside&) = delete;

  testing::AssertionResult Ready() const {
    if (error_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << error_;
  }

 private:
  QByteArray oldXdg_ = qgetenv("XDG_CONFIG_HOME");
  std::string error_;
};

}  // namespace zc::test
