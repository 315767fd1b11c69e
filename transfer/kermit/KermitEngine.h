// The Kermit engine of the protocol component: its part of the protocol
// record, its settings, the packets it sends, and the two state machines
// (transfer/kermit/KermitReceiver.cpp and KermitTransmitter.cpp) with their
// sliding-window table.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "transfer/kermit/KermitPacket.h"
#include "transfer/ProtocolData.h"
#include "transfer/ProtocolEngine.h"

namespace zc {

enum TKermitState : std::uint16_t {
  // receiver
  KrStart, KrWaitInit, KrWaitFile, KrWaitData, KrFinish, KrError, KrDone,
  // transmitter
  KtStart, KtWaitInit, KtOpenFile, KtSendFile, KtWaitFileAck, KtFill, KtSendData, KtWaitAck,
  KtSendEof, KtWaitEofAck, KtSendBreak, KtWaitBreakAck, KtFinish, KtError, KtDone,
};

// Status codes of the engine while a machine runs (no texts).
enum : std::uint16_t {
  psKHeaderIncomplete = 25,
  psKHeaderComplete = 26,
  psKPacketGood = 27,
  psKPacketIncomplete = 28,
};

struct TKermitSlot {
  std::uint32_t Length = 0;
  std::uint32_t Seq = 0;
  bool InUse = false;
  bool Received = false;
  std::uint16_t Retries = 0;
};

struct TKermitData : TEngineData {
  KermitParams Settings;  // as the user set them; each transfer starts from these
  KermitParams Ours;      // in force for the running transfer
  KermitParams Theirs;
  std::uint8_t PadChar = 0;
  std::uint8_t PadCount = 0;
  std::uint16_t SWCTurnDelay = 0;

  bool KNegotiated = false;
  bool KLongOn = false;
  bool KHibitOn = false;
  bool KRepeatOn = false;
  std::uint16_t KRepeatMin = 4;
  std::uint32_t KSeq = 0;
  std::uint32_t KLastSentSeq = 0;

  KermitPacketReader Reader;
  std::vector<std::uint8_t> In;  // received bytes not yet read
  std::size_t InPos = 0;
  std::vector<std::uint8_t> Out;  // the packet being sent

  std::uint8_t DataBlock[kKermitMaxData] = {};
  std::uint16_t KDataCount = 0;
  std::uint8_t KWorkBuffer[kKermitMaxData] = {};
  std::uint16_t KWorkCount = 0;
  std::uint16_t KWorkIndex = 0;
  bool KAtEof = false;

  // Window table: slots 1..KSlots, each with kKermitMaxData bytes of Window.
  std::uint8_t KSlots = 1;
  std::vector<TKermitSlot> Slots;
  std::vector<std::uint8_t> Window;
  std::uint16_t KCurrentSlot = 1;
  std::uint16_t KFirstSlot = 1;
  std::uint16_t KSendSlot = 1;

  bool KFileOpen = false;
  bool KRefused = false;
  bool FileLogged = false;  // the current file's end is in the log already
  bool TransmitFile = false;
  bool DiscardLast = false; // the last "Z" asked to discard the file
  std::uint16_t KKeptStatus = 0;
  std::uint16_t KBadInRound = 0;  // damaged packets and NAKs since the last error counted
  std::uint16_t State = KrDone;

  std::uint8_t* SlotData(std::uint16_t slot) { return Window.data() + (slot - 1) * kKermitMaxData; }
  std::uint16_t NextSlot(std::uint16_t s) const { return s >= KSlots ? 1 : s + 1; }
  std::uint16_t PrevSlot(std::uint16_t s) const { return s <= 1 ? KSlots : s - 1; }
};

inline TKermitData& Kermit(TProtocolData& P) { return P.EngineAs<TKermitData>(); }

// ---- engine set-up and settings ------------------------------------------------------

int InitKermitData(TProtocolData& P, std::uint16_t Type);
void DoneKermitData(TProtocolData& P);
// Rebuilds the window table for KSlots slots. -8 when memory is short.
int KermitBuildWindow(TProtocolData& P);

int KermitSetMaxLen(TProtocolData& P, std::uint8_t MaxLen);
int KermitSetLongPackets(TProtocolData& P, std::uint16_t Length);
int KermitSetMaxWindows(TProtocolData& P, std::uint8_t Windows);
int KermitSetOption(TProtocolData& P, TEngineOption Option, std::uint32_t Value);
bool KermitGetOption(TProtocolData& P, TEngineOption Option, std::uint32_t& Value);

void KermitFinishWriting(TProtocolData& P);

// ---- packets of the machines ---------------------------------------------------------

std::uint8_t KCheckInForce(TProtocolData& P);
KermitPrefixing KPrefixing(TProtocolData& P);
void KSendPacket(TProtocolData& P, std::uint8_t Type, std::span<const std::uint8_t> Data,
                 std::uint32_t Seq, std::uint8_t Chkt);
void KSendPacket(TProtocolData& P, std::uint8_t Type);  // KDataCount bytes of DataBlock, KSeq
void KSendAck(TProtocolData& P, std::uint32_t Seq, std::string_view Data = {});
void KSendNak(TProtocolData& P, std::uint32_t Seq);
void KSendError(TProtocolData& P, std::string_view Text);
void KCancel(TProtocolData& P);
void KSendInit(TProtocolData& P);
void KSendParamsAck(TProtocolData& P, std::uint32_t Seq);
// Combines the received parameters with ours; 0 or -8.
int KTakeParams(TProtocolData& P, std::span<const std::uint8_t> Data, bool AnsweringInit);
bool KCountError(TProtocolData& P);
// A damaged packet, or a NAK: with a window agreed one error per window's
// worth in a row, since each packet in flight may be hit in one round (the
// retries of each packet are bounded by its slot); else KCountError.
bool KCountBad(TProtocolData& P);
void KArmTimer(TProtocolData& P, std::uint16_t Ticks);
void KArmOutputEmpty(TProtocolData& P);
void KResetMachine(TProtocolData& P, std::uint16_t StartState);

// What a wait for a packet brought.
enum class TKEvent { None, Good, Bad, Timeout, Fatal };
// Reads received bytes up to one whole packet, or takes the protocol
// timer; bad packets and time-outs are counted (Fatal: too many).
TKEvent KWaitPacket(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger);
// Bytes are waiting (read ahead or at the port).
bool KBytesWaiting(TProtocolData& P);
// Moves the bytes waiting at the port into the engine's read-ahead.
void KReadAhead(TProtocolData& P);
void KFlushInput(TProtocolData& P);
// The error state's rule: a transfer that ends in it never ends as a success.
void KEnsureError(TProtocolData& P);

// One round of a machine: the state's action, and whether to go round
// again at once (GoOn), while bytes are waiting (Data), or not (Stop).
enum class TKLoop { GoOn, Data, Stop };
using TKStep = TKLoop (*)(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger);
// The frame of both machines around their rounds.
std::uint16_t KermitRun(TProtocolData& P, std::uint32_t Msg, std::uint16_t Trigger, std::uint16_t ErrorState,
                        std::uint16_t DoneState, TKStep Step);

// ---- the machines --------------------------------------------------------------------

void KermitPrepareReceive(TProtocolData& P);
std::uint16_t KermitReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
void KermitPrepareTransmit(TProtocolData& P);
std::uint16_t KermitTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);

}  // namespace zc
