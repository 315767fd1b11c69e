// An in-memory line for running transfer engines without a port: bytes are
// fed in and taken out by hand, time moves only when told, and Pump()
// delivers the trigger messages a port would, on the calling thread. Two
// lines can be joined so that two engines talk to each other.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "transfer/ProtocolPort.h"

namespace zc {

class MemoryLine final : public ProtocolPort {
 public:
  explicit MemoryLine(std::uint16_t handle = 1, std::uint32_t outSize = 8192);

  // ---- the test's side ------------------------------------------------------------
  void Feed(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> TakeOutput();
  // The other end: Pump() moves this line's output there and back.
  void Join(MemoryLine* peer) { peer_ = peer; }
  // Sees (and may change) each run of bytes on its way to the peer: a line
  // that loses or changes bytes where a test wants it.
  std::function<void(std::vector<std::uint8_t>&)> OnCarry;
  void SetCarrier(bool on);
  // Moves the clock on; expired timers fire at the next Pump().
  void AdvanceTicks(std::int32_t ticks) { now_ += ticks; }
  std::int32_t Now() const { return now_; }
  // Delivers what is due (output to the peer, received bytes, status and
  // timer triggers) until nothing more is; returns the messages delivered.
  int Pump();
  // Moves time to the next armed timer of this line (or the peer); false
  // when none is armed.
  bool AdvanceToNextTimer();
  bool Registered() const { return record_ != nullptr; }
  // Triggers still in use (a finished transfer leaves none).
  int TriggersInUse() const;
  bool ProtocolActive() const { return active_; }
  bool Rts() const { return rts_; }
  // Each break sent: how many output bytes were queued before it, and its length.
  struct Break {
    std::size_t afterBytes;
    std::int32_t ticks;
  };
  const std::vector<Break>& Breaks() const { return breaks_; }
  std::uint32_t Baud = 38400;
  // Delivery rounds of one Pump(). Bytes a machine leaves unread are offered
  // again each round, so a fuzz run whose machines often read nothing sets
  // fewer.
  int MaxPumpRounds = 100000;

  // ---- ProtocolPort ----------------------------------------------------------------
  std::uint16_t Handle() const override { return handle_; }
  int PutBlock(std::span<const std::uint8_t> data) override;
  std::uint32_t OutBuffFree() override;
  std::uint32_t OutBuffUsed() override { return static_cast<std::uint32_t>(out_.size()); }
  int FlushOutBuffer() override;
  bool CharReady() override { return !in_.empty(); }
  int GetChar(std::uint8_t& c) override;
  int PeekChar(std::uint8_t& c, std::uint32_t n) override;
  std::size_t GetBlock(std::span<std::uint8_t> dest) override;
  std::uint32_t InBuffUsed() override { return static_cast<std::uint32_t>(in_.size()); }
  int FlushInBuffer() override;
  bool DCDState() override { return carrier_; }
  int SetRTS(bool on) override;
  int SendBreak(std::int32_t ticks) override;
  int GetLine(std::uint32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits, std::uint16_t& stopBits) override;
  int SetTriggerLength(std::uint16_t count) override;
  int AddTimerTrigger() override;
  int AddStatusTrigger(std::uint16_t kind) override;
  int RemoveTrigger(std::uint16_t handle) override;
  int SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) override;
  int TimerTriggerRemaining(std::uint16_t handle, std::int32_t& ticks) override;
  int SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) override;
  int SetProtocolActive(bool active) override;
  int RegisterProtocol(TProtocolData* P) override;
  int DeregisterProtocol(TProtocolData* P) override;

 private:
  struct Trigger {
    bool used = false;
    bool armed = false;
    bool timer = false;
    std::uint16_t kind = 0;
    std::uint16_t value = 0;
    std::int32_t length = 0;
    std::int32_t expires = 0;
  };
  int Deliver(std::uint32_t msg, std::uint16_t w);
  int PumpOnce();

  std::uint16_t handle_;
  std::uint32_t outSize_;
  std::deque<std::uint8_t> in_;
  std::vector<std::uint8_t> out_;
  MemoryLine* peer_ = nullptr;
  bool carrier_ = true;
  bool carrierAtArm_ = true;
  bool rts_ = false;
  std::vector<Break> breaks_;
  bool active_ = false;
  std::uint16_t availLength_ = 0;
  std::array<Trigger, 42> triggers_{};  // handles 2..41
  TProtocolData* record_ = nullptr;
  std::int32_t now_ = 0;
};

}  // namespace zc
