/*
 * Turns data and settings into Kermit packets and back. On the way out, KermitEncodeOne or
 * KermitEncodeText prefixes the data and KermitBuildPacket adds header and block check; on the way
 * in, KermitPacketReader::Feed finds packets in a byte stream and KermitDecode undoes the
 * prefixing. Builder and reader run the same KermitCheck over the same bytes, so a change to one
 * needs its match in the other. KermitCombineParams settles the prefixes, check type, lengths and
 * window to use.
 */
#include "transfer/kermit/KermitPacket.h"

#include <algorithm>

#include "transfer/Crc.h"

namespace zc {

std::size_t KermitCheckLength(std::uint8_t chkt) {
  switch (chkt) {
    case '2': return 2;
    case '3': return 3;
    default: return 1;
  }
}

// Both values run along whatever the check type, so the choice can wait until Finish. Sum may wrap
// at 16 bits without harm, as no check uses more than its low 12.
void KermitCheck::Add(std::uint8_t b) {
  Sum = static_cast<std::uint16_t>(Sum + b);
  Crc = UpdateKermitCrc(b, Crc);
}

void KermitCheck::Add(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) Sum = static_cast<std::uint16_t>(Sum + b);
  Crc = KermitCrc(bytes, Crc);
}

std::size_t KermitCheck::Finish(std::uint8_t chkt, std::uint8_t* out) const {
  switch (chkt) {
    case '2':
      // Type '2' carries the low 12 bits of the sum, six to a character: 2748 is 42 * 64 + 60 and
      // goes out as 74 and 92.
      out[0] = KermitToChar(static_cast<std::uint8_t>((Sum >> 6) & 63));
      out[1] = KermitToChar(static_cast<std::uint8_t>(Sum & 63));
      return 2;
    case '3':
      out[0] = KermitToChar(static_cast<std::uint8_t>((Crc >> 12) & 0x0F));
      out[1] = KermitToChar(static_cast<std::uint8_t>((Crc >> 6) & 63));
      out[2] = KermitToChar(static_cast<std::uint8_t>(Crc & 63));
      return 3;
    default:
      out[0] = KermitType1(Sum);
      return 1;
  }
}

// ---- building ------------------------------------------------------------------------

void KermitBuildPacket(std::vector<std::uint8_t>& out, std::uint8_t seq, std::uint8_t type,
                       std::span<const std::uint8_t> data, std::uint8_t chkt, std::uint8_t eol) {
  if (data.size() > kKermitMaxData) data = data.first(kKermitMaxData);
  std::size_t checkLen = KermitCheckLength(chkt);
  std::size_t start = out.size();
  out.push_back(kKermitMark);
  // LEN counts what follows it: sequence, type, data and check. The limit is 94 because 94 + 32 =
  // 126 is the last printable character; with a one-character check 91 data bytes still fit and 92
  // take the long form.
  std::size_t len = 2 + data.size() + checkLen;
  if (len <= 94) {
    out.push_back(KermitToChar(static_cast<std::uint8_t>(len)));
    out.push_back(KermitToChar(seq & 63));
    out.push_back(type);
  } else {
    // Here LEN is blank and two base-95 digits count data and check only: 1000 data bytes with a
    // three-character check give 1003 = 10 * 95 + 53, sent as 42 and 85.
    std::size_t x = data.size() + checkLen;
    std::uint8_t h[5] = {KermitToChar(0), KermitToChar(seq & 63), type,
                         KermitToChar(static_cast<std::uint8_t>(x / 95)),
                         KermitToChar(static_cast<std::uint8_t>(x % 95))};
    std::uint32_t s = 0;
    for (std::uint8_t b : h) s += b;
    out.insert(out.end(), h, h + 5);
    out.push_back(KermitType1(s));
  }
  out.insert(out.end(), data.begin(), data.end());
  KermitCheck check;
  // Covers everything after this packet's MARK, the header check character included; eol stays
  // outside. Counting from start leaves out packets already in out.
  check.Add(std::span<const std::uint8_t>(out).subspan(start + 1));
  std::uint8_t c[3];
  std::size_t n = check.Finish(chkt, c);
  out.insert(out.end(), c, c + n);
  out.push_back(eol);
}

