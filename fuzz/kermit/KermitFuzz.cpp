// Feeds line bytes to the Kermit packet reader the way an engine does, in
// pieces, and decodes what it accepts: data fields with every prefixing
// mode, file names, and Send-Init parameters with their combination. The
// first byte chooses the read size, the check type and the modes.
#include <cstddef>
#include <cstdint>

#include "transfer/kermit/KermitPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t step = 1 + (mode & 0x3F);
  ++data;
  --size;
  zc::KermitPacketReader reader;
  reader.SetCheckType(static_cast<std::uint8_t>('1' + (mode >> 6) % 3));
  zc::KermitPrefixing k;
  k.RepeatOn = (mode & 0x40) != 0;
  k.HibitOn = (mode & 0x80) != 0;
  if (k.HibitOn) k.Qbin = '&';
  std::size_t pos = 0;
  std::uint64_t decoded = 0;
  while (pos < size) {
    std::size_t n = size - pos < step ? size - pos : step;
    std::size_t used = 0;
    auto r = reader.Feed({data + pos, n}, used);
    pos += used;
    if (r != zc::KermitPacketReader::Good) continue;
    const auto& p = reader.Packet();
    std::span<const std::uint8_t> field(p.Data, p.Length);
    zc::KermitDecode(field, k, [&](std::uint8_t c, std::uint32_t count) { decoded += c * count; });
    (void)zc::KermitDecodeText(field, k, 255);
    zc::KermitParams ours;
    zc::KermitParams theirs = zc::KermitDecodeParams(field);
    zc::KermitAgreement a = zc::KermitCombineParams(ours, theirs, true, true, p.Type == 'S');
    if (a.Slots < 1 || a.Slots > zc::kKermitMaxWindow || ours.Maxlx > zc::kKermitMaxData) __builtin_trap();
    std::vector<std::uint8_t> again = zc::KermitEncodeParams(ours);
    (void)again;
  }
  return decoded == 1 ? 1 : 0;
}
