// Fuzz target: received bytes through the parser and the buffer. The first
// byte picks the emulation and the page; the buffer's invariants must hold
// after every span, and nothing may read or write outside the cells.
#include <cstdint>
#include <cstdlib>

#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const zc::TEmulatorType types[] = {zc::TEmulatorType::etNone, zc::TEmulatorType::etANSI,
                                            zc::TEmulatorType::etVT52, zc::TEmulatorType::etVT100,
                                            zc::TEmulatorType::etANSIBBS};
  std::uint8_t pick = data[0];
  zc::TStandaloneParser parser(types[pick % 5]);
  int cols = (pick & 0x08) ? 133 : 80;
  int page = (pick & 0x10) ? 3 : 25;
  int rows = (pick & 0x20) ? page : 200;
  auto buffer = zc::TBuffer::Create(rows, cols, nullptr);
  if (!buffer || buffer->bNewBuffer(rows, cols, page) != 0) std::abort();
  buffer->SetEmulator(&parser);
  if (pick & 0x40) {
    buffer->bUpdateFont(16, 8);
    buffer->SetClientSize(8 * 40, 16 * 2);
  }
  std::size_t i = 1;
  while (i < size) {
    std::size_t n = 1 + data[i] % 31;
    if (n > size - i) n = size - i;
    buffer->bProcessBlock(data + i, n);
    i += n;
    if (!buffer->InvariantsHold()) std::abort();
    if (pick & 0x80) buffer->bForcePaint();
  }
  return 0;
}
