// The keyboard emulator component.
#include "terminal/ZcKeyboardEmulator.h"

#include "connection/ZcExceptions.h"

namespace zc {

// Keeps a key map open while enabled and answers key lookups from it. Enabling opens the file,
// passes on the two flags and then picks the first listed emulator; disabling closes the map and
// forgets the names and the selection, so a new file name takes effect by switching off and on.
void TZcCustomKeyboardEmulator::SetEnabled(bool on) {
  if (on == enabled_) return;
  if (!on) {
    map_.Close();
    enabled_ = false;
    names_.clear();
    emulatorType_.clear();
    return;
  }
  // enabled_ is set only after this check, so an open that raises leaves the component disabled.
  CheckException(this, map_.Open(mapFileName_));
  enabled_ = true;
  map_.SetProcessAllKeys(allKeys_);
  map_.SetProcessExtended(extended_);
  names_.clear();
  if (map_.EntryCount() > 1) {
    std::vector<std::string> names;
    if (map_.ReadIndex(names) >= 0) names_ = names;
    if (!names_.empty()) {
      // Emptied so that SetEmulatorType sees a change and loads the map even if this name was
      // chosen before.
      emulatorType_.clear();
      SetEmulatorType(names_.front());
    }
  }
}

void TZcCustomKeyboardEmulator::SetMapFileName(const std::string& name) {
  mapFileName_ = name;
  if (enabled_) {
    SetEnabled(false);
    SetEnabled(true);
  }
}

void TZcCustomKeyboardEmulator::SetEmulatorType(const std::string& name) {
  if (name == emulatorType_) return;
  emulatorType_ = name;
  if (enabled_ && !IsDesigning()) CheckException(this, map_.Load(name));
}

void TZcCustomKeyboardEmulator::SetProcessAllKeys(bool on) {
  allKeys_ = on;
  map_.SetProcessAllKeys(on);
}

void TZcCustomKeyboardEmulator::SetProcessExtended(bool on) {
  extended_ = on;
  map_.SetProcessExtended(on);
}

void TZcCustomKeyboardEmulator::ProcessKey(std::uint16_t vk, bool ctrl, bool alt, bool shift, TKeyRecord& record) const {
  if (!enabled_) {
    record = TKeyRecord{};
    record.VirtualKey = vk;
    return;
  }
  map_.ProcessKey(vk, ctrl, alt, shift, record);
}

}  // namespace zc
