/*
 * Turns a transfer record's port calls into calls of the port dispatcher's routines for one
 * handle, adapting integer widths and signs where the two sides differ. Registering a record hands
 * its address to the dispatcher as the handler's context, and trigger messages come back through
 * that pointer into DispatchProtocolMessage. The handle is checked once, when the object is made;
 * after that the dispatcher's own result codes mostly pass through.
 */
#include "transfer/DispatcherPort.h"

#include <algorithm>

#include "connection/port/ZcPort.h"
#include "transfer/ProtocolData.h"

namespace zc {
namespace {

// The context is the record given at registration, so the record must stay alive until
// DeregisterProtocol has run.
std::uint16_t ProtocolTriggerProc(platform::MsgHandle, std::uint32_t msg, std::uint16_t wParam, std::int32_t,
                                  void* context) {
  return DispatchProtocolMessage(*static_cast<TProtocolData*>(context), msg, wParam);
}

class DispatcherPort final : public ProtocolPort {
 public:
  // The methods share their names with the dispatcher's routines, so the calls need the zc::
  // prefix to reach those instead of the members.
  explicit DispatcherPort(std::uint16_t port) : port_(port) {}

  std::uint16_t Handle() const override { return port_; }

  int PutBlock(std::span<const std::uint8_t> data) override {
    // The dispatcher takes at most 65535 bytes per call.
    while (!data.empty()) {
      // 70000 bytes go out as 65535 and then 4465.
      auto n = static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF));
      // An error ends the loop with the earlier pieces already handed over; a positive result just
      // counts as success.
      if (int r = zc::PutBlock(port_, data.data(), n); r < 0) return r;
      data = data.subspan(n);
    }
    return 0;
  }
  std::uint32_t OutBuffFree() override { return zc::OutBuffFree(port_); }
  std::uint32_t OutBuffUsed() override { return zc::OutBuffUsed(port_); }
  int FlushOutBuffer() override { return zc::FlushOutBuffer(port_); }

  bool CharReady() override { return zc::CharReady(port_); }
  int GetChar(std::uint8_t& c) override {
    char ch = 0;
    int r = zc::GetChar(port_, ch);
    c = static_cast<std::uint8_t>(ch);
    return r;
  }
  int PeekChar(std::uint8_t& c, std::uint32_t n) override {
    char ch = 0;
    int r = zc::PeekChar(port_, ch, static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 0xFFFF)));
    c = static_cast<std::uint8_t>(ch);
    return r;
  }
  std::size_t GetBlock(std::span<std::uint8_t> dest) override {
    // The length is capped, not merely cast: 65536 would wrap to 0 in 16 bits. An error and an
    // empty buffer both give 0.
    int r = zc::GetBlock(port_, dest.data(), static_cast<std::uint16_t>(std::min<std::size_t>(dest.size(), 0xFFFF)));
    return r > 0 ? static_cast<std::size_t>(r) : 0;
  }
  std::uint32_t InBuffUsed() override { return zc::InBuffUsed(port_); }
  int FlushInBuffer() override { return zc::FlushInBuffer(port_); }

  bool DCDState() override { return zc::DCDState(port_); }
  bool LineGone() override { return zc::PortLineGone(port_); }
  int SetRTS(bool on) override { return zc::SetRTS(port_, on); }
  int SendBreak(std::int32_t ticks) override { return zc::SendBreak(port_, ticks, false); }
  int GetLine(std::uint32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits, std::uint16_t& stopBits) override {
    std::int32_t b = 0;
    int r = zc::GetLine(port_, b, parity, dataBits, stopBits);
    baud = b > 0 ? static_cast<std::uint32_t>(b) : 0;
    return r;
  }

  int SetTriggerLength(std::uint16_t count) override { return zc::SetTriggerLength(port_, count); }
  int AddTimerTrigger() override { return zc::AddTimerTrigger(port_); }
  int AddStatusTrigger(std::uint16_t kind) override { return zc::AddStatusTrigger(port_, kind); }
  int RemoveTrigger(std::uint16_t handle) override { return zc::RemoveTrigger(port_, handle); }
  int SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) override {
    return zc::SetTimerTrigger(port_, handle, ticks, activate);
  }
  int TimerTriggerRemaining(std::uint16_t handle, std::int32_t& ticks) override {
    return zc::TimerTriggerRemaining(port_, handle, ticks);
  }
  int SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) override {
    return zc::SetStatusTrigger(port_, handle, value, activate);
  }

  int SetProtocolActive(bool active) override { return zc::SetProtocolActive(port_, active); }
  int RegisterProtocol(TProtocolData* P) override {
    // If the second step fails the pointer set here remains until DeregisterProtocol, which
    // StartProtocol reaches on that path through FinishProtocol.
    if (int r = zc::SetUserData(port_, P, 1); r < 0) return r;
    return zc::RegisterTriggerHandler(port_, 0, ProtocolTriggerProc, true, P);
  }
  int DeregisterProtocol(TProtocolData* P) override {
    // Undoes the registration in reverse: the handler goes first, then the pointer is cleared. The
    // result is that of removing the handler.
    int r = zc::DeregisterTriggerHandler(port_, 0, ProtocolTriggerProc, P);
    zc::SetUserData(port_, nullptr, 1);
    return r;
  }

 private:
  std::uint16_t port_;
};

}  // namespace

std::shared_ptr<ProtocolPort> MakeDispatcherPort(std::uint16_t portHandle) {
  // StartProtocol reports a record left without a port as ecBadHandle.
  if (!ValidPort(portHandle)) return nullptr;
  return std::make_shared<DispatcherPort>(portHandle);
}

}  // namespace zc