// ---- reading -------------------------------------------------------------------------

void KermitPacketReader::StartData() {
  // A Send-Init comes before any check type is agreed, hence the fixed '1'. A length shorter than
  // the check also goes to the Check step and fails there.
  useChkt_ = packet_.Type == 'S' ? '1' : chkt_;
  checkLen_ = KermitCheckLength(useChkt_);
  index_ = 0;
  checkGot_ = 0;
  packet_.Length = 0;
  step_ = length_ > checkLen_ ? Data : Check;
}

// The step and the partial packet live in the object, so a packet may be spread over several
// calls. Feed stops right after a finished packet: the caller uses Packet() first, then passes the
// bytes after consumed.
KermitPacketReader::Result KermitPacketReader::Feed(std::span<const std::uint8_t> in, std::size_t& consumed) {
  std::size_t i = 0;
  Result result = Incomplete;
  while (i < in.size() && result == Incomplete) {
    std::uint8_t b = in[i++];
    if (b == kKermitMark) {
      step_ = Len;
      check_ = KermitCheck{};
      headerSum_ = 32;  // stands for the blank LEN of a long packet
      continue;
    }
    switch (step_) {
      case Hunt:
        break;
      case Len:
        check_.Add(b);
        if (b < 32) {  // no packet starts so: wait for the next MARK
          step_ = Hunt;
          break;
        }
        length_ = KermitUnChar(b);
        long_ = length_ == 0;
        step_ = Seq;
        break;
      case Seq:
        check_.Add(b);
        headerSum_ += b;
        packet_.Seq = KermitUnChar(b) & 63;
        step_ = Type;
        break;
      case Type:
        check_.Add(b);
        headerSum_ += b;
        packet_.Type = b;
        if (long_) {
          step_ = LenX1;
        } else if (length_ < 2) {
          step_ = Hunt;
          result = Bad;
        } else {
          length_ -= 2;
          StartData();
        }
        break;
      case LenX1:
        check_.Add(b);
        headerSum_ += b;
        length_ = static_cast<std::uint32_t>(KermitUnChar(b)) * 95;
        step_ = LenX2;
        break;
      case LenX2:
        check_.Add(b);
        headerSum_ += b;
        length_ += KermitUnChar(b);
        step_ = HCheck;
        break;
      case HCheck:
        // This character enters the packet check but not headerSum_, which it must match. Until it
        // does, the length is not used, so a damaged one cannot decide how much is collected.
        check_.Add(b);
        if (b != KermitType1(headerSum_) || length_ > kKermitMaxData + 3) {
          step_ = Hunt;
          result = Bad;
        } else {
          StartData();
        }
        break;
      case Data: {
        // The rest of the data field in one span.
        std::size_t want = length_ - checkLen_ - index_;
        // Since i is already past b, the span starts at i - 1 and i moves on by n - 1. n is at
        // least 1: b is no MARK, and the Data step is left once the field is full.
        std::size_t avail = in.size() - (i - 1);
        std::size_t n = std::min(want, avail);
        std::span<const std::uint8_t> chunk = in.subspan(i - 1, n);
        if (std::find(chunk.begin(), chunk.end(), kKermitMark) != chunk.end()) {
          // A MARK inside: the packet was cut; restart there.
          std::size_t at = static_cast<std::size_t>(std::find(chunk.begin(), chunk.end(), kKermitMark) - chunk.begin());
          chunk = chunk.first(at);
          n = at;
        }
        // The header limit leaves room for a three-character check, so with a one-character check
        // it lets 1026 data bytes through; this test keeps the copy inside packet_.Data.
        if (index_ + n > kKermitMaxData) {
          step_ = Hunt;
          result = Bad;
          i += n - 1;
          break;
        }
        std::copy(chunk.begin(), chunk.end(), packet_.Data + index_);
        check_.Add(chunk);
        index_ += static_cast<std::uint32_t>(n);
        i += n - 1;
        if (index_ == length_ - checkLen_) {
          packet_.Length = static_cast<std::uint16_t>(index_);
          step_ = Check;
        }
        break;
      }
      case Check:
        checkChars_[checkGot_++] = b;
        if (checkGot_ == checkLen_) {
          step_ = Hunt;
          std::uint8_t want[3];
          check_.Finish(useChkt_, want);
          // A check of another length than the header declared fails too.
          result = (length_ - index_ == checkLen_ && std::equal(want, want + checkLen_, checkChars_)) ? Good : Bad;
          if (length_ < checkLen_) result = Bad;
        }
        break;
    }
  }
  consumed = i;
  return result;
}

