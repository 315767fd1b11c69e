// The line as a transfer sees it: output, input, modem lines, triggers and
// the hook that routes the port's trigger messages into the protocol
// machine. The record reaches its port only through this interface, so the
// engines run on the real port dispatcher and, in tests, on an in-memory line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "connection/port/ZcPort.h"

namespace zc {

struct TProtocolData;

// Status-trigger kinds (stModem, stOutBuffFree, ...) are those of
// connection/port/ZcPort.h.
class ProtocolPort {
 public:
  virtual ~ProtocolPort() = default;

  virtual std::uint16_t Handle() const = 0;

  // Output: 0 when queued; -3006 when the output ring has less room than
  // the data (nothing is queued then); other negative codes on failure.
  virtual int PutBlock(std::span<const std::uint8_t> data) = 0;
  int PutChar(std::uint8_t c) { return PutBlock({&c, 1}); }
  virtual std::uint32_t OutBuffFree() = 0;
  virtual std::uint32_t OutBuffUsed() = 0;
  virtual int FlushOutBuffer() = 0;

  // Input: the unread bytes of the current delivery.
  virtual bool CharReady() = 0;
  // 0 and the next byte; -3007 when none is waiting.
  virtual int GetChar(std::uint8_t& c) = 0;
  // 0 and the n-th unread byte (1-based), left unread; -3007 when fewer.
  virtual int PeekChar(std::uint8_t& c, std::uint32_t n) = 0;
  // Takes up to dest.size() waiting bytes; returns how many.
  virtual std::size_t GetBlock(std::span<std::uint8_t> dest) = 0;
  virtual std::uint32_t InBuffUsed() = 0;
  virtual int FlushInBuffer() = 0;

  // Modem lines and line settings.
  virtual bool DCDState() = 0;
  // True once the line is known to be gone for good (the device hung up).
  virtual bool LineGone() { return false; }
  virtual int SetRTS(bool on) = 0;
  // Holds the line in the break state for ticks, then releases it.
  virtual int SendBreak(std::int32_t ticks) = 0;
  // 0 and the line settings (parity 0 = none), negative on failure.
  virtual int GetLine(std::uint32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits,
                      std::uint16_t& stopBits) = 0;

  // Triggers (handles are positive; negative results are error codes).
  virtual int SetTriggerLength(std::uint16_t count) = 0;
  virtual int AddTimerTrigger() = 0;
  virtual int AddStatusTrigger(std::uint16_t kind) = 0;
  virtual int RemoveTrigger(std::uint16_t handle) = 0;
  virtual int SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) = 0;
  virtual int TimerTriggerRemaining(std::uint16_t handle, std::int32_t& ticks) = 0;
  virtual int SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) = 0;

  // The port's protocol flag.
  virtual int SetProtocolActive(bool active) = 0;
  // Makes P the port's transfer record and routes every trigger message of
  // the port to DispatchProtocolMessage(P, ...) on the port's dispatch
  // thread, after the handlers registered before (pass-on). 0 or negative.
  virtual int RegisterProtocol(TProtocolData* P) = 0;
  // Undoes RegisterProtocol; no message reaches P after it returns, except
  // one already being delivered on the dispatch thread.
  virtual int DeregisterProtocol(TProtocolData* P) = 0;
};

}  // namespace zc
