// The two small settings files read at start: TAPI.INI's line table and the
// key map ZCKEYBRD.INI. Any content gives lines with a device and keys of at
// most 20 characters, never a failure beyond a code.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "connection/tapi/linelib/LineTable.h"
#include "fuzz/support/InputFile.h"
#include "terminal/KeyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = zc::fuzz::InputFile("tapikeys", data, size);
  for (const auto& line : zc::tapi::ReadLineTable(path))
    if (line.device.empty()) std::abort();

  zc::TKeySlot slot;
  zc::ParseKeyValue(text, slot);
  if (slot.Text.size() > zc::KeyMapTextMax) std::abort();
  zc::TKeyMap map;
  if (map.Open(path) == 0) {
    std::vector<std::string> names;
    if (map.ReadIndex(names) == 0)
      for (const auto& name : names) {
        map.Load(name);
        for (const auto& s : map.Slots())
          if (s.Text.size() > zc::KeyMapTextMax) std::abort();
        zc::TKeyRecord r;
        map.SetProcessAllKeys(true);
        for (std::uint16_t vk : {13, 27, 37, 112, 255}) map.ProcessKey(vk, vk & 1, vk & 2, vk & 4, r);
      }
    map.Close();
  }
  return 0;
}
