// Zmodem framing: escaping, the two header forms, subpackets, the hunt and
// the cancel count.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "transfer/zmodem/ZmodemFraming.h"

namespace zc {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Escaped(ZmodemEncoder& enc, const Bytes& in) {
  Bytes out(2 * in.size() + 2);
  out.resize(enc.Escape(out.data(), in));
  return out;
}

Bytes Hex(std::uint8_t type, ZHeaderData d) {
  ZmodemEncoder enc;
  Bytes out(ZHexHeaderMax);
  out.resize(enc.HexHeader(out.data(), type, d));
  return out;
}

Bytes Bin(std::uint8_t type, ZHeaderData d, bool crc32) {
  ZmodemEncoder enc;
  Bytes out(ZBinHeaderMax);
  out.resize(enc.BinHeader(out.data(), type, d, crc32));
  return out;
}

Bytes Sub(const Bytes& data, std::uint8_t end, bool crc32, bool escapeAll = false) {
  ZmodemEncoder enc;
  enc.EscapeAll = escapeAll;
  Bytes out(ZSubpacketMax(data.size()));
  out.resize(enc.Subpacket(out.data(), data, end, crc32));
  return out;
}

// Feeds the bytes in pieces of `step` until the hunt reports something.
std::uint16_t Hunt(ZmodemDecoder& dec, const Bytes& in, std::size_t step = 1 << 20, std::size_t* used = nullptr) {
  std::size_t pos = 0;
  std::uint16_t status = zsHunting;
  while (pos < in.size()) {
    std::size_t n = std::min(step, in.size() - pos);
    pos += dec.HuntHeader({in.data() + pos, n}, status);
    if (status != zsHunting) break;
  }
  if (used) *used = pos;
  return status;
}

struct SubResult {
  std::uint16_t status = 0;
  bool complete = false;
  Bytes data;
  std::size_t used = 0;
};

SubResult Collect(ZmodemDecoder& dec, const Bytes& in, std::size_t step = 1 << 20) {
  SubResult r;
  Bytes block(dec.MaxSubpacket);
  dec.ResetSubpacket();
  while (r.used < in.size()) {
    std::size_t n = std::min(step, in.size() - r.used);
    r.used += dec.GetSubpacket({in.data() + r.used, n}, block.data(), r.status, r.complete);
    if (r.complete || r.status == zsCancel) break;
  }
  r.data.assign(block.begin(), block.begin() + dec.DataCount);
  return r;
}

TEST(ZmodemEscape, Table) {
  struct Case {
    Bytes in;
    Bytes out;
    bool all;
  } cases[] = {
      {{0x40, 0x0D}, {0x40, ZDLE, 0x4D}, false},  // CR after '@'
      {{0xC0, 0x8D}, {0xC0, ZDLE, 0xCD}, false},
      {{0x41, 0x0D}, {0x41, 0x0D}, false},  // CR elsewhere is plain
      {{0x98}, {0x98}, false},
      {{0x18}, {ZDLE, 0x58}, false},
      {{0x10, 0x11, 0x13}, {ZDLE, 0x50, ZDLE, 0x51, ZDLE, 0x53}, false},
      {{0x90, 0x91, 0x93}, {ZDLE, 0xD0, ZDLE, 0xD1, ZDLE, 0xD3}, false},
      {{0x00, 0x01, 0x7F, 0xFF, 0x12}, {0x00, 0x01, 0x7F, 0xFF, 0x12}, false},
      {{0x01, 0x81, 0x7F, 0x20}, {ZDLE, 0x41, ZDLE, 0xC1, 0x7F, 0x20}, true},
  };
  for (auto& c : cases) {
    ZmodemEncoder enc;
    enc.EscapeAll = c.all;
    EXPECT_EQ(Escaped(enc, c.in), c.out);
  }
  // The escaping remembers the last byte across calls.
  ZmodemEncoder enc;
  Escaped(enc, {0x40});
  EXPECT_EQ(Escaped(enc, {0x0D}), (Bytes{ZDLE, 0x4D}));
}

// Long data goes through the run copy: a byte that needs escaping is escaped
// wherever it stands in a run, and nothing else is.
TEST(ZmodemEscape, EveryByteAtEveryPlaceInALongRun) {
  const std::set<int> always = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93};
  for (int v = 0; v < 256; ++v)
    for (std::size_t at = 1; at < 40; ++at)
      for (std::uint8_t before : {std::uint8_t{'a'}, std::uint8_t{0x40}, std::uint8_t{0xC0}}) {
        Bytes in(64, 'a');
        in[at - 1] = before;
        in[at] = static_cast<std::uint8_t>(v);
        const bool escaped = always.count(v) > 0 || ((v & 0x7F) == 0x0D && (before & 0x7F) == 0x40);
        Bytes want(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
        if (escaped) want.push_back(ZDLE);
        want.push_back(static_cast<std::uint8_t>(escaped ? v ^ 0x40 : v));
        want.insert(want.end(), in.begin() + static_cast<std::ptrdiff_t>(at) + 1, in.end());
        ZmodemEncoder enc;
        ASSERT_EQ(Escaped(enc, in), want) << "byte " << v << " at " << at << " after " << int{before};
      }
  // A run that ends in '@' is remembered for the next call.
  ZmodemEncoder enc;
  Bytes run(70, 'a');
  run.back() = 0x40;
  Escaped(enc, run);
  EXPECT_EQ(Escaped(enc, {0x0D}), (Bytes{ZDLE, 0x4D}));
}

// Dense special bytes, so that one block of the run copy holds several
// escapes, '@' before CR across block and call edges; fed in pieces of every
// size, against the rule taken byte by byte.
TEST(ZmodemEscape, DenseSpecialsInPiecesMatchTheByteRule) {
  const std::uint8_t pool[] = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93, 0x98, 0x0D, 0x8D, 0x40, 0xC0, 'a', 0x00, 0xFF};
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    Bytes in(rng() % 400);
    for (auto& b : in) b = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng()) : pool[rng() % sizeof pool];
    Bytes want;
    std::uint8_t last = 0;
    for (std::uint8_t c : in) {
      const bool esc = c == 0x10 || c == 0x11 || c == 0x13 || c == 0x18 || c == 0x90 || c == 0x91 || c == 0x93 ||
                       ((c & 0x7F) == 0x0D && (last & 0x7F) == 0x40);
      if (esc) want.push_back(ZDLE);
      last = esc ? static_cast<std::uint8_t>(c ^ 0x40) : c;
      want.push_back(last);
    }
    ZmodemEncoder enc;
    Bytes got;
    for (std::size_t pos = 0; pos < in.size();) {
      const std::size_t n = std::min<std::size_t>(in.size() - pos, 1 + rng() % 120);
      Bytes piece = Escaped(enc, Bytes(in.begin() + static_cast<std::ptrdiff_t>(pos),
                                       in.begin() + static_cast<std::ptrdiff_t>(pos + n)));
      got.insert(got.end(), piece.begin(), piece.end());
      pos += n;
    }
    ASSERT_EQ(got, want) << "round " << round;
  }
}

