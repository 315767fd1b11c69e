// Runs the Kermit receiver or sender on an in-memory line against whatever
// the input says arrives, in pieces, with time moving between them. The file
// procedures are stand-ins, so nothing touches the disk. The first byte
// chooses the machine, the piece size and the settings.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/support/MachineRun.h"
#include "transfer/kermit/KermitEngine.h"
#include "tests/support/MemoryLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::uint8_t mode = 0;
  if (!zc::fuzz::TakeMode(data, size, mode)) return 0;
  std::unique_ptr<zc::TProtocolData> P;
  const auto line = zc::fuzz::RecordOnLine(P, 65536);
  if (!line) return 0;
  if (zc::InitKermitData(*P, zc::ptKermit) != 0) return 0;
  zc::KermitSetOption(*P, zc::eoKermitMaxLen, (mode & 2) ? 1000 : 80);
  zc::KermitSetOption(*P, zc::eoKermitMaxWindows, (mode & 4) ? 8 : 1);
  zc::KermitSetOption(*P, zc::eoBlockCheckMethod, (mode & 8) ? zc::bcmCrcK : zc::bcmChecksum);
  zc::fuzz::UseStandInFiles(*P, 5000);
  P->HandshakeRetry = 3;
  P->HandshakeWait = 20;
  P->TransmitTimeout = 30;
  P->StatusInterval = 1000;
  const bool send = mode & 1;
  if (send) zc::StartProtocol(*P, zc::ptKermit, zc::KermitPrepareTransmit, zc::KermitTransmit);
  else zc::StartProtocol(*P, zc::ptKermit, zc::KermitPrepareReceive, zc::KermitReceive);
  zc::fuzz::RunInPieces(*P, *line, data, size, 1 + ((mode >> 4) * 13), 1000);
  return 0;
}
