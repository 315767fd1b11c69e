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

std::uint32_t Crc32Update(std::span<const std::uint8_t> data, std::uint32_t crc) {
  for (auto b : data) crc = kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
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
