// Qt key codes to the virtual-key numbers the key map stores.
#pragma once

#include <cstdint>

namespace zc {

// 0 for a key without a virtual-key number. keypad: the key came from the
// numeric keypad.
std::uint16_t QtKeyToVirtualKey(int qtKey, bool keypad);

}  // namespace zc
