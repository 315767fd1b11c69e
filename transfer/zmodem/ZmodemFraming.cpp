/*
 * Turns Zmodem headers and data subpackets into escaped line bytes and reads them back from a raw
 * byte stream. The encoder writes into buffers the caller must make large enough, and carries
 * LastSent from call to call because escaping a CR depends on the byte sent before it. The decoder
 * can be resumed at any byte: HuntHeader and GetSubpacket take whatever has arrived, keep their
 * progress in members and return how many bytes they used. HuntHeader also sets Crc32Active, by
 * which GetSubpacket picks the CRC for the data behind that header.
 */
#include "transfer/zmodem/ZmodemFraming.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transfer/Crc.h"

namespace zc {
namespace {

constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;
constexpr char kHexDigits[] = "0123456789abcdef";

// Escape classes on send: plain, always escaped, escaped only after '@'.
enum : std::uint8_t { ePlain = 0, eEscape = 1, eAfterAt = 2 };

// The first test that matches decides. With all set, 0x00-0x1F and 0x80-0x9F are escaped. The 0x11
// mask only lets go early of bytes that cannot be in the lists after it: 0x18 has bit 4 set, 0x0D
// has bit 0.
constexpr std::array<std::uint8_t, 256> MakeEscapeTable(bool all) {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t cls = ePlain;
    if (all && (c & 0x60) == 0) {
      cls = eEscape;
    } else if ((c & 0x11) == 0) {
      cls = ePlain;
    } else if (c == 0x10 || c == 0x11 || c == 0x13 || c == 0x18 || c == 0x90 || c == 0x91 || c == 0x93) {
      cls = eEscape;
    } else if ((c & 0x7F) == 0x0D) {
      cls = eAfterAt;
    }
    t[c] = cls;
  }
  return t;
}

constexpr auto kEscapeNormal = MakeEscapeTable(false);
constexpr auto kEscapeAll = MakeEscapeTable(true);

#if defined(__SSE2__)
// A mask of the bytes among the sixteen that the normal table escapes; prev
// is the byte before the first (a CR is escaped after '@').
inline unsigned Escaped16(__m128i raw, std::uint8_t prev) {
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i v = _mm_and_si128(raw, low7);
  // The same bytes moved up one place with prev in the gap, so each position holds the byte that
  // comes before it in the source.
  const __m128i before = _mm_and_si128(_mm_or_si128(_mm_slli_si128(raw, 1), _mm_cvtsi32_si128(prev)), low7);
  __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x11)));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x13)));
  // Compared with its top bit, unlike the others: 0x98 goes out unescaped, while 0x91 is treated
  // like 0x11.
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(raw, _mm_set1_epi8(0x18)));
  const __m128i cr = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)), _mm_cmpeq_epi8(before, _mm_set1_epi8(0x40)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hit, cr)));
}
#endif

// Bytes that the receiving side cannot copy straight into a block.
constexpr std::array<bool, 256> MakeSpecial() {
  std::array<bool, 256> t{};
  t[ZDLE] = t[XON] = t[XOFF] = t[XON | 0x80] = t[XOFF | 0x80] = true;
  return t;
}
constexpr auto kSpecial = MakeSpecial();

// The first byte from p on that the decoder must look at (or end), sixteen
// at a time; 0x98 stops the search too and is then taken as data.
const std::uint8_t* FindSpecial(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  const __m128i low7 = _mm_set1_epi8(0x7F);
  const __m128i dle = _mm_set1_epi8(0x18), xon = _mm_set1_epi8(0x11), xoff = _mm_set1_epi8(0x13);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low7);
    const __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(v, dle), _mm_or_si128(_mm_cmpeq_epi8(v, xon), _mm_cmpeq_epi8(v, xoff)));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first hit.
    if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  while (p < end && !kSpecial[*p]) ++p;
  return p;
}

inline bool IsFlowChar(std::uint8_t b) { return (b & 0x7F) == XON || (b & 0x7F) == XOFF; }

