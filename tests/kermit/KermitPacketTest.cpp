/*
 * Checks the Kermit packet layer without a line or a state machine: check characters, packet
 * building, the incremental reader, data prefixing and the parameter exchange. Small helpers turn
 * string literals into bytes and run the one-item encoder and the callback decoder over whole
 * buffers, so that a test can compare vectors. Expected bytes are either written out by hand or
 * come from a round trip through builder and reader, or encoder and decoder. The tests share no
 * state: each sets up its own reader, prefixing or parameters, and the reader has to be told the
 * check type before it is fed packets that use another one.
 */
#include "transfer/kermit/KermitPacket.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using zc::KermitPacketReader;
using Bytes = std::vector<std::uint8_t>;

// A literal is taken up to its first zero byte, so data with a zero inside has to be written as an
// initializer list instead.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes Encode(const Bytes& in, const zc::KermitPrefixing& k) {
  Bytes out;
  std::size_t i = 0;
  while (i < in.size()) {
    // Five bytes hold the longest item: repeat prefix, count, eighth-bit prefix, control prefix
    // and the character itself.
    std::uint8_t buf[5];
    std::size_t taken = 0;
    // The encoder gets all the remaining input, not one byte, because it must see a whole run to
    // count it. The loop relies on taken being at least 1 for non-empty input; otherwise it would
    // not end.
    std::size_t n = zc::KermitEncodeOne({in.data() + i, in.size() - i}, k, buf, taken);
    out.insert(out.end(), buf, buf + n);
    i += taken;
  }
  return out;
}

Bytes Decode(const Bytes& in, const zc::KermitPrefixing& k) {
  Bytes out;
  // The decoder reports a byte with its repeat count, and the run is expanded here: "~'A" with
  // repeat on arrives as 'A' and 7.
  zc::KermitDecode(in, k, [&](std::uint8_t c, std::uint32_t n) { out.insert(out.end(), n, c); });
  return out;
}

// Makes a single Feed call, so the result is that of the first packet that ends in wire. The count
// in used tells where a following read would have to begin.
KermitPacketReader::Result ReadOne(KermitPacketReader& r, const Bytes& wire, std::size_t* used = nullptr) {
  std::size_t n = 0;
  auto res = r.Feed(wire, n);
  if (used) *used = n;
  return res;
}

TEST(KermitCheck, TypeOneFoldsBitsSixAndSevenOnly) {
  // Sums past 255 are where the fold differs from adding the whole sum >> 6.
  struct { std::uint32_t sum; std::uint8_t value; } cases[] = {
      {0, 0}, {156, 30}, {255, (255 + 3) & 63}, {300, 300 & 63}, {0x1C0, (0x1C0 + 3) & 63}, {0xFFFF, (0xFFFF + 3) & 63},
  };
  // For 300, bits six and seven are both clear, so the value is 300 & 63 = 44; adding the whole
  // 300 >> 6 = 4 would give 48.
  for (auto c : cases) EXPECT_EQ(zc::KermitType1(c.sum), zc::KermitToChar(c.value)) << c.sum;
}

TEST(KermitCheck, CrcCharactersOfTheCheckString) {
  zc::KermitCheck c;
  c.Add(B("123456789"));
  EXPECT_EQ(c.Crc, 0x2189);
  std::uint8_t out[3];
  ASSERT_EQ(c.Finish('3', out), 3u);
  // The 16 bits are split 4, 6 and 6 from the top: 0x2189 gives 2, 6 and 9.
  EXPECT_EQ(out[0], zc::KermitToChar(0x2));
  EXPECT_EQ(out[1], zc::KermitToChar((0x2189 >> 6) & 63));
  EXPECT_EQ(out[2], zc::KermitToChar(0x2189 & 63));
  // Finish is called a second time on the same object: sum and CRC are both kept up while adding,
  // and the type only selects which one is written out.
  ASSERT_EQ(c.Finish('2', out), 2u);
  EXPECT_EQ(out[0], zc::KermitToChar((c.Sum >> 6) & 63));
  EXPECT_EQ(out[1], zc::KermitToChar(c.Sum & 63));
}

