/*
 * Bytes fed in wait in in_ until the engine reads them, and what the engine writes gathers in out_
 * until it is taken, flushed or carried to the joined line. Triggers live in a fixed table whose
 * indices are their handles. PumpOnce compares the armed ones with the buffers, the carrier and
 * the clock now_, and passes those due to the registered record through DispatchProtocolMessage.
 * Pumping does not move the clock itself, so a test alternates Pump with AdvanceTicks or
 * AdvanceToNextTimer to let timeouts run.
 */
#include "tests/support/MemoryLine.h"

#include <algorithm>

#include "connection/ZcErrors.h"
#include "transfer/ProtocolData.h"

namespace zc {

MemoryLine::MemoryLine(std::uint16_t handle, std::uint32_t outSize) : handle_(handle), outSize_(outSize) {}

void MemoryLine::Feed(std::span<const std::uint8_t> bytes) { in_.insert(in_.end(), bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> MemoryLine::TakeOutput() {
  std::vector<std::uint8_t> r;
  r.swap(out_);
  return r;
}

void MemoryLine::SetCarrier(bool on) { carrier_ = on; }

int MemoryLine::PutBlock(std::span<const std::uint8_t> data) {
  // All or nothing: with 8000 of 8192 bytes queued, a block of 200 is refused and out_ stays as it
  // was.
  if (data.size() > OutBuffFree()) return ecOutputBufferTooSmall;
  out_.insert(out_.end(), data.begin(), data.end());
  return 0;
}

std::uint32_t MemoryLine::OutBuffFree() {
  // The comparison comes first because the sizes are unsigned: a negative difference would wrap to
  // a huge free count.
  return out_.size() >= outSize_ ? 0 : outSize_ - static_cast<std::uint32_t>(out_.size());
}

int MemoryLine::FlushOutBuffer() {
  out_.clear();
  return 0;
}

int MemoryLine::GetChar(std::uint8_t& c) {
  if (in_.empty()) return ecBufferIsEmpty;
  c = in_.front();
  in_.pop_front();
  return 0;
}

int MemoryLine::PeekChar(std::uint8_t& c, std::uint32_t n) {
  // n counts from 1, so n = 1 shows the byte GetChar would take next.
  if (n == 0 || n > in_.size()) return ecBufferIsEmpty;
  c = in_[n - 1];
  return 0;
}

std::size_t MemoryLine::GetBlock(std::span<std::uint8_t> dest) {
  // Takes what is there: a short input gives a short count and an empty one gives 0, not an error.
  std::size_t n = std::min(dest.size(), in_.size());
  std::copy_n(in_.begin(), n, dest.begin());
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

int MemoryLine::SendBreak(std::int32_t ticks) {
  // The position counts from the last time out_ was emptied, since a carry, TakeOutput or a flush
  // restarts it at 0.
  breaks_.push_back({out_.size(), ticks});
  return 0;
}

int MemoryLine::FlushInBuffer() {
  in_.clear();
  return 0;
}

int MemoryLine::SetRTS(bool on) {
  rts_ = on;
  return 0;
}

int MemoryLine::GetLine(std::uint32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits, std::uint16_t& stopBits) {
  baud = Baud;
  parity = 0;
  dataBits = 8;
  stopBits = 1;
  return 0;
}

int MemoryLine::SetTriggerLength(std::uint16_t count) {
  availLength_ = count;
  return 0;
}

int MemoryLine::AddTimerTrigger() {
  // Slots 0 and 1 are never handed out, which leaves 40 of the 42 for timer and status triggers
  // together.
  for (std::size_t h = 2; h < triggers_.size(); ++h) {
    if (!triggers_[h].used) {
      // A reused slot starts from defaults, so no length or expiry of its former user survives.
      triggers_[h] = Trigger{};
      triggers_[h].used = triggers_[h].timer = true;
      return static_cast<int>(h);
    }
  }
  return ecNoMoreTriggers;
}

int MemoryLine::AddStatusTrigger(std::uint16_t kind) {
  if (kind > stOutSent) return ecBadArgument;
  for (std::size_t h = 2; h < triggers_.size(); ++h) {
    if (!triggers_[h].used) {
      triggers_[h] = Trigger{};
      triggers_[h].used = true;
      triggers_[h].kind = kind;
      return static_cast<int>(h);
    }
  }
  return ecNoMoreTriggers;
}

int MemoryLine::RemoveTrigger(std::uint16_t handle) {
  // The data trigger has no slot here; length 0 turns it off. A handle beyond the table is ignored
  // and still returns 0.
  if (handle == AvailTriggerHandle) availLength_ = 0;
  else if (handle < triggers_.size()) triggers_[handle] = Trigger{};
  return 0;
}

int MemoryLine::SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) {
  if (handle >= triggers_.size() || !triggers_[handle].used || !triggers_[handle].timer) return ecBadTriggerHandle;
  Trigger& t = triggers_[handle];
  // Zero ticks restart the length set before: a timer of 18 re-armed with 0 at tick 110 expires at
  // 128.
  if (ticks != 0) t.length = ticks;
  t.armed = activate;
  t.expires = now_ + t.length;
  return 0;
}

int MemoryLine::TimerTriggerRemaining(std::uint16_t handle, std::int32_t& ticks) {
  if (handle >= triggers_.size() || !triggers_[handle].used || !triggers_[handle].timer) return ecBadTriggerHandle;
  const Trigger& t = triggers_[handle];
  ticks = t.armed ? std::max(0, t.expires - now_) : 0;
  return 0;
}

int MemoryLine::SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) {
  if (handle >= triggers_.size() || !triggers_[handle].used || triggers_[handle].timer) return ecBadTriggerHandle;
  Trigger& t = triggers_[handle];
  t.value = value;
  t.armed = activate;
  // The trigger fires on a change since arming, not on a level. The line keeps one such value, so
  // arming any modem trigger renews it for all of them.
  if (t.kind == stModem) carrierAtArm_ = carrier_;
  return 0;
}

int MemoryLine::SetProtocolActive(bool active) {
  active_ = active;
  return 0;
}

int MemoryLine::RegisterProtocol(TProtocolData* P) {
  record_ = P;
  return 0;
}

int MemoryLine::DeregisterProtocol(TProtocolData* P) {
  // Only the current record is cleared; deregistering an older one leaves its successor
  // registered.
  if (record_ == P) record_ = nullptr;
  return 0;
}

int MemoryLine::TriggersInUse() const {
  int n = availLength_ != 0 ? 1 : 0;
  for (const auto& t : triggers_) n += t.used ? 1 : 0;
  return n;
}

int MemoryLine::Deliver(std::uint32_t msg, std::uint16_t w) {
  if (!record_) return 0;
  DispatchProtocolMessage(*record_, msg, w);
  return 1;
}

int MemoryLine::PumpOnce() {
  int n = 0;
  if (peer_ && !out_.empty()) {
    if (OnCarry) OnCarry(out_);
    peer_->Feed(out_);
    out_.clear();
  }
  // Checked after the carry, so a line without an engine still passes its output on.
  if (!record_) return 0;
  if (availLength_ != 0 && in_.size() >= availLength_) {
    std::size_t before = in_.size();
    // The count travels in 16 bits: 70000 unread bytes are announced as 65535.
    n += Deliver(msgTriggerAvail, static_cast<std::uint16_t>(std::min<std::size_t>(before, 0xFFFF)));
    // A machine that reads nothing now would be offered the same bytes forever.
    if (in_.size() == before) return n;
  }
  // A handler may deregister the record while it runs, so record_ is tested again before each
  // slot.
  for (std::size_t h = 2; h < triggers_.size() && record_; ++h) {
    Trigger& t = triggers_[h];
    if (!t.used || !t.armed || t.timer) continue;
    bool fires = false;
    switch (t.kind) {
      case stModem: fires = (t.value & 0x80) && carrier_ != carrierAtArm_; break;
      case stOutBuffFree: fires = OutBuffFree() >= t.value; break;
      case stOutBuffUsed: fires = OutBuffUsed() <= t.value; break;
      default: break;
    }
    if (fires) {
      // Disarmed before delivery, so a handler that arms the same trigger again keeps it armed.
      t.armed = false;
      n += Deliver(msgTriggerStatus, static_cast<std::uint16_t>(h));
    }
  }
  // Timers come after data and status, so a handler that has just restarted its timeout is not
  // sent the old one.
  for (std::size_t h = 2; h < triggers_.size() && record_; ++h) {
    Trigger& t = triggers_[h];
    if (t.used && t.timer && t.armed && now_ >= t.expires) {
      t.armed = false;
      n += Deliver(msgTriggerTimer, static_cast<std::uint16_t>(h));
    }
  }
  return n;
}

int MemoryLine::Pump() {
  int total = 0;
  for (int round = 0; round < MaxPumpRounds; ++round) {
    int n = PumpOnce();
    if (peer_) n += peer_->PumpOnce();
    total += n;
    // n counts messages, not carried bytes, so output still queued for the other side calls for
    // another round even when n is 0.
    bool moving = (peer_ && (!out_.empty() || !peer_->out_.empty()));
    if (n == 0 && !moving) break;
  }
  return total;
}

bool MemoryLine::AdvanceToNextTimer() {
  std::int32_t next = INT32_MAX;
  for (MemoryLine* line : {this, peer_}) {
    if (!line) continue;
    for (const auto& t : line->triggers_)
      if (t.used && t.timer && t.armed) next = std::min(next, t.expires);
  }
  if (next == INT32_MAX) return false;
  // An overdue timer must not turn a clock back: with next = 30, clocks at 50 and 0 become 50 and
  // 30.
  for (MemoryLine* line : {this, peer_})
    if (line) line->now_ = std::max(line->now_, next);
  return true;
}

}  // namespace zc
