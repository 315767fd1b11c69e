// The senders that the other fuzz targets leave out (Xmodem in its four
// kinds, Ymodem and Ymodem-G, B+ and ASCII) on an in-memory line against
// whatever the receiver is said to answer, in pieces, with time moving
// between them. The first byte picks the protocol and the piece size. The
// file procedures are stand-ins; every machine must end once time runs out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"

namespace {

using namespace zc;

constexpr std::uint32_t kFileSize = 3000;
std::uint32_t gRead = 0;
MemoryLine* gLine = nullptr;

void Prepare(TProtocolData& P) {
  P.FileOpen = true;
  P.FileSize = kFileSize;
}
bool Read(TProtocolData& P, std::uint8_t* block, std::uint16_t& count) {
  const std::uint32_t left = gRead < kFileSize ? kFileSize - gRead : 0;
  if (count > left) count = static_cast<std::uint16_t>(left);
  for (std::uint16_t i = 0; i < count; ++i) block[i] = static_cast<std::uint8_t>((gRead + i) * 37);
  gRead += count;
  (void)P;
  return gRead >= kFileSize;
}
void Finish(TProtocolData& P) { P.FileOpen = false; }
bool Next(TProtocolData& P, std::string& name) {
  if (P.BatchStarted) return false;
  P.BatchStarted = true;
  name = "/nowhere/fuzz.bin";
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::uint16_t types[] = {ptXmodem, ptXmodemCRC, ptXmodem1K, ptXmodem1KG,
                                        ptYmodem, ptYmodemG,   ptBPlus,    ptAscii};
  const std::uint8_t mode = data[0];
  const std::uint16_t type = types[mode & 7];
  ++data;
  --size;
  std::unique_ptr<TProtocolData> P;
  if (InitProtocolData(P, 0, 0) != 0) return 0;
  auto line = std::make_shared<MemoryLine>(1, 65536);
  // The engines' own tick timers (B+ keeps some) run on the line's time.
  static const bool clock = [] {
    platform::SetClockSource([] { return 1000000 + static_cast<std::uint64_t>(gLine ? gLine->Now() : 0) * 55; });
    return true;
  }();
  (void)clock;
  gLine = line.get();
  struct Unset {
    ~Unset() { gLine = nullptr; }
  } unset;
  SetProtocolPort(*P, line);
  const TProtocolEngine* engine = FindProtocolEngine(type);
  if (!engine || engine->Init(*P, type) != 0) return 0;
  P->ProtocolType = type;
  P->PrepareReadProc = Prepare;
  P->ReadProc = Read;
  P->FinishReadProc = Finish;
  P->NextFileProc = Next;
  P->StatusProc = nullptr;
  P->LogProc = nullptr;
  P->HandshakeRetry = 3;
  P->HandshakeWait = 20;
  P->TransmitTimeout = 30;
  P->FinishWait = 18;
  P->StatusInterval = 1000;
  gRead = 0;
  StartProtocol(*P, type, engine->PrepareTransmit, engine->Transmit);
  const std::size_t step = 1 + (mode >> 3) * 3;
  std::size_t pos = 0;
  while (P->Running && pos < size) {
    const std::size_t n = size - pos < step ? size - pos : step;
    line->Feed({data + pos, n});
    pos += n;
    line->Pump();
    line->TakeOutput();
    line->FlushInBuffer();  // unread now, unread for good (see below)
    line->Pump();
    line->TakeOutput();
    if (data[pos - 1] & 1) {
      line->AdvanceToNextTimer();
      line->Pump();
      line->TakeOutput();
    }
  }
  // Time runs out for whatever still waits. What the machine left unread
  // goes, or the in-memory line would offer it again before any timer.
  for (int i = 0; i < 2000 && P->Running; ++i) {
    line->FlushInBuffer();
    line->AdvanceToNextTimer();
    line->Pump();
    line->TakeOutput();
  }
  if (P->Running) __builtin_trap();  // a machine that never ends
  if (engine->Done) engine->Done(*P);
  return 0;
}