TEST(KermitBuild, AckOfSequenceZero) {
  Bytes out;
  zc::KermitBuildPacket(out, 0, 'Y', {}, '1', 0x0D);
  // LEN is '#', 3, for sequence, type and check. The sum '#' + ' ' + 'Y' is 35 + 32 + 89 = 156,
  // which folds to 30 and is sent as '>'.
  EXPECT_EQ(out, B("\x01# Y>\r"));
}

TEST(KermitBuild, NakDeclaresTheLengthOfItsCheck) {
  for (std::uint8_t chkt : {'1', '2', '3'}) {
    Bytes out;
    zc::KermitBuildPacket(out, 5, 'N', {}, chkt, 0x0D);
    // LEN counts what follows it up to the check, but not the EOL. With check 3 it is 2 + 3 = 5,
    // and the packet is 8 bytes with mark, LEN and EOL.
    std::size_t len = 2 + zc::KermitCheckLength(chkt);
    ASSERT_EQ(out.size(), 2 + len + 1);
    EXPECT_EQ(out[1], zc::KermitToChar(static_cast<std::uint8_t>(len)));
  }
}

TEST(KermitBuild, HundredBytesGoInTheLongForm) {
  Bytes data(100, 'a'), out;
  zc::KermitBuildPacket(out, 1, 'D', data, '1', 0x0D);
  ASSERT_GE(out.size(), 7u);
  // A LEN of zero, sent as a space, announces the long form; the real length is in the two base-95
  // digits after the type and counts data plus check, here 100 + 1.
  EXPECT_EQ(out[1], ' ');
  EXPECT_EQ(out[4], '!');  // 101 = 1 * 95 + 6
  EXPECT_EQ(out[5], '&');
  std::uint32_t s = out[1] + out[2] + out[3] + out[4] + out[5];
  // The long header has its own one-character check over LEN to the second length digit, so that a
  // reader can trust the length before it collects the data.
  EXPECT_EQ(out[6], zc::KermitType1(s));
  EXPECT_EQ(out.size(), 7 + 100 + 1 + 1u);
}

TEST(KermitReader, ReadsBackEveryFormAndCheck) {
  std::mt19937 rng(7);
  for (std::uint8_t chkt : {'1', '2', '3'}) {
    for (std::size_t len : {0u, 1u, 80u, 91u, 92u, 500u, 1020u}) {
      Bytes data(len);
      // Values 33 to 122 are printable, so the data never holds a mark, which would restart the
      // reader.
      for (auto& b : data) b = static_cast<std::uint8_t>(33 + rng() % 90);
      Bytes wire = B("noise\r");
      zc::KermitBuildPacket(wire, 42, 'D', data, chkt, 0x0D);
      KermitPacketReader r;
      r.SetCheckType(chkt);
      std::size_t used = 0;
      ASSERT_EQ(ReadOne(r, wire, &used), KermitPacketReader::Good) << chkt << " " << len;
      EXPECT_EQ(used, wire.size() - 1);  // the EOL stays for the next packet
      EXPECT_EQ(r.Packet().Seq, 42);
      EXPECT_EQ(r.Packet().Type, 'D');
      EXPECT_EQ(Bytes(r.Packet().Data, r.Packet().Data + r.Packet().Length), data);
      // A damaged byte fails the packet or leaves it unfinished (a damaged
      // header can make another packet that a one-character check passes).
      std::size_t first = chkt == '1' ? wire.size() - 1 - len - 1 : 7;
      // "noise\r" takes indexes 0 to 5 and the mark is at 6, so 7 is the LEN byte. With check 1
      // the start is the first data byte instead, which spares the header. The EOL is left out
      // because the packet is complete without it.
      for (std::size_t at = first; at + 1 < wire.size(); ++at) {
        Bytes bad = wire;
        bad[at] ^= 0x04;
        if (bad[at] == zc::kKermitMark) continue;
        KermitPacketReader r2;
        r2.SetCheckType(chkt);
        EXPECT_NE(ReadOne(r2, bad), KermitPacketReader::Good) << chkt << " " << len << " at " << at;
      }
    }
  }
}

