// The escape-sequence parser: turns received bytes into command records for
// ANSI, ANSI-BBS, VT100 and VT52, one record per byte. Plain C++, no state
// outside the object; malformed input never fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terminal/TEmuCommand.h"

namespace zc {

class TParserState {
 public:
  static constexpr int MaxCollected = 20;
  static constexpr int MaxParams = 5;

  explicit TParserState(TEmulatorType emulation) : emulation_(emulation) {}

  TEmulatorType Emulation() const { return emulation_; }
  // True while no sequence is open: a byte that is no control then only
  // writes itself, so a caller may write such runs directly.
  bool Idle() const { return escState_ == 0 && !firstPending_; }
  // The byte is written as text by the parser when idle (see Idle()).
  static bool IsPlain(std::uint8_t ch) {
    return ch >= 32 || !((1u << ch) & ((1u << 0) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) |
                                       (1u << 13) | (1u << 14) | (1u << 15) | (1u << 27)));
  }

  void Step(std::uint8_t ch, TEmuCommand& cmd);
  // Steps until a byte gives a command or a plain run may follow; returns
  // the bytes taken (at least one).
  std::size_t StepSpan(const std::uint8_t* data, std::size_t length, TEmuCommand& cmd) {
    std::size_t i = 0;
    do {
      Step(data[i++], cmd);
    } while (cmd.Code == ecmNone && i < length && !(Idle() && IsPlain(data[i])));
    return i;
  }
  void Reset();

 private:
  void StepEscape(std::uint8_t ch, TEmuCommand& cmd);
  void StepCsi(std::uint8_t ch, TEmuCommand& cmd);
  void StepPrivate(std::uint8_t ch, TEmuCommand& cmd);
  void Decode(std::uint8_t final, TEmuCommand& cmd);
  void DecodeAnsi(std::uint8_t final, TEmuCommand& cmd);
  void DecodeVT100(std::uint8_t final, TEmuCommand& cmd);
  void DecodeVT52(std::uint8_t letter, TEmuCommand& cmd);
  void ApplySgr(TEmuCommand& cmd);
  void Unrecognised(TEmuCommand& cmd);
  int Param(int i, int empty) const;
  bool NextParam(TEmuCommand& cmd);

  TEmulatorType emulation_;
  bool firstPending_ = true;
  std::uint8_t attributes_ = 0;
  std::uint8_t baseFg_ = 7;  // foreground before bold brightened it
  std::uint8_t count_ = 0;
  std::uint8_t paramIndex_ = 1;
  std::uint8_t collected_[MaxCollected] = {};
  bool given_[MaxParams] = {};
  std::uint8_t values_[MaxParams] = {};  // saturated at 255
  std::uint8_t escState_ = 0;
  std::uint8_t vt52Row_ = 0;
};

// The parser step in the form the buffer calls it.
inline void ParseEmulatorChar(TParserState& state, std::uint8_t ch, TEmuCommand& cmd) { state.Step(ch, cmd); }
inline void ResetEscapeParser(TParserState& state) { state.Reset(); }

}  // namespace zc
