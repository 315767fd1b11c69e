// Fuzz target: Xmodem blocks and Ymodem headers from the line. The codecs
// get the bytes directly; then the Xmodem, 1K-G and Ymodem receive machines
// get them as a line delivers them, with time-outs in between.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolData.h"
#include "transfer/xymodem/XmodemEngine.h"
#include "transfer/xymodem/YmodemEngine.h"
#include "transfer/xymodem/YmodemHeader.h"

namespace {

using namespace zc;

// File procedures that keep nothing: the machines' handling is under test.
void NoPrepare(TProtocolData& P) { P.FileOpen = true; }
bool NoWrite(TProtocolData&, const std::uint8_t*, std::uint16_t) { return false; }
void NoFinish(TProtocolData& P) { P.FileOpen = false; }
bool AcceptAll(TProtocolData&, std::string&) { return true; }

void RunReceiver(std::uint16_t type, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<TProtocolData> P;
  if (InitProtocolData(P, 0, 0) != 0) return;
  auto line = std::make_shared<MemoryLine>();
  SetProtocolPort(*P, line);
  const bool ymodem = type == ptYmodem || type == ptYmodemG;
  if ((ymodem ? YmodemReinit(*P, true, type == ptYmodemG)
              : XmodemReinit(*P, type != ptXmodem, type >= ptXmodem1K, type == ptXmodem1KG)) != 0)
    return;
  P->StatusProc = nullptr;
  P->LogProc = nullptr;
  P->AcceptProc = AcceptAll;
  P->PrepareWriteProc = NoPrepare;
  P->WriteProc = NoWrite;
  P->FinishWriteProc = NoFinish;
  P->DestDirectory = "/nonexistent-zc-fuzz";
  P->PathName = "/nonexistent-zc-fuzz/file";
  StartProtocol(*P, type, ymodem ? YmodemPrepareReceive : XmodemPrepareReceive, ymodem ? YmodemReceive : XmodemReceive);
  std::size_t at = 0;
  int idle = 0;
  for (int round = 0; round < 4096 && line->Registered(); ++round) {
    if (at < size) {
      // The first byte of each piece says how much of the rest comes at once.
      const std::size_t piece = std::min<std::size_t>(1 + data[at] % 97, size - at - 1 + 1);
      line->Feed({data + at, std::min(piece, size - at)});
      at += std::min(piece, size - at);
    } else if (++idle > 8 || !line->AdvanceToNextTimer()) {
      break;  // enough time-outs after the input to reach an end or a retry
    }
    line->Pump();
    line->TakeOutput();
    if (at < size && data[at - 1] == 0x55 && line->AdvanceToNextTimer()) line->Pump();
  }
  if (line->Registered()) RequestProtocolCancel(*P);
  line->Pump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block(1029, 0);
  if (size != 0) std::memcpy(block.data(), data, std::min<std::size_t>(size, block.size()));
  for (std::size_t len : {128u, 1024u})
    for (bool crc : {false, true}) CheckXmodemBlock(block.data(), len, crc, block[0], true);
  ParseYmodemHeader(block.data(), 128);
  ParseYmodemHeader(block.data(), 1024);
  for (std::uint16_t type : {ptXmodem, ptXmodem1KG, ptYmodem}) RunReceiver(type, data, size);
  return 0;
}
