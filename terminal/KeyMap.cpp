// Key-map file and lookup.
#include "terminal/KeyMap.h"

#include <charconv>
#include <cstring>

#include "connection/ZcErrors.h"

namespace zc {

namespace {
// Holds the key texts of one emulator at a time. Open builds the database layout, with EMULATOR as
// field 0 and Key1 to Key100 after it; Load then reads one emulator's record and ParseKeyValue
// turns its fields into slots_, which ProcessKey scans on each key. So the order is Open, Load,
// ProcessKey, and Close empties the slots.
constexpr int EmulatorNameMax = 30;
}

// The slot is emptied first, so a refused value leaves VirtualKey 0, which ProcessKey skips.
// "65,6,x" gives key 65, shift 6, text x; "65,x" means shift 0. A text with a comma needs the
// shift part: "65,,a,b" gives "a,b", but "65,a,b" is refused because "a" is no number.
bool ParseKeyValue(const std::string& value, TKeySlot& slot) {
  slot = TKeySlot{};
  auto comma = value.find(',');
  if (comma == std::string::npos) return false;
  std::string keyText = value.substr(0, comma);
  unsigned key = 0;
  auto [p, ec] = std::from_chars(keyText.data(), keyText.data() + keyText.size(), key);
  if (ec != std::errc() || p != keyText.data() + keyText.size() || keyText.empty() || key > 0xFFFF) return false;
  std::string rest = value.substr(comma + 1);
  std::uint16_t shift = 0;
  auto second = rest.find(',');
  if (second != std::string::npos) {
    if (second > 0) {
      unsigned s = 0;
      auto [q, ec2] = std::from_chars(rest.data(), rest.data() + second, s);
      if (ec2 != std::errc() || q != rest.data() + second || s > 0xFFFF) return false;
      shift = static_cast<std::uint16_t>(s);
    }
    rest = rest.substr(second + 1);
  }
  slot.VirtualKey = static_cast<std::uint16_t>(key);
  slot.ShiftState = shift;
  slot.Text = rest.substr(0, KeyMapTextMax);
  return true;
}

int TKeyMap::Open(const std::string& fileName) {
  Close();
  std::unique_ptr<IniDatabase> db;
  int rc = CreateIniDatabase(db, fileName);
  if (rc < 0) return rc;
  rc = AddIniDBStringField(*db, "EMULATOR", EmulatorNameMax, true);
  // The loop stops at the first field that fails, and rc carries that error to the cleanup below.
  for (int i = 1; rc >= 0 && i <= KeyMapSlots; ++i) rc = AddIniDBStringField(*db, "Key" + std::to_string(i), KeyMapTextMax, false);
  if (rc >= 0) rc = iPrepareIniDatabase(*db, nullptr);
  if (rc < 0) {
    FreeIniDatabase(db);
    return rc;
  }
  db_ = std::move(db);
  return 0;
}

void TKeyMap::Close() {
  if (db_) FreeIniDatabase(db_);
  slots_ = {};
}

int TKeyMap::EntryCount() const { return db_ ? IniRecordCount(*db_) : 0; }

int TKeyMap::ReadIndex(std::vector<std::string>& names) const {
  if (!db_) return ecDatabaseNotPrepared;
  return GetIniKeyList(*db_, names);
}

int TKeyMap::Load(const std::string& emulator) {
  if (!db_) return ecDatabaseNotPrepared;
  std::vector<char> record(static_cast<std::size_t>(db_->recordSize), 0);
  int rc = GetIniRecord(*db_, emulator, record.data());
  if (rc < 0) return rc;
  for (int i = 0; i < KeyMapSlots; ++i) {
    const char* field = record.data() + IniFieldOffset(*db_, static_cast<std::size_t>(i) + 1);
    std::size_t size = static_cast<std::size_t>(db_->fields[static_cast<std::size_t>(i) + 1].size);
    // A value that fills its field may have no terminating zero, so the length is bounded by the
    // field size.
    std::string value(field, strnlen(field, size));
    // The result is ignored: an empty or malformed field must still overwrite the slot, or a key
    // of the emulator loaded before would stay active.
    ParseKeyValue(value, slots_[static_cast<std::size_t>(i)]);
  }
  return 0;
}

void TKeyMap::ProcessKey(std::uint16_t vk, bool ctrl, bool alt, bool shift, TKeyRecord& record) const {
  record.Found = false;
  record.Extended = false;
  record.Text.clear();
  if (vk == 16 || vk == 17 || vk == 18 || vk == 20 || vk == 144) return;  // modifiers alone
  record.VirtualKey = vk;
  record.ShiftState = static_cast<std::uint16_t>((ctrl ? ksCtrl : 0) | (alt ? ksAlt : 0) | (shift ? ksShift : 0));
  record.Extended = (vk >= 33 && vk <= 40) || (vk >= 112 && vk <= 123);
  bool alnum = (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z');
  // Both switches start off, so extended keys, letters and digits are looked up only after the
  // setters turn them on; other keys always are.
  if ((record.Extended && !extended_) || (alnum && !allKeys_)) return;
  for (const auto& slot : slots_) {
    if (slot.VirtualKey != 0 && slot.VirtualKey == vk && slot.ShiftState == record.ShiftState) {
      record.Found = true;
      record.Text = slot.Text;  // the last matching slot wins
    }
  }
}

}  // namespace zc
