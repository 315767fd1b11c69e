// The Ymodem engine: batches of files, each announced by a header block
// (name, size, date) and carried by the Xmodem machines run nested; an
// empty header ends the batch. Plain (a reply per block) or G (streaming).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "transfer/xymodem/XmodemEngine.h"

namespace zc {

enum TYmodemState : std::uint8_t {
  tyInitial, tyHandshake, tyGetFileName, tySendFileName, tyDraining, tyReplyPending, tyPrepXmodem,
  tySendData, tyFinished, tyFinishDrain, tyDone,
  ryInitial, ryDelay, ryWaitForHSReply, ryWaitForBlockStart, ryCollectBlock, ryProcessBlock,
  ryPrepXmodem = 18, ryReceiveFile, ryFinished, ryDone,
  tyFinishReply  // the end-of-batch header is out: its ACK is awaited
};

struct TYmodemData : TXmodemData {
  std::uint64_t SavedSize = 0;
  bool SavedSizeKnown = false;
  std::int64_t SavedDate = 0;  // Unix seconds (UTC), 0 when none
  std::string SavedName;
  std::array<std::uint8_t, 1029> HeaderBlock{};
  std::uint8_t YmodemState = tyInitial;
  bool AwaitEndAck = false;  // the end-of-batch header needs its ACK
  std::uint8_t ClosingSends = 0;  // how often the end-of-batch header went out
  bool FileReceived = false;  // a file of this batch arrived whole
};

int YmodemReinit(TProtocolData& P, bool OneK, bool G);
int InitYmodemData(TProtocolData& P, bool OneK, bool G);
void YmodemDone(TProtocolData& P);
void YmodemPrepareTransmit(TProtocolData& P);
void YmodemPrepareReceive(TProtocolData& P);
std::uint16_t YmodemTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
std::uint16_t YmodemReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);

// The name of a received header as a local path under DestDirectory (its
// folders kept, each made safe, with HonorDirectory). 0 or ecFileRejected.
int YmodemReceivedPath(TProtocolData& P, const std::string& lineName);

}  // namespace zc