TEST(KermitReader, MarkRestartsAndBytesArriveInPieces) {
  // LEN '%' is 5, so after sequence and type three more bytes are due when the next mark comes.
  // The loop below stops at any result but Incomplete, so the dropped packet must not be reported
  // as Bad.
  Bytes wire = B("\x01\x25 D");  // a packet cut off by the next one
  zc::KermitBuildPacket(wire, 3, 'D', B("hello"), '3', 0x0D);
  KermitPacketReader r;
  r.SetCheckType('3');
  KermitPacketReader::Result res = KermitPacketReader::Incomplete;
  for (std::size_t i = 0; i < wire.size() && res == KermitPacketReader::Incomplete; ++i) {
    std::size_t used = 0;
    res = r.Feed({&wire[i], 1}, used);
  }
  ASSERT_EQ(res, KermitPacketReader::Good);
  EXPECT_EQ(r.Packet().Seq, 3);
  EXPECT_EQ(Bytes(r.Packet().Data, r.Packet().Data + r.Packet().Length), B("hello"));
}

TEST(KermitReader, SendInitIsCheckedWithTypeOneWhateverIsInForce) {
  Bytes wire;
  zc::KermitBuildPacket(wire, 0, 'S', zc::KermitEncodeParams({}), '1', 0x0D);
  KermitPacketReader r;
  r.SetCheckType('3');
  EXPECT_EQ(ReadOne(r, wire), KermitPacketReader::Good);
  Bytes d;
  zc::KermitBuildPacket(d, 1, 'D', B("x"), '1', 0x0D);
  r.Reset();
  // LEN is 4 here, too short for sequence, type and three check characters. The refusal also shows
  // that Reset keeps the check type: with type 1 this packet would be good.
  EXPECT_NE(ReadOne(r, d), KermitPacketReader::Good);
}

TEST(KermitReader, OverlongDataFieldFails) {
  // LENX says 1100 bytes: more than any packet carries.
  Bytes wire = {0x01, ' ', ' ', 'D', zc::KermitToChar(11), zc::KermitToChar(55)};
  // The header check is made correct on purpose, so that the length, 11 * 95 + 55 = 1100, is what
  // fails the packet.
  std::uint32_t s = 0;
  for (std::size_t i = 1; i < 6; ++i) s += wire[i];
  wire.push_back(zc::KermitType1(s));
  wire.insert(wire.end(), 1100, 'a');
  KermitPacketReader r;
  EXPECT_EQ(ReadOne(r, wire), KermitPacketReader::Bad);
}

struct EncodeCase {
  const char* what;
  Bytes in;
  bool repeat, hibit;
  Bytes out;
};

TEST(KermitPrefixing, EncodesAsTheProtocolSays) {
  const EncodeCase cases[] = {
      {"CR", {0x0D}, false, false, {0x23, 0x4D}},
      {"QCTL", {0x23}, false, false, {0x23, 0x23}},
      {"REPT with repeat on", {0x7E}, true, false, {0x23, 0x7E}},
      {"REPT with repeat off", {0x7E}, false, false, {0x7E}},
      {"seven A", Bytes(7, 0x41), true, false, {0x7E, 0x27, 0x41}},
      {"four A", Bytes(4, 0x41), true, false, Bytes(4, 0x41)},
      {"0x8D with &", {0x8D}, false, true, {0x26, 0x23, 0x4D}},
      {"0x8D plain", {0x8D}, false, false, {0x8D}},
      {"& itself", {0x26}, false, true, {0x23, 0x26}},
      {"DEL", {0x7F}, false, false, {0x23, 0x3F}},
      {"run of CR", Bytes(10, 0x0D), true, false, {0x7E, zc::KermitToChar(10), 0x23, 0x4D}},
  };
  // Each case runs both ways under the same settings. For 0x8D with '&' on, the high bit becomes
  // '&' and the remaining CR becomes "#M"; seven 'A' become '~', tochar(7) and 'A'.
  for (const auto& c : cases) {
    zc::KermitPrefixing k;
    k.RepeatOn = c.repeat;
    k.HibitOn = c.hibit;
    if (c.hibit) k.Qbin = '&';
    EXPECT_EQ(Encode(c.in, k), c.out) << c.what;
    EXPECT_EQ(Decode(c.out, k), c.in) << c.what;
  }
}

