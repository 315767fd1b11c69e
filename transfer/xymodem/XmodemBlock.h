// The Xmodem block on the wire: start character, block number and its
// complement, 128 or 1024 data bytes, checksum or CRC-16 (high byte first).
// Building and checking only; the engines decide what to do with a verdict.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zc {

constexpr std::uint8_t kSOH = 0x01, kSTX = 0x02, kEOT = 0x04, kACK = 0x06, kBS = 0x08, kNAK = 0x15,
                       kCAN = 0x18, kCrcStart = 'C', kStreamStart = 'G';

constexpr std::size_t kXmodemHeaderBytes = 3;                  // start, number, complement
constexpr std::size_t kXmodemMaxBlock = 3 + 1024 + 2;          // the longest block on the wire

// The check bytes after the data: 1 (checksum) or 2 (CRC-16).
inline std::size_t XmodemCheckBytes(bool crc) { return crc ? 2 : 1; }

// Writes the whole block to out (at least kXmodemMaxBlock bytes); returns
// its length. data holds dataLen (128 or 1024) bytes.
std::size_t BuildXmodemBlock(std::uint8_t* out, std::uint8_t number, const std::uint8_t* data,
                             std::size_t dataLen, bool crc);

enum class TBlockVerdict {
  Good,           // the expected block
  Repeated,       // the block before the expected one again (its ACK was lost)
  BadComplement,  // number and complement disagree: damaged on the line
  BadCheck,       // checksum or CRC wrong
  OutOfSequence,  // a sound block with the wrong number
};

// Checks a collected block: body starts at the block number (number,
// complement, dataLen data bytes, check bytes). expected is the wanted
// block number (low byte); repeatsAllowed is false for a batch header.
TBlockVerdict CheckXmodemBlock(const std::uint8_t* body, std::size_t dataLen, bool crc, std::uint8_t expected,
                               bool repeatsAllowed);

}  // namespace zc
