// The Kermit sender: Send-Init, then per file its header, the data packets
// through the window table and the end of file; at the end of the batch "B".
#include <algorithm>

#include "transfer/kermit/KermitEngine.h"
#include "transfer/ProtocolFiles.h"

namespace zc {
namespace {

using Loop = TKLoop;

// Reads the next piece of the file into KWorkBuffer. false on a read error.
bool KReadWork(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  std::uint16_t count = kKermitMaxData;
  P.LastError = 0;
  // ReadProc takes the wanted size in count and returns there the size it read; true marks the end
  // of the file, which may come together with data. The file is therefore used up only when KAtEof
  // is set and KWorkIndex has reached KWorkCount.
  k.KAtEof = P.ReadProc ? P.ReadProc(P, k.KWorkBuffer, count) : true;
  if (count > kKermitMaxData) count = kKermitMaxData;
  k.KWorkCount = count;
  k.KWorkIndex = 0;
  P.FileOffset += count;
  return P.LastError == 0;
}

// The room of a data field: the whole packet stays within the length the
// other side takes.
std::size_t DataRoom(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  std::size_t checkLen = KermitCheckLength(KCheckInForce(P));
  std::size_t room = k.KLongOn ? static_cast<std::size_t>(k.Ours.Maxlx) - 5 : static_cast<std::size_t>(k.Ours.Maxl) - 2;
  // With Maxl 94 and a one-byte check this gives 92 - 1 = 91. The floor of 5 matches the one[5]
  // buffer in KEncodeData, so one encoded unit has room; if none fitted, KEncodeData would take
  // the empty field for the end of the file.
  room = room > checkLen + 5 ? room - checkLen : 5;
  return std::min(room, kKermitMaxData);
}

// Fills dest with the next data field. Returns false at the end of the file
// (nothing encoded) or on a read error (LastError set).
bool KEncodeData(TProtocolData& P, std::uint8_t* dest, std::uint16_t& count) {
  TKermitData& k = Kermit(P);
  count = 0;
  if (k.KAtEof && k.KWorkIndex >= k.KWorkCount) {
    P.ProtocolStatus = psEndFile;
    return false;
  }
  KermitPrefixing x = KPrefixing(P);
  std::size_t room = DataRoom(P);
  std::uint32_t taken = 0;
  std::uint8_t one[5];
  while (count < room) {
    // One packet may draw on several reads: an empty work buffer is refilled while the field still
    // has room. A read of no bytes ends the field even without KAtEof.
    if (k.KWorkIndex >= k.KWorkCount) {
      if (k.KAtEof) break;
      if (!KReadWork(P)) {
        KCancel(P);
        return false;
      }
      if (k.KWorkCount == 0) break;
    }
    std::size_t used = 0;
    std::size_t n = KermitEncodeOne({k.KWorkBuffer + k.KWorkIndex, static_cast<std::size_t>(k.KWorkCount - k.KWorkIndex)},
                                    x, one, used);
    // An encoded unit is never split between packets. With count 90, room 91 and n 2 the loop ends
    // here, KWorkIndex stays put and the unit opens the next packet.
    if (count + n > room) break;
    std::copy_n(one, n, dest + count);
    count = static_cast<std::uint16_t>(count + n);
    k.KWorkIndex = static_cast<std::uint16_t>(k.KWorkIndex + used);
    taken += static_cast<std::uint32_t>(used);
  }
  if (count == 0) {
    P.ProtocolStatus = psEndFile;
    return false;
  }
  // Counts file bytes when they are first encoded. A resend uses the data stored in its slot and
  // does not come through here, so it is not counted twice.
  P.BytesTransferred += taken;
  std::uint32_t left = P.BytesRemaining;
  P.BytesRemaining = left > taken ? left - taken : 0;
  if (P.TimerStarted) P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
  return true;
}

// Opens the next file of the batch and reads its first piece.
bool KOpenFile(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  P.ForceStatus = true;
  std::string name;
  // false has two meanings, which KtWaitEofAck tells apart by LastError: 0 means that no further
  // file follows, anything else that opening or reading failed.
  if (!P.NextFileProc || !P.NextFileProc(P, name)) return false;
  // The counters of the last file stay on show when no file follows.
  P.BytesTransferred = 0;
  P.TotalErrors = 0;
  P.BlockErrors = 0;
  P.ElapsedTicks = 0;
  P.PathName = name.substr(0, kMaxPathName);
  P.LastError = 0;
  if (P.PrepareReadProc) P.PrepareReadProc(P);
  if (P.LastError != 0) return false;
  P.FileOffset = 0;
  if (!KReadWork(P)) return false;
  k.TransmitFile = true;
  k.FileLogged = false;
  if (P.LogProc) P.LogProc(P, lfTransmitStart);
  // Advanced once per file here and not in KSendFileHeader, so a repeated header keeps its number.
  k.KSeq = KermitIncSeq(static_cast<std::uint8_t>(k.KSeq));
  SetTickTimer(P.ElapsedTimer, 0);
  P.TimerStarted = true;
  return true;
}

void KSendFileHeader(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  std::vector<std::uint8_t> name = KermitEncodeText(LineFileName(P), KPrefixing(P), DataRoom(P));
  KSendPacket(P, 'F', name, k.KSeq, KCheckInForce(P));
}

// The in-use slot of sequence number seq, or 0.
std::uint16_t FindSlot(TKermitData& k, std::uint32_t seq) {
  for (std::uint16_t s = 1; s <= k.KSlots; ++s)
    if (k.Slots[s].InUse && k.Slots[s].Seq == seq) return s;
  return 0;
}

bool AnySlotInUse(TKermitData& k) {
  for (std::uint16_t s = 1; s <= k.KSlots; ++s)
    if (k.Slots[s].InUse) return true;
  return false;
}

// The oldest packet not yet acknowledged: what the other side waits for.
std::uint16_t OldestSlot(TKermitData& k) {
  // Walks from the newest slot back round the ring, so the last hit is the oldest. With four
  // slots, KCurrentSlot 2 and slots 2 and 4 in use, it visits 2, 1, 4, 3 and returns 4.
  std::uint16_t s = k.KCurrentSlot;
  std::uint16_t oldest = 0;
  for (int i = 0; i < k.KSlots; ++i, s = k.PrevSlot(s))
    if (k.Slots[s].InUse) oldest = s;
  return oldest;
}

// Sends nothing itself, and serves first sends as well as repeats. It names the slot and arms the
// output-empty trigger; the KtSendData step then sends the packet, and TransmitTimeout limits how
// long the output may take to drain.
void SendAgain(TProtocolData& P, std::uint16_t slot) {
  TKermitData& k = Kermit(P);
  k.KSendSlot = slot;
  KArmTimer(P, P.TransmitTimeout);
  KArmOutputEmpty(P);
  k.State = KtSendData;
}

Loop Failed(TKermitData& k) {
  k.State = KtError;
  return Loop::GoOn;
}

Loop TransmitStep(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger) {
  TKermitData& k = Kermit(P);
  switch (k.State) {
    case KtStart:
      k.KSeq = 0;
      KSendInit(P);
      KArmTimer(P, P.HandshakeWait);
      k.State = KtWaitInit;
      return Loop::Data;

    case KtWaitInit: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Timeout) {
        if (KCountError(P)) return Failed(k);
        KFlushInput(P);
        k.State = KtStart;
        return Loop::GoOn;
      }
      if (ev == TKEvent::Bad) {
        k.State = KtStart;
        return Loop::GoOn;
      }
      if (ev != TKEvent::Good) return Loop::Data;
      const KermitRxPacket& pk = k.Reader.Packet();
      if (pk.Type == 'E') return Failed(k);
      if (pk.Type == 'Y') {
        if (KTakeParams(P, {pk.Data, pk.Length}, false) != 0) return Failed(k);
        P.BlockErrors = 0;
        k.KNegotiated = true;
        k.Reader.SetCheckType(k.Ours.Chkt);
        k.State = KtOpenFile;
        return Loop::GoOn;
      }
      if (KCountError(P)) return Failed(k);
      k.State = KtStart;
      return Loop::GoOn;
    }

