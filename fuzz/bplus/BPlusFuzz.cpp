// B+ from a hostile host: the bytes go to the entry handler (parameters,
// transfer request) or to the download machine, on an in-memory line.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "transfer/bplus/BPlus.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"

namespace {

using namespace zc;

bool Refuse(TProtocolData&, std::string&) { return false; }
bool NoName(TProtocolData&, std::string&) { return false; }
// Marks the file as open without creating one; DropBlock then refuses whatever block is to be
// written.
void NoPrepare(TProtocolData& P) {
  P.FileOpen = true;
}
bool DropBlock(TProtocolData&, const std::uint8_t*, std::uint16_t) { return false; }
void NoFinish(TProtocolData& P) { P.FileOpen = false; }

}  // namespace

// Bit 0 of the first byte picks the path and bit 1 lets timers run in the download path. So 1
// feeds the machine with no time passing, 3 fires timers between pieces, and 2 goes to the entry
// handler, which ignores bit 1.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<TProtocolData> P;
  if (InitProtocolData(P, 0, 0) != 0) return 0;
  auto line = std::make_shared<MemoryLine>();
  SetProtocolPort(*P, line);
  const TProtocolEngine* engine = FindProtocolEngine(ptBPlus);
  if (!engine || engine->Init(*P, ptBPlus) != 0) return 0;
  P->StatusProc = nullptr;
  P->LogProc = nullptr;
  P->AcceptProc = Refuse;
  P->NextFileProc = NoName;
  P->PrepareWriteProc = NoPrepare;
  P->WriteProc = DropBlock;
  P->FinishWriteProc = NoFinish;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) {
    // The download machine: fed in pieces, with time passing between them.
    NoPrepare(*P);
    StartProtocol(*P, ptBPlus, engine->PrepareReceive, engine->Receive);
    std::size_t at = 0;
    while (at < size && P->Running) {
      // The first byte of a piece sets its length and is fed too: 0 gives 1 byte, 63 gives 64, 64
      // gives 1 again. The next line cuts it to what is left.
      std::size_t n = 1 + (data[at] % 64);
      if (n > size - at) n = size - at;
      line->Feed({data + at, n});
      line->Pump();
      line->TakeOutput();
      at += n;
      if ((mode & 2) && !line->AdvanceToNextTimer()) break;
      line->Pump();
    }
    if (P->Running) {
      RequestProtocolCancel(*P);
      // Bounded to 50 timer steps, so a machine that does not end after the cancel cannot hang the
      // run; it is stopped by force below.
      for (int i = 0; i < 50 && P->Running && line->AdvanceToNextTimer(); ++i) line->Pump();
    }
    if (P->Running) {
      std::lock_guard<std::recursive_mutex> g(P->Lock);
      StopProtocol(*P);
      P->Running = false;
    }
    return 0;
  }
  // The entry handler, as the terminal drives it.
  BPlusReplyENQ(*P);
  std::size_t at = 0;
  while (at < size) {
    std::uint16_t timer = 0;
    BPlusStartPacket(*P, timer);
    std::size_t n = 1 + (data[at] % 128);
    if (n > size - at) n = size - at;
    line->Feed({data + at, n});
    at += n;
    bool done = false, start = false, upload = false;
    // Up to four calls with true, then one with false if the packet is still not done. Leftover
    // input is flushed afterwards, so each piece starts a packet of its own.
    for (int i = 0; i < 4 && !done; ++i) BPlusHandleData(*P, true, done, start, upload);
    if (!done) BPlusHandleData(*P, false, done, start, upload);
    line->TakeOutput();
    line->FlushInBuffer();
  }
  return 0;
}
