/*
 * Holds what Kermit sending and receiving have in common: the settings, the building and reading
 * of packets, the error counts and the loop that drives a state machine. Settings keeps the user's
 * wishes; KResetMachine and KTakeParams copy them into Ours, which the exchange with the other
 * side then narrows to the values in force. KermitRun calls the step function it is given once per
 * round, and KWaitPacket hands over one event at a time from the bytes kept in In. InitKermitData
 * has to come first, because the other functions work on the engine data it installs.
 */
#include "transfer/kermit/KermitEngine.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "transfer/ProtocolFiles.h"

namespace zc {
namespace {

// Any character other than "2" and "3" counts as the one-character checksum.
std::uint16_t MethodOf(std::uint8_t chkt) {
  switch (chkt) {
    case '2': return bcmChecksum2;
    case '3': return bcmCrcK;
    default: return bcmChecksum;
  }
}

// Block length and slots follow the parameters in force.
void ApplyLengths(TProtocolData& P, const KermitParams& p) {
  TKermitData& k = Kermit(P);
  // A long length wins over the ordinary one: Maxl 80 with Maxlx 1000 gives blocks of 1000. A
  // window of 0 still gives one slot, so the window is never built empty.
  P.BlockLength = p.Maxlx != 0 ? p.Maxlx : p.Maxl;
  k.KSlots = static_cast<std::uint8_t>(std::clamp<int>(p.Windo, 1, kKermitMaxWindow));
}

// Answers 0 when the protocol is Kermit. The setters ask this before they touch Kermit(P), as the
// engine data otherwise belongs to another protocol.
int NotKermit(TProtocolData& P) { return P.ProtocolType == ptKermit ? 0 : ecBadProtocolFunction; }

}  // namespace

// Slots are numbered from 1, hence the extra entry: 4 slots take 5 entries but only 4 data areas.
// Each area has the largest size, so a change of packet length alone needs no rebuilding. Whatever
// the slots held is lost.
int KermitBuildWindow(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  try {
    k.Slots.assign(k.KSlots + 1u, TKermitSlot{});
    k.Window.assign(static_cast<std::size_t>(k.KSlots) * kKermitMaxData, 0);
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
  k.KCurrentSlot = k.KFirstSlot = k.KSendSlot = 1;
  return 0;
}

int InitKermitData(TProtocolData& P, std::uint16_t) {
  std::unique_ptr<TKermitData> k(new (std::nothrow) TKermitData);
  if (!k) return ecOutOfMemory;
  // The old engine is kept until the window has been built, so that a lack of memory can put it
  // and its type back. The new one must already be in place by then, because ApplyLengths and
  // KermitBuildWindow reach it through P.
  std::unique_ptr<TEngineData> old = std::move(P.Engine);
  P.Engine = std::move(k);
  std::uint16_t oldType = P.ProtocolType;
  P.ProtocolType = ptKermit;
  TKermitData& d = Kermit(P);
  d.Ours = d.Settings;
  ApplyLengths(P, d.Settings);
  if (KermitBuildWindow(P) < 0) {
    P.Engine = std::move(old);
    P.ProtocolType = oldType;
    return ecOutOfMemory;
  }
  SetDefaultFileProcs(P);
  P.FinishWriteProc = KermitFinishWriting;
  P.BlockCheckMethod = MethodOf(d.Settings.Chkt);
  P.FileOffset = 0;
  P.Overhead = 8;
  // Only a pointer into the engine data, which is why DoneKermitData clears it before freeing the
  // engine.
  P.DataBlock = d.DataBlock;
  return 0;
}

void DoneKermitData(TProtocolData& P) {
  // Replaced only if it is still Kermit's own, so a procedure set by somebody else survives.
  if (P.FinishWriteProc == KermitFinishWriting) P.FinishWriteProc = FinishWriting;
  P.DataBlock = nullptr;
  P.Engine.reset();
}

// ---- settings ------------------------------------------------------------------------

int KermitSetMaxLen(TProtocolData& P, std::uint8_t MaxLen) {
  if (int e = NotKermit(P)) return e;
  if (MaxLen > 94) return ecBadArgument;
  Kermit(P).Settings.Maxl = MaxLen;
  // With long packets on, only the setting changes; the block length stays that of the long
  // packets.
  if (Kermit(P).Settings.Maxlx == 0) P.BlockLength = MaxLen;
  return 0;
}

int KermitSetLongPackets(TProtocolData& P, std::uint16_t Length) {
  if (int e = NotKermit(P)) return e;
  if (Length > kKermitMaxData) return ecBadArgument;
  KermitParams& s = Kermit(P).Settings;
  if (Length != 0) {
    P.Options |= poKermitLongPackets;
    s.Capas |= kCapasLong;
    s.Maxlx = Length;
    // The stronger check stays when long packets are switched off again, whereas Maxl then goes
    // back to 80.
    if (s.Chkt == '1') s.Chkt = '2';  // a one-character check is too weak for long packets
    P.BlockCheckMethod = MethodOf(s.Chkt);
  } else {
    P.Options &= static_cast<std::uint16_t>(~poKermitLongPackets);
    s.Capas &= static_cast<std::uint8_t>(~kCapasLong);
    s.Maxlx = 0;
    s.Maxl = 80;
  }
  ApplyLengths(P, s);
  return KermitBuildWindow(P);
}

int KermitSetMaxWindows(TProtocolData& P, std::uint8_t Windows) {
  if (int e = NotKermit(P)) return e;
  if (Windows > kKermitMaxWindow) return ecBadArgument;
  KermitParams& s = Kermit(P).Settings;
  if (Windows != 0) {
    P.Options |= poKermitSlidingWindows;
    s.Capas |= kCapasWindows;
    s.Windo = Windows & 31;
  } else {
    P.Options &= static_cast<std::uint16_t>(~poKermitSlidingWindows);
    s.Capas &= static_cast<std::uint8_t>(~kCapasWindows);
    s.Windo = 0;
  }
  ApplyLengths(P, s);
  return KermitBuildWindow(P);
}

int KermitSetOption(TProtocolData& P, TEngineOption Option, std::uint32_t Value) {
  if (int e = NotKermit(P)) return e;
  TKermitData& k = Kermit(P);
  // One-character options keep the low eight bits only: a value of 300 is stored as 44.
  auto ch = static_cast<std::uint8_t>(Value);
  switch (Option) {
    case eoKermitMaxLen:
      // Above 94 the length is that of long packets.
      if (Value > 94) {
        int e = KermitSetLongPackets(P, static_cast<std::uint16_t>(std::min<std::uint32_t>(Value, kKermitMaxData)));
        return e;
      }
      // Long packets have to go first, since a Maxlx other than 0 would keep its hold on the block
      // length. That step sets Maxl to 80, and the call after it writes the length wanted.
      if (k.Settings.Maxlx != 0) {
        if (int e = KermitSetLongPackets(P, 0)) return e;
      }
      return KermitSetMaxLen(P, static_cast<std::uint8_t>(Value));
    case eoKermitMaxWindows:
      // A window of 0 or 1 means no sliding windows at all; 40 is cut to 27.
      return KermitSetMaxWindows(P, Value <= 1 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(Value, 27)));
    case eoKermitSWCTurnDelay: k.SWCTurnDelay = static_cast<std::uint16_t>(Value); return 0;
    case eoKermitTimeoutSecs: k.Settings.Time = ch; return 0;
    // Padding is stored twice: KSendPacket puts PadChar and PadCount before its packets, while
    // Settings feeds the parameters offered to the other side.
    case eoKermitPadCharacter: k.Settings.Padc = k.PadChar = ch; return 0;
    case eoKermitPadCount: k.Settings.Npad = k.PadCount = ch; return 0;
    case eoKermitTerminator: k.Settings.Eol = ch; return 0;
    case eoKermitCtlPrefix: k.Settings.Qctl = ch; return 0;
    case eoKermitHighbitPrefix: k.Settings.Qbin = ch; return 0;
    case eoKermitRepeatPrefix: k.Settings.Rept = ch; return 0;
    case eoBlockCheckMethod:
      // Any other method leaves the check as it was and still answers 0, as an unknown option
      // does.
      if (Value == bcmChecksum || Value == bcmChecksum2 || Value == bcmCrcK) {
        k.Settings.Chkt = Value == bcmChecksum ? '1' : Value == bcmChecksum2 ? '2' : '3';
        P.BlockCheckMethod = static_cast<std::uint16_t>(Value);
      }
      return 0;
    default: return 0;
  }
}

// Reports the user's settings and not the values agreed with the other side. The exception is
// eoKermitWindowsUsed, which gives the slots really in force.
bool KermitGetOption(TProtocolData& P, TEngineOption Option, std::uint32_t& Value) {
  if (P.ProtocolType != ptKermit || !P.Engine) return false;
  TKermitData& k = Kermit(P);
  switch (Option) {
    case eoKermitMaxLen: Value = k.Settings.Maxlx != 0 ? k.Settings.Maxlx : k.Settings.Maxl; return true;
    case eoKermitMaxWindows: Value = k.Settings.Windo; return true;
    case eoKermitSWCTurnDelay: Value = k.SWCTurnDelay; return true;
    case eoKermitTimeoutSecs: Value = k.Settings.Time; return true;
    case eoKermitPadCharacter: Value = k.PadChar; return true;
    case eoKermitPadCount: Value = k.PadCount; return true;
    case eoKermitTerminator: Value = k.Settings.Eol; return true;
    case eoKermitCtlPrefix: Value = k.Settings.Qctl; return true;
    case eoKermitHighbitPrefix: Value = k.Settings.Qbin; return true;
    case eoKermitRepeatPrefix: Value = k.Settings.Rept; return true;
    case eoKermitWindowsUsed: Value = k.KSlots; return true;
    default: return false;
  }
}

void KermitFinishWriting(TProtocolData& P) {
  // Noted before FinishWriting can change it. Without it a later call, with no file open, could
  // delete whatever PathName still points to.
  bool wasOpen = P.FileOpen;
  FinishWriting(P);
  // The sender discarded the file: nothing of it stays.
  if (wasOpen && P.Engine && Kermit(P).DiscardLast && !P.PathName.empty()) ::unlink(P.PathName.c_str());
}

// ---- packets -------------------------------------------------------------------------

std::uint8_t KCheckInForce(TProtocolData& P) {
  // Until the parameters are agreed both sides can count only on the one-character check, whatever
  // Settings asks for.
  TKermitData& k = Kermit(P);
  return k.KNegotiated ? k.Ours.Chkt : '1';
}

KermitPrefixing KPrefixing(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  KermitPrefixing x;
  x.Qctl = k.Ours.Qctl;
  x.Qbin = k.Ours.Qbin;
  x.Rept = k.Ours.Rept;
  x.HibitOn = k.KHibitOn;
  x.RepeatOn = k.KRepeatOn;
  x.RepeatMin = k.KRepeatMin;
  return x;
}

void KSendPacket(TProtocolData& P, std::uint8_t Type, std::span<const std::uint8_t> Data, std::uint32_t Seq,
                 std::uint8_t Chkt) {
  TKermitData& k = Kermit(P);
  k.Out.clear();
  k.Out.insert(k.Out.end(), k.PadCount, k.PadChar);
  // Sequence numbers run from 0 to 63, so 64 goes out as 0. Padding comes before the packet and is
  // not part of it.
  KermitBuildPacket(k.Out, static_cast<std::uint8_t>(Seq & 63), Type, Data, Chkt, k.Ours.Eol);
  k.KLastSentSeq = Seq & 63;
  // A packet that finds no room is lost like one hit by noise; the time-out
  // sends it again.
  if (P.Port) P.Port->PutBlock(k.Out);
}

void KSendPacket(TProtocolData& P, std::uint8_t Type) {
  TKermitData& k = Kermit(P);
  KSendPacket(P, Type, {k.DataBlock, k.KDataCount}, k.KSeq, KCheckInForce(P));
}

void KSendAck(TProtocolData& P, std::uint32_t Seq, std::string_view Data) {
  KSendPacket(P, 'Y', {reinterpret_cast<const std::uint8_t*>(Data.data()), Data.size()}, Seq, KCheckInForce(P));
}

void KSendNak(TProtocolData& P, std::uint32_t Seq) { KSendPacket(P, 'N', {}, Seq, KCheckInForce(P)); }

void KSendError(TProtocolData& P, std::string_view Text) {
  TKermitData& k = Kermit(P);
  k.KSeq = KermitIncSeq(static_cast<std::uint8_t>(k.KSeq));
  std::vector<std::uint8_t> data = KermitEncodeText(Text, KPrefixing(P), 90);
  KSendPacket(P, 'E', data, k.KSeq, KCheckInForce(P));
}

void KCancel(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  // With a file open the current packet is answered by an acknowledgement carrying "Z"; otherwise
  // a "Z" packet with "D" goes out under the next number. The status is also put in KKeptStatus
  // because KermitRun reloads it from there every round.
  if (k.KFileOpen) {
    KSendAck(P, k.KSeq, "Z");
  } else {
    k.KSeq = KermitIncSeq(static_cast<std::uint8_t>(k.KSeq));
    static const std::uint8_t kDiscard = 'D';
    KSendPacket(P, 'Z', {&kDiscard, 1}, k.KSeq, KCheckInForce(P));
  }
  P.ProtocolStatus = psCancelRequested;
  k.KKeptStatus = psCancelRequested;
}

void KSendInit(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  // Old input goes first, so that a late packet is not taken for the answer to this one. The check
  // is "1" because nothing has been agreed yet.
  KFlushInput(P);
  k.Ours.Windo %= 32;
  KSendPacket(P, 'S', KermitEncodeParams(k.Ours), k.KSeq, '1');
}

void KSendParamsAck(TProtocolData& P, std::uint32_t Seq) {
  TKermitData& k = Kermit(P);
  // The answer itself still goes out with check "1", as the other side learns the agreed check
  // only from it. KNegotiated and the reader change over after that; the other order would be
  // wrong for KCheckInForce's later callers too.
  KSendPacket(P, 'Y', KermitEncodeParams(k.Ours), Seq, '1');
  k.KNegotiated = true;
  k.Reader.SetCheckType(k.Ours.Chkt);
}

int KTakeParams(TProtocolData& P, std::span<const std::uint8_t> Data, bool AnsweringInit) {
  TKermitData& k = Kermit(P);
  P.LastError = 0;
  k.Theirs = KermitDecodeParams(Data);
  // Each exchange starts from our own settings, so a repeated Send-Init
  // gives the same answer.
  k.Ours = k.Settings;
  std::uint8_t oldSlots = k.KSlots;
  KermitAgreement a = KermitCombineParams(k.Ours, k.Theirs, FlagIsSet(P.Options, poKermitLongPackets),
                                          FlagIsSet(P.Options, poKermitSlidingWindows), AnsweringInit);
  k.KRepeatOn = a.RepeatOn;
  k.KHibitOn = a.HibitOn;
  k.KLongOn = a.LongOn;
  if (!a.LongOn) k.Ours.Maxlx = 0;
  P.BlockCheckMethod = MethodOf(k.Ours.Chkt);
  P.BlockLength = k.KLongOn ? k.Ours.Maxlx : k.Ours.Maxl;
  k.KSlots = a.Slots;
  if (k.KSlots > 1) P.TurnDelay = k.SWCTurnDelay;
  // The window is rebuilt only when the number of slots changes or the slots do not match it, so a
  // repeated exchange with the same result leaves their contents alone.
  if (k.KSlots != oldSlots || k.Slots.size() != k.KSlots + 1u) {
    if (KermitBuildWindow(P) < 0) return ReportProtocolError(P, ecOutOfMemory);
  }
  return 0;
}

// True means the transfer has to stop. With HandshakeRetry at 10 the eleventh error ends it, and
// an error already in LastError is reported rather than the general one. After a cancel nothing
// more is counted.
bool KCountError(TProtocolData& P) {
  P.ForceStatus = true;
  if (P.ProtocolStatus == psCancelRequested) return true;
  ++P.BlockErrors;
  ++P.TotalErrors;
  if (P.BlockErrors > P.HandshakeRetry) {
    ReportProtocolError(P, P.LastError != 0 ? P.LastError.load() : ecProtocolError);
    return true;
  }
  return false;
}

// With several slots one burst of noise can spoil a whole window, so only a full round of bad
// packets counts as one block error. With 4 slots the first three raise just TotalErrors and the
// fourth goes to KCountError. A good packet other than a NAK starts the round again.
bool KCountBad(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  if (!k.KNegotiated || k.KSlots <= 1) return KCountError(P);
  if (++k.KBadInRound < k.KSlots) {
    P.ForceStatus = true;
    ++P.TotalErrors;
    return P.ProtocolStatus == psCancelRequested;
  }
  k.KBadInRound = 0;
  return KCountError(P);
}

void KArmTimer(TProtocolData& P, std::uint16_t Ticks) {
  if (P.Port && P.TimeoutTrigger > 0)
    P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.TimeoutTrigger), Ticks, true);
}

