// The B+ entry points of the protocol component, as the B+ terminal calls
// them. Each may throw the protocol's exceptions.
#pragma once

#include <cstdint>

namespace zc {

class TBPlusProtocol {
 public:
  virtual ~TBPlusProtocol() = default;
  virtual void ProcessENQ() = 0;
  virtual void ProcessESCI(std::uint8_t x, std::uint8_t y) = 0;
  // timerTrigger: the protocol's timer trigger for the exchange.
  virtual void ProcessDLE(std::uint16_t& timerTrigger) = 0;
  virtual void ProcessBPlusData(bool dataArrived, bool& done, bool& start, bool& upload) = 0;
  virtual void StartTransmit() = 0;
  virtual void StartReceive() = 0;
};

}  // namespace zc
