// The Kermit packet layer: character encodings, the three block checks,
// building packets (normal and long form), the incremental packet reader,
// prefixing of data (control, eighth-bit, repeat) both ways, and the
// Send-Init parameters with their combination. Plain code, no port or record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zc {

constexpr std::size_t kKermitMaxData = 1024;   // data bytes of one packet, at most
constexpr std::uint8_t kKermitMark = 0x01;     // SOH starts every packet
constexpr std::size_t kKermitInitLength = 13;  // Send-Init data bytes we send
constexpr std::uint8_t kKermitMaxWindow = 27;

constexpr std::uint8_t KermitToChar(std::uint8_t c) { return static_cast<std::uint8_t>(c + 32); }
constexpr std::uint8_t KermitUnChar(std::uint8_t c) { return static_cast<std::uint8_t>(c - 32); }
constexpr std::uint8_t KermitCtl(std::uint8_t c) { return static_cast<std::uint8_t>(c ^ 64); }
constexpr std::uint8_t KermitIncSeq(std::uint8_t n) { return static_cast<std::uint8_t>((n + 1) & 63); }
constexpr std::uint8_t KermitDecSeq(std::uint8_t n) { return static_cast<std::uint8_t>(n == 0 ? 63 : n - 1); }
constexpr bool KermitIsControl(std::uint8_t c) { return c < 32 || c == 127; }
// A prefix character must be printable and not a digit or letter that the
// encodings themselves use: 33..62 or 96..126.
constexpr bool KermitValidPrefix(std::uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }
// r is ahead of s when it is 1..31 numbers after s, modulo 64.
constexpr bool KermitSeqAhead(std::uint32_t r, std::uint32_t s) {
  std::uint32_t d = (r - s) & 63;
  return d >= 1 && d <= 31;
}

// ---- block checks ------------------------------------------------------------------

// Check characters of a check type ('1', '2', '3'; anything else counts as '1').
std::size_t KermitCheckLength(std::uint8_t chkt);

// The running values over the covered bytes: the 16-bit sum and the CRC.
struct KermitCheck {
  std::uint16_t Sum = 0;
  std::uint16_t Crc = 0;
  void Add(std::uint8_t b);
  void Add(std::span<const std::uint8_t> bytes);
  // Writes the check characters of chkt; returns how many.
  std::size_t Finish(std::uint8_t chkt, std::uint8_t* out) const;
};

// The single-character check of a sum: the protocol's fold of bits 6 and 7
// into the low six bits.
constexpr std::uint8_t KermitType1(std::uint32_t s) {
  return KermitToChar(static_cast<std::uint8_t>((s + ((s & 0xC0) >> 6)) & 63));
}

// ---- building packets --------------------------------------------------------------

// Appends one packet to out: MARK, header (long form when 2 + data + check
// exceeds 94), data as given (already encoded), check of type chkt, eol.
// data holds at most kKermitMaxData bytes.
void KermitBuildPacket(std::vector<std::uint8_t>& out, std::uint8_t seq, std::uint8_t type,
                       std::span<const std::uint8_t> data, std::uint8_t chkt, std::uint8_t eol);

// ---- reading packets ---------------------------------------------------------------

// One received packet.
struct KermitRxPacket {
  std::uint8_t Seq = 0;
  std::uint8_t Type = 0;
  std::uint16_t Length = 0;  // data bytes
  std::uint8_t Data[kKermitMaxData];
};

// Collects packets byte by byte. Bytes before a MARK are dropped, and a MARK
// starts a new packet at any step (a MARK never appears inside a packet).
class KermitPacketReader {
 public:
  enum Result { Incomplete, Good, Bad };

  // The check type of the packet being read is chosen once its type is
  // known: chkt for every packet but a Send-Init, which is always type '1'.
  void SetCheckType(std::uint8_t chkt) { chkt_ = chkt; }
  void Reset() { step_ = Hunt; }
  bool Hunting() const { return step_ == Hunt; }

  // Takes bytes from in up to the end of one packet; consumed says how many.
  // Good or Bad leaves the packet in Packet() (Bad: its header may be wrong).
  Result Feed(std::span<const std::uint8_t> in, std::size_t& consumed);
  const KermitRxPacket& Packet() const { return packet_; }

 private:
  enum Step { Hunt, Len, Seq, Type, LenX1, LenX2, HCheck, Data, Check };
  void StartData();