// One table step of the CRC-16, used to add a single byte, such as an end marker, to a CRC already
// run over the data.
inline std::uint16_t Crc16Byte(std::uint8_t b, std::uint16_t crc) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
}

inline int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Some senders write upper-case digits; they are the same values.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const std::array<std::uint8_t, 16> ZCancelSequence = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                                      0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

// Low byte first: position 0x00012345 becomes 45 23 01 00.
ZHeaderData ZPosHeader(std::uint32_t pos) {
  return {static_cast<std::uint8_t>(pos), static_cast<std::uint8_t>(pos >> 8), static_cast<std::uint8_t>(pos >> 16),
          static_cast<std::uint8_t>(pos >> 24)};
}

// Also used to read a received CRC-32, which comes low byte first as well.
std::uint32_t ZHeaderPos(const std::uint8_t* d) {
  return static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
         (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

// ---- encoder ---------------------------------------------------------------

#if defined(__SSE2__)
namespace {

__m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store16(std::uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }

// Stores the W source bytes at p whole, then for each byte marked in bits
// its escape and the rest of the run again one place on. Reads up to 16
// bytes past the run. Returns the end of what is kept.
template <unsigned W>
std::uint8_t* StoreEscaped(std::uint8_t* d, const std::uint8_t* p, std::uint32_t bits) {
  for (unsigned i = 0; i < W; i += 16) Store16(d + i, Load16(p + i));
  unsigned from = 0;
  while (bits != 0) {
    const auto k = static_cast<unsigned>(__builtin_ctz(bits));
    bits &= bits - 1;
    // The plain bytes since the last escape are already in place, so d only steps over them.
    d += k - from;
    d[0] = ZDLE;
    d[1] = static_cast<std::uint8_t>(p[k] ^ 0x40);
    d += 2;
    from = k + 1;
    // With W 16 and only byte 3 marked, ZDLE goes to d+3, the changed byte to d+4, bytes 4 to 15
    // are stored again from d+5, and the result is the old d plus 17.
    Store16(d, Load16(p + from));
    // One store covers 16 bytes, so in a run of 32 the second half has to be moved as well while
    // from is still below 16.
    if (W > 16 && from < 16) Store16(d + 16, Load16(p + from + 16));
  }
  return d + (W - from);
}

}  // namespace
#endif

// Returns the bytes written, at most twice the source length. LastSent is read at the start and
// stored at the end, so an '@' closing one call still causes a CR opening the next to be escaped.
std::size_t ZmodemEncoder::Escape(std::uint8_t* dst, std::span<const std::uint8_t> src) {
  const auto& table = EscapeAll ? kEscapeAll : kEscapeNormal;
  std::uint8_t* d = dst;
  std::uint8_t last = LastSent;
  const std::uint8_t* p = src.data();
  const std::uint8_t* const end = p + src.size();
  auto one = [&](std::uint8_t c) {
    const std::uint8_t cls = table[c];
    if (cls == eEscape || (cls == eAfterAt && (last & 0x7F) == 0x40)) {
      *d++ = ZDLE;
      last = static_cast<std::uint8_t>(c ^ 0x40);
      *d++ = last;
    } else {
      *d++ = c;
      last = c;
    }
  };
#if defined(__SSE2__)
  // Thirty-two bytes at a time: the block is stored whole, and after each
  // byte that is escaped the rest of it is stored again further on. Loads
  // stay inside the source (hence 48 left); stores may run past what is kept,
  // never past the room a fully escaped source needs.
  if (!EscapeAll && end - p >= 48) {
    // The normal table never escapes 0x00 or 0x80, so no escaped byte goes out as 0x40 or 0xC0,
    // and testing the source byte gives the same answer as testing the byte last sent.
    std::uint8_t prev = last;  // for the '@' test the byte before in the source does
    while (end - p >= 48) {
      // The upper half gets p[15] as the byte before it, and its mask moves up to bits 16 to 31.
      const std::uint32_t bits = Escaped16(Load16(p), prev) | (Escaped16(Load16(p + 16), p[15]) << 16);
      d = StoreEscaped<32>(d, p, bits);
      p += 32;
      prev = p[-1];
    }
    // A run of 16 may read 16 bytes beyond itself, so 32 must be left; what remains goes through
    // the byte loop.
    while (end - p >= 32) {
      d = StoreEscaped<16>(d, p, Escaped16(Load16(p), prev));
      p += 16;
      prev = p[-1];
    }
    // The byte loop tests the byte sent, so it needs the last one written. The first loop ran at
    // least once, so there is one.
    last = d[-1];
  }
#endif
  while (p < end) one(*p++);
  LastSent = last;
  return static_cast<std::size_t>(d - dst);
}

std::size_t ZmodemEncoder::EscapeCrc(std::uint8_t* dst, std::uint32_t crc, bool crc32) {
  std::uint8_t raw[4];
  std::size_t n;
  // The CRC-32 goes out inverted and low byte first, the CRC-16 as it is and high byte first.
  // Either is escaped like data, so it may take up to twice its length.
  if (crc32) {
    crc = ~crc;
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    n = 4;
  } else {
    raw[0] = static_cast<std::uint8_t>(crc >> 8);
    raw[1] = static_cast<std::uint8_t>(crc);
    n = 2;
  }
  return Escape(dst, {raw, n});
}

// The CRC-16 covers the type and the four data bytes, and goes out as hex digits too. Type 0 with
// zero data has a CRC of 0 and so sends fourteen '0' digits. The result is 21 bytes long, or 20
// without the XON.
std::size_t ZmodemEncoder::HexHeader(std::uint8_t* dst, std::uint8_t type, const ZHeaderData& data) {
  std::uint8_t* d = dst;
  *d++ = ZPAD;
  *d++ = ZPAD;
  *d++ = ZDLE;
  *d++ = ZHEX;
  std::uint8_t raw[5] = {type, data[0], data[1], data[2], data[3]};
  std::uint16_t crc = Crc16Xmodem(raw, 0);
  std::uint8_t all[7] = {raw[0], raw[1], raw[2], raw[3], raw[4], static_cast<std::uint8_t>(crc >> 8),
                         static_cast<std::uint8_t>(crc)};
  for (std::uint8_t b : all) {
    *d++ = static_cast<std::uint8_t>(kHexDigits[b >> 4]);
    *d++ = static_cast<std::uint8_t>(kHexDigits[b & 15]);
  }
  *d++ = 0x0D;
  *d++ = 0x8A;
  // A ZACK or ZFIN may be followed at once by data the peer reads raw.
  if (type != ZACK && type != ZFIN) *d++ = XON;
  LastSent = d[-1];
  return static_cast<std::size_t>(d - dst);
}

std::size_t ZmodemEncoder::BinHeader(std::uint8_t* dst, std::uint8_t type, const ZHeaderData& data, bool crc32) {
  std::uint8_t* d = dst;
  *d++ = ZPAD;
  *d++ = ZDLE;
  *d++ = crc32 ? ZBIN32 : ZBIN;
  // These lead bytes did not pass through Escape, so LastSent is set by hand; otherwise a CR in
  // the header would be judged by a byte sent before it.
  LastSent = d[-1];
  std::uint8_t raw[5] = {type, data[0], data[1], data[2], data[3]};
  d += Escape(d, raw);
  // Taken over the unescaped bytes. The CRC-32 starts from all ones and is inverted in EscapeCrc;
  // the CRC-16 starts from 0.
  std::uint32_t crc = crc32 ? Crc32Update(raw, 0xFFFFFFFFu) : Crc16Xmodem(raw, 0);
  d += EscapeCrc(d, crc, crc32);
  return static_cast<std::size_t>(d - dst);
}

std::size_t ZmodemEncoder::Subpacket(std::uint8_t* dst, std::span<const std::uint8_t> data, std::uint8_t frameEnd,
                                     bool crc32) {
  std::uint8_t* d = dst;
  d += Escape(d, data);
  std::uint32_t crc;
  if (crc32) {
    crc = Crc32Update(data, 0xFFFFFFFFu);
    // The end marker counts in the CRC although it is not part of the data; the ZDLE before it
    // does not.
    crc = UpdateCrc32(frameEnd, crc);
  } else {
    crc = Crc16Byte(frameEnd, Crc16Xmodem(data, 0));
  }
  *d++ = ZDLE;
  *d++ = frameEnd;
  LastSent = frameEnd;
  d += EscapeCrc(d, crc, crc32);
  // This XON lies outside the CRC, and the decoder drops it as a flow-control character.
  if (frameEnd == ZCRCW) {
    *d++ = XON;
    LastSent = XON;
  }
  return static_cast<std::size_t>(d - dst);
}

// ---- decoder ---------------------------------------------------------------

void ZmodemDecoder::ResetHunt() {
  // CanCount is left alone, so a run of CAN bytes goes on counting across a reset.
  hunt_ = ZHunt::SeekPad;
  index_ = 0;
  hexHalf_ = false;
  dlePending_ = false;
}

// Must be called before each new subpacket: GetSubpacket leaves DataCount for the caller to read
// and stays in its CRC phase when one is finished.
void ZmodemDecoder::ResetSubpacket() {
  DataCount = 0;
  crcPhase_ = false;
  crcBytes_ = 0;
  dlePending_ = false;
}

// True from the fifth CAN on. Any other byte except flow control sets the count back to 0, so the
// single ZDLE of an ordinary escape never adds up to a cancel.
bool ZmodemDecoder::CountCan() { return ++CanCount >= 5; }

void ZmodemDecoder::StartCrc() { crc_ = Crc32Active ? 0xFFFFFFFFu : 0; }

// One byte of a header after its format letter. Checks the CRC after the last.
bool ZmodemDecoder::HeaderByte(std::uint8_t b) {
  hdr_[index_++] = b;
  // The type and four data bytes, then four bytes of CRC-32 or two of CRC-16.
  const std::size_t need = Crc32Active ? 9 : 7;
  return index_ >= need;
}

// Stops right behind a header, a bad one or a cancel, so the bytes after it, such as its data
// subpacket, stay with the caller. If the status is still zsHunting, the whole span was used.
std::size_t ZmodemDecoder::HuntHeader(std::span<const std::uint8_t> in, std::uint16_t& status) {
  status = zsHunting;
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    std::uint8_t b = in[i++];
    bool complete = false;
    switch (hunt_) {
      case ZHunt::SeekPad:
      case ZHunt::SeekDle:
      case ZHunt::SeekFormat:
      case ZHunt::Hex: {
        // Raw bytes: flow-control characters dropped, parity stripped.
        if ((b & 0x7F) == XON || (b & 0x7F) == XOFF) continue;
        b &= 0x7F;
        if (b == ZDLE) {
          if (CountCan()) {
            status = zsCancel;
            ResetHunt();
            return i;
          }
        } else {
          CanCount = 0;
        }
        if (hunt_ == ZHunt::Hex) {
          int v = HexValue(b);
          if (v < 0) {
            // Not a hex header after all; a '*' may start the real one.
            hunt_ = b == ZPAD ? ZHunt::SeekDle : ZHunt::SeekPad;
            index_ = 0;
            hexHalf_ = false;
            status = zsBadCrc;
            return i;
          }
          // The high digit comes first and waits in hexValue_, also across calls: '0' then '9'
          // gives 0x09.
          if (!hexHalf_) {
            hexValue_ = static_cast<std::uint8_t>(v);
            hexHalf_ = true;
            continue;
          }
          hexHalf_ = false;
          hdr_[index_++] = static_cast<std::uint8_t>((hexValue_ << 4) | v);
          complete = index_ >= 7;
          break;
        }
        if (hunt_ == ZHunt::SeekPad) {
          if (b == ZPAD) hunt_ = ZHunt::SeekDle;
        } else if (hunt_ == ZHunt::SeekDle) {
          // A further '*' keeps the state, which is how the second pad of a hex header gets
          // through.
          if (b == ZDLE) hunt_ = ZHunt::SeekFormat;
          else if (b != ZPAD) hunt_ = ZHunt::SeekPad;
        } else {
          index_ = 0;
          dlePending_ = false;
          hexHalf_ = false;
          if (b == ZBIN) {
            hunt_ = ZHunt::Binary16;
            LastHeaderHex = false;
            Crc32Active = false;
          } else if (b == ZBIN32) {
            hunt_ = ZHunt::Binary32;
            LastHeaderHex = false;
            Crc32Active = true;
          } else if (b == ZHEX) {
            hunt_ = ZHunt::Hex;
            LastHeaderHex = true;
            Crc32Active = false;
          } else {
            hunt_ = ZHunt::SeekPad;
          }
        }
        continue;
      }
      case ZHunt::Binary16:
      case ZHunt::Binary32: {
        if (!dlePending_) {
          if (IsFlowChar(b)) continue;
          if (b == ZDLE) {
            if (CountCan()) {
              status = zsCancel;
              ResetHunt();
              return i;
            }
            dlePending_ = true;
            continue;
          }
          CanCount = 0;
          complete = HeaderByte(b);
          break;
        }
        // A flow-control character between ZDLE and its byte is dropped, and the escape stays
        // pending.
        if (IsFlowChar(b)) continue;
        if (b == ZDLE) {
          if (CountCan()) {
            status = zsCancel;
            ResetHunt();
            return i;
          }
          continue;
        }
        dlePending_ = false;
        CanCount = 0;
        // Two codes stand for 0x7F and 0xFF, and the end markers stay as they are; the rest is
        // turned back by the XOR, so 0x58 becomes 0x18.
        if (b == ZRUB0) b = 0x7F;
        else if (b == ZRUB1) b = 0xFF;
        else if (b < ZCRCE || b > ZCRCW) b ^= 0x40;
        complete = HeaderByte(b);
        break;
      }
    }
    if (!complete) continue;

    // The header's bytes are in; check its CRC.
    bool good;
    if (hunt_ == ZHunt::Binary32) {
      std::uint32_t crc = Crc32Update({hdr_.data(), 5}, 0xFFFFFFFFu);
      good = ~crc == ZHeaderPos(&hdr_[5]);
    } else {
      std::uint16_t crc = Crc16Xmodem({hdr_.data(), 5}, 0);
      good = crc == ((hdr_[5] << 8) | hdr_[6]);
    }
    // The machine is put back before the verdict, so after a bad header too the next call looks
    // for a new pad.
    hunt_ = ZHunt::SeekPad;
    index_ = 0;
    dlePending_ = false;
    if (!good) {
      status = zsBadCrc;
      return i;
    }
    for (int k = 0; k < 5; ++k) RxHeader[k] = hdr_[k];
    std::uint8_t type = hdr_[0];
    // Only these types carry a file position; after any other header HeaderPos keeps its last
    // value.
    if (type == ZACK || type == ZRPOS || type == ZDATA || type == ZEOF) HeaderPos = ZHeaderPos(&hdr_[1]);
    status = zsGotHeader;
    return i;
  }
  return i;
}

// A status of 0 with complete false means more input is needed. complete comes with an end marker
// status, zsBadCrc or zsBlockTooLong, while a cancel shows only in status. block must have room
// for MaxSubpacket bytes.
std::size_t ZmodemDecoder::GetSubpacket(std::span<const std::uint8_t> in, std::uint8_t* block, std::uint16_t& status,
                                        bool& complete) {
  complete = false;
  status = 0;
  // Only a fresh subpacket starts the CRC; one continued from an earlier call goes on with the
  // value it had.
  if (DataCount == 0 && !crcPhase_ && !dlePending_) StartCrc();
  const std::uint8_t* p = in.data();
  const std::uint8_t* const end = p + in.size();
  while (p < end) {
    if (!dlePending_ && !crcPhase_) {
      // Fast path: a run of plain bytes goes straight into the block.
      const std::uint8_t* q = FindSpecial(p, end);
      if (q > p) {
        std::size_t run = static_cast<std::size_t>(q - p);
        std::size_t room = MaxSubpacket - DataCount;
        if (run > room) {
          status = zsBlockTooLong;
          complete = true;
          // Uses up the bytes that would fit and the first one too many: with 1000 stored, a limit
          // of 1024 and a run of 40, that is 25. DataCount is not raised and nothing of the run is
          // copied.
          return static_cast<std::size_t>(p + room + 1 - in.data());
        }
        std::memcpy(block + DataCount, p, run);
        crc_ = Crc32Active ? Crc32Update({p, run}, crc_) : Crc16Xmodem({p, run}, static_cast<std::uint16_t>(crc_));
        DataCount = static_cast<std::uint16_t>(DataCount + run);
        CanCount = 0;
        p = q;
        continue;
      }
    }
    std::uint8_t b = *p++;
    bool marker = false;
    if (!dlePending_) {
      if (IsFlowChar(b)) continue;
      if (b == ZDLE) {
        if (CountCan()) {
          status = zsCancel;
          return static_cast<std::size_t>(p - in.data());
        }
        dlePending_ = true;
        continue;
      }
      CanCount = 0;
    } else {
      if (IsFlowChar(b)) continue;
      if (b == ZDLE) {
        if (CountCan()) {
          status = zsCancel;
          return static_cast<std::size_t>(p - in.data());
        }
        continue;
      }
      dlePending_ = false;
      CanCount = 0;
      // After a ZDLE these four codes end the data instead of standing for an escaped byte.
      if (b >= ZCRCE && b <= ZCRCW) marker = true;
      else if (b == ZRUB0) b = 0x7F;
      else if (b == ZRUB1) b = 0xFF;
      else b ^= 0x40;
    }

    // Reached after unescaping, since CRC bytes are escaped like data. They are collected in
    // crcIn_ because they may be split between calls.
    if (crcPhase_) {
      crcIn_[crcBytes_++] = b;
      const std::uint8_t need = Crc32Active ? 4 : 2;
      if (crcBytes_ < need) continue;
      bool good = Crc32Active ? (~crc_ == ZHeaderPos(crcIn_.data()))
                              : (static_cast<std::uint16_t>(crc_) == ((crcIn_[0] << 8) | crcIn_[1]));
      status = good ? savedStatus_ : zsBadCrc;
      complete = true;
      return static_cast<std::size_t>(p - in.data());
    }

    // The CRC covers the data bytes and the end marker.
    crc_ = Crc32Active ? UpdateCrc32(b, crc_) : Crc16Byte(b, static_cast<std::uint16_t>(crc_));
    if (marker) {
      crcPhase_ = true;
      crcBytes_ = 0;
      // Kept until the CRC has been checked, so the caller learns the kind of ending only for a
      // good subpacket.
      savedStatus_ = b == ZCRCE ? zsGotCrcE : b == ZCRCG ? zsGotCrcG : b == ZCRCQ ? zsGotCrcQ : zsGotCrcW;
      continue;
    }
    // The test comes before the store, so a subpacket of exactly MaxSubpacket bytes is still
    // taken.
    if (DataCount >= MaxSubpacket) {
      status = zsBlockTooLong;
      complete = true;
      return static_cast<std::size_t>(p - in.data());
    }
    block[DataCount++] = b;
  }
  return in.size();
}

}  // namespace zc