    case KtOpenFile:
      if (!KOpenFile(P)) return Failed(k);
      k.State = KtSendFile;
      return Loop::GoOn;

    case KtSendFile:
      P.ForceStatus = true;
      KSendFileHeader(P);
      KArmTimer(P, P.HandshakeWait);
      k.State = KtWaitFileAck;
      return Loop::Data;

    case KtWaitFileAck: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Timeout) {
        if (KCountError(P)) return Failed(k);
        k.State = KtSendFile;
        return Loop::GoOn;
      }
      if (ev == TKEvent::Bad) {
        k.State = KtSendFile;
        return Loop::GoOn;
      }
      if (ev != TKEvent::Good) return Loop::Data;
      const KermitRxPacket& pk = k.Reader.Packet();
      if (pk.Type == 'E' || pk.Type == 'Z') return Failed(k);
      if (pk.Type == 'Y' && pk.Seq == k.KLastSentSeq) {
        P.BlockErrors = 0;
        for (auto& s : k.Slots) s = TKermitSlot{};
        k.KCurrentSlot = 1;
        k.State = KtFill;
        return Loop::GoOn;
      }
      if (KCountError(P)) return Failed(k);
      k.State = KtSendFile;
      return Loop::GoOn;
    }

    case KtFill: {
      std::uint16_t next = k.NextSlot(k.KCurrentSlot);
      if (k.Slots[next].InUse) {
        k.State = KtWaitAck;
        return Loop::Data;
      }
      std::uint16_t count = 0;
      if (!KEncodeData(P, k.SlotData(next), count)) {
        if (P.LastError != 0) return Failed(k);
        if (!AnySlotInUse(k)) {
          k.KSeq = KermitIncSeq(static_cast<std::uint8_t>(k.KSeq));
          k.State = KtSendEof;
          return Loop::GoOn;
        }
        k.State = KtWaitAck;
        return Loop::Data;
      }
      k.KSeq = KermitIncSeq(static_cast<std::uint8_t>(k.KSeq));
      k.KCurrentSlot = next;
      TKermitSlot& s = k.Slots[next];
      s.Length = count;
      s.Seq = k.KSeq;
      s.InUse = true;
      s.Retries = 0;
      SendAgain(P, next);
      return Loop::Stop;
    }

    case KtSendData: {
      // Answers that come meanwhile are kept for the wait that follows.
      if (P.AvailTrigger > 0 && Trigger == P.AvailTrigger) KReadAhead(P);
      bool empty = Msg == msgTriggerStatus && P.OutBuffUsedTrigger > 0 && Trigger == P.OutBuffUsedTrigger;
      if (empty || (Msg != 0 && P.Port && P.Port->OutBuffUsed() == 0)) {
        P.ForceStatus = true;
        TKermitSlot& s = k.Slots[k.KSendSlot];
        if (s.InUse) KSendPacket(P, 'D', {k.SlotData(k.KSendSlot), s.Length}, s.Seq, KCheckInForce(P));
        KArmTimer(P, P.HandshakeWait);
        k.State = KtWaitAck;
        return Loop::GoOn;
      }
      if (Msg == msgTriggerTimer && Trigger == P.TimeoutTrigger) {
        ReportProtocolError(P, ecTimeout);
        return Failed(k);
      }
      return Loop::Stop;
    }

    case KtWaitAck: {
      bool room = !k.Slots[k.NextSlot(k.KCurrentSlot)].InUse && !(k.KAtEof && k.KWorkIndex >= k.KWorkCount);
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::None) {
        // Filling goes on at once while there is room; otherwise the wait
        // stays, so that its time-out is not lost.
        if (room || !AnySlotInUse(k)) {
          k.State = KtFill;
          return Loop::GoOn;
        }
        return Loop::Data;
      }
      if (ev == TKEvent::Timeout || ev == TKEvent::Bad) {
        std::uint16_t oldest = OldestSlot(k);
        if (oldest == 0) {
          k.State = KtFill;
          return Loop::GoOn;
        }
        SendAgain(P, oldest);
        return Loop::Stop;
      }
      const KermitRxPacket& pk = k.Reader.Packet();
      if (pk.Type == 'E') return Failed(k);
      if (pk.Type == 'Y') {
        P.BlockErrors = 0;
        if (pk.Length == 0 || (pk.Data[0] != 'D' && pk.Data[0] != 'X' && pk.Data[0] != 'Z')) {
          if (std::uint16_t s = FindSlot(k, pk.Seq)) k.Slots[s].InUse = false;
          KArmTimer(P, P.HandshakeWait);
          k.State = KtFill;
          return Loop::GoOn;
        }
        P.ProtocolStatus = psCancelRequested;
        return Failed(k);
      }
      if (KCountBad(P)) return Failed(k);
      if (std::uint16_t s = FindSlot(k, pk.Seq)) {
        if (++k.Slots[s].Retries < P.HandshakeRetry) {
          SendAgain(P, s);
          return Loop::Stop;
        }
        return Failed(k);
      }
      if (pk.Seq == KermitIncSeq(static_cast<std::uint8_t>(k.KSeq))) {
        if (k.KSlots == 1) {
          // Without windows the other side asks for the next packet only
          // once it has the last one: that one is acknowledged.
          if (std::uint16_t s = FindSlot(k, k.KSeq)) k.Slots[s].InUse = false;
          KArmTimer(P, P.HandshakeWait);
        } else if (!AnySlotInUse(k)) {
          KArmTimer(P, P.HandshakeWait);
        }
        // With windows and packets still out, it may have them all (their
        // ACKs lost, and its time-out asks for the next) or have got one
        // damaged and guessed at its number. Neither frees a slot: our own
        // time-out, left running, sends the oldest again, and that is
        // wanted or acknowledged again.
      }
      k.State = KtFill;
      return Loop::GoOn;
    }

    case KtSendEof:
      P.ForceStatus = true;
      k.KDataCount = 0;
      KSendPacket(P, 'Z');
      KArmTimer(P, P.HandshakeWait);
      k.State = KtWaitEofAck;
      return Loop::Data;

    case KtWaitEofAck: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Timeout || ev == TKEvent::Bad) {
        k.State = KtSendEof;
        return Loop::GoOn;
      }
      if (ev != TKEvent::Good) return Loop::Data;
      const KermitRxPacket& pk = k.Reader.Packet();
      if (pk.Type == 'E') return Failed(k);
      if (pk.Type == 'Y' && pk.Seq != (k.KSeq & 63)) return Loop::Data;  // a late answer to a data packet
      if (pk.Type == 'Y') {
        P.BlockErrors = 0;
        // The file is sent once its end is acknowledged.
        if (P.FinishReadProc) P.FinishReadProc(P);
        if (P.LogProc) P.LogProc(P, lfTransmitOk);
        k.FileLogged = true;
        k.TransmitFile = false;
        P.TimerStarted = false;
        if (!KOpenFile(P)) {
          if (P.LastError != 0) return Failed(k);
          k.KSeq = KermitIncSeq(static_cast<std::uint8_t>(k.KSeq));
          k.State = KtSendBreak;
          return Loop::GoOn;
        }
        k.State = KtSendFile;
        return Loop::GoOn;
      }
      if (KCountError(P)) return Failed(k);
      k.State = KtSendEof;
      return Loop::GoOn;
    }

    case KtSendBreak:
      P.ForceStatus = true;
      k.KDataCount = 0;
      KSendPacket(P, 'B');
      KArmTimer(P, P.HandshakeWait);
      k.State = KtWaitBreakAck;
      return Loop::Data;

    case KtWaitBreakAck: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Timeout || ev == TKEvent::Bad) {
        k.State = KtSendBreak;
        return Loop::GoOn;
      }
      if (ev != TKEvent::Good) return Loop::Data;
      const KermitRxPacket& pk = k.Reader.Packet();
      if (pk.Type == 'Y') {
        k.State = KtFinish;
        return Loop::GoOn;
      }
      if (pk.Type == 'N') {  // the "B" was damaged on the way
        k.State = KtSendBreak;
        return Loop::GoOn;
      }
      return Failed(k);
    }

    case KtFinish:
      ShowLastStatus(P);
      k.State = KtDone;
      FinishProtocol(P);
      return Loop::Stop;

    case KtError:
      KEnsureError(P);
      if (P.FinishReadProc) P.FinishReadProc(P);
      if (!k.FileLogged && P.LogProc) P.LogProc(P, lfTransmitFail);
      k.FileLogged = true;
      k.TransmitFile = false;
      k.State = KtFinish;
      return Loop::GoOn;

    default:
      return Loop::Stop;
  }
}

}  // namespace

void KermitPrepareTransmit(TProtocolData& P) { KResetMachine(P, KtStart); }

std::uint16_t KermitTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  return KermitRun(P, Msg, TriggerHandle, KtError, KtDone, TransmitStep);
}

}  // namespace zc