  Step step_ = Hunt;
  std::uint8_t chkt_ = '1';
  std::uint8_t useChkt_ = '1';
  bool long_ = false;
  std::uint32_t length_ = 0;  // bytes from the data on, check included
  std::uint32_t index_ = 0;
  std::uint32_t headerSum_ = 0;
  KermitCheck check_;
  std::uint8_t checkChars_[3] = {};
  std::size_t checkLen_ = 1;
  std::size_t checkGot_ = 0;
  KermitRxPacket packet_;
};

// ---- data prefixing ----------------------------------------------------------------

struct KermitPrefixing {
  std::uint8_t Qctl = '#';
  std::uint8_t Qbin = 'Y';
  std::uint8_t Rept = '~';
  bool HibitOn = false;
  bool RepeatOn = false;
  std::uint16_t RepeatMin = 4;  // runs longer than this are compressed
};

// Encodes the byte at in[0] (a run of it, when repeat prefixing is on, at
// most 94 and not past in's end) into out (room for 5 bytes). Returns the
// bytes written; taken = input bytes encoded.
std::size_t KermitEncodeOne(std::span<const std::uint8_t> in, const KermitPrefixing& k, std::uint8_t* out,
                            std::size_t& taken);

// Decodes a whole data field, calling sink(byte, count) for each character.
// A prefix cut off at the end of the field is dropped.
template <class Sink>
void KermitDecode(std::span<const std::uint8_t> data, const KermitPrefixing& k, Sink&& sink) {
  std::size_t i = 0, n = data.size();
  while (i < n) {
    std::uint32_t count = 1;
    std::uint8_t c = data[i++];
    if (k.RepeatOn && c == k.Rept) {
      if (i >= n) return;
      count = KermitUnChar(data[i++]) & 0xFF;
      if (i >= n) return;
      c = data[i++];
    }
    std::uint8_t high = 0;
    if (k.HibitOn && c == k.Qbin) {
      if (i >= n) return;
      high = 0x80;
      c = data[i++];
    }
    if (c == k.Qctl) {
      if (i >= n) return;
      c = data[i++];
      std::uint8_t low = c & 0x7F;
      if (low != k.Qctl && !(k.HibitOn && low == k.Qbin) && !(k.RepeatOn && low == k.Rept)) c = KermitCtl(c);
    }
    sink(static_cast<std::uint8_t>(c | high), count);
  }
}

// Decodes a short field (a file name, an error text) into a string of at
// most limit bytes.
std::string KermitDecodeText(std::span<const std::uint8_t> data, const KermitPrefixing& k, std::size_t limit);
// Encodes a short field; stops before an encoded character would pass limit.
std::vector<std::uint8_t> KermitEncodeText(std::string_view text, const KermitPrefixing& k, std::size_t limit);

// ---- Send-Init parameters ----------------------------------------------------------

struct KermitParams {
  std::uint8_t Maxl = 80;
  std::uint8_t Time = 5;
  std::uint8_t Npad = 0;
  std::uint8_t Padc = 0;
  std::uint8_t Eol = 0x0D;
  std::uint8_t Qctl = '#';
  std::uint8_t Qbin = 'Y';
  std::uint8_t Chkt = '1';
  std::uint8_t Rept = '~';
  std::uint8_t Capas = 0;  // 2 long packets, 4 sliding windows
  std::uint8_t Windo = 0;
  std::uint16_t Maxlx = 0;
};
constexpr std::uint8_t kCapasLong = 2;
constexpr std::uint8_t kCapasWindows = 4;

// Our parameters as the thirteen data bytes of a Send-Init or its answer.
std::vector<std::uint8_t> KermitEncodeParams(const KermitParams& p);
// The other side's parameters: the defaults of an other side, overwritten
// by the fields present. CAPAS continuation bytes are skipped.
KermitParams KermitDecodeParams(std::span<const std::uint8_t> data);

// What the two sides agreed.
struct KermitAgreement {
  bool LongOn = false;
  bool HibitOn = false;
  bool RepeatOn = false;
  std::uint8_t Slots = 1;
};

// Combines the other side's parameters with ours (ours is updated: MAXL,
// QBIN, CAPAS, WINDO, MAXLX, CHKT). wantLong and wantWindows are our option
// bits; answeringInit is true for the receiver answering a Send-Init.
KermitAgreement KermitCombineParams(KermitParams& ours, const KermitParams& theirs, bool wantLong,
                                    bool wantWindows, bool answeringInit);

}  // namespace zc
