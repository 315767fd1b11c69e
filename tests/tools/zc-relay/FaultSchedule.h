// The faults of one direction of the relay, decided by byte offset in that
// direction's stream: the same seed gives the same faults however the bytes
// arrive in reads.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zc::relay {

struct FaultRates {
  double flip = 0;    // per byte: one random bit inverted
  double drop = 0;    // per byte: the byte is lost
  double dup = 0;     // per byte: the byte is sent twice
  double insert = 0;  // per byte: a random byte goes in before it
  double stall = 0;   // per byte: the line stops before it for stallMs
  double burst = 0;   // per byte: noise replaces it and the next burstLength - 1 bytes
  std::uint32_t burstLength = 16;
  std::uint64_t skip = 0;  // the first bytes pass unharmed
  bool any() const { return flip > 0 || drop > 0 || dup > 0 || insert > 0 || stall > 0 || burst > 0; }
};

enum class FaultKind { Flip, Drop, Dup, Insert, Stall, Burst };
const char* FaultName(FaultKind k);

// A piece of a direction's output: bytes, optionally preceded by a stall.
struct Piece {
  bool stallBefore = false;
  std::vector<std::uint8_t> bytes;
};

class FaultSchedule {
 public:
  FaultSchedule(const FaultRates& rates, std::uint64_t seed);

  // Applies the faults due in the next span of the stream; appends what goes
  // on the line to out (a new piece after each stall). onFault reports each
  // fault with its stream offset.
  template <class OnFault>
  void apply(const std::uint8_t* data, std::size_t n, std::vector<Piece>& out, OnFault&& onFault);

  std::uint64_t offset() const { return offset_; }

 private:
  void drawNext();

  FaultRates rates_;
  std::mt19937_64 rng_;
  double total_ = 0;
  std::uint64_t offset_ = 0;  // stream offset of the next input byte
  std::uint64_t next_ = UINT64_MAX;  // offset of the next fault
  std::uint32_t burstLeft_ = 0;      // bytes of a burst still to spoil
};

template <class OnFault>
void FaultSchedule::apply(const std::uint8_t* data, std::size_t n, std::vector<Piece>& out,
                          OnFault&& onFault) {
  if (out.empty()) out.emplace_back();
  const std::uint64_t end = offset_ + n;
  while (offset_ < end) {
    if (burstLeft_ > 0) {
      // A burst spoils every byte it covers; a fault due inside it is drawn anew.
      out.back().bytes.push_back(static_cast<std::uint8_t>(rng_()));
      --burstLeft_;
      if (next_ == offset_++) drawNext();
      continue;
    }
    // Pass the clean span up to the next fault in one copy.
    const std::uint64_t cleanEnd = next_ < end ? next_ : end;
    const std::size_t from = static_cast<std::size_t>(offset_ - (end - n));
    const std::size_t len = static_cast<std::size_t>(cleanEnd - offset_);
    out.back().bytes.insert(out.back().bytes.end(), data + from, data + from + len);
    offset_ = cleanEnd;
    if (offset_ == end) break;
    const std::uint8_t b = data[from + len];
    std::uniform_real_distribution<double> pick(0, total_);
    double r = pick(rng_);
    FaultKind kind;
    if ((r -= rates_.flip) < 0) kind = FaultKind::Flip;
    else if ((r -= rates_.drop) < 0) kind = FaultKind::Drop;
    else if ((r -= rates_.dup) < 0) kind = FaultKind::Dup;
    else if ((r -= rates_.insert) < 0) kind = FaultKind::Insert;
    else if ((r -= rates_.stall) < 0) kind = FaultKind::Stall;
    else kind = FaultKind::Burst;
    auto& bytes = out.back().bytes;
    switch (kind) {
      case FaultKind::Flip: bytes.push_back(static_cast<std::uint8_t>(b ^ (1u << (rng_() & 7)))); break;
      case FaultKind::Drop: break;
      case FaultKind::Dup: bytes.push_back(b); bytes.push_back(b); break;
      case FaultKind::Insert: bytes.push_back(static_cast<std::uint8_t>(rng_())); bytes.push_back(b); break;
      case FaultKind::Burst:
        bytes.push_back(static_cast<std::uint8_t>(rng_()));
        burstLeft_ = rates_.burstLength > 0 ? rates_.burstLength - 1 : 0;
        break;
      case FaultKind::Stall: {
        Piece p;
        p.stallBefore = true;
        p.bytes.push_back(b);
        out.push_back(std::move(p));
        break;
      }
    }
    onFault(kind, offset_);
    ++offset_;
    drawNext();
  }
}

}  // namespace zc::relay
