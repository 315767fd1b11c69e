// The Kermit receiver: Send-Init answer, file headers, data packets into
// the window table, end of file and end of batch.
#include <algorithm>

#include "transfer/kermit/KermitEngine.h"
#include "transfer/ProtocolFiles.h"

namespace zc {
namespace {

constexpr const char* kSyncError = "Failed to syncronize protocol";
constexpr const char* kFileError = "Error opening or writing file";

// Decodes the slot's data and hands it to the write procedure in pieces of
// kKermitMaxData bytes. false when a write failed.
bool KWriteSlot(TProtocolData& P, std::uint16_t slot) {
  TKermitData& k = Kermit(P);
  TKermitSlot& s = k.Slots[slot];
  bool failed = false;
  std::uint32_t bytes = 0;
  k.KWorkCount = 0;
  auto flush = [&] {
    if (k.KWorkCount == 0 || failed) return;
    if (P.WriteProc && P.WriteProc(P, k.KWorkBuffer, k.KWorkCount)) failed = true;
    P.FileOffset += k.KWorkCount;
    bytes += k.KWorkCount;
    k.KWorkCount = 0;
  };
  // Data is decoded only here, so a slot may yield far more than it holds: three characters can
  // stand for 94 bytes. A run is cut at the buffer's end; with 1000 bytes buffered, 94 more become
  // 24, a flush and 70.
  KermitDecode({k.SlotData(slot), s.Length}, KPrefixing(P), [&](std::uint8_t c, std::uint32_t count) {
    while (count > 0 && !failed) {
      std::uint32_t n = std::min<std::uint32_t>(count, kKermitMaxData - k.KWorkCount);
      std::fill_n(k.KWorkBuffer + k.KWorkCount, n, c);
      k.KWorkCount = static_cast<std::uint16_t>(k.KWorkCount + n);
      count -= n;
      if (k.KWorkCount == kKermitMaxData) flush();
    }
  });
  flush();
  // The slot is freed even after a failed write, so KRetireSlot will not hand the same data out
  // again.
  s.InUse = s.Received = false;
  P.BytesTransferred += bytes;
  std::uint32_t left = P.BytesRemaining;
  // KFileHeader starts this at 0, so the subtraction is clamped to keep the unsigned value from
  // wrapping.
  P.BytesRemaining = left > bytes ? left - bytes : 0;
  if (P.TimerStarted) P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
  return !failed;
}

// A slot leaves the window: its packet goes to the file. A packet that never
// arrived cannot be skipped.
int KRetireSlot(TProtocolData& P, std::uint16_t slot) {
  TKermitSlot& s = Kermit(P).Slots[slot];
  if (!s.InUse) return 0;
  if (!s.Received) return ReportProtocolError(P, ecTableFull);
  if (!KWriteSlot(P, slot)) return P.LastError != 0 ? P.LastError.load() : ecCantWriteFile;
  return 0;
}

// Stores a received data packet with sequence number r.
int KStoreSlot(TProtocolData& P, std::uint32_t r) {
  TKermitData& k = Kermit(P);
  const KermitRxPacket& pk = k.Reader.Packet();
  std::uint16_t slot = 0;
  // A packet newer than the current slot moves the window on by d slots, modulo 64: with 62
  // current and r = 1, slots for 63 and 0 are opened as gaps and 1 lands in the third.
  if (KermitSeqAhead(r, k.Slots[k.KCurrentSlot].Seq)) {
    std::uint32_t d = (r - k.Slots[k.KCurrentSlot].Seq) & 63;
    std::uint16_t cur = k.KCurrentSlot;
    for (std::uint32_t i = 0; i < d; ++i) {
      std::uint32_t seq = (k.Slots[cur].Seq + 1) & 63;
      cur = k.NextSlot(cur);
      // The ring is full here, so its oldest packet is written before its slot is reused, which
      // keeps the file in order. With one slot, skipping a number opens a gap and then tries to
      // retire it, giving ecTableFull.
      if (cur == k.KFirstSlot) {
        if (int e = KRetireSlot(P, cur)) return e;
        k.KFirstSlot = k.NextSlot(k.KFirstSlot);
      }
      // Passed over: expected, not yet here.
      k.Slots[cur] = TKermitSlot{};
      k.Slots[cur].Seq = seq;
      k.Slots[cur].InUse = true;
    }
    k.KCurrentSlot = cur;
    slot = cur;
  } else {
    // Not newer, so it is a late arrival filling a gap, or a repeat; the search runs back from the
    // newest slot.
    std::uint16_t s = k.KCurrentSlot;
    for (int i = 0; i < k.KSlots; ++i, s = k.PrevSlot(s)) {
      if (k.Slots[s].Seq == r) {
        slot = s;
        break;
      }
    }
    if (slot == 0) return 0;  // outside the window: nothing to keep
  }
  TKermitSlot& s = k.Slots[slot];
  s.Seq = r;
  s.Received = true;
  s.InUse = true;
  s.Length = std::min<std::uint32_t>(pk.Length, kKermitMaxData);
  // Copied because the next packet read overwrites the reader's. The bytes stay encoded until
  // KWriteSlot.
  std::copy_n(pk.Data, s.Length, k.SlotData(slot));
  return 0;
}

int KHandleData(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  P.LastError = 0;
  std::uint32_t r = k.Reader.Packet().Seq;
  std::uint32_t oldest = k.KSlots == 1 ? r : k.Slots[k.KFirstSlot].Seq;
  if (r != oldest && !KermitSeqAhead(r, oldest)) {
    // A packet of the window before, already written: our ACK for it was
    // lost, and the sender holds it until an ACK comes.
    std::uint32_t behind = (oldest - r) & 63;
    // With oldest 10 and four slots, 6 to 9 are acknowledged again and 5 is ignored; nothing is
    // stored in either case.
    if (behind >= 1 && behind <= k.KSlots) KSendAck(P, r);
    return 0;
  }
  // Stored before it is acknowledged, because after the ACK the sender need not keep the packet.
  if (int e = KStoreSlot(P, r)) return e;
  // Asks for each number passed over: with 5 expected and 8 received, NAKs go out for 5, 6 and 7,
  // then the ACK for 8.
  if (KermitSeqAhead(r, k.KSeq)) {
    for (std::uint32_t s = k.KSeq; s != r; s = (s + 1) & 63) KSendNak(P, s);
  }
  KSendAck(P, r);
  // Taken from the newest slot, not from r, so a late packet filling a gap does not set the
  // expected number back.
  k.KSeq = (k.Slots[k.KCurrentSlot].Seq + 1) & 63;
  return 0;
}

// Writes every packet still in the window, oldest first.
int KFlushWindow(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  // Starting after the current slot reaches the oldest packet first and ends at the newest. A gap
  // still open stops the flush with an error, so an incomplete file is not taken as received.
  std::uint16_t s = k.KCurrentSlot;
  for (int i = 0; i < k.KSlots; ++i) {
    s = k.NextSlot(s);
    if (int e = KRetireSlot(P, s)) return e;
  }
  return 0;
}

void KClearWindow(TProtocolData& P, std::uint32_t seq) {
  TKermitData& k = Kermit(P);
  for (auto& s : k.Slots) s = TKermitSlot{};
  k.KCurrentSlot = k.KFirstSlot = 1;
  // The header's number in slot 1 makes the first data packet one ahead of it, so KStoreSlot opens
  // the next slot for that packet.
  k.Slots[1].Seq = seq;
}

// An "F" packet while waiting for a file.
void KFileHeader(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  const KermitRxPacket& pk = k.Reader.Packet();
  // Failure is assumed first; only the path that finds the file open replaces it, so the early
  // returns need not set a state.
  k.State = KrError;
  std::string lineName = KermitDecodeText({pk.Data, pk.Length}, KPrefixing(P), kMaxPathName);
  if (const int refused = SetReceivedFileName(P, lineName); refused != 0) {
    // Logged as a failed file under the name it came with.
    if (P.LogProc) P.LogProc(P, lfReceiveStart);
    k.FileLogged = false;
    k.KRefused = false;
    P.ProtocolStatus = psFileRejected;
    P.ForceStatus = true;
    ReportProtocolError(P, refused);
    KSendError(P, kFileError);
    return;
  }
  if (P.LogProc) P.LogProc(P, lfReceiveStart);
  k.FileLogged = false;
  k.KRefused = false;
  std::string name = P.PathName;
  if (P.AcceptProc && !P.AcceptProc(P, name)) {
    P.ProtocolStatus = psFileRejected;
    P.ForceStatus = true;
    KCancel(P);
    // Set again so that the rejection stands whatever KCancel left in the status. KRefused makes
    // the error state log a skip instead of a failure.
    P.ProtocolStatus = psFileRejected;
    k.KKeptStatus = psFileRejected;
    k.KRefused = true;
    return;
  }
  if (name != P.PathName) SetReceivePathName(P, name);  // the user's own choice
  P.FileOffset = 0;
  k.KSeq = KermitIncSeq(pk.Seq);
  P.BlockErrors = 0;
  SetTickTimer(P.ElapsedTimer, 0);
  P.TimerStarted = true;
  P.BytesTransferred = 0;
  P.BytesRemaining = 0;
  P.TotalErrors = 0;
  P.FileSize = 0;
  P.LastError = 0;
  k.DiscardLast = false;
  if (P.PrepareWriteProc) P.PrepareWriteProc(P);
  if (P.LastError == 0 && P.ProtocolStatus != psCantWriteFile && P.FileOpen) {
    k.KFileOpen = true;
    // The ACK goes out only with the file open, since it lets the sender start on the data.
    KSendAck(P, pk.Seq);
    KClearWindow(P, pk.Seq);
    KArmTimer(P, P.HandshakeWait);
    k.State = KrWaitData;
    return;
  }
  if (P.ProtocolStatus != psCantWriteFile) ReportProtocolError(P, ecCantWriteFile);
  KSendError(P, kFileError);
}

// The "Z" of a file: the rest of the window to the file, and the file closed.
void KEndOfFile(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  const KermitRxPacket& pk = k.Reader.Packet();
  // 'D' alone drops this file and the batch goes on; 'D' with more after it ends the transfer.
  bool discard = pk.Length >= 1 && pk.Data[0] == 'D';
  if (discard && pk.Length > 1) {
    P.ProtocolStatus = psCancelRequested;
    k.KKeptStatus = psCancelRequested;
    k.State = KrError;
    return;
  }
  k.DiscardLast = discard;
  // A discarded file skips the flush, so gaps in its window do not matter. e keeps a flush error
  // across the reset of LastError, which is cleared so that a failure of FinishWriteProc can be
  // seen.
  int e = discard ? 0 : KFlushWindow(P);
  P.LastError = 0;
  if (e == 0 && P.FinishWriteProc) P.FinishWriteProc(P);
  if (e != 0 || P.LastError != 0) {
    if (e != 0 && P.LastError == 0) P.LastError = e;
    KCancel(P);
    k.State = KrError;
    return;
  }
  // A discarded file was not received.
  if (P.LogProc) P.LogProc(P, discard ? lfReceiveFail : lfReceiveOk);
  k.FileLogged = true;
  k.KFileOpen = false;
  // Acknowledged only once the data is written and the file finished, so the sender does not count
  // a file that failed here.
  KSendAck(P, pk.Seq);
  k.KSeq = KermitIncSeq(pk.Seq);
  P.BlockErrors = 0;
  P.TimerStarted = false;
  KArmTimer(P, P.HandshakeWait);
  k.State = KrWaitFile;
}

using Loop = TKLoop;

Loop Failed(TKermitData& k) {
  k.State = KrError;
  return Loop::GoOn;
}

// A packet we answered already came again (our answer was lost): answered
// again, up to the retry limit.
Loop AnswerRepeat(TProtocolData& P, std::uint8_t seq) {
  KSendAck(P, seq);
  if (KCountError(P)) {
    KSendError(P, kSyncError);
    return Failed(Kermit(P));
  }
  KArmTimer(P, P.HandshakeWait);
  return Loop::Data;
}

// One round's action of the receiver.
Loop ReceiveStep(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger) {
  TKermitData& k = Kermit(P);
  // A batch runs through KrStart and KrWaitInit, then KrWaitFile and KrWaitData in turn for its
  // files, then KrFinish and KrDone; failures pass through KrError to KrFinish.
  switch (k.State) {
    case KrStart:
      k.KSeq = 0;
      KArmTimer(P, P.HandshakeWait);
      k.State = KrWaitInit;
      return Loop::GoOn;

    case KrWaitInit: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Good) {
        const KermitRxPacket& pk = k.Reader.Packet();
        if (pk.Type == 'E') {
          return Failed(k);
        }
        if (pk.Type == 'S') {
          if (KTakeParams(P, {pk.Data, pk.Length}, true) != 0) return Failed(k);
          KSendParamsAck(P, pk.Seq);
          P.BlockErrors = 0;
          k.KSeq = KermitIncSeq(pk.Seq);
          KArmTimer(P, P.HandshakeWait);
          k.State = KrWaitFile;
          return Loop::Data;
        }
      }
      // None leaves the timer running, so a trickle of bytes without a whole packet does not put
      // off the time-out.
      if (ev != TKEvent::None) KArmTimer(P, P.HandshakeWait);
      return Loop::Data;
    }

