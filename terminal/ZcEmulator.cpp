// The emulator component.
#include "terminal/ZcEmulator.h"

namespace zc {

// Turns received bytes into buffer commands by the first route that applies: an installed handler,
// the parser, or, with neither, a plain character command. Changing the type replaces the parser,
// so a half-read sequence is lost.
TZcCustomEmulator::TZcCustomEmulator(TZcComponent* owner) : TZcComponent(owner) {
  SetEmulatorType(TEmulatorType::etANSI);
}

TZcCustomEmulator::~TZcCustomEmulator() = default;

void TZcCustomEmulator::SetEmulatorType(TEmulatorType type) {
  // Setting the same type again keeps the parser, along with any sequence it is in the middle of.
  if (type == type_ && (state_ || type == TEmulatorType::etNone)) return;
  state_.reset();
  type_ = type;
  if (type != TEmulatorType::etNone) state_ = std::make_unique<TParserState>(type);
}

void TZcCustomEmulator::ProcessChar(std::uint8_t c, TEmuCommand& command) {
  if (onProcessChar_) onProcessChar_(*this, c, command);
}

void TZcCustomEmulator::EmulateChar(std::uint8_t ch, TEmuCommand& cmd) {
  if (onProcessChar_) {
    ProcessChar(ch, cmd);
  } else if (state_) {
    state_->Step(ch, cmd);
  } else {
    cmd.Ch = ch;
    cmd.Code = ecmChar;
  }
}

// The buffer may skip EmulateChar only while no handler wants the bytes and no sequence is half
// read.
bool TZcCustomEmulator::PlainRunsPass() const { return !onProcessChar_ && (!state_ || state_->Idle()); }

std::size_t TZcCustomEmulator::EmulateSpan(const std::uint8_t* data, std::size_t length, TEmuCommand& cmd) {
  if (onProcessChar_ || !state_) return TEmulatorHook::EmulateSpan(data, length, cmd);
  return state_->StepSpan(data, length, cmd);
}

}  // namespace zc
