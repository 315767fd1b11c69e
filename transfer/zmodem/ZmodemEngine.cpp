/*
 * Sets up and takes down the Zmodem engine, handles its options and supplies the input, output and
 * error helpers that the sending and receiving machines build on. ZmodemInit must succeed first,
 * since the rest works on the TZmodemData it stores in P.Engine. Received bytes go from the port
 * into Z.In and from there to the decoder; headers go out from Z.TxHeader through the encoder.
 * Errors, cancels and time-outs come together in P's status fields and in Z.State, which the
 * helpers set to a state named by the caller.
 */
#include "transfer/zmodem/ZmodemEngine.h"

#include <new>

#include "connection/ZcErrors.h"
#include "transfer/ProtocolFiles.h"

namespace zc {
namespace {

// Room for a binary header and the largest 8K subpacket together.
constexpr std::size_t kWorkBufferSize = ZSubpacketMax(kZmodemBlock8K) + ZBinHeaderMax;

std::uint16_t FullBlock(const TZmodemData& Z) { return Z.Use8K ? kZmodemBlock8K : kZmodemBlock; }

const TProtocolEngine kZmodemEngine = {
    "zmodem",        ptZmodem,       ptZmodem,         ZmodemInit,      ZmodemDone,
    ZmodemPrepareReceive, ZmodemReceive, ZmodemPrepareTransmit, ZmodemTransmit, ZmodemSetOption,
    ZmodemGetOption,
};

}  // namespace

ZC_PROTOCOL_ENGINE(zmodem, kZmodemEngine);

TZmodemData& ZData(TProtocolData& P) { return P.EngineAs<TZmodemData>(); }

int ZmodemInit(TProtocolData& P, std::uint16_t) {
  std::unique_ptr<TZmodemData> z(new (std::nothrow) TZmodemData);
  if (!z) return ecOutOfMemory;
  z->Block.reset(new (std::nothrow) std::uint8_t[kZmodemMaxReceive]);
  z->WorkBuffer.reset(new (std::nothrow) std::uint8_t[kWorkBufferSize]);
  // P has not been touched yet, so a failure leaves it as it was, and z frees whatever it did get.
  if (!z->Block || !z->WorkBuffer) return ecOutOfMemory;
  z->Use8K = FlagIsSet(P.Options, poZmodem8K);
  P.BlockCheckMethod = bcmCrc32;
  P.BlockLength = FullBlock(*z);
  P.HandshakeWait = kZmodemHandshakeWait;
  P.FinishWait = kZmodemFinishWait;
  P.Overhead = 20;
  P.TurnDelay = 0;
  P.FileDate = 0;
  // Stays valid after z is moved into P.Engine, because moving the owner does not move the buffer.
  P.DataBlock = z->Block.get();
  SetDefaultFileProcs(P);
  // These two must follow SetDefaultFileProcs, which would otherwise put its own procedures over
  // them.
  P.PrepareWriteProc = ZmodemPrepareWriting;
  P.FinishWriteProc = ZmodemFinishWriting;
  P.Engine = std::move(z);
  P.ProtocolType = ptZmodem;
  return 0;
}

void ZmodemDone(TProtocolData& P) {
  // Points into the engine's Block buffer, which the reset frees.
  P.DataBlock = nullptr;
  P.Engine.reset();
}

int ZmodemSetOption(TProtocolData& P, TEngineOption Option, std::uint32_t Value) {
  if (P.ProtocolType != ptZmodem || !P.Engine) return ecBadProtocolFunction;
  TZmodemData& Z = ZData(P);
  switch (Option) {
    case eoZmodemOptionOverride: Z.OptionOverride = Value != 0; return 0;
    case eoZmodemSkipNoFile:
      // Changes this one flag and keeps the file option stored in the low three bits of the same
      // word.
      Z.Management = static_cast<std::uint16_t>(Value ? (Z.Management | ZMSKNOLOC) : (Z.Management & ~ZMSKNOLOC));
      return 0;
    case eoZmodemFileOption:
      // The counterpart: a Value of 9 stores 1 in the low three bits, and the skip flag is kept.
      Z.Management = static_cast<std::uint16_t>((Z.Management & ~7u) | (Value & 7u));
      return 0;
    case eoZmodemRecover: Z.Recover = Value != 0; return 0;
    case eoZmodem8K: {
      bool on = Value != 0;
      // Setting the value already in force leaves BlockLength alone.
      if (on == Z.Use8K) return 0;
      Z.Use8K = on;
      // Kept in step with Use8K because ZmodemInit reads the choice from P.Options when an engine
      // is made anew.
      if (on) SetFlag(P.Options, poZmodem8K);
      else ClearFlag(P.Options, poZmodem8K);
      P.BlockLength = FullBlock(Z);
      return 0;
    }
    case eoZmodemFinishRetry: Z.FinishRetry = static_cast<std::uint8_t>(Value); return 0;
    case eoBlockCheckMethod:
      // Other methods are passed over without an error, so the caller gets 0 and the old method
      // stays.
      if (Value == bcmCrc16 || Value == bcmCrc32) P.BlockCheckMethod = static_cast<std::uint16_t>(Value);
      return 0;
    default: return 0;
  }
}

bool ZmodemGetOption(TProtocolData& P, TEngineOption Option, std::uint32_t& Value) {
  if (!P.Engine) return false;
  TZmodemData& Z = ZData(P);
  switch (Option) {
    case eoZmodemOptionOverride: Value = Z.OptionOverride; return true;
    case eoZmodemSkipNoFile: Value = (Z.Management & ZMSKNOLOC) != 0; return true;
    case eoZmodemFileOption: Value = Z.Management & 7u; return true;
    case eoZmodemRecover: Value = Z.Recover; return true;
    case eoZmodem8K: Value = Z.Use8K; return true;
    case eoZmodemFinishRetry: Value = Z.FinishRetry; return true;
    default: return false;
  }
}

// ---- input ----------------------------------------------------------------------------

bool ZInputWaiting(TProtocolData& P, TZmodemData& Z) {
  // Both places count: bytes already moved into Z.In no longer show up at the port.
  return Z.InPos < Z.InLen || (P.Port && P.Port->CharReady());
}

std::span<const std::uint8_t> ZInput(TProtocolData& P, TZmodemData& Z) {
  // Refills only when all is used up: with InPos 40 and InLen 100 the 60 bytes left are returned
  // and the port is not read. The same bytes come back until ZConsume moves on, and the span holds
  // only until the next refill.
  if (Z.InPos >= Z.InLen) {
    Z.InPos = 0;
    Z.InLen = P.Port ? static_cast<std::uint32_t>(P.Port->GetBlock(Z.In)) : 0;
  }
  return {Z.In.data() + Z.InPos, Z.InLen - Z.InPos};
}

void ZFlushInput(TProtocolData& P, TZmodemData& Z) {
  // Both stores are emptied; bytes left in Z.In would otherwise be read after the flush.
  Z.InPos = Z.InLen = 0;
  if (P.Port) P.Port->FlushInBuffer();
}

std::uint16_t ZHuntHeader(TProtocolData& P, TZmodemData& Z) {
  std::uint16_t status = zsHunting;
  while (status == zsHunting) {
    auto in = ZInput(P, Z);
    // Input that ends within a header returns zsHunting, and the hunt goes on with the next call.
    if (in.empty()) break;
    ZConsume(Z, Z.Dec.HuntHeader(in, status));
  }
  if (status == zsBadCrc) ++P.TotalErrors;
  // ZPutHexHeader and ZPutBinHeader write this field too, so it names the latest header in either
  // direction.
  if (status == zsGotHeader) Z.LastHeaderType = Z.Dec.RxHeader[0];
  if (status == zsCancel) P.ForceStatus = true;
  return status;
}

bool ZFramePass(TProtocolData& P, TZmodemData& Z, std::uint32_t Msg, std::uint16_t Trig, TZmodemState ErrorState) {
  // Once cancelled the stop check is skipped, so the cancel sequence is not sent again on each
  // further pass.
  if (P.ProtocolStatus != psCancelRequested) {
    TFrameStop stop = FrameCheckStop(P, Msg, Trig);
    if (stop == TFrameStop::Cancel) ZCancel(P, Z);
    if (stop != TFrameStop::None) Z.State = ErrorState;
  }
  FrameStatus(P, Trig);
  // False for a pass that only the status timer caused: the display is updated and the machine has
  // nothing to do.
  return !(P.StatusTrigger > 0 && Trig == P.StatusTrigger && Msg == msgTriggerTimer);
}

std::uint16_t ZWaitStatus(TProtocolData& P, TZmodemData& Z, std::uint16_t Trig, TZmodemState ErrorState) {
  if (P.AvailTrigger > 0 && Trig == P.AvailTrigger) {
    std::uint16_t status = ZHuntHeader(P, Z);
    if (status == zsCancel) {
      P.ProtocolStatus = psCancelRequested;
      Z.State = ErrorState;
    }
    return status;
  }
  if (P.TimeoutTrigger > 0 && Trig == P.TimeoutTrigger) return psTimeout;
  // Also the answer for triggers that are neither data nor time-out, so the caller sees it as
  // nothing new.
  return zsHunting;
}

// ---- output ---------------------------------------------------------------------------

void ZPutHexHeader(TProtocolData& P, TZmodemData& Z, std::uint8_t Type) {
  std::uint8_t buf[ZHexHeaderMax];
  // The caller fills Z.TxHeader beforehand; only the type is passed in.
  std::size_t n = Z.Enc.HexHeader(buf, Type, Z.TxHeader);
  if (P.Port) P.Port->PutBlock({buf, n});
  Z.LastHeaderType = Type;
}

void ZPutBinHeader(TProtocolData& P, TZmodemData& Z, std::uint8_t Type) {
  std::uint8_t buf[ZBinHeaderMax];
  std::size_t n = Z.Enc.BinHeader(buf, Type, Z.TxHeader, Z.Crc32Allowed);
  if (P.Port) P.Port->PutBlock({buf, n});
  Z.LastHeaderType = Type;
}

void ZSendAttention(TProtocolData& P, TZmodemData& Z) {
  // A zero byte ends the string early. 0xDD becomes a break and 0xDE a pause, so neither goes out
  // as a character.
  for (std::uint8_t c : Z.Attention) {
    if (c == 0) break;
    if (c == 0xDD) {
      if (P.Port) P.Port->SendBreak(1);
    } else if (c == 0xDE) {
      WaitTicks(kAttentionPauseTicks, false);
    } else if (P.Port) {
      P.Port->PutChar(c);
    }
  }
}

void ZCancel(TProtocolData& P, TZmodemData&) {
  if (P.Port) {
    std::uint32_t used = P.Port->OutBuffUsed();
    std::uint32_t block = P.BlockLength;
    if (block > 0 && used > block) {
      // What is still queued never reached the peer.
      std::uint32_t unsent = used - (used / block) * P.Overhead;
      std::uint32_t done = P.BytesTransferred;
      P.BytesTransferred = done > unsent ? done - unsent : 0;
    }
    // Flushed first, so the cancel sequence does not wait behind queued data.
    P.Port->FlushOutBuffer();
    P.Port->PutBlock(ZCancelSequence);
  }
  P.ProtocolStatus = psCancelRequested;
  P.ForceStatus = true;
}

bool ZCountError(TProtocolData& P, TZmodemData& Z, TZmodemState Next, TZmodemState Fatal, std::uint16_t Limit) {
  ZAddErrors(P);
  // The limit itself is still allowed: with a Limit of 10, a count of 10 goes on to Next and 11
  // cancels. True tells the caller that the transfer is lost.
  if (P.BlockErrors <= Limit) {
    Z.State = Next;
    return false;
  }
  ZCancel(P, Z);
  // Waits that all ran out on a silent line are a time-out, not bad data.
  ReportProtocolError(P, P.PeerSilent ? ecTimeout : ecTooManyErrors);
  Z.State = Fatal;
  return true;
}

void ZSetTimer(TProtocolData& P, std::int32_t Ticks) {
  if (P.Port && P.TimeoutTrigger > 0) P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.TimeoutTrigger), Ticks, true);
}

}  // namespace zc