// ---- prefixing -----------------------------------------------------------------------

std::size_t KermitEncodeOne(std::span<const std::uint8_t> in, const KermitPrefixing& k, std::uint8_t* out,
                            std::size_t& taken) {
  // The worst case fills all five bytes: ten of 0x81, with '~', '&' and '#' as prefixes, become
  // '~', '*', '&', '#', 'A'. KermitDecode expects this order: repeat, eighth bit, control. in must
  // not be empty.
  std::size_t o = 0;
  std::uint8_t c = in[0];
  taken = 1;
  if (k.RepeatOn) {
    std::size_t limit = std::min<std::size_t>(in.size(), 94);
    std::size_t run = 1;
    while (run < limit && in[run] == c) ++run;
    // A repeat prefix costs two bytes, so short runs go out plain, one byte per call: with
    // RepeatMin 4, five 'A' become "~%A" and four stay as they are.
    if (run > k.RepeatMin) {
      out[o++] = k.Rept;
      out[o++] = KermitToChar(static_cast<std::uint8_t>(run));
      taken = run;
    }
  }
  if (k.HibitOn) {
    // Data equal to the eighth-bit prefix needs the control prefix, or KermitDecode would take it
    // for a prefix and set the high bit of the next character.
    if ((c & 0x7F) == k.Qbin) {
      if (c & 0x80) out[o++] = k.Qbin;
      out[o++] = k.Qctl;
      out[o++] = k.Qbin;
      return o;
    }
    if (c & 0x80) {
      out[o++] = k.Qbin;
      c &= 0x7F;
    }
  }
  // Without eighth-bit prefixing 128..255 go as they are, 128..159 too.
  std::uint8_t low = c & 0x7F;
  if (KermitIsControl(c)) {
    out[o++] = k.Qctl;
    out[o++] = KermitCtl(c);
  } else if (low == k.Qctl || (k.RepeatOn && low == k.Rept)) {
    out[o++] = k.Qctl;
    out[o++] = c;
  } else {
    out[o++] = c;
  }
  return o;
}

std::string KermitDecodeText(std::span<const std::uint8_t> data, const KermitPrefixing& k, std::size_t limit) {
  std::string text;
  KermitDecode(data, k, [&](std::uint8_t c, std::uint32_t count) {
    while (count-- > 0 && text.size() < limit) text.push_back(static_cast<char>(c));
  });
  return text;
}

std::vector<std::uint8_t> KermitEncodeText(std::string_view text, const KermitPrefixing& k, std::size_t limit) {
  std::vector<std::uint8_t> out;
  std::uint8_t buf[5];
  auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t taken = 0;
    std::size_t n = KermitEncodeOne(bytes.subspan(i), k, buf, taken);
    if (out.size() + n > limit) break;
    out.insert(out.end(), buf, buf + n);
    i += taken;
  }
  return out;
}

// ---- Send-Init parameters ------------------------------------------------------------

std::vector<std::uint8_t> KermitEncodeParams(const KermitParams& p) {
  // KermitDecodeParams reads these by position, so the order is fixed. Numbers are shifted by 32
  // and PADC is flipped by 64 to be printable; a MAXLX of 1024 is split into 10 and 74.
  return {KermitToChar(p.Maxl),
          KermitToChar(p.Time),
          KermitToChar(p.Npad),
          KermitCtl(p.Padc),
          KermitToChar(p.Eol),
          p.Qctl,
          p.Qbin,
          p.Chkt,
          p.Rept,
          KermitToChar(p.Capas),
          KermitToChar(static_cast<std::uint8_t>(p.Windo % 32)),
          KermitToChar(static_cast<std::uint8_t>(p.Maxlx / 95)),
          KermitToChar(static_cast<std::uint8_t>(p.Maxlx % 95))};
}

