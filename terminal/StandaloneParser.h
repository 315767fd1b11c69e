// The escape-sequence parser as the buffer's emulator, for code that wants
// an emulation without the emulator component (tools, benchmarks, tests).
#pragma once

#include "terminal/EscapeParser.h"
#include "terminal/TBufferOwner.h"

namespace zc {

class TStandaloneParser : public TEmulatorHook {
 public:
  explicit TStandaloneParser(TEmulatorType e) : state_(e) {}
  void EmulateChar(std::uint8_t ch, TEmuCommand& cmd) override { state_.Step(ch, cmd); }
  bool PlainRunsPass() const override { return state_.Idle(); }
  std::size_t EmulateSpan(const std::uint8_t* data, std::size_t length, TEmuCommand& cmd) override {
    return state_.StepSpan(data, length, cmd);
  }
  TParserState& State() { return state_; }

 private:
  TParserState state_;
};

}  // namespace zc
