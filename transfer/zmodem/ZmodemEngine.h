// The Zmodem engine of the protocol component: its part of the protocol
// record, the receiver and sender state machines, and the line helpers both
// share (headers, subpackets, attention, cancel, error counting). The byte
// level itself is transfer/zmodem/ZmodemFraming.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "transfer/ProtocolData.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/zmodem/ZmodemFraming.h"

namespace zc {

// The management values of a received file (ZF1 bits 0-2).
enum TZmodemFileOptions : std::uint16_t {
  zfoNoOption = 0,
  zfoWriteNewerLonger = 1,
  zfoWriteCrc = 2,
  zfoWriteAppend = 3,
  zfoWriteClobber = 4,
  zfoWriteNewer = 5,
  zfoWriteDifferent = 6,
  zfoWriteProtect = 7,
};

enum TZmodemState : std::uint8_t {
  // receiver
  RxPause, RxSendReply, RxWaitHeader, RxFileInfo, RxAckSendInit, RxSkipTrailer, RxGetSendInit, RxSendPos,
  RxOpenFile, RxWaitCrc, RxWaitData, RxData, RxWaitEof, RxEndOfFile, RxSendFin, RxWaitOO, RxError, RxDrain, RxCleanup, RxDone,
  // sender
  TxStart, TxWaitInit, TxNextFile, TxSendFile, TxWaitPos, TxStartData, TxReadBlock, TxSendBlock, TxWaitAck,
  TxSendEof, TxDrainEof, TxWaitEofReply, TxSendFin, TxWaitFin, TxError, TxCleanup, TxDone,
};

// Zmodem's own waits, in ticks of 55 ms.
// A minute for the first header: the peer's program may still be starting.
constexpr std::uint16_t kZmodemHandshakeWait = 1092;
// Twenty seconds for the peer's answer to the session's end.
constexpr std::uint16_t kZmodemFinishWait = 364;
// The pause a 0xDE in the attention string asks for: about a second.
constexpr std::int32_t kAttentionPauseTicks = 18;

constexpr std::uint16_t kZmodemBlock = 1024;
constexpr std::uint16_t kZmodemBlock8K = 8192;
// Data subpackets are taken up to this length whatever we send with.
constexpr std::uint16_t kZmodemMaxReceive = 8192;
// The output ring must hold an escaped block plus headroom.
constexpr std::uint32_t kZmodemMinOutBuffer = 2078;
constexpr std::uint32_t kZmodemMinOutBuffer8K = 16414;
// Block errors allowed in the data phase.
constexpr std::uint16_t kZmodemDataErrors = 20;
// Times our ZFIN goes out again to a receiver still asking with ZRINIT.
constexpr std::uint16_t kZmodemFinRepeats = 3;

struct TZmodemData : TEngineData {
  ZmodemEncoder Enc;
  ZmodemDecoder Dec;
  TZmodemState State = RxPause;
  ZHeaderData TxHeader{};
  std::uint8_t LastHeaderType = 0;
  bool Crc32Allowed = true;
  // Attention string from ZSINIT, NUL-terminated (at most 31 characters).
  std::array<std::uint8_t, 32> Attention{};
  std::uint8_t FrameEnd = ZCRCG;
  std::uint16_t DataCount = 0;
  // The transfer's position in the file (an appended file is written after
  // AppendBase).
  std::uint32_t FilePos = 0;

  // receiver
  std::uint8_t ReplyType = ZRINIT;
  std::uint16_t Conversion = 0;
  std::uint16_t Management = zfoWriteNewer;
  std::uint16_t Transport = 0;
  bool OptionOverride = false;
  bool Recover = false;
  std::uint16_t FinishRetry = 3;
  std::uint16_t TrailerCount = 0;
  std::uint16_t OCount = 0;
  bool EndedByOO = false;  // the sender's "OO" came: what follows is the terminal's
  std::uint32_t AppendBase = 0;
  std::int64_t IncomingSecs = 0;  // the date from the file information (UTC)
  bool ReplyAtOnce = false;       // answer without the start pause
  std::int32_t ReplyTick = -1000;  // when our last init header went out
  bool RecheckInit = false;        // a crossed ZRQINIT waits for a file header
  // Resuming onto the file on disk: only once the sender's CRC of that many
  // bytes showed them to be the start of the file it sends.
  enum class TPrefix : std::uint8_t { Unasked, Asked, Matches, Differs };
  TPrefix Prefix = TPrefix::Unasked;
  std::uint32_t PrefixLength = 0;
  std::uint16_t PrefixAsks = 0;

