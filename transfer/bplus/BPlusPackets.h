// The B+ packet layer: quoting, the checksum and CRC of a packet, and the
// engine part of the record that the packet receiver, the acknowledgement
// waiter and the transfers share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "transfer/ProtocolData.h"

namespace zc {

constexpr std::uint8_t kBpENQ = 0x05, kBpETX = 0x03, kBpDLE = 0x10, kBpNAK = 0x15, kBpESC = 0x1B;
constexpr std::size_t kBPlusSlotSize = 2048;
// Our quote mask: ETX, ENQ, DLE, XON, XOFF and NAK.
constexpr std::array<std::uint8_t, 8> kBPlusDefaultMask = {0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00};
// The host asks us to wait (DLE ";").
constexpr std::uint16_t psBPlusWait = 24;

struct TBPlusSlot {
  std::uint16_t Seq = 0;
  std::uint16_t Length = 0;
  std::uint8_t Type = 0;
  std::array<std::uint8_t, kBPlusSlotSize> Buffer{};
};

struct TBPlusData : TEngineData {
  std::uint32_t BSeq = 0;
  std::uint32_t BExpected = 0;
  std::uint32_t BRxSeq = 0;
  std::uint8_t BRxType = 0;
  std::uint32_t BRxCount = 0;
  std::uint16_t BCheck = 0;
  std::uint16_t BRxCheck = 0;
  int BCrcBytes = 0;           // CRC bytes of the packet read so far
  bool BOverflow = false;      // the packet's data did not fit the slot
  bool BPending = false;       // a DLE was read, its partner is still to come
  std::array<std::uint8_t, 256> BQuoteTable{};
  std::array<std::uint8_t, 8> BOurMask = kBPlusDefaultMask;
  std::array<std::uint8_t, 17> BHostParams{};
  std::uint32_t BHostParamCount = 0;
  // agreed values
  std::uint8_t BSendAhead = 0;
  std::uint8_t BOurBlockSize = 4;  // in units of 128
  std::uint8_t BBlockSize = 4;
  bool BCrc = false;
  std::uint8_t BDownloadResume = 0;
  bool BNegotiated = false;
  bool BAborting = false;
  // slot 0 receives; 1 and 2 are the send ring
  std::array<TBPlusSlot, 3> BSlots{};
  std::uint32_t BRingSize = 1;
  std::uint32_t BOldest = 1;
  std::uint32_t BNext = 1;
  std::uint32_t BOutstanding = 0;
  std::int32_t BResend = 0;
  bool BResendPending = false;
  int BAckSkip = 0;  // answers to the ENQ ENQ still to be skipped
  bool BNakSent = false;
  bool BTimedOut = false;
  std::uint16_t BLastAcked = 0;
  bool BDownload = false;
  std::uint16_t BPacketTimer = 0;
  std::uint8_t BPacketStep = 0;
  std::uint8_t BAckStep = 0;
  std::uint8_t BEntryStep = 0;
  TickTimer BAckTimer;
  // transfers
  std::uint8_t BState = 0;
  std::int32_t BSavedError = 0;
  bool BResuming = false;
  bool BEndOfFile = false;
};

std::uint32_t BPlusIncSeq(std::uint32_t seq);
// Builds the quote table from a 64-bit mask (most significant bit first).
void BPlusBuildQuoteTable(std::array<std::uint8_t, 256>& table, const std::array<std::uint8_t, 8>& mask);
// Adds the bits of more to the table.
void BPlusAddQuoteMask(std::array<std::uint8_t, 256>& table, const std::array<std::uint8_t, 8>& mask);
// The byte a quoted partner stands for.
inline std::uint8_t BPlusUnquote(std::uint8_t c) {
  return static_cast<std::uint8_t>(c < 0x60 ? (c & 0x1F) : ((c & 0x1F) | 0x80));
}
// One step of the packet check (CRC-16/CCITT-FALSE or the B+ checksum).
std::uint16_t BPlusUpdateCheck(std::uint16_t check, std::uint8_t c, bool crc);
// A whole packet as it goes on the line.
std::vector<std::uint8_t> BPlusEncodePacket(std::uint8_t seqDigit, std::uint8_t type, const std::uint8_t* data,
                                            std::size_t length, bool crc, const std::array<std::uint8_t, 256>& quote);

enum class TBPlusResult { More, Done, Failed };

// Resets all B+ state to its start values (after the host's ENQ).
void BPlusReset(TProtocolData& P);
void BSendAck(TProtocolData& P);
void BSendNak(TProtocolData& P);
void BSendPacket(TProtocolData& P, std::uint8_t type, std::uint16_t length);
void BSendFailure(TProtocolData& P, const char* text);
// The packet receiver over the waiting bytes: Done when a packet was taken
// (slot 0, BRxType, BRxCount), Failed after too many bad packets.
TBPlusResult BGetPacket(TProtocolData& P);
// The acknowledgement waiter over the waiting bytes and its timer.
TBPlusResult BGetAck(TProtocolData& P);
void BResetAck(TProtocolData& P);

TBPlusData& BPlus(TProtocolData& P);

}  // namespace zc
