// The work of the progress page and of the port page: unpacking the
// medium's archives, the terminal font, the first settings, the chosen port
// or line, and the menu entries. Every failure is collected, so the wizard
// reports success only for a complete run. Headless: what the user sees
// comes through the hooks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connection/ZcComPort.h"

namespace zc::setup {

struct TInstallHooks {
  std::function<void(const std::string&)> log;       // a line of the installation log
  std::function<void(int)> progress;                 // 0..100
  std::function<void(int)> pack;                     // 0..100, the unpacker's activity
  std::function<bool(const std::string&)> confirm;   // Yes/No question; true for Yes
  std::function<void(const std::string&)> error;     // error box
  std::function<void(const std::string&)> info;      // information box
  std::function<void()> idle;                        // pending window messages
};

struct TInstallPlan {
  std::string sourceDir;    // the medium, with a trailing "/"
  std::string infPath;      // its SETUP.INF
  std::string target;       // absolute, with a trailing "/"
  std::string settingsDir;  // "WinDir": the settings folder, with a trailing "/"
  bool update = false;
  std::string foundVersion;  // the version being updated
};

enum class TInstallOutcome { Complete, Incomplete, Ended };

// What the chooser holds: a direct port, a telephony line, or nothing usable.
struct TPortChoice {
  TTapiMode mode = tmOff;
  int comNumber = 0;
  std::string device;
  bool none = false;
};

constexpr const char* kSuccessText = "ZubTerm wurde erfolgreich installiert!";
constexpr const char* kFontFile = "ZUBANSI.ttf";
constexpr const char* kFontLicence = "ZUBANSI-LICENCE.txt";
constexpr const char* kFontFamily = "ZUBANSI";
constexpr const char* kProgramFile = "zubterm";

class TInstaller {
 public:
  TInstaller(TInstallPlan plan, TInstallHooks hooks);

  // The files, the font and its settings; success is the caller's to say,
  // once every later step is done too (kSuccessText).
  TInstallOutcome InstallFiles();
  void SavePortSettings(const TPortChoice& choice);
  void CreateProgramGroup(const std::string& suffix);
  // [TervanTerminal] Version := the medium's version, after a complete run.
  void WriteVersion();

  const std::vector<std::string>& Failures() const { return failures_; }
  int Progress() const { return progress_; }

  // $XDG_DATA_HOME/fonts/zubterm
  static std::string FontFolder();
  // Tests shorten the waits for unzip and fc-cache.
  static void SetChildTimeout(std::chrono::milliseconds timeout);

 private:
  void UnpackArchives(const std::string& prefix);
  void InstallFont();
  void Fail(const std::string& text);
  void SetProgress(int value);
  void Idle();

  TInstallPlan plan_;
  TInstallHooks hooks_;
  std::vector<std::string> failures_;
  int progress_ = 0;
  int packPasses_ = 0;
  int packValue_ = 0;
};

}  // namespace zc::setup
