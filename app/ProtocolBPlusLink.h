// The protocol component's B+ entry points as the B+ terminal calls them.
#pragma once

#include <functional>

#include "terminal/BPlusProtocol.h"
#include "transfer/ZcProtocol.h"

namespace zc {

class TProtocolBPlusLink : public TBPlusProtocol {
 public:
  explicit TProtocolBPlusLink(TZcCustomProtocol& protocol) : protocol_(protocol) {}
  // Called at the host's ENQ, before the protocol sees it: the host's
  // transfer request follows, and with it the file's place.
  std::function<void()> OnEnquiry;
  void ProcessENQ() override {
    if (OnEnquiry) OnEnquiry();
    protocol_.ProcessENQ();
  }
  void ProcessESCI(std::uint8_t x, std::uint8_t y) override { protocol_.ProcessESCI(x, y); }
  void ProcessDLE(std::uint16_t& timerTrigger) override { protocol_.ProcessDLE(timerTrigger); }
  void ProcessBPlusData(bool dataArrived, bool& done, bool& start, bool& upload) override {
    protocol_.ProcessBPlusData(dataArrived, done, start, upload);
  }
  void StartTransmit() override { protocol_.StartTransmit(); }
  void StartReceive() override { protocol_.StartReceive(); }

 private:
  TZcCustomProtocol& protocol_;
};

}  // namespace zc
