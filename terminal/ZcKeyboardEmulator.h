// The keyboard emulator component: loads the keys of one emulator section of
// the key-map file and answers the terminal's lookup on each key-down.
#pragma once

#include <string>
#include <vector>

#include "connection/ZcComponent.h"
#include "terminal/KeyMap.h"

namespace zc {

class TZcCustomKeyboardEmulator : public TZcComponent {
 public:
  explicit TZcCustomKeyboardEmulator(TZcComponent* owner = nullptr) : TZcComponent(owner) {}

  bool Enabled() const { return enabled_; }
  // Opens the map and, when it holds more than one emulator, selects the
  // first; errors are raised.
  void SetEnabled(bool on);
  const std::string& MapFileName() const { return mapFileName_; }
  void SetMapFileName(const std::string& name);
  const std::string& EmulatorType() const { return emulatorType_; }
  void SetEmulatorType(const std::string& name);
  bool ProcessAllKeys() const { return allKeys_; }
  void SetProcessAllKeys(bool on);
  bool ProcessExtended() const { return extended_; }
  void SetProcessExtended(bool on);
  const std::vector<std::string>& EmulatorNames() const { return names_; }

  // The terminal's lookup; without a loaded map nothing is found.
  void ProcessKey(std::uint16_t virtualKey, bool ctrl, bool alt, bool shift, TKeyRecord& record) const;

  bool InUse() const { return inUse_; }
  void SetInUse(bool on) { inUse_ = on; }

 private:
  TKeyMap map_;
  bool enabled_ = false;
  std::string mapFileName_ = "ZCKEYBRD.INI";
  std::string emulatorType_;
  bool allKeys_ = false, extended_ = false, inUse_ = false;
  std::vector<std::string> names_;
};

class TZcKeyboardEmulator : public TZcCustomKeyboardEmulator {
 public:
  using TZcCustomKeyboardEmulator::TZcCustomKeyboardEmulator;
};

}  // namespace zc
