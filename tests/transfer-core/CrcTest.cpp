/*
 * Checks the CRC and checksum functions against known results and against slower ways to the same
 * value. The digits 1 to 9 give the fixed check values. The byte forms then serve as the measure
 * for the span forms, and a bitwise loop as the measure for the Kermit table.
 */
#include "transfer/Crc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

constexpr std::string_view kCheck = "123456789";

TEST(Crc, CheckValues) {
  EXPECT_EQ(zc::Crc16Xmodem(Bytes(kCheck)), 0x31C3);
  EXPECT_EQ(zc::Crc32(Bytes(kCheck)), 0xCBF43926u);
  EXPECT_EQ(zc::KermitCrc(Bytes(kCheck)), 0x2189);
  EXPECT_EQ(zc::Checksum8(Bytes(kCheck)), static_cast<std::uint8_t>(0x1DD));
}

// The shift-in form holds the last 16 bits of the message in its register; two zero bytes push
// them through.
TEST(Crc, ShiftInFormNeedsTwoZeroBytes) {
  std::uint16_t crc = 0;
  for (auto b : Bytes(kCheck)) crc = zc::UpdateCrc16(b, crc);
  crc = zc::UpdateCrc16(0, zc::UpdateCrc16(0, crc));
  EXPECT_EQ(crc, 0x31C3);
  EXPECT_EQ(zc::kCrc16Table[1], 0x1021);
}

TEST(Crc, ByteFormsMatchSpanForms) {
  std::uint32_t c32 = 0xFFFFFFFFu;
  std::uint16_t ker = 0;
  std::uint16_t sum = 0;
  for (auto b : Bytes(kCheck)) {
    c32 = zc::UpdateCrc32(b, c32);
    ker = zc::UpdateKermitCrc(b, ker);
    sum = zc::UpdateChecksum(b, sum);
  }
  // CRC-32 starts from all ones and is inverted at the end; the update functions leave both to the
  // caller.
  EXPECT_EQ(~c32, 0xCBF43926u);
  EXPECT_EQ(ker, 0x2189);
  EXPECT_EQ(sum, 0x1DD);
  // The running form continues across pieces.
  EXPECT_EQ(~zc::Crc32Update(Bytes("6789"), zc::Crc32Update(Bytes("12345"), 0xFFFFFFFFu)),
            0xCBF43926u);
}

// The span form takes eight bytes a step, or folds sixteen at a time from 64
// on: every length and starting point must give what the byte form gives.
TEST(Crc, Crc32SpanFormMatchesByteFormAtEveryLengthAndOffset) {
  std::vector<std::uint8_t> data(1200);
  std::uint32_t x = 12345;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // Offsets 0 to 8 cover each alignment within an eight-byte step.
  for (std::size_t off = 0; off < 9; ++off) {
    for (std::size_t len = 0; off + len <= data.size(); len += (len < 200 ? 1 : 37)) {
      std::uint32_t want = 0x5A5A5A5Au;
      for (std::size_t i = off; i < off + len; ++i) want = zc::UpdateCrc32(data[i], want);
      ASSERT_EQ(zc::Crc32Update({data.data() + off, len}, 0x5A5A5A5Au), want) << off << " " << len;
    }
  }
}

TEST(Crc, KermitTableMatchesBitwiseLoop) {
  // Steps of 0x101 give 256 register values, from 0 to 0xFFFF.
  for (unsigned v = 0; v < 0x10000; v += 0x101) {
    for (unsigned b = 0; b < 256; b += 7) {
      unsigned crc = v, byte = b;
      for (int i = 0; i < 8; ++i) {
        unsigned bit = (byte ^ crc) & 1;
        crc >>= 1;
        if (bit) crc ^= 0x8408;
        byte >>= 1;
      }
      ASSERT_EQ(zc::UpdateKermitCrc(static_cast<std::uint8_t>(b), static_cast<std::uint16_t>(v)), crc);
    }
  }
}

TEST(Crc, ChecksumWrapsAt16Bits) {
  // 0xFFFF + 2 is 0x10001, of which the low 16 bits stay.
  EXPECT_EQ(zc::UpdateChecksum(0x02, 0xFFFF), 0x0001);
}

}  // namespace