TEST(ZmodemHeader, HexBytesAsPeersSendThem) {
  // The receiver's init header exactly as a well-known peer sends it.
  EXPECT_EQ(Hex(ZRINIT, {0, 0, 0, 0x23}), B("**\x18" "B0100000023be50\r\x8a\x11"));
  Bytes ack = Hex(ZACK, {1, 2, 3, 4});
  EXPECT_EQ(ack.back(), 0x8A);  // no XON after ZACK
  Bytes fin = Hex(ZFIN, {0, 0, 0, 0});
  EXPECT_EQ(fin.back(), 0x8A);
  EXPECT_EQ(Hex(ZRPOS, {0, 0, 0, 0}).back(), 0x11);
}

TEST(ZmodemHeader, RoundTripEveryFormSplitAnywhere) {
  std::mt19937 rng(7);
  for (int form = 0; form < 3; ++form) {
    for (int rep = 0; rep < 50; ++rep) {
      ZHeaderData d{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                    static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
      if (rep == 0) d = {0x18, 0x11, 0x0D, 0x93};  // bytes that need escaping
      std::uint8_t type = static_cast<std::uint8_t>(rng() % 19);
      Bytes wire = form == 0 ? Hex(type, d) : Bin(type, d, form == 2);
      for (std::size_t step : {std::size_t{1}, std::size_t{3}, wire.size()}) {
        ZmodemDecoder dec;
        std::size_t used = 0;
        ASSERT_EQ(Hunt(dec, wire, step, &used), zsGotHeader) << form << " " << rep;
        EXPECT_EQ(dec.RxHeader[0], type);
        EXPECT_EQ(dec.RxHeader[1], d[0]);
        EXPECT_EQ(dec.RxHeader[4], d[3]);
        EXPECT_EQ(dec.LastHeaderHex, form == 0);
        EXPECT_EQ(dec.Crc32Active, form == 2);
        // Hex trailers (CR, LF, XON) are left for the next hunt to skip.
        if (form == 0) EXPECT_EQ(used, 4u + 14u);
        else EXPECT_EQ(used, wire.size());
      }
    }
  }
}

TEST(ZmodemHeader, PositionOnlyFromPositionHeaders) {
  ZmodemDecoder dec;
  ASSERT_EQ(Hunt(dec, Hex(ZRPOS, ZPosHeader(0x12345678))), zsGotHeader);
  EXPECT_EQ(dec.HeaderPos, 0x12345678u);
  ASSERT_EQ(Hunt(dec, Hex(ZRINIT, {1, 2, 3, 4})), zsGotHeader);
  EXPECT_EQ(dec.HeaderPos, 0x12345678u);
}

TEST(ZmodemHeader, HuntFindsHeaderAfterNoise) {
  Bytes wire = B("garbage*\x18Z***");
  Bytes h = Hex(ZFIN, {0, 0, 0, 0});
  // "**" then ZDLE "B": the hunt ignores any number of pads before ZDLE.
  wire.insert(wire.end(), h.begin(), h.end());
  ZmodemDecoder dec;
  EXPECT_EQ(Hunt(dec, wire), zsGotHeader);
  EXPECT_EQ(dec.RxHeader[0], ZFIN);
}

TEST(ZmodemHeader, UpperCaseHexAccepted) {
  Bytes wire = B("**\x18" "B0100000023BE50\r\x8a\x11");
  ZmodemDecoder dec;
  EXPECT_EQ(Hunt(dec, wire), zsGotHeader);
  EXPECT_EQ(dec.RxHeader[4], 0x23);
}

TEST(ZmodemHeader, BadCrcThenRecovers) {
  for (int form = 0; form < 3; ++form) {
    Bytes wire = form == 0 ? Hex(ZDATA, {1, 2, 3, 4}) : Bin(ZDATA, {1, 2, 3, 4}, form == 2);
    Bytes bad = wire;
    bad[6] ^= 0x01;  // a data byte (a hex digit '0' <-> '1', or a raw byte)
    ZmodemDecoder dec;
    std::size_t used = 0;
    EXPECT_EQ(Hunt(dec, bad, 1 << 20, &used), zsBadCrc) << form;
    Bytes rest(bad.begin() + static_cast<long>(used), bad.end());
    rest.insert(rest.end(), wire.begin(), wire.end());
    EXPECT_EQ(Hunt(dec, rest), zsGotHeader) << form;
    EXPECT_EQ(dec.HeaderPos, 0x04030201u);
  }
}

TEST(ZmodemCancel, FiveCansCancelFourDoNot) {
  ZmodemDecoder dec;
  EXPECT_EQ(Hunt(dec, B("\x18\x18\x18\x18x\x18\x18\x18\x18")), zsHunting);
  EXPECT_EQ(Hunt(dec, B("\x18")), zsCancel);
  // Inside a subpacket too.
  ZmodemDecoder sub;
  EXPECT_EQ(Collect(sub, B("ab\x18\x18\x18\x18\x18")).status, zsCancel);
  ZmodemDecoder four;
  auto r = Collect(four, B("ab\x18\x18\x18\x18"));
  EXPECT_FALSE(r.complete);
  EXPECT_NE(r.status, zsCancel);
}

TEST(ZmodemSubpacket, RoundTripAllBytesBothCrcsEveryEnd) {
  Bytes data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  data[10] = 0x40;
  data[11] = 0x0D;
  const std::pair<std::uint8_t, std::uint16_t> ends[] = {
      {ZCRCE, zsGotCrcE}, {ZCRCG, zsGotCrcG}, {ZCRCQ, zsGotCrcQ}, {ZCRCW, zsGotCrcW}};
  for (bool crc32 : {false, true})
    for (bool all : {false, true})
      for (auto [end, status] : ends)
        for (std::size_t step : {std::size_t{1}, std::size_t{13}, std::size_t{1 << 20}}) {
          Bytes wire = Sub(data, end, crc32, all);
          ZmodemDecoder dec;
          dec.Crc32Active = crc32;
          auto r = Collect(dec, wire, step);
          ASSERT_TRUE(r.complete);
          EXPECT_EQ(r.status, status);
          EXPECT_EQ(r.data, data);
          // Only the XON after ZCRCW is left over.
          EXPECT_EQ(wire.size() - r.used, end == ZCRCW ? 1u : 0u);
        }
}

TEST(ZmodemSubpacket, EmptyAndFlowCharsAndRubouts) {
  ZmodemDecoder dec;
  auto r = Collect(dec, Sub({}, ZCRCE, false));
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.status, zsGotCrcE);
  EXPECT_TRUE(r.data.empty());

  // XON/XOFF on the line are dropped; ZRUB0/ZRUB1 stand for 0x7F and 0xFF.
  Bytes data{0x7F, 0xFF, 'x'};
  Bytes wire = Sub(data, ZCRCG, true);
  Bytes noisy{0x11};
  for (auto b : wire) {
    noisy.push_back(b);
    noisy.push_back(0x13);
  }
  Bytes rub = {ZDLE, ZRUB0, ZDLE, ZRUB1, 'x'};
  ZmodemDecoder d1;
  d1.Crc32Active = true;
  auto r1 = Collect(d1, noisy);
  EXPECT_EQ(r1.status, zsGotCrcG);
  EXPECT_EQ(r1.data, data);

  // Rubout escapes decode to the same data (and so the same CRC).
  Bytes wire2 = rub;
  wire2.insert(wire2.end(), wire.begin() + 3, wire.end());
  ZmodemDecoder d2;
  d2.Crc32Active = true;
  auto r2 = Collect(d2, wire2);
  EXPECT_EQ(r2.status, zsGotCrcG);
  EXPECT_EQ(r2.data, data);
}

