/*
 * Computes the additive and CRC block checks, with lookup tables built at compile time from
 * bitwise loops. CRC-32 has two routes that give the same result: eight bytes a step through
 * tables, or, on x86-64 processors with pclmul, folding for inputs of 64 bytes or more. The
 * folding route ends in the table route, which reduces its last sixteen bytes and the tail. Both
 * work on the raw running value, so data may be fed in pieces as long as the inversions are done
 * once, around the whole.
 */
#include "transfer/Crc.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zc {
namespace {

// Works from the top bit down. c may grow past 16 bits, since only bit 15 is tested and the cast
// drops the rest: entry 1 starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth
// gives 0x11021, stored as 0x1021.
constexpr std::array<std::uint16_t, 256> MakeCrc16() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> MakeCrc32() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? ((c >> 1) ^ 0xEDB88320u) : (c >> 1);
    t[i] = c;
  }
  return t;
}

// 0x8408 is 0x1021 with its bits reversed, which suits a register that shifts right.
constexpr std::array<std::uint16_t, 256> MakeKermit() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? ((c >> 1) ^ 0x8408) : (c >> 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

}  // namespace

// constinit puts the tables in place before any run-time initializer, so static objects in other
// files may use them.
constinit const std::array<std::uint16_t, 256> kCrc16Table = MakeCrc16();
constinit const std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32();
constinit const std::array<std::uint16_t, 256> kKermitCrcTable = MakeKermit();

static_assert(MakeCrc16()[1] == 0x1021);
static_assert(MakeCrc32()[1] == 0x77073096u);

// The sum may wrap at 32 bits without harm, as the low eight bits stay right: 0xFF and 0x02 give
// 0x01.
std::uint8_t Checksum8(std::span<const std::uint8_t> data) {
  unsigned sum = 0;
  for (auto b : data) sum += b;
  return static_cast<std::uint8_t>(sum);
}

// Each byte meets the top of the register directly. A running value from here can't be continued
// with UpdateCrc16, which shifts bytes in at the bottom.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data, std::uint16_t crc) {
  for (auto b : data) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

namespace {

// The same table extended for eight bytes a step: entry [k][b] is the CRC of
// b followed by k zero bytes. Data arrive at tens of MB/s on a pty.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  t[0] = MakeCrc32();
  // Row k adds one zero byte to row k - 1, so the rows must be filled in rising order.
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constinit const auto kCrc32Slices = MakeCrc32Slices();

std::uint32_t Crc32Table(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const auto& t = kCrc32Slices;
  for (; n >= 8; n -= 8, p += 8) {
    // The running value covers just the first four bytes. Shifts build the word, so neither
    // alignment nor the host's byte order matters.
    std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                              std::uint32_t{p[3]} << 24);
    // p[0] has seven bytes after it and uses row 7; p[7] has none and uses row 0.
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = kCrc32Table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folds sixteen bytes at a time into what they add
// to the remainder further on; the last sixteen go through the table. The
// constants are x^(D+63) and x^(D-1) mod the polynomial, bit-reversed into 64
// bits, for a fold over D bits.
constexpr std::uint64_t XPowMod(int n) {
  // r stays below 2^32 because bit 32 is reduced as soon as it appears; n = 32 gives 0x04C11DB7.
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= 0x104C11DB7ull;
  }
  return r;
}
constexpr std::uint64_t Reverse64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}
constexpr std::uint64_t kFold512Lo = Reverse64(XPowMod(512 + 63)), kFold512Hi = Reverse64(XPowMod(512 - 1));
constexpr std::uint64_t kFold128Lo = Reverse64(XPowMod(128 + 63)), kFold128Hi = Reverse64(XPowMod(128 - 1));
static_assert(kFold128Lo == 0x65673b4600000000ull && kFold128Hi == 0x9ba54c6f00000000ull);

// The low half holds the earlier eight bytes, 64 bits further from the end, hence its constant's
// exponent is larger by 64.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// n >= 64.
__attribute__((target("pclmul,sse2"))) std::uint32_t Crc32Clmul(const std::uint8_t* p, std::size_t n,
                                                               std::uint32_t crc) {
  auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  // The running value enters here once, over the first four bytes, as in the table loop.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), load(p));
    x1 = _mm_xor_si128(Fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), load(p + 48));
  }
  // The lanes are joined in stream order, each fold moving the sum 16 bytes on to the next lane.
  __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
  x = _mm_xor_si128(Fold(x, k128), x2);
  x = _mm_xor_si128(Fold(x, k128), x3);
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(Fold(x, k128), load(p));
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  // The inner call starts at 0 because the running value is already folded into x. Fewer than 16
  // bytes are left for the outer one.
  return Crc32Table(p, n, Crc32Table(rest, 16, 0));
}

// Set during static initialization. A call made before that reads false and takes the table route,
// with the same result.
const bool kHaveClmul = __builtin_cpu_supports("pclmul");
#endif

}  // namespace

std::uint32_t Crc32Update(std::span<const std::uint8_t> data, std::uint32_t crc) {
#if defined(__x86_64__)
  // Folding loads four lanes at once, hence the floor of 64. For 100 bytes it loads 64, folds in
  // two blocks of 16 and leaves 4 to the table.
  if (data.size() >= 64 && kHaveClmul) return Crc32Clmul(data.data(), data.size(), crc);
#endif
  return Crc32Table(data.data(), data.size(), crc);
}

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
  return ~Crc32Update(data, 0xFFFFFFFFu);
}

std::uint16_t KermitCrc(std::span<const std::uint8_t> data, std::uint16_t crc) {
  for (auto b : data) crc = static_cast<std::uint16_t>(kKermitCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace zc
