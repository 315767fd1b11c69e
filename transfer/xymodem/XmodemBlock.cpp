/*
 * Builds Xmodem blocks for sending and judges received ones, without keeping any state. The two
 * sides differ in where they start: the builder writes the start character, while the checker gets
 * the bytes after it.
 */
#include "transfer/xymodem/XmodemBlock.h"

#include <cstring>
#include <span>

#include "transfer/Crc.h"

namespace zc {

std::size_t BuildXmodemBlock(std::uint8_t* out, std::uint8_t number, const std::uint8_t* data,
                             std::size_t dataLen, bool crc) {
  out[0] = dataLen == 1024 ? kSTX : kSOH;
  out[1] = number;
  // Block 1 carries 254 here, so number and complement add up to 255.
  out[2] = static_cast<std::uint8_t>(255 - number);
  std::memcpy(out + 3, data, dataLen);
  std::span<const std::uint8_t> body(data, dataLen);
  std::size_t n = 3 + dataLen;
  if (crc) {
    const std::uint16_t c = Crc16Xmodem(body);
    out[n++] = static_cast<std::uint8_t>(c >> 8);
    out[n++] = static_cast<std::uint8_t>(c);
  } else {
    out[n++] = Checksum8(body);
  }
  return n;
}

TBlockVerdict CheckXmodemBlock(const std::uint8_t* body, std::size_t dataLen, bool crc, std::uint8_t expected,
                               bool repeatsAllowed) {
  const std::uint8_t number = body[0];
  // The number is tested before the data, as the verdicts on sequence below depend on it.
  if (body[1] != static_cast<std::uint8_t>(255 - number)) return TBlockVerdict::BadComplement;
  std::span<const std::uint8_t> data(body + 2, dataLen);
  const std::uint8_t* check = body + 2 + dataLen;
  if (crc) {
    const std::uint16_t c = Crc16Xmodem(data);
    if (check[0] != static_cast<std::uint8_t>(c >> 8) || check[1] != static_cast<std::uint8_t>(c))
      return TBlockVerdict::BadCheck;
  } else if (check[0] != Checksum8(data)) {
    return TBlockVerdict::BadCheck;
  }
  if (number == expected) return TBlockVerdict::Good;
  // The cast wraps the number as the sender does: when 0 is expected, the block before it is 255.
  if (repeatsAllowed && number == static_cast<std::uint8_t>(expected - 1)) return TBlockVerdict::Repeated;
  return TBlockVerdict::OutOfSequence;
}

}  // namespace zc