TEST(KermitPrefixing, EveryByteValueRoundTripsInEveryMode) {
  Bytes all;
  // Run lengths go from 1 to 9 and shift with each pass, so a byte value is met in three different
  // lengths, on both sides of the point where a repeat prefix pays.
  for (int rep = 0; rep < 3; ++rep)
    for (int i = 0; i < 256; ++i) all.insert(all.end(), 1 + (i * 7 + rep) % 9, static_cast<std::uint8_t>(i));
  for (bool repeat : {false, true}) {
    for (bool hibit : {false, true}) {
      zc::KermitPrefixing k;
      k.RepeatOn = repeat;
      k.HibitOn = hibit;
      if (hibit) k.Qbin = '&';
      Bytes wire = Encode(all, k);
      for (std::uint8_t b : wire) {
        if (hibit) {
          EXPECT_LT(b, 0x80);
        }
        EXPECT_FALSE(b < 32 || b == 127) << int(b);
      }
      EXPECT_EQ(Decode(wire, k), all) << repeat << hibit;
    }
  }
}

TEST(KermitPrefixing, ControlPrefixBeforeAnUnusedPrefixCharacterIsAControl) {
  // With eighth-bit prefixing off, "#Y" is ^Y, not a literal 'Y'.
  zc::KermitPrefixing k;
  // 'Y' is 0x59 and '~' is 0x7E; flipping bit 0x40 gives 0x19 and 0x3E. With repeat on, "#~" would
  // stand for a plain '~'.
  EXPECT_EQ(Decode(B("#Y#~"), k), (Bytes{0x19, 0x3E}));
}

TEST(KermitText, NamesArePrefixedBothWays) {
  zc::KermitPrefixing k;
  k.RepeatOn = true;
  Bytes wire = zc::KermitEncodeText("a#b~c\x01", k, 90);
  // '~' is prefixed only because repeat is on; '#' is doubled in either case.
  EXPECT_EQ(wire, B("a##b#~c#A"));
  EXPECT_EQ(zc::KermitDecodeText(wire, k, 255), "a#b~c\x01");
  EXPECT_EQ(zc::KermitEncodeText("abcdef", k, 4).size(), 4u);
}

TEST(KermitParams, EncodeAndDecodeOurDefaults) {
  zc::KermitParams p;
  Bytes wire = zc::KermitEncodeParams(p);
  ASSERT_EQ(wire.size(), zc::kKermitInitLength);
  // Numbers are sent plus 32: 'p' is 80, '%' is 5 and '-' is 13, the CR. The pad character is sent
  // by flipping bit 0x40, so zero becomes '@'.
  EXPECT_EQ(wire, (Bytes{'p', '%', ' ', '@', '-', '#', 'Y', '1', '~', ' ', ' ', ' ', ' '}));
  zc::KermitParams back = zc::KermitDecodeParams(wire);
  EXPECT_EQ(back.Maxl, 80);
  EXPECT_EQ(back.Time, 5);
  EXPECT_EQ(back.Eol, 0x0D);
  EXPECT_EQ(back.Qbin, 'Y');
  EXPECT_EQ(back.Rept, '~');
}

TEST(KermitParams, CapasContinuationBytesAreSkipped) {
  // CAPAS: long packets, windows, attributes, continued; a second CAPAS
  // byte; then WINDO 8 and MAXLX 1000 (10 * 95 + 50).
  Bytes wire = {'~', '(', ' ', '@', '-', '#', 'Y', '3', '~', zc::KermitToChar(2 | 4 | 8 | 1),
                zc::KermitToChar(0x10), zc::KermitToChar(8), zc::KermitToChar(10), zc::KermitToChar(50), 'x', 'y'};
  // Bit 1 of a CAPAS byte says that another follows. Taken as WINDO, the second byte would give a
  // window of 16 and shift the length to 8 * 95 + 10 = 770.
  zc::KermitParams p = zc::KermitDecodeParams(wire);
  EXPECT_EQ(p.Maxl, 94);
  EXPECT_EQ(p.Chkt, '3');
  EXPECT_EQ(p.Capas & (zc::kCapasLong | zc::kCapasWindows), zc::kCapasLong | zc::kCapasWindows);
  EXPECT_EQ(p.Windo, 8);
  EXPECT_EQ(p.Maxlx, 1000);
  // A short Send-Init leaves the other side's defaults.
  zc::KermitParams shortOne = zc::KermitDecodeParams(B("H"));
  // The missing fields read as spaces, not as our own 'Y' and '~', so a peer that says nothing of
  // prefixing is not taken to offer it.
  EXPECT_EQ(shortOne.Maxl, 40);
  EXPECT_EQ(shortOne.Qbin, ' ');
  EXPECT_EQ(shortOne.Rept, ' ');
}

