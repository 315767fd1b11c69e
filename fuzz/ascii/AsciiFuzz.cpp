// The ASCII receiver on an in-memory line: whatever the line brings, in
// pieces, with time moving between them. The first byte picks the line-end
// translations, the ^Z rule and the piece size. Every byte written must lie
// in the engine's block, and the machine must end once the line is quiet.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/support/MachineRun.h"
#include "tests/support/MemoryLine.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ascii/AsciiEngine.h"

namespace {

using namespace zc;

std::uint64_t gWritten = 0;

// Reads every byte written, so a block outside the buffer shows under ASan.
bool Write(TProtocolData& P, const std::uint8_t* block, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) gWritten += block[i];
  return !P.FileOpen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t mode = 0;
  if (!fuzz::TakeMode(data, size, mode)) return 0;
  std::unique_ptr<TProtocolData> P;
  const auto line = fuzz::RecordOnLine(P);
  if (!line) return 0;
  const TProtocolEngine* engine = FindProtocolEngine(ptAscii);
  if (!engine || engine->Init(*P, ptAscii) != 0) return 0;
  AsciiSetEOLTranslation(*P, mode & 3, (mode >> 2) & 3);
  if (mode & 0x10) P->Options |= poAsciiSuppressCtrlZ;
  AsciiSetEOFTimeout(*P, 18);
  fuzz::UseStandInFiles(*P, 0);
  P->WriteProc = Write;
  P->PathName = "/nonexistent-zc-fuzz/file.txt";
  StartProtocol(*P, ptAscii, engine->PrepareReceive, engine->Receive);
  fuzz::RunInPieces(*P, *line, data, size, 1 + (mode >> 5) * 37, 100);
  engine->Done(*P);
  return gWritten == 1 ? 1 : 0;
}