void KArmOutputEmpty(TProtocolData& P) {
  // A threshold of 0 bytes used makes the trigger fire once the output buffer has drained.
  if (P.Port && P.OutBuffUsedTrigger > 0)
    P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffUsedTrigger), 0, true);
}

void KResetMachine(TProtocolData& P, std::uint16_t StartState) {
  TKermitData& k = Kermit(P);
  k.KKeptStatus = 0;
  k.KBadInRound = 0;
  k.KSeq = 0;
  k.KFileOpen = false;
  k.KRefused = false;
  k.FileLogged = false;
  k.TransmitFile = false;
  k.DiscardLast = false;
  k.KNegotiated = false;
  k.KLongOn = k.KHibitOn = k.KRepeatOn = false;
  // The settings come back before the window is built and the reader set to check "1", so nothing
  // agreed in an earlier transfer carries over into the new exchange.
  k.Ours = k.Settings;
  ApplyLengths(P, k.Settings);
  KermitBuildWindow(P);
  k.Reader.Reset();
  k.Reader.SetCheckType('1');
  k.In.clear();
  k.InPos = 0;
  ResetStatus(P);
  P.BytesRemaining = 0;
  P.ForceStatus = true;
  P.TimerStarted = false;
  k.State = StartState;
  P.ProtocolStatus = psProtocolHandshake;
  ShowFirstStatus(P);
}

