/*
 * Adapts the port dispatcher's handle-based calls to the ProtocolPort interface, so a protocol
 * engine can run on an open port. The object holds nothing but the port handle, and each method
 * passes it on, converting types and result codes where the two interfaces differ. Data and status
 * are pulled through these calls, while events travel the other way: once a protocol is
 * registered, the dispatcher calls Deliver, which hands each message to that protocol's record.
 */
#include "tests/xymodem/PortLine.h"

#include "connection/ZcPort.h"
#include "transfer/ProtocolData.h"

namespace zc::test {
namespace {

// The context is the TProtocolData pointer given at registration, so that record must stay alive
// until it is deregistered. The message handle and the 32-bit parameter are dropped.
std::uint16_t Deliver(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t, void* context) {
  return DispatchProtocolMessage(*static_cast<TProtocolData*>(context), msg, w);
}

class PortLine final : public ProtocolPort {
 public:
  explicit PortLine(std::uint16_t h) : h_(h) {}
  std::uint16_t Handle() const override { return h_; }
  // Refuses a block larger than the free output space before anything is queued. A non-negative
  // result from the port is folded to 0, so callers can test for plain success.
  int PutBlock(std::span<const std::uint8_t> d) override {
    if (d.size() > OutBuffFree()) return ecOutputBufferTooSmall;
    const int r = zc::PutBlock(h_, d.data(), static_cast<std::uint16_t>(d.size()));
    return r < 0 ? r : 0;
  }
  std::uint32_t OutBuffFree() override { return zc::OutBuffFree(h_); }
  std::uint32_t OutBuffUsed() override { return zc::OutBuffUsed(h_); }
  int FlushOutBuffer() override { return zc::FlushOutBuffer(h_); }
  bool CharReady() override { return zc::CharReady(h_); }
  int GetChar(std::uint8_t& c) override {
    char ch = 0;
    const int r = zc::GetChar(h_, ch);
    c = static_cast<std::uint8_t>(ch);
    return r < 0 ? r : 0;
  }
  int PeekChar(std::uint8_t& c, std::uint32_t n) override {
    char ch = 0;
    const int r = zc::PeekChar(h_, ch, static_cast<std::uint16_t>(n));
    c = static_cast<std::uint8_t>(ch);
    return r < 0 ? r : 0;
  }
  // The port takes a 16-bit length, so larger requests are capped: 70000 bytes ask for 65535,
  // where a bare cast would wrap to 4464. Errors also come back as 0, the same as no data.
  std::size_t GetBlock(std::span<std::uint8_t> dest) override {
    const std::size_t max = dest.size() > 65535 ? 65535 : dest.size();
    const int r = zc::GetBlock(h_, dest.data(), static_cast<std::uint16_t>(max));
    return r > 0 ? static_cast<std::size_t>(r) : 0;
  }
  std::uint32_t InBuffUsed() override { return zc::InBuffUsed(h_); }
  int FlushInBuffer() override { return zc::FlushInBuffer(h_); }
  bool DCDState() override { return zc::DCDState(h_); }
  int SetRTS(bool on) override { return zc::SetRTS(h_, on); }
  int GetLine(std::uint32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits, std::uint16_t& stopBits) override {
    std::int32_t b = 0;
    const int r = zc::GetLine(h_, b, parity, dataBits, stopBits);
    baud = static_cast<std::uint32_t>(b);
    return r;
  }
  int SetTriggerLength(std::uint16_t count) override { return zc::SetTriggerLength(h_, count); }
  int AddTimerTrigger() override { return zc::AddTimerTrigger(h_); }
  int AddStatusTrigger(std::uint16_t kind) override { return zc::AddStatusTrigger(h_, kind); }
  int RemoveTrigger(std::uint16_t handle) override { return zc::RemoveTrigger(h_, handle); }
  int SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) override {
    return zc::SetTimerTrigger(h_, handle, ticks, activate);
  }
  int TimerTriggerRemaining(std::uint16_t handle, std::int32_t& ticks) override {
    return zc::TimerTriggerRemaining(h_, handle, ticks);
  }
  int SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) override {
    return zc::SetStatusTrigger(h_, handle, value, activate);
  }
  int SetProtocolActive(bool active) override { return zc::SetProtocolActive(h_, active); }
  // The user data is set before the handler goes in, so it is already there when the first message
  // arrives.
  int RegisterProtocol(TProtocolData* P) override {
    zc::SetUserData(h_, P, 1);
    return RegisterTriggerHandler(h_, 0, Deliver, true, P);
  }
  // Handler and context match those used in RegisterProtocol.
  int DeregisterProtocol(TProtocolData* P) override { return DeregisterTriggerHandler(h_, 0, Deliver, P); }

 private:
  std::uint16_t h_;
};

}  // namespace

std::shared_ptr<ProtocolPort> MakePortLine(std::uint16_t portHandle) {
  return std::make_shared<PortLine>(portHandle);
}

}  // namespace zc::test