TEST(ZmodemSubpacket, BadCrcAndLength) {
  Bytes data(100, 'a');
  for (bool crc32 : {false, true}) {
    Bytes wire = Sub(data, ZCRCG, crc32);
    wire[50] = 'b';
    ZmodemDecoder dec;
    dec.Crc32Active = crc32;
    auto r = Collect(dec, wire);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, zsBadCrc);
  }
  // Exactly the limit is taken; one byte more is "block too long", fed in
  // one piece or byte by byte.
  for (std::size_t step : {std::size_t{1}, std::size_t{1 << 20}}) {
    ZmodemDecoder dec;
    dec.MaxSubpacket = 1024;
    dec.Crc32Active = true;
    auto ok = Collect(dec, Sub(Bytes(1024, 'z'), ZCRCE, true), step);
    EXPECT_EQ(ok.status, zsGotCrcE);
    EXPECT_EQ(ok.data.size(), 1024u);
    auto bad = Collect(dec, Sub(Bytes(1025, 'z'), ZCRCE, true), step);
    EXPECT_TRUE(bad.complete);
    EXPECT_EQ(bad.status, zsBlockTooLong);
  }
}

TEST(ZmodemSubpacket, HeaderFormChoosesCrc) {
  // A ZDATA header in CRC-32 form, then its subpacket, in one stream.
  Bytes wire = Bin(ZDATA, ZPosHeader(0), true);
  Bytes sub = Sub(B("hello"), ZCRCE, true);
  wire.insert(wire.end(), sub.begin(), sub.end());
  ZmodemDecoder dec;
  std::size_t used = 0;
  ASSERT_EQ(Hunt(dec, wire, 1 << 20, &used), zsGotHeader);
  Bytes rest(wire.begin() + static_cast<long>(used), wire.end());
  auto r = Collect(dec, rest);
  EXPECT_EQ(r.status, zsGotCrcE);
  EXPECT_EQ(r.data, B("hello"));
}

}  // namespace
}  // namespace zc
