// Block checks of the transfer protocols: one table per CRC, shared by every
// engine (and by the mailbox's CRC-32). Byte-at-a-time updates plus span forms
// for the hot paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zc {

// 16-bit additive checksum: (Sum + B) and 0xFFFF.
inline std::uint16_t UpdateChecksum(std::uint8_t b, std::uint16_t sum) {
  return static_cast<std::uint16_t>(sum + b);
}

// 8-bit arithmetic sum of the Xmodem checksum block check.
std::uint8_t Checksum8(std::span<const std::uint8_t> data);

// CRC-16 table of polynomial 0x1021, not reflected (entry 1 = 0x1021).
extern const std::array<std::uint16_t, 256> kCrc16Table;
// Standard reflected CRC-32 table (polynomial 0xEDB88320).
extern const std::array<std::uint32_t, 256> kCrc32Table;
// Reflected CRC-16 table of polynomial 0x8408 (the Kermit CRC).
extern const std::array<std::uint16_t, 256> kKermitCrcTable;

// Shift-in form: needs two zero bytes fed in after the data to give the
// standard XMODEM CRC.
inline std::uint16_t UpdateCrc16(std::uint8_t b, std::uint16_t crc) {
  return static_cast<std::uint16_t>(kCrc16Table[crc >> 8] ^ (crc << 8) ^ b);
}

// Kermit CRC (CCITT reflected, start 0); same result as the bitwise loop.
inline std::uint16_t UpdateKermitCrc(std::uint8_t b, std::uint16_t crc) {
  return static_cast<std::uint16_t>(kKermitCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8));
}

// Reflected CRC-32 step; the caller does the initial and final inversion.
inline std::uint32_t UpdateCrc32(std::uint8_t b, std::uint32_t crc) {
  return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// CRC-16/XMODEM (the direct form: init 0, no augmentation needed), as sent
// on the line by Xmodem, Ymodem and Zmodem's 16-bit frames.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data, std::uint16_t crc = 0);

// Running CRC-32 without inversions: start at 0xFFFFFFFF, invert at the end.
std::uint32_t Crc32Update(std::span<const std::uint8_t> data, std::uint32_t crc);
// Finished CRC-32 of data (0xCBF43926 for "123456789").
std::uint32_t Crc32(std::span<const std::uint8_t> data);

// Kermit CRC over a span, from crc (0 for a fresh packet).
std::uint16_t KermitCrc(std::span<const std::uint8_t> data, std::uint16_t crc = 0);

}  // namespace zc
