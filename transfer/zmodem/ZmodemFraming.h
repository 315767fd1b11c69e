// Zmodem's byte level, shared by the receiver and the sender: hex and binary
// headers, ZDLE escaping, data subpackets with their CRCs, the header hunt and
// the cancel count. Pure code: the engines hand it received spans and put on
// the line what it encodes, so a header or subpacket split across any number
// of reads resumes where it stopped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "transfer/ProtocolCodes.h"

namespace zc {

// Bytes on the wire.
constexpr std::uint8_t ZPAD = 0x2A;  // '*'
constexpr std::uint8_t ZDLE = 0x18;  // also CAN
constexpr std::uint8_t ZBIN = 0x41;  // 'A'
constexpr std::uint8_t ZHEX = 0x42;  // 'B'
constexpr std::uint8_t ZBIN32 = 0x43;  // 'C'
constexpr std::uint8_t ZCRCE = 0x68;
constexpr std::uint8_t ZCRCG = 0x69;
constexpr std::uint8_t ZCRCQ = 0x6A;
constexpr std::uint8_t ZCRCW = 0x6B;
constexpr std::uint8_t ZRUB0 = 0x6C;
constexpr std::uint8_t ZRUB1 = 0x6D;

// Frame types: the first byte of every header.
enum ZFrameType : std::uint8_t {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
};

// ZRINIT ZF0 capability flags.
constexpr std::uint8_t CANFDX = 0x01;
constexpr std::uint8_t CANOVIO = 0x02;
constexpr std::uint8_t CANBRK = 0x04;
constexpr std::uint8_t CANFC32 = 0x20;
constexpr std::uint8_t ESCCTL = 0x40;
// ZFILE ZF0 conversion: resume an interrupted file.
constexpr std::uint8_t ZCRESUM = 3;
// ZFILE ZF1 management: skip the file when it does not exist here.
constexpr std::uint8_t ZMSKNOLOC = 0x80;

// Positions of the header data bytes: ZP0..ZP3 on the wire; the flags are
// numbered from the other end.
constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
constexpr int ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0;

// Status values the framing reports: the protocol status codes, and two of
// the engine's own that never leave it.
constexpr std::uint16_t zsBadCrc = psBlockCheckError;
constexpr std::uint16_t zsBlockTooLong = psLongPacket;
constexpr std::uint16_t zsCancel = psCancelRequested;
constexpr std::uint16_t zsGotCrcE = psGotCrcE;
constexpr std::uint16_t zsGotCrcG = psGotCrcG;
constexpr std::uint16_t zsGotCrcW = psGotCrcW;
constexpr std::uint16_t zsGotCrcQ = psGotCrcQ;
constexpr std::uint16_t zsHunting = 25;
constexpr std::uint16_t zsGotHeader = 26;

using ZHeaderData = std::array<std::uint8_t, 4>;

// A 32-bit position or count in header order (ZP0 lowest).
ZHeaderData ZPosHeader(std::uint32_t pos);
std::uint32_t ZHeaderPos(const std::uint8_t* data);

// Room an encoder needs: a hex header, a binary header, a subpacket of n bytes.
constexpr std::size_t ZHexHeaderMax = 4 + 14 + 4 + 3;
constexpr std::size_t ZBinHeaderMax = 3 + 2 * 9;
constexpr std::size_t ZSubpacketMax(std::size_t n) { return 2 * n + 2 + 2 * 4 + 1; }

// The cancel sequence: eight CAN, then eight backspaces to clean a terminal.
extern const std::array<std::uint8_t, 16> ZCancelSequence;

// Encodes for the line; keeps the escaping state (the byte last sent decides
// whether a CR after '@' must be escaped).
class ZmodemEncoder {
 public:
  bool EscapeAll = false;
  std::uint8_t LastSent = 0;

  // Each writes into dst (room as above) and returns the count written.
  std::size_t HexHeader(std::uint8_t* dst, std::uint8_t type, const ZHeaderData& data);
  std::size_t BinHeader(std::uint8_t* dst, std::uint8_t type, const ZHeaderData& data, bool crc32);
  // Escaped data, ZDLE and the end marker, the CRC over data and marker, and
  // an XON after ZCRCW.
  std::size_t Subpacket(std::uint8_t* dst, std::span<const std::uint8_t> data, std::uint8_t frameEnd, bool crc32);
  // Needs room for twice the source, even where less is written.
  std::size_t Escape(std::uint8_t* dst, std::span<const std::uint8_t> src);

 private:
  std::size_t EscapeCrc(std::uint8_t* dst, std::uint32_t crc, bool crc32);
};

// Header-hunt steps.
enum class ZHunt : std::uint8_t { SeekPad, SeekDle, SeekFormat, Binary16, Binary32, Hex };

// Decodes what arrives: the hunt for a header and the collection of data
// subpackets. Each call consumes what it can of the span and says how much.
class ZmodemDecoder {
 public:
  // Longest data subpacket taken; longer ones are "block too long".
  std::uint16_t MaxSubpacket = 8192;

  // Type and ZP0..ZP3 of the last header received.
  std::array<std::uint8_t, 5> RxHeader{};
  // Position of the last ZACK, ZRPOS, ZDATA or ZEOF.
  std::uint32_t HeaderPos = 0;
  bool LastHeaderHex = false;
  // The frame being received uses CRC-32 (set by the header's format).
  bool Crc32Active = false;
  std::uint16_t CanCount = 0;
  // Data bytes of the subpacket being collected.
  std::uint16_t DataCount = 0;

  void ResetHunt();
  void ResetSubpacket();
  ZHunt HuntStep() const { return hunt_; }

  // Feeds bytes to the hunt until a header is complete, a header's CRC fails
  // (the hunt starts over), five CANs arrive, or the span is used up. status
  // becomes zsGotHeader, zsBadCrc, zsCancel or zsHunting. Returns the bytes
  // consumed; what follows a header is left for the caller.
  std::size_t HuntHeader(std::span<const std::uint8_t> in, std::uint16_t& status);

  // Collects a data subpacket into block (room for MaxSubpacket bytes).
  // complete is set when the subpacket ended: status zsGotCrcE..zsGotCrcQ when
  // good, zsBadCrc or zsBlockTooLong when not. zsCancel leaves complete false.
  std::size_t GetSubpacket(std::span<const std::uint8_t> in, std::uint8_t* block, std::uint16_t& status,
                           bool& complete);

 private:
  bool CountCan();  // true at the fifth CAN in a row
  bool HeaderByte(std::uint8_t b);  // true when the header's last byte arrived
  void StartCrc();

  ZHunt hunt_ = ZHunt::SeekPad;
  std::uint8_t index_ = 0;
  bool hexHalf_ = false;
  std::uint8_t hexValue_ = 0;
  bool dlePending_ = false;
  std::uint32_t crc_ = 0;
  std::array<std::uint8_t, 9> hdr_{};
  bool crcPhase_ = false;
  std::uint8_t crcBytes_ = 0;
  std::array<std::uint8_t, 4> crcIn_{};
  std::uint16_t savedStatus_ = 0;
};

}  // namespace zc
