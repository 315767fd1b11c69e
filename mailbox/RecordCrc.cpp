/*
 * Computes the checksum that closes a record. The register is carried as a signed number because
 * the trailer prints it that way, and cast to unsigned for the calculation.
 */
#include "mailbox/RecordCrc.h"

#include "transfer/Crc.h"

namespace zc {

void Crc32AddByte(std::uint8_t b, std::int32_t& crc) {
  crc = static_cast<std::int32_t>(UpdateCrc32(b, static_cast<std::uint32_t>(crc)));
}

std::int32_t BlockCrc32(const void* buffer, std::uint16_t length, std::int32_t start) {
  if (length > 65520) length = 65520;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  return static_cast<std::int32_t>(Crc32Update(std::span<const std::uint8_t>(p, length), static_cast<std::uint32_t>(start)));
}

// Passing the last result as start continues the sum, which lets SendLines add up a record line by
// line.
std::int32_t TextCrc32(std::string_view text, std::int32_t start) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return static_cast<std::int32_t>(Crc32Update(std::span<const std::uint8_t>(p, text.size()), static_cast<std::uint32_t>(start)));
}

std::string CrcLine(std::int32_t crc) { return "CRC:" + std::to_string(crc); }

}  // namespace zc
