// The Xmodem engine: one file with checksum or CRC-16, 128- or 1024-byte
// blocks, acknowledged or streaming (1K-G). Its state machines also carry
// the data of every Ymodem file (run nested with msgProtocolNested).
#pragma once

#include <array>
#include <cstdint>

#include "transfer/ProtocolData.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/xymodem/XmodemBlock.h"

namespace zc {

// Machine states of both directions (one numbering).
enum TXmodemState : std::uint8_t {
  txInitial, txHandshake, txGetBlock, txWaitFreeSpace, txSendBlock, txDraining, txReplyPending,
  txEndDrain, txFirstEndOfFile, txRestEndOfFile, txEndOfFileReply, txFinished, txDone,
  rxInitial, rxWaitForHSReply, rxWaitForBlockStart, rxCollectBlock, rxProcessBlock, rxFinishedSkip,
  rxFinished, rxDone
};

struct TXmodemData : TEngineData {
  bool CRCMode = false;
  bool OneKMode = false;
  bool GMode = false;
  std::uint16_t MaxBlockErrors = 5;
  std::uint16_t BlockWait = 91;
  std::uint8_t StartChar = kSOH;
  std::uint8_t ReplyChar = 0;
  std::uint16_t EOTNakCount = 0;
  std::uint16_t EOTCount = 0;
  std::uint16_t CANCount = 0;
  std::uint16_t CheckBytes = 3;
  std::uint8_t XmodemState = txInitial;
  // Sender: file offset just past the data read into the block, so a block
  // cut to 128 bytes after errors is followed by the rest of what was read.
  std::uint32_t BlockEnd = 0;
  // Sender: an answer names no block, so the copies are counted. Unanswered:
  // copies of the current block still to be answered; StaleAnswers: answers
  // still due for extra copies of blocks already acknowledged (line noise
  // now); StaleTaken: one of those was taken since the last copy went out;
  // CrossingNak: since the last time-out a NAK may come that answers no copy
  // (the receiver's own time-out).
  std::uint16_t Unanswered = 0;
  std::uint16_t StaleAnswers = 0;
  bool StaleTaken = false;
  bool CrossingNak = false;
  // Sender: what waits when the send starts came before it was ready and is
  // not looked at yet.
  bool StartLook = false;
  // Receiver: the size a Ymodem header announced; an EOT before it is line noise.
  bool SizeKnown = false;
  // Receiver: a block was refused as damaged or cut short, so the rest of
  // it and of its resend may still be on the line.
  bool Resync = false;
  std::uint64_t ExpectedSize = 0;
  // Receiver: a NAK went out and nothing has come since. A stall holds the
  // sender's block and every NAK sent into it brings one more copy; the
  // copies' extra ACKs would put the sender ahead of us. So one silence
  // gets one NAK.
  bool QuietNak = false;
  // Receiver (Ymodem): the batch's closing header came where the file's
  // second EOT was awaited: the sender took another answer for the EOT's.
  // The file has ended; the header waits for its answer.
  bool BatchEndSeen = false;
  std::array<std::uint8_t, 1029> Block{};    // DataBlock: number, complement, data, check
  std::array<std::uint8_t, kXmodemMaxBlock> Wire{};  // the block being sent
};

inline TXmodemData& XData(TProtocolData& P) { return P.EngineAs<TXmodemData>(); }

// Sets the record up for Xmodem with the given modes (ProtocolType follows).
int InitXmodemData(TProtocolData& P, bool CRC, bool OneK, bool G);
int XmodemReinit(TProtocolData& P, bool CRC, bool OneK, bool G);
int XmodemSetCRC(TProtocolData& P, bool On);
int XmodemSet1K(TProtocolData& P, bool On);
int XmodemSetG(TProtocolData& P, bool On);

// The engine options of both engines (XYmodemBlockWait, the block check).
int XYmodemSetOption(TProtocolData& P, TEngineOption Option, std::uint32_t Value);
bool XYmodemGetOption(TProtocolData& P, TEngineOption Option, std::uint32_t& Value);

void XmodemPrepareTransmit(TProtocolData& P);
void XmodemPrepareReceive(TProtocolData& P);
std::uint16_t XmodemTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
std::uint16_t XmodemReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);

// ---- steps shared with the Ymodem engine -------------------------------------------

bool IsYmodemType(std::uint16_t type);
void XmodemDeriveType(TProtocolData& P);
// Flushes the output, then CAN CAN CAN BS BS BS.
void XmodemCancel(TProtocolData& P);
void XmodemArmTimeout(TProtocolData& P, std::int32_t ticks);
// Arms OutBuffUsedTrigger for an empty output; true when it is empty already.
bool XmodemArmDrained(TProtocolData& P);
bool XmodemHandshakeStep(TProtocolData& P);
bool XmodemGetHandshake(TProtocolData& P);
// The sender's first look at what waited when it started (StartLook): true
// when a receiver's request is left to be read as the handshake.
bool XmodemTakeWaitingRequest(TProtocolData& P);
// Sends Block as block BlockNumber; false after too many errors (cancelled).
bool XmodemTransmitBlock(TProtocolData& P, const std::uint8_t* Block);
bool XmodemProcessReply(TProtocolData& P);
// True when too many errors (reported).
bool XmodemCountError(TProtocolData& P);
void XmodemSendReply(TProtocolData& P, std::uint8_t C);
bool XmodemGetStartChar(TProtocolData& P, std::uint8_t& C);
int XmodemProcessStartChar(TProtocolData& P, std::uint8_t C);
enum class TCollect { More, Complete, NoBlock };
// NoBlock: what followed the start byte is no block (only while getting back
// in step after a damaged one); the search for a start byte goes on.
TCollect XmodemCollectBlock(TProtocolData& P, std::uint8_t* Block);
void XmodemProcessBlock(TProtocolData& P, const std::uint8_t* Block, std::uint16_t& Count, std::uint8_t& Reply);

}  // namespace zc