KermitParams KermitDecodeParams(std::span<const std::uint8_t> d) {
  KermitParams p;  // an other side's defaults: no eighth-bit or repeat prefix
  p.Qbin = ' ';
  p.Rept = ' ';
  std::size_t n = d.size();
  if (n > 0) p.Maxl = KermitUnChar(d[0]);
  if (n > 1) p.Time = KermitUnChar(d[1]);
  if (n > 2) p.Npad = KermitUnChar(d[2]);
  if (n > 3) p.Padc = KermitCtl(d[3]);
  if (n > 4) p.Eol = KermitUnChar(d[4]);
  if (n > 5) p.Qctl = d[5];
  if (n > 6) p.Qbin = d[6];
  if (n > 7) p.Chkt = d[7];
  if (n > 8) p.Rept = d[8];
  std::size_t i = 9;
  if (n > i) {
    // Only the first CAPAS byte is kept. i then steps over the others to WINDO: with values 3 and
    // 2 at indexes 9 and 10, WINDO is at 11.
    p.Capas = KermitUnChar(d[i]) & 0x3F;
    // Further CAPAS bytes follow while the low bit says so.
    while (i < n && (KermitUnChar(d[i]) & 1)) ++i;
    ++i;
  }
  // A window above the most the protocol has (31) is taken as that most,
  // never cut down to a few slots or none.
  if (n > i) p.Windo = static_cast<std::uint8_t>(std::min<int>(KermitUnChar(d[i]), 31));
  if (n > i + 2) p.Maxlx = static_cast<std::uint16_t>(KermitUnChar(d[i + 1]) * 95 + KermitUnChar(d[i + 2]));
  return p;
}

KermitAgreement KermitCombineParams(KermitParams& ours, const KermitParams& theirs, bool wantLong,
                                    bool wantWindows, bool answeringInit) {
  KermitAgreement a;
  if (theirs.Maxl < ours.Maxl && theirs.Maxl >= 10) ours.Maxl = theirs.Maxl;
  // Repeat needs the same character on both sides. For the eighth bit a prefix named by the other
  // side wins, and ours holds only if it says 'Y'; 'Y' itself is no valid prefix, so 'Y' on both
  // sides means off.
  a.RepeatOn = theirs.Rept == ours.Rept && KermitValidPrefix(ours.Rept);
  if (KermitValidPrefix(theirs.Qbin)) {
    a.HibitOn = true;
    ours.Qbin = theirs.Qbin;
  } else {
    a.HibitOn = KermitValidPrefix(ours.Qbin) && theirs.Qbin == 'Y';
  }
  if ((theirs.Capas & kCapasLong) && wantLong) {
    ours.Capas |= kCapasLong;
    // MAXL was combined above, so an offer without MAXLX falls back to that length; 500 stays 500
    // and 2000 becomes 1024.
    std::uint16_t x = theirs.Maxlx;
    // A longer offer than our collector takes gets our longest.
    ours.Maxlx = x == 0 ? ours.Maxl : static_cast<std::uint16_t>(std::min<std::size_t>(x, kKermitMaxData));
    a.LongOn = true;
  }
  if ((theirs.Capas & kCapasWindows) && wantWindows) {
    ours.Capas |= kCapasWindows;
    if (theirs.Windo < ours.Windo) ours.Windo = theirs.Windo;
    if (ours.Windo < 1) ours.Windo = 1;
    a.Slots = ours.Windo;
  } else {
    ours.Windo = 1;
    a.Slots = 1;
  }
  if (answeringInit) {
    if (theirs.Chkt == '1' || theirs.Chkt == '2' || theirs.Chkt == '3')
      ours.Chkt = theirs.Chkt;
    else if (theirs.Chkt != ours.Chkt)
      ours.Chkt = '1';
  }
  return a;
}

}  // namespace zc
