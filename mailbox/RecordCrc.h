// The CRC-32 of the record trailer: the reflected table of polynomial
// 0xEDB88320, but from register 0 and without the final inversion, so
// "abc" gives 0xCA6598D0 (sent as CRC:-899311408).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zc {

void Crc32AddByte(std::uint8_t b, std::int32_t& crc);
// Runs the CRC over length bytes (at most 65520) from the register start.
std::int32_t BlockCrc32(const void* buffer, std::uint16_t length, std::int32_t start);
// The register over a whole text, from start.
std::int32_t TextCrc32(std::string_view text, std::int32_t start);
// The trailer line without its line feed: "CRC:" and the signed decimal.
std::string CrcLine(std::int32_t crc);

}  // namespace zc