// ---- reading -------------------------------------------------------------------------

bool KBytesWaiting(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  // Bytes can wait in two places: already fetched into In but not yet read, or still in the port.
  return k.InPos < k.In.size() || (P.Port && P.Port->CharReady());
}

void KFlushInput(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  k.In.clear();
  k.InPos = 0;
  k.Reader.Reset();
  if (P.Port) P.Port->FlushInBuffer();
}

void KReadAhead(TProtocolData& P) {
  TKermitData& k = Kermit(P);
  if (!P.Port) return;
  // The part already read is dropped before the port is emptied into In, so the buffer does not
  // keep growing. The packet reader is not touched and may be in the middle of a packet.
  if (k.InPos > 0) {
    k.In.erase(k.In.begin(), k.In.begin() + static_cast<std::ptrdiff_t>(k.InPos));
    k.InPos = 0;
  }
  std::uint8_t buf[4096];
  while (std::size_t got = P.Port->GetBlock(buf)) k.In.insert(k.In.end(), buf, buf + got);
}

// Gives back at most one packet per call. InPos marks where reading stopped, so packets that came
// in the same block stay in In; KermitRun sees them through KBytesWaiting and goes round again.
TKEvent KWaitPacket(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger) {
  TKermitData& k = Kermit(P);
  if (P.AvailTrigger > 0 && Trigger == P.AvailTrigger) {
    for (;;) {
      if (k.InPos >= k.In.size()) {
        k.In.resize(4096);
        std::size_t got = P.Port ? P.Port->GetBlock(k.In) : 0;
        k.In.resize(got);
        k.InPos = 0;
        if (got == 0) break;
      }
      std::size_t used = 0;
      auto r = k.Reader.Feed(std::span<const std::uint8_t>(k.In).subspan(k.InPos), used);
      k.InPos += used;
      if (r == KermitPacketReader::Good) {
        P.ProtocolStatus = psKPacketGood;
        if (k.Reader.Packet().Type != 'N') k.KBadInRound = 0;
        return TKEvent::Good;
      }
      if (r == KermitPacketReader::Bad) {
        P.ProtocolStatus = psBlockCheckError;
        return KCountBad(P) ? TKEvent::Fatal : TKEvent::Bad;
      }
    }
    // The bytes ran out without a whole packet. The reader keeps its place, so the next call
    // carries on in the middle of the packet.
    P.ProtocolStatus = k.Reader.Hunting() ? psKHeaderIncomplete : psKPacketIncomplete;
    return TKEvent::None;
  }
  if (Msg == msgTriggerTimer && P.TimeoutTrigger > 0 && Trigger == P.TimeoutTrigger) {
    if (KCountError(P)) return TKEvent::Fatal;
    P.ProtocolStatus = psTimeout;
    return TKEvent::Timeout;
  }
  P.ProtocolStatus = psKHeaderIncomplete;
  return TKEvent::None;
}

