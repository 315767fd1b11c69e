// The ASCII engine: a text file over the line without any protocol, with
// line-end translation, pauses after characters and lines, and ^Z rules.
#pragma once

#include <cstdint>
#include <vector>

#include "transfer/ProtocolData.h"

namespace zc {

// Twenty seconds (in ticks of 55 ms) without a character end a received text.
constexpr std::uint16_t kAsciiEOFTimeout = 364;

enum TAsciiEOLTranslation : std::uint16_t { aetNone, aetStrip, aetAddCRBefore, aetAddLFAfter };

struct TAsciiData : TEngineData {
  bool CtrlZFound = false;
  std::uint16_t CharDelay = 0;  // ms
  std::uint16_t LineDelay = 0;  // ms
  std::uint16_t CharDelayTicks = 0;
  std::uint16_t LineDelayTicks = 0;
  std::uint16_t MaxBusyWait = 250;  // ms of pausing one call may do itself
  std::uint16_t SendIndex = 0;
  std::uint16_t CRTranslation = aetNone;
  std::uint16_t LFTranslation = aetNone;
  std::uint8_t EOLChar = 13;
  std::uint8_t AsciiState = 0;
  bool EndAtCtrlZ = false;  // the sender met a ^Z with stop-on-^Z: the file ends there
  std::vector<std::uint8_t> Block = std::vector<std::uint8_t>(1024);
};

int AsciiReinit(TProtocolData& P);
void AsciiDone(TProtocolData& P);
int AsciiSetDelays(TProtocolData& P, std::uint16_t CharDelay, std::uint16_t LineDelay);
int AsciiSetEOLChar(TProtocolData& P, std::uint8_t C);
int AsciiSetEOLTranslation(TProtocolData& P, std::uint16_t CRTranslation, std::uint16_t LFTranslation);
int AsciiSetEOFTimeout(TProtocolData& P, std::uint16_t Ticks);

void AsciiPrepareTransmit(TProtocolData& P);
std::uint16_t AsciiTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
void AsciiPrepareReceive(TProtocolData& P);
std::uint16_t AsciiReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);

// Ticks of a pause, rounded up.
std::uint16_t AsciiMsToTicks(std::uint16_t Ms);

}  // namespace zc
