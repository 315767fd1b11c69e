// Feeds line bytes to the Zmodem header hunt and subpacket collection the way
// an engine does: hunt, and after a header that carries data, collect
// subpackets until one ends the frame. The first byte chooses the read sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/zmodem/ZmodemFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  ++data;
  --size;
  zc::ZmodemDecoder dec;
  dec.MaxSubpacket = (size & 1) ? 1024 : 8192;
  std::vector<std::uint8_t> block(dec.MaxSubpacket);
  bool inFrame = false;
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t n = size - pos < step ? size - pos : step;
    std::uint16_t status = 0;
    std::size_t used;
    if (!inFrame) {
      used = dec.HuntHeader({data + pos, n}, status);
      if (status == zc::zsGotHeader) {
        auto t = dec.RxHeader[0];
        inFrame = t == zc::ZDATA || t == zc::ZFILE || t == zc::ZSINIT || t == zc::ZCOMMAND;
        dec.ResetSubpacket();
      }
    } else {
      bool complete = false;
      used = dec.GetSubpacket({data + pos, n}, block.data(), status, complete);
      if (dec.DataCount > dec.MaxSubpacket) __builtin_trap();
      if (complete) {
        if (status != zc::zsGotCrcG && status != zc::zsGotCrcQ) {
          inFrame = false;
          dec.ResetHunt();
        }
        dec.ResetSubpacket();
      } else if (status == zc::zsCancel) {
        inFrame = false;
        dec.ResetHunt();
      }
    }
    if (used > n) __builtin_trap();
    // A call that consumes nothing must have reported something.
    if (used == 0 && n > 0) __builtin_trap();
    pos += used;
  }
  return 0;
}
