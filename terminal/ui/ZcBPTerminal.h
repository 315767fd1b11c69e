// The terminal that starts B+ transfers: it watches the line for ENQ, DLE
// and ESC I with data triggers, hands the B+ exchange to the protocol, and
// starts the transfer the exchange asks for.
#pragma once

#include <functional>

#include "terminal/BPlusProtocol.h"
#include "terminal/ui/ZcTerminal.h"

namespace zc {

class TZcCustomBPTerminal : public TZcCustomTerminal {
  Q_OBJECT

 public:
  using TZcCustomTerminal::TZcCustomTerminal;
  ~TZcCustomBPTerminal() override;

  void EnableBPlus(bool on);
  bool BPlusEnabled() const { return enabled_; }
  bool BPlusActive() const { return bpActive_; }
  TBPlusProtocol* Protocol() const { return protocol_; }
  void SetProtocol(TBPlusProtocol* protocol) { protocol_ = protocol; }
  std::uint16_t DleTrigger() const { return dleTrigger_; }

  std::function<void(TZcCustomBPTerminal& sender)> OnBPlusStart;

 protected:
  platform::MsgResult HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l) override;

 private:
  void DataTrigger(std::uint16_t handle);
  void BPlusData();
  bool DleWaiting() const;
  void AddDle();
  void RemoveDle();
  void RemoveTrigger(std::uint16_t& handle);
  void StartExchange();

  TBPlusProtocol* protocol_ = nullptr;
  bool enabled_ = false, bpActive_ = false;
  std::uint16_t enqTrigger_ = 0, dleTrigger_ = 0, esciTrigger_ = 0, timerTrigger_ = 0;
};

class TZcBPTerminal : public TZcCustomBPTerminal {
  Q_OBJECT

 public:
  using TZcCustomBPTerminal::TZcCustomBPTerminal;
};

}  // namespace zc
