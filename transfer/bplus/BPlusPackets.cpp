/*
 * Builds and sends B+ packets and takes the host's packets and acknowledgements apart as the bytes
 * arrive. BSendPacket numbers the data the caller has put in the slot at BNext, and the slot keeps
 * it for a repeat until AckDigit sees its number come back. BGetAck waits for that answer and
 * hands over to BGetPacket when the host starts a packet instead. Both keep their place in the
 * engine record and return More when the bytes run out, so the next call goes on from there.
 */
#include "transfer/bplus/BPlusPackets.h"

#include "transfer/Crc.h"

namespace zc {
namespace {

void Put(TProtocolData& P, const std::vector<std::uint8_t>& bytes) {
  if (P.Port && !bytes.empty()) P.Port->PutBlock(bytes);
}

// A zero entry means the byte goes out as it is; otherwise the entry is the partner sent after
// DLE. ETX (0x03) goes out as DLE 0x43 under the default mask.
void PutQuoted(std::vector<std::uint8_t>& out, std::uint8_t c, const std::array<std::uint8_t, 256>& quote) {
  if (quote[c]) {
    out.push_back(kBpDLE);
    out.push_back(quote[c]);
  } else {
    out.push_back(c);
  }
}

// One byte with its quoting undone; false when none is complete yet.
bool BGetUnquoted(TProtocolData& P, std::uint8_t& c, bool& quoted) {
  TBPlusData& b = BPlus(P);
  quoted = false;
  // A DLE whose partner has not arrived is remembered in BPending, so the next call reads only the
  // partner.
  if (!b.BPending) {
    if (P.Port->GetChar(c) != 0) return false;
    if (c != kBpDLE) return true;
    b.BPending = true;
  }
  std::uint8_t partner = 0;
  if (P.Port->GetChar(partner) != 0) return false;
  b.BPending = false;
  c = BPlusUnquote(partner);
  quoted = true;
  return true;
}

void TakeError(TProtocolData& P) {
  ++P.BlockErrors;
  ++P.TotalErrors;
  P.ForceStatus = true;
}

}  // namespace

TBPlusData& BPlus(TProtocolData& P) { return P.EngineAs<TBPlusData>(); }

std::uint32_t BPlusIncSeq(std::uint32_t seq) { return (seq + 1) % 10; }

void BPlusBuildQuoteTable(std::array<std::uint8_t, 256>& table, const std::array<std::uint8_t, 8>& mask) {
  table.fill(0);
  BPlusAddQuoteMask(table, mask);
}

// Only sets entries, so a second mask can be merged into a table already built. Bit 5 gives
// table[0x05] = 0x45; bit 49 lies in the upper half and gives table[0x91] = 0x71.
void BPlusAddQuoteMask(std::array<std::uint8_t, 256>& table, const std::array<std::uint8_t, 8>& mask) {
  for (int bit = 0; bit < 64; ++bit) {
    if (!(mask[bit / 8] & (0x80 >> (bit % 8)))) continue;
    if (bit < 32) table[bit] = static_cast<std::uint8_t>(0x40 + bit);
    else table[0x80 + bit - 32] = static_cast<std::uint8_t>(0x60 + bit - 32);
  }
}

std::uint16_t BPlusUpdateCheck(std::uint16_t check, std::uint8_t c, bool crc) {
  if (crc) return static_cast<std::uint16_t>((check << 8) ^ kCrc16Table[((check >> 8) ^ c) & 0xFF]);
  // Doubles the sum and folds the carry back in at the bottom, before and after adding the byte.
  // For check 0x81 and c 0x90, 0x102 becomes 0x03 and the result is 0x93.
  unsigned v = static_cast<unsigned>(check) * 2;
  if (v > 255) v = (v & 255) + 1;
  v += c;
  if (v > 255) v = (v & 255) + 1;
  return static_cast<std::uint16_t>(v);
}

// The check runs over the plain values while the line carries the quoted ones. DLE and 'B' are
// left out of it; the sequence digit and the closing ETX count.
std::vector<std::uint8_t> BPlusEncodePacket(std::uint8_t seqDigit, std::uint8_t type, const std::uint8_t* data,
                                            std::size_t length, bool crc,
                                            const std::array<std::uint8_t, 256>& quote) {
  std::vector<std::uint8_t> out;
  out.reserve(length * 2 + 10);
  out.push_back(kBpDLE);
  out.push_back('B');
  out.push_back(seqDigit);
  std::uint16_t check = crc ? 0xFFFF : 0;
  check = BPlusUpdateCheck(check, seqDigit, crc);
  PutQuoted(out, type, quote);
  check = BPlusUpdateCheck(check, type, crc);
  for (std::size_t i = 0; i < length; ++i) {
    PutQuoted(out, data[i], quote);
    check = BPlusUpdateCheck(check, data[i], crc);
  }
  out.push_back(kBpETX);
  check = BPlusUpdateCheck(check, kBpETX, crc);
  if (crc) {
    PutQuoted(out, static_cast<std::uint8_t>(check >> 8), quote);
    PutQuoted(out, static_cast<std::uint8_t>(check & 0xFF), quote);
  } else {
    PutQuoted(out, static_cast<std::uint8_t>(check & 0xFF), quote);
  }
  return out;
}

void BPlusReset(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BAborting = false;
  b.BSeq = 0;
  b.BRingSize = 1;
  b.BOldest = b.BNext = 1;
  b.BOutstanding = 0;
  b.BResend = 0;
  b.BResendPending = false;
  b.BAckSkip = 0;
  b.BBlockSize = 4;
  P.BlockLength = 512;
  b.BCrc = false;
  P.BlockCheckMethod = bcmChecksum;
  b.BNegotiated = false;
  b.BSendAhead = 0;
  b.BPending = false;
  b.BOurMask = kBPlusDefaultMask;
  BPlusBuildQuoteTable(b.BQuoteTable, b.BOurMask);
}

void BSendAck(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  if (b.BAborting) return;
  Put(P, {kBpDLE, static_cast<std::uint8_t>('0' + b.BSeq)});
}

void BSendNak(TProtocolData& P) { Put(P, {kBpNAK}); }

namespace {

void BSendSlot(TProtocolData& P, std::uint32_t n) {
  TBPlusData& b = BPlus(P);
  const TBPlusSlot& s = b.BSlots[n];
  Put(P, BPlusEncodePacket(static_cast<std::uint8_t>('0' + s.Seq), s.Type, s.Buffer.data(), s.Length,
                           b.BCrc && b.BNegotiated, b.BQuoteTable));
}

std::uint32_t NextSlot(const TBPlusData& b, std::uint32_t n) { return b.BRingSize == 2 ? (n == 1 ? 2 : 1) : 1; }

}  // namespace

// The caller has put length bytes into BSlots[BNext].Buffer and made sure that BOutstanding is
// below BRingSize; in a full ring that slot still holds an unacknowledged packet.
void BSendPacket(TProtocolData& P, std::uint8_t type, std::uint16_t length) {
  TBPlusData& b = BPlus(P);
  b.BSeq = BPlusIncSeq(b.BSeq);
  TBPlusSlot& s = b.BSlots[b.BNext];
  s.Seq = static_cast<std::uint16_t>(b.BSeq);
  s.Type = type;
  s.Length = length;
  BSendSlot(P, b.BNext);
  b.BNext = NextSlot(b, b.BNext);
  ++b.BOutstanding;
}

// Drops the unacknowledged packets and sends the text, cut at the slot size. From then on
// BAborting withholds acknowledgements, makes BGetAck skip host packets, and lets trouble end the
// wait instead of starting a retry.
void BSendFailure(TProtocolData& P, const char* text) {
  TBPlusData& b = BPlus(P);
  b.BOldest = b.BNext = 1;
  b.BOutstanding = 0;
  b.BAborting = true;
  std::size_t n = 0;
  for (; text[n] && n < kBPlusSlotSize; ++n) b.BSlots[b.BNext].Buffer[n] = static_cast<std::uint8_t>(text[n]);
  BSendPacket(P, 'F', static_cast<std::uint16_t>(n));
}

// BPacketStep says what comes next: 0 DLE, 1 'B', 2 the sequence digit, 3 the type, 4 data up to
// ETX, 5 the check. An accepted packet is not acknowledged here, and the next one overwrites slot
// 0.
TBPlusResult BGetPacket(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  TBPlusSlot& rx = b.BSlots[0];
  const bool crc = b.BCrc && b.BNegotiated;
  for (;;) {
    std::uint8_t c = 0;
    bool quoted = false;
    if (b.BPacketStep <= 2) {
      if (P.Port->GetChar(c) != 0) return TBPlusResult::More;
      if (c == kBpENQ) {
        BSendAck(P);
        b.BPacketStep = 0;
        continue;
      }
      switch (b.BPacketStep) {
        case 0:
          if (c == kBpDLE) b.BPacketStep = 1;
          break;
        case 1:
          b.BPacketStep = c == 'B' ? 2 : 0;
          break;
        default:
          b.BCheck = BPlusUpdateCheck(crc ? 0xFFFF : 0, c, crc);
          b.BRxSeq = static_cast<std::uint32_t>(c - '0');
          b.BPacketStep = 3;
          break;
      }
      continue;
    }
    if (b.BPacketStep < 6) {
      if (!BGetUnquoted(P, c, quoted)) return TBPlusResult::More;
      if (b.BPacketStep == 3) {
        b.BRxType = c;
        rx.Type = c;
        rx.Length = 0;
        b.BOverflow = false;
        b.BCrcBytes = 0;
        b.BCheck = BPlusUpdateCheck(b.BCheck, c, crc);
        b.BPacketStep = 4;
      } else if (b.BPacketStep == 4) {
        b.BCheck = BPlusUpdateCheck(b.BCheck, c, crc);
        // A quoted ETX is data; only a bare one ends the packet.
        if (c == kBpETX && !quoted) {
          b.BPacketStep = 5;
        } else if (rx.Length < kBPlusSlotSize) {
          rx.Buffer[rx.Length++] = c;
        } else {
          b.BOverflow = true;  // longer than a slot: the packet is bad
        }
      } else if (crc) {
        // Running the received CRC, high byte first, through the CRC leaves zero if the packet is
        // intact, hence the BRxCheck of 0.
        b.BCheck = BPlusUpdateCheck(b.BCheck, c, crc);
        if (++b.BCrcBytes == 2) {
          b.BRxCheck = 0;
          b.BPacketStep = 6;
        }
      } else {
        b.BRxCheck = c;
        b.BCheck &= 0xFF;
        b.BPacketStep = 6;
      }
      if (b.BPacketStep != 6) continue;
    }
    // Step 6: the packet is complete.
    b.BPacketStep = 0;
    if (b.BOverflow || b.BCheck != b.BRxCheck) {
      P.ProtocolStatus = b.BOverflow ? psLongPacket : psBlockCheckError;
      TakeError(P);
      if (P.BlockErrors > 10) return TBPlusResult::Failed;
      // After negotiation a run of bad packets draws one NAK, until an accepted packet clears
      // BNakSent; before it each bad packet draws its own.
      if (!b.BNakSent || !b.BNegotiated) {
        BSendNak(P);
        b.BNakSent = true;
      }
      continue;
    }
    // A failure packet is taken whatever its number. Otherwise a repeat of BSeq is acknowledged
    // again and dropped. With BExpected 4, a 5 is dropped without a report and a 7 reports a
    // sequence error.
    if (b.BRxType != 'F') {
      if (b.BRxSeq == b.BSeq) {
        P.ProtocolStatus = psDuplicateBlock;
        BSendAck(P);
        continue;
      }
      if (b.BRxSeq != b.BExpected) {
        if (b.BRxSeq != BPlusIncSeq(b.BExpected)) ReportProtocolError(P, ecSequenceError);
        continue;
      }
      P.ProtocolStatus = psOK;
    }
    // The host's number becomes ours, so the next BSendAck answers this packet and our next packet
    // follows on from it. While aborting, BSeq stays the number of the 'F' packet.
    if (!b.BAborting) b.BSeq = b.BRxSeq % 10;
    b.BRxCount = rx.Length + 1u;
    b.BNakSent = false;
    return TBPlusResult::Done;
  }
}

void BResetAck(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BAckStep = 0;
  b.BAckSkip = 0;
  b.BTimedOut = false;
  SetTickTimer(b.BAckTimer, P.HandshakeWait);
}

namespace {

// A NAK or a time-out: ask the host to repeat its acknowledgement, or give up.
TBPlusResult AckTrouble(TProtocolData& P, bool timeout) {
  TBPlusData& b = BPlus(P);
  TakeError(P);
  if (timeout) P.ProtocolStatus = psTimeout;
  if (P.BlockErrors > 10 || b.BAborting) {
    // A time-out is reported only now, when no retry is left.
    ReportProtocolError(P, timeout ? ecTimeout : ecTooManyErrors);
    return TBPlusResult::Failed;
  }
  // Each ENQ asks for the host's last acknowledgement. The first answer is skipped; the second
  // tells AckDigit whether the packets arrived or have to go out again.
  Put(P, {kBpENQ, kBpENQ});
  b.BResendPending = true;
  b.BAckSkip = 1;
  SetTickTimer(b.BAckTimer, P.HandshakeWait);
  return TBPlusResult::More;
}

// With packets 4 and 5 outstanding, a 4 frees the oldest slot, a 5 means both arrived, and a 3
// means the host has neither.
TBPlusResult AckDigit(TProtocolData& P, std::uint32_t d) {
  TBPlusData& b = BPlus(P);
  if (b.BOutstanding == 0) return TBPlusResult::More;
  const TBPlusSlot& oldest = b.BSlots[b.BOldest];
  if (d == oldest.Seq) {
    b.BLastAcked = oldest.Length;
    b.BOldest = NextSlot(b, b.BOldest);
    --b.BOutstanding;
    if (b.BResend > 0) --b.BResend;
    b.BResendPending = false;
    return TBPlusResult::Done;
  }
  if (b.BOutstanding == 2 && d == b.BSlots[NextSlot(b, b.BOldest)].Seq) {
    ReportProtocolError(P, ecSequenceError);
    b.BLastAcked = static_cast<std::uint16_t>(oldest.Length + b.BSlots[NextSlot(b, b.BOldest)].Length);
    b.BOldest = NextSlot(b, NextSlot(b, b.BOldest));
    b.BOutstanding = 0;
    b.BResendPending = false;
    return TBPlusResult::Done;
  }
  // Adding 9 modulo 10 steps one back, from 0 to 9. Unless an ENQ pair asked for it, this is a
  // repeat of an old acknowledgement and is ignored.
  if (d == (oldest.Seq + 9u) % 10) {
    if (b.BResendPending) {
      b.BResendPending = false;
      // A round of resending adds 3 and an acknowledgement of the oldest takes 1 off; four rounds
      // with none between reach 12 and cut the ring to one slot.
      b.BResend += 3;
      std::uint32_t n = b.BOldest;
      for (std::uint32_t i = 0; i < b.BOutstanding; ++i, n = NextSlot(b, n)) BSendSlot(P, n);
      if (b.BResend > 11) b.BRingSize = 1;
    }
    return TBPlusResult::More;
  }
  if (b.BAborting) return TBPlusResult::More;
  return AckTrouble(P, true);
}

}  // namespace

TBPlusResult BGetAck(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  for (;;) {
    if (b.BAckStep == 2) {
      TBPlusResult r = BGetPacket(P);
      if (r == TBPlusResult::More) {
        if (TickTimerDone(b.BAckTimer)) {
          b.BAckStep = 0;
          b.BPacketStep = 0;
          if (AckTrouble(P, true) == TBPlusResult::Failed) return TBPlusResult::Failed;
        }
        return TBPlusResult::More;
      }
      b.BAckStep = 0;
      if (r == TBPlusResult::Failed) return TBPlusResult::Failed;
      if (b.BAborting) continue;  // skipped while aborting
      return TBPlusResult::Done;
    }
    std::uint8_t c = 0;
    if (P.Port->GetChar(c) != 0) {
      if (!TickTimerDone(b.BAckTimer)) return TBPlusResult::More;
      b.BAckStep = 0;
      if (AckTrouble(P, true) == TBPlusResult::Failed) return TBPlusResult::Failed;
      continue;
    }
    // A byte from the host restarts the wait, except while aborting, when the time must run out
    // even if the host keeps sending.
    if (!b.BAborting) SetTickTimer(b.BAckTimer, P.HandshakeWait);
    if (b.BAckStep == 0) {
      if (c == kBpDLE) {
        b.BAckStep = 1;
      } else if (c == kBpETX) {
        // A bare ETX is taken as the tail of a packet whose start was missed.
        TakeError(P);
        if (P.BlockErrors > 10 || b.BAborting) return TBPlusResult::Failed;
        BSendNak(P);
      } else if (c == kBpNAK) {
        if (AckTrouble(P, false) == TBPlusResult::Failed) return TBPlusResult::Failed;
      }
      continue;
    }
    b.BAckStep = 0;
    if (c >= '0' && c <= '9') {
      if (b.BAckSkip > 0) {
        --b.BAckSkip;
        continue;
      }
      TBPlusResult r = AckDigit(P, static_cast<std::uint32_t>(c - '0'));
      if (r != TBPlusResult::More) return r;
    } else if (c == ';') {
      P.ProtocolStatus = psBPlusWait;
    } else if (c == 'B') {
      // DLE 'B' is already read, so BGetPacket joins in at the sequence digit, expecting the
      // number after BSeq.
      b.BExpected = BPlusIncSeq(b.BSeq);
      b.BPacketStep = 2;
      b.BAckStep = 2;
    }
  }
}

}  // namespace zc