    case KrWaitFile: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Bad || ev == TKEvent::Timeout) {
        KSendNak(P, k.KSeq);
        KArmTimer(P, P.HandshakeWait);
        return Loop::Data;
      }
      if (ev != TKEvent::Good) return Loop::Data;
      const KermitRxPacket& pk = k.Reader.Packet();
      switch (pk.Type) {
        case 'S':
          if (KTakeParams(P, {pk.Data, pk.Length}, true) != 0) return Failed(k);
          KSendParamsAck(P, pk.Seq);
          P.BlockErrors = 0;
          KArmTimer(P, P.HandshakeWait);
          return Loop::Data;
        case 'B':
          KSendAck(P, pk.Seq);
          k.State = KrFinish;
          return Loop::GoOn;
        case 'F':
          KFileHeader(P);
          return Loop::GoOn;
        case 'X':
          return Loop::Data;
        // The file before is closed already, so only the ACK is repeated.
        case 'Z':
          return AnswerRepeat(P, pk.Seq);
        default:
          return Failed(k);
      }
    }

    case KrWaitData: {
      TKEvent ev = KWaitPacket(P, Msg, Trigger);
      if (ev == TKEvent::Fatal) return Failed(k);
      if (ev == TKEvent::Bad) {
        // With a window the next good packet shows the gap and KHandleData asks for it; with one
        // slot the sender waits for an answer, so the NAK goes out here.
        if (k.KSlots == 1) KSendNak(P, k.KSeq);
        KArmTimer(P, P.HandshakeWait);
        return Loop::Data;
      }
      if (ev == TKEvent::Timeout) {
        KArmTimer(P, P.HandshakeWait);
        return Loop::Data;
      }
      if (ev != TKEvent::Good) return Loop::Data;
      const KermitRxPacket& pk = k.Reader.Packet();
      switch (pk.Type) {
        case 'D':
          P.ForceStatus = true;
          if (KHandleData(P) != 0) {
            KCancel(P);
            return Failed(k);
          }
          P.BlockErrors = 0;
          KArmTimer(P, P.HandshakeWait);
          return Loop::Data;
        // The file is open already; going through KFileHeader again would start it afresh.
        case 'F':
          return AnswerRepeat(P, pk.Seq);
        case 'Z':
          KEndOfFile(P);
          return Loop::GoOn;
        case 'E':
          return Failed(k);
        default:
          return Loop::Data;
      }
    }

    case KrFinish:
      k.State = KrDone;
      ShowLastStatus(P);
      KFlushInput(P);
      FinishProtocol(P);
      return Loop::Stop;

    case KrError:
      KEnsureError(P);
      if (P.FinishWriteProc && P.FileOpen) P.FinishWriteProc(P);
      // FileLogged keeps a file whose end was logged at its "Z" from getting a second entry when
      // the transfer fails later.
      if (!k.FileLogged && P.LogProc) P.LogProc(P, k.KRefused ? lfReceiveSkip : lfReceiveFail);
      k.FileLogged = true;
      k.KFileOpen = false;
      KFlushInput(P);
      k.State = KrFinish;
      return Loop::GoOn;

    default:
      return Loop::Stop;
  }
}

}  // namespace

void KermitPrepareReceive(TProtocolData& P) {
  // Has to run before KermitReceive, which carries on from whatever State holds.
  KResetMachine(P, KrStart);
  TKermitData& k = Kermit(P);
  k.KCurrentSlot = k.KFirstSlot = 1;
}

std::uint16_t KermitReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  return KermitRun(P, Msg, TriggerHandle, KrError, KrDone, ReceiveStep);
}

}  // namespace zc