TEST(KermitParams, Combining) {
  struct Case {
    const char* what;
    zc::KermitParams ours, theirs;
    // When answering, we take over the check the other side asked for; when sending, we keep ours.
    bool wantLong, wantWindows, answering;
    std::uint8_t maxl, qbin, chkt, windo, slots;
    std::uint16_t maxlx;
    bool longOn, hibit, repeat;
  };
  zc::KermitParams def;
  zc::KermitParams small = def;
  small.Maxl = 40;
  zc::KermitParams amp = def;
  amp.Qbin = '&';
  zc::KermitParams big = def;
  big.Capas = zc::kCapasLong | zc::kCapasWindows;
  big.Windo = 4;
  big.Maxlx = 1000;
  big.Chkt = '3';
  zc::KermitParams ourBig = def;
  ourBig.Capas = zc::kCapasLong | zc::kCapasWindows;
  ourBig.Windo = 8;
  ourBig.Maxlx = 500;
  ourBig.Chkt = '2';
  zc::KermitParams huge = big;
  // Above the limit of 1024, so the agreed length must be cut to it.
  huge.Maxlx = 4000;
  zc::KermitParams noRept = def;
  noRept.Rept = ' ';
  const Case cases[] = {
      {"defaults", def, def, false, false, true, 80, 'Y', '1', 1, 1, 0, false, false, true},
      {"their MAXL 40", def, small, false, false, true, 40, 'Y', '1', 1, 1, 0, false, false, true},
      {"their QBIN &", def, amp, false, false, true, 80, '&', '1', 1, 1, 0, false, true, true},
      {"no repeat", def, noRept, false, false, true, 80, 'Y', '1', 1, 1, 0, false, false, false},
      {"long and windows", ourBig, big, true, true, true, 80, 'Y', '3', 4, 4, 1000, true, false, true},
      {"sender keeps its check", ourBig, big, true, true, false, 80, 'Y', '2', 4, 4, 1000, true, false, true},
      {"not wanted", ourBig, big, false, false, true, 80, 'Y', '3', 1, 1, 500, false, false, true},
      {"over 1024", ourBig, huge, true, true, true, 80, 'Y', '3', 4, 4, 1024, true, false, true},
  };
  for (const auto& c : cases) {
    // The call writes the agreed values into its first argument, so it works on a copy. Windows 8
    // and 4 agree on 4, while the long length follows the other side's 1000, not our 500; if long
    // packets are not wanted, 500 stays.
    zc::KermitParams ours = c.ours;
    zc::KermitAgreement a = zc::KermitCombineParams(ours, c.theirs, c.wantLong, c.wantWindows, c.answering);
    EXPECT_EQ(ours.Maxl, c.maxl) << c.what;
    EXPECT_EQ(ours.Qbin, c.qbin) << c.what;
    EXPECT_EQ(ours.Chkt, c.chkt) << c.what;
    EXPECT_EQ(ours.Windo, c.windo) << c.what;
    EXPECT_EQ(a.Slots, c.slots) << c.what;
    EXPECT_EQ(ours.Maxlx, c.maxlx) << c.what;
    EXPECT_EQ(a.LongOn, c.longOn) << c.what;
    EXPECT_EQ(a.HibitOn, c.hibit) << c.what;
    EXPECT_EQ(a.RepeatOn, c.repeat) << c.what;
  }
}

}  // namespace
