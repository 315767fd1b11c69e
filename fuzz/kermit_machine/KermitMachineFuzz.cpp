// Runs the Kermit receiver or sender on an in-memory line against whatever
// the input says arrives, in pieces, with time moving between them. The file
// procedures are stand-ins, so nothing touches the disk. The first byte
// chooses the machine, the piece size and the settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/kermit/KermitEngine.h"
#include "tests/support/MemoryLine.h"

namespace {

std::uint32_t gRead = 0;

void Prepare(zc::TProtocolData& P) {
  P.FileOpen = true;
  P.FileSize = 5000;
}
bool Read(zc::TProtocolData& P, std::uint8_t* block, std::uint16_t& count) {
  std::uint32_t left = gRead < 5000 ? 5000 - gRead : 0;
  if (count > left) count = static_cast<std::uint16_t>(left);
  for (std::uint16_t i = 0; i < count; ++i) block[i] = static_cast<std::uint8_t>((gRead + i) * 37);
  gRead += count;
  (void)P;
  return gRead >= 5000;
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
  zc::InitProtocolData(P, 0, 0);
  auto line = std::make_shared<zc::MemoryLine>(1, 65536);
  zc::SetProtocolPort(*P, line);
  if (zc::InitKermitData(*P, zc::ptKermit) != 0) return 0;
  zc::KermitSetOption(*P, zc::eoKermitMaxLen, (mode & 2) ? 1000 : 80);
  zc::KermitSetOption(*P, zc::eoKermitMaxWindows, (mode & 4) ? 8 : 1);
  zc::KermitSetOption(*P, zc::eoBlockCheckMethod, (mode & 8) ? zc::bcmCrcK : zc::bcmChecksum);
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
  P->StatusInterval = 1000;
  gRead = 0;
  const bool send = mode & 1;
  if (send) zc::StartProtocol(*P, zc::ptKermit, zc::KermitPrepareTransmit, zc::KermitTransmit);
  else zc::StartProtocol(*P, zc::ptKermit, zc::KermitPrepareReceive, zc::KermitReceive);
  const std::size_t step = 1 + ((mode >> 4) * 13);
  std::size_t pos = 0;
  while (P->Running && pos < size) {
    std::size_t n = size - pos < step ? size - pos : step;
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
  // Time runs out for whatever still waits.
  for (int i = 0; i < 1000 && P->Running; ++i) {
    line->AdvanceToNextTimer();
    line->Pump();
    line->TakeOutput();
  }
  if (P->Running) __builtin_trap();  // a machine that never ends
  return 0;
}
