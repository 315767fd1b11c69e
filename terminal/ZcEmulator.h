// The emulator component: chooses the emulation and owns the parser state;
// the terminal installs it as its buffer's emulator. An OnProcessChar
// handler replaces the parser.
#pragma once

#include <functional>
#include <memory>

#include "connection/ZcComponent.h"
#include "terminal/EscapeParser.h"
#include "terminal/TBufferOwner.h"

namespace zc {

class TZcCustomEmulator;
using TProcessCharEvent = std::function<void(TZcCustomEmulator& sender, std::uint8_t c, TEmuCommand& command)>;

class TZcCustomEmulator : public TZcComponent, public TEmulatorHook {
 public:
  // The parser of the default emulation exists from here on.
  explicit TZcCustomEmulator(TZcComponent* owner = nullptr);
  ~TZcCustomEmulator() override;

  TEmulatorType EmulatorType() const { return type_; }
  void SetEmulatorType(TEmulatorType type);
  const TProcessCharEvent& OnProcessChar() const { return onProcessChar_; }
  void SetOnProcessChar(TProcessCharEvent e) { onProcessChar_ = std::move(e); }
  bool HasParser() const { return state_ != nullptr; }

  // Used by at most one terminal at a time.
  bool InUse() const { return inUse_; }
  void SetInUse(bool on) { inUse_ = on; }

  virtual void ProcessChar(std::uint8_t c, TEmuCommand& command);

  // TEmulatorHook
  void EmulateChar(std::uint8_t ch, TEmuCommand& cmd) override;
  bool PlainRunsPass() const override;
  std::size_t EmulateSpan(const std::uint8_t* data, std::size_t length, TEmuCommand& cmd) override;

 private:
  TEmulatorType type_ = TEmulatorType::etNone;
  std::unique_ptr<TParserState> state_;
  TProcessCharEvent onProcessChar_;
  bool inUse_ = false;
};

class TZcEmulator : public TZcCustomEmulator {
 public:
  using TZcCustomEmulator::TZcCustomEmulator;
};

}  // namespace zc