  // sender
  std::uint16_t RxBufferSize = 0;
  std::uint32_t WindowCount = 0;
  bool Reduced = false;
  std::uint16_t GoodBlocks = 0;
  bool Use8K = false;
  bool FileStarted = false;
  bool AtEof = false;
  std::uint32_t EscapedLength = 0;
  std::int32_t CallTick = 0;
  std::int32_t FileSentTick = 0;
  std::uint32_t LastRpos = 0;  // position of the last ZRPOS taken
  std::uint16_t FinRepeats = 0;  // ZFINs sent again in this ending

  std::unique_ptr<std::uint8_t[]> Block;       // one unescaped subpacket (8192)
  std::unique_ptr<std::uint8_t[]> WorkBuffer;  // one escaped subpacket

  // Bytes taken from the port and not yet parsed.
  std::array<std::uint8_t, 8192> In{};
  std::uint32_t InPos = 0;
  std::uint32_t InLen = 0;
};

// ---- engine entry points (the engine table) -----------------------------------

int ZmodemInit(TProtocolData& P, std::uint16_t Type);
void ZmodemDone(TProtocolData& P);
void ZmodemPrepareReceive(TProtocolData& P);
std::uint16_t ZmodemReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
void ZmodemPrepareTransmit(TProtocolData& P);
std::uint16_t ZmodemTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
int ZmodemSetOption(TProtocolData& P, TEngineOption Option, std::uint32_t Value);
bool ZmodemGetOption(TProtocolData& P, TEngineOption Option, std::uint32_t& Value);

// The receiver's file procedures.
void ZmodemPrepareWriting(TProtocolData& P);
void ZmodemFinishWriting(TProtocolData& P);

// ---- shared by receiver and sender ------------------------------------------------

TZmodemData& ZData(TProtocolData& P);

// Input: bytes waiting in the engine or the port; the span of what is
// waiting (filled from the port when the engine has none); consuming it.
bool ZInputWaiting(TProtocolData& P, TZmodemData& Z);
std::span<const std::uint8_t> ZInput(TProtocolData& P, TZmodemData& Z);
inline void ZConsume(TZmodemData& Z, std::size_t n) { Z.InPos += static_cast<std::uint32_t>(n); }
void ZFlushInput(TProtocolData& P, TZmodemData& Z);

// Runs the header hunt over the waiting input; the framing status.
std::uint16_t ZHuntHeader(TProtocolData& P, TZmodemData& Z);

// The common start of a machine pass: carrier loss and the user's cancel
// move to errorState, then the status step. False when the call was the
// status timer's only.
bool ZFramePass(TProtocolData& P, TZmodemData& Z, std::uint32_t Msg, std::uint16_t Trig, TZmodemState ErrorState);
// What a waiting state saw: the hunt's result on received data (a cancel
// moves to errorState), psTimeout on the protocol timer, else zsHunting.
std::uint16_t ZWaitStatus(TProtocolData& P, TZmodemData& Z, std::uint16_t Trig, TZmodemState ErrorState);

void ZPutHexHeader(TProtocolData& P, TZmodemData& Z, std::uint8_t Type);
void ZPutBinHeader(TProtocolData& P, TZmodemData& Z, std::uint8_t Type);
void ZSendAttention(TProtocolData& P, TZmodemData& Z);
void ZCancel(TProtocolData& P, TZmodemData& Z);
// Counts a time-out or bad frame: false and State = Next while the block
// errors are within Limit; else cancel, -6008, State = Fatal and true.
bool ZCountError(TProtocolData& P, TZmodemData& Z, TZmodemState Next, TZmodemState Fatal, std::uint16_t Limit);
void ZSetTimer(TProtocolData& P, std::int32_t Ticks);
inline void ZAddErrors(TProtocolData& P) {
  ++P.BlockErrors;
  ++P.TotalErrors;
}

}  // namespace zc