void KEnsureError(TProtocolData& P) {
  // A reported error is enough by itself. Otherwise a status that already names a reason is kept,
  // and any other becomes psProtocolError, so a failed transfer does not end with a harmless
  // status.
  if (P.LastError != 0) return;
  switch (P.ProtocolStatus) {
    case psFileRejected: case psCantWriteFile: case psTimeout: case psProtocolError:
    case psCancelRequested: case psSequenceError: case psAbortNoCarrier:
      return;
    default:
      P.ProtocolStatus = psProtocolError;
  }
}

// Answers 1 when the machine is in its done state and 0 when it waits for the next message. Cancel
// and loss of carrier are looked at before each step, and both move the machine to the error state
// the caller named.
std::uint16_t KermitRun(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger, std::uint16_t ErrorState,
                        std::uint16_t DoneState, TKStep Step) {
  TKermitData& k = Kermit(P);
  if (k.State == DoneState) return 1;
  Trigger = FrameTriggerHandle(P, Msg, Trigger);
  for (;;) {
    P.ProtocolStatus = k.KKeptStatus;
    // Once the cancel is noted the check is passed over, so KCancel sends its packet only once
    // while the error state winds up.
    if (P.ProtocolStatus != psCancelRequested) {
      TFrameStop stop = FrameCheckStop(P, Msg, Trigger);
      if (stop == TFrameStop::Cancel) {
        KCancel(P);
        k.State = ErrorState;
      } else if (stop == TFrameStop::CarrierLost) {
        k.KKeptStatus = psAbortNoCarrier;
        k.State = ErrorState;
      }
    }
    bool statusCall = Msg == msgTriggerTimer && P.StatusTrigger > 0 && Trigger == P.StatusTrigger;
    FrameStatus(P, Trigger);
    // The status timer only refreshes the display; the machine does not take a step for it.
    if (statusCall) break;
    TKLoop loop = Step(P, Msg, Trigger);
    std::uint16_t st = P.ProtocolStatus;
    // The range test relies on these status values standing next to each other. They say only how
    // far a packet has come, so they are not kept for the next round.
    if (st >= psKHeaderIncomplete && st <= psKPacketIncomplete) P.ProtocolStatus = psOK;
    k.KKeptStatus = P.ProtocolStatus;
    if (k.State == DoneState) return 1;
    if (loop == TKLoop::Stop) break;
    bool waiting = KBytesWaiting(P);
    // Data asks for another round only if bytes are waiting. A result that is neither Stop nor
    // Data goes round in any case, then with message and trigger 0, so that a new state can act
    // without input.
    if (loop == TKLoop::Data && !waiting) break;
    // Each message is acted on once; further rounds read what is waiting.
    Msg = waiting ? msgTriggerAvail : 0;
    Trigger = waiting ? static_cast<std::uint16_t>(P.AvailTrigger) : 0;
  }
  return 0;
}

namespace {

// The entries are matched by position, so their order must follow the fields of TProtocolEngine.
const TProtocolEngine kKermitEngine = {
    "kermit",          ptKermit,       ptKermit,      InitKermitData,  DoneKermitData, KermitPrepareReceive,
    KermitReceive,     KermitPrepareTransmit, KermitTransmit, KermitSetOption, KermitGetOption};

}  // namespace

}  // namespace zc

ZC_PROTOCOL_ENGINE(kermit, zc::kKermitEngine);
