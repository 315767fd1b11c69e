// The mailbox's record CRC as the simulators compute it: over the data lines
// without their line ends, from 0, not inverted. The tools keep this copy of
// their own so they stay a peer of the program, not a mirror of its code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zc::tools {

inline const std::array<std::uint32_t, 256>& RecordCrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

inline std::int32_t RecordCrc(const std::vector<std::string>& lines) {
  const auto& table = RecordCrcTable();
  std::uint32_t r = 0;
  for (const auto& l : lines)
    for (unsigned char b : l) r = table[(r ^ b) & 0xFF] ^ (r >> 8);
  return static_cast<std::int32_t>(r);
}

}  // namespace zc::tools
