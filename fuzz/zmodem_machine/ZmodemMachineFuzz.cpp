// Runs the Zmodem receiver or sender on an in-memory line against whatever
// the input says arrives, in pieces, with time moving between them. The file
// procedures are stand-ins, so nothing touches the disk. The first byte
// chooses the machine, the piece size and the options; for the receiver,
// whose subpackets are taken at 8K either way, the 8K bit puts the first
// piece on the line before the start (a sender that began first).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/support/MachineRun.h"
#include "tests/support/MemoryLine.h"
#include "transfer/zmodem/ZmodemEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::uint8_t mode = 0;
  if (!zc::fuzz::TakeMode(data, size, mode)) return 0;
  std::unique_ptr<zc::TProtocolData> P;
  const auto line = zc::fuzz::RecordOnLine(P, 65536);
  if (!line) return 0;
  P->ProtocolType = zc::ptZmodem;
  if (zc::ZmodemInit(*P, zc::ptZmodem) != 0) return 0;
  zc::ZmodemSetOption(*P, zc::eoZmodem8K, (mode & 2) ? 1 : 0);
  zc::ZmodemSetOption(*P, zc::eoZmodemRecover, (mode & 4) ? 1 : 0);
  zc::ZmodemSetOption(*P, zc::eoZmodemFileOption, (mode >> 3) & 7);
  zc::fuzz::UseStandInFiles(*P, 20000);
  P->HandshakeRetry = 3;
  P->HandshakeWait = 20;
  P->TransmitTimeout = 30;
  P->FinishWait = 18;
  P->StatusInterval = 1000;
  P->DestDirectory = "/nonexistent-zc-fuzz";
  const std::size_t step = 1 + ((mode >> 6) * 61);
  if (mode & 1) {
    zc::StartProtocol(*P, zc::ptZmodem, zc::ZmodemPrepareTransmit, zc::ZmodemTransmit);
  } else {
    if (mode & 2) {
      const std::size_t n = size < step ? size : step;
      line->Feed({data, n});
      data += n;
      size -= n;
    }
    zc::StartProtocol(*P, zc::ptZmodem, zc::ZmodemPrepareReceive, zc::ZmodemReceive);
  }
  zc::fuzz::RunInPieces(*P, *line, data, size, step, 2000);
  return 0;
}
