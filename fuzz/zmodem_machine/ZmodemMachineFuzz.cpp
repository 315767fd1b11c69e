// Runs the Zmodem receiver or sender on an in-memory line against whatever
// the input says arrives, in pieces, with time moving between them. The file
// procedures are stand-ins, so nothing touches the disk. The first byte
// chooses the machine, the piece size and the options.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/MemoryLine.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace {

constexpr std::uint32_t kFileSize = 20000;
std::uint32_t gRead = 0;

void Prepare(zc::TProtocolData& P) {
  P.FileOpen = true;
  P.FileSize = kFileSize;
}
bool Read(zc::TProtocolData& P, std::uint8_t* block, std::uint16_t& count) {
  const std::uint32_t left = gRead < kFileSize ? kFileSize - gRead : 0;
  if (count > left) count = static_cast<std::uint16_t>(left);
  for (std::uint16_t i = 0; i < count; ++i) block[i] = static_cast<std::uint8_t>((gRead + i) * 37);
  gRead += count;
  (void)P;
  return gRead >= kFileSize;
}
bool Write(zc::TProtocolData& P, const std::uint8_t*, std::uint16_t) { return !P.FileOpen; }
void Finish(zc::TProtocolData& P) { P.FileOpen = false; }
bool Next(zc::TProtocolData& P, std::string& name) {
  if (P.BatchStarted) return false;
  P.BatchStarted = true;
  name = "/nowhere/fuzz.bin";
  return true;
}
bool Accept(zc::TProtocolData&, std::string&) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  std::unique_ptr<zc::TProtocolData> P;
  if (zc::InitProtocolData(P, 0, 0) != 0) return 0;
  auto line = std::make_shared<zc::MemoryLine>(1, 65536);
  zc::SetProtocolPort(*P, line);
  P->ProtocolType = zc::ptZmodem;
  if (zc::ZmodemInit(*P, zc::ptZmodem) != 0) return 0;
  zc::ZmodemSetOption(*P, zc::eoZmodem8K, (mode & 2) ? 1 : 0);
  zc::ZmodemSetOption(*P, zc::eoZmodemRecover, (mode & 4) ? 1 : 0);
  zc::ZmodemSetOption(*P, zc::eoZmodemFileOption, (mode >> 3) & 7);
  P->PrepareReadProc = P->PrepareWriteProc = Prepare;
  P->ReadProc = Read;
  P->WriteProc = Write;
  P->FinishReadProc = P->FinishWriteProc = Finish;
  P->NextFileProc = Next;
  P->AcceptProc = Accept;
  P->StatusProc = nullptr;
  P->LogProc = nullptr;
  P->HandshakeRetry = 3;
  P->HandshakeWait = 20;
  P->TransmitTimeout = 30;
  P->FinishWait = 18;
  P->StatusInterval = 1000;
  P->DestDirectory = "/nonexistent-zc-fuzz";
  gRead = 0;
  if (mode & 1) zc::StartProtocol(*P, zc::ptZmodem, zc::ZmodemPrepareTransmit, zc::ZmodemTransmit);
  else zc::StartProtocol(*P, zc::ptZmodem, zc::ZmodemPrepareReceive, zc::ZmodemReceive);
  const std::size_t step = 1 + ((mode >> 6) * 61);
  std::size_t pos = 0;
  while (P->Running && pos < size) {
    const std::size_t n = size - pos < step ? size - pos : step;
    line->Feed({data + pos, n});
    pos += n;
    line->Pump();
    line->TakeOutput();
    line->Pump();
    line->TakeOutput();
    if (data[pos - 1] & 1) {
      line->AdvanceToNextTimer();
      line->Pump();
      line->TakeOutput();
    }
  }
  // Time runs out for whatever still waits; every machine must end.
  for (int i = 0; i < 2000 && P->Running; ++i) {
    line->AdvanceToNextTimer();
    line->Pump();
    line->TakeOutput();
  }
  if (P->Running) __builtin_trap();
  return 0;
}
