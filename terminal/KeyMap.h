// The key map: for each named emulator up to 100 entries mapping a virtual
// key and a shift state to a text, kept in ZCKEYBRD.INI (an INI record
// database), and the lookup the terminal window makes on every key-down.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/records/IniDatabase.h"

namespace zc {

// Shift-state bits of a key entry.
constexpr std::uint16_t ksCtrl = 2;
constexpr std::uint16_t ksAlt = 4;
constexpr std::uint16_t ksShift = 8;

constexpr int KeyMapSlots = 100;
constexpr int KeyMapTextMax = 20;

// Filled by the lookup for the window.
struct TKeyRecord {
  std::uint16_t VirtualKey = 0;
  std::uint16_t ShiftState = 0;
  bool Extended = false;
  bool Found = false;
  std::string Text;  // at most 20 characters
};

struct TKeySlot {
  std::uint16_t VirtualKey = 0;
  std::uint16_t ShiftState = 0;
  std::string Text;
};

// Parses one "vk,shift,text" value; false (slot empty) without a comma or
// when the key is no decimal number.
bool ParseKeyValue(const std::string& value, TKeySlot& slot);

class TKeyMap {
 public:
  // Opens (or creates empty) the key-map file; 0 or a database error.
  int Open(const std::string& fileName);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  int EntryCount() const;
  // The emulator names in file order; a database error when there are none.
  int ReadIndex(std::vector<std::string>& names) const;
  // Loads the keys of one emulator; the slots stay as they were on an error.
  int Load(const std::string& emulator);

  void SetProcessAllKeys(bool on) { allKeys_ = on; }
  void SetProcessExtended(bool on) { extended_ = on; }
  // The lookup: shift state from the modifiers held.
  void ProcessKey(std::uint16_t virtualKey, bool ctrl, bool alt, bool shift, TKeyRecord& record) const;
  const std::array<TKeySlot, KeyMapSlots>& Slots() const { return slots_; }

 private:
  std::unique_ptr<IniDatabase> db_;
  std::array<TKeySlot, KeyMapSlots> slots_{};
  bool allKeys_ = false;
  bool extended_ = false;
};

}  // namespace zc
