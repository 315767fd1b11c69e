// The senders that the other fuzz targets leave out (Xmodem in its four
// kinds, Ymodem and Ymodem-G, B+ and ASCII) on an in-memory line against
// whatever the receiver is said to answer, in pieces, with time moving
// between them. The first byte picks the protocol and the piece size. The
// file procedures are stand-ins; every machine must end once time runs out.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/support/MachineRun.h"
#include "platform/Clock.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"

namespace {

using namespace zc;

MemoryLine* gLine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t mode = 0;
  if (!fuzz::TakeMode(data, size, mode)) return 0;
  static const std::uint16_t types[] = {ptXmodem, ptXmodemCRC, ptXmodem1K, ptXmodem1KG,
                                        ptYmodem, ptYmodemG,   ptBPlus,    ptAscii};
  // The engines' own tick timers (B+ keeps some) run on the line's time.
  static const bool clock = [] {
    platform::SetClockSource([] { return 1000000 + static_cast<std::uint64_t>(gLine ? gLine->Now() : 0) * 55; });
    return true;
  }();
  (void)clock;
  const std::uint16_t type = types[mode & 7];
  std::unique_ptr<TProtocolData> P;
  const auto line = fuzz::RecordOnLine(P, 65536);
  if (!line) return 0;
  line->MaxPumpRounds = 64;
  gLine = line.get();
  struct Unset {
    ~Unset() { gLine = nullptr; }
  } unset;
  const TProtocolEngine* engine = FindProtocolEngine(type);
  if (!engine || engine->Init(*P, type) != 0) return 0;
  P->ProtocolType = type;
  fuzz::UseStandInFiles(*P, 3000);
  P->HandshakeRetry = 3;
  P->HandshakeWait = 20;
  P->TransmitTimeout = 30;
  P->FinishWait = 18;
  P->StatusInterval = 1000;
  StartProtocol(*P, type, engine->PrepareTransmit, engine->Transmit);
  // A sender reads only what it waits for; what it leaves is dropped.
  fuzz::RunInPieces(*P, *line, data, size, 1 + (mode >> 3) * 3, 2000, true);
  if (engine->Done) engine->Done(*P);
  return 0;
}
