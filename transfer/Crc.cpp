#include "transfer/Crc.h"

#include <array>

namespace zc {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrc16() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> MakeCrc32() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? ((c >> 1) ^ 0xEDB88320u) : (c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint16_t, 256> MakeKermit() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? ((c >> 1) ^ 0x8408) : (c >> 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

}  // namespace

constinit const std::array<std::uint16_t, 256> kCrc16Table = MakeCrc16();
constinit const std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32();
constinit const std::array<std::uint16_t, 256> kKermitCrcTable = MakeKermit();

static_assert(MakeCrc16()[1] == 0x1021);
static_assert(MakeCrc32()[1] == 0x77073096u);

std::uint8_t Checksum8(std::span<const std::uint8_t> data) {
  unsigned sum = 0;
  for (auto b : data) sum += b;
  return static_cast<std::uint8_t>(sum);
}

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data, std::uint16_t crc) {
  for (auto b : data) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

namespace {

// The same table extended for eight bytes a step: entry [k][b] is the CRC of
// b followed by k zero bytes. Data arrive at tens of MB/s on a pty.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  t[0] = MakeCrc32();
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constinit const auto kCrc32Slices = MakeCrc32Slices();

}  // namespace

std::uint32_t Crc32Update(std::span<const std::uint8_t> data, std::uint32_t crc) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  const auto& t = kCrc32Slices;
  for (; n >= 8; n -= 8, p += 8) {
    std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                              std::uint32_t{p[3]} << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = kCrc32Table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
  return ~Crc32Update(data, 0xFFFFFFFFu);
}

std::uint16_t KermitCrc(std::span<const std::uint8_t> data, std::uint16_t crc) {
  for (auto b : data) crc = static_cast<std::uint16_t>(kKermitCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace zc
