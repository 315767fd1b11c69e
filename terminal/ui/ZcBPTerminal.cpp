// The B+ terminal. The DLE trigger is armed exactly while the terminal
// watches for a packet: removed on every way into an exchange (its handle
// zeroed, so a stale handle never removes another component's trigger),
// added only when absent.
#include "terminal/ui/ZcBPTerminal.h"

#include <vector>

#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"

namespace zc {

namespace {
constexpr char ENQ = 5, DLE = 16;
}

TZcCustomBPTerminal::~TZcCustomBPTerminal() { EnableBPlus(false); }

void TZcCustomBPTerminal::RemoveTrigger(std::uint16_t& handle) {
  if (handle && PortHandle()) zc::RemoveTrigger(PortHandle(), handle);
  handle = 0;
}

void TZcCustomBPTerminal::AddDle() {
  if (dleTrigger_ || !PortHandle()) return;
  int h = AddDataTrigger(PortHandle(), &DLE, 1, false);
  if (h > 0) dleTrigger_ = static_cast<std::uint16_t>(h);
}

void TZcCustomBPTerminal::RemoveDle() { RemoveTrigger(dleTrigger_); }

void TZcCustomBPTerminal::EnableBPlus(bool on) {
  if (on == enabled_ || !PortHandle()) return;
  if (on) {
    int h = AddDataTrigger(PortHandle(), &ENQ, 1, false);
    if (h > 0) enqTrigger_ = static_cast<std::uint16_t>(h);
    AddDle();
    h = AddDataTrigger(PortHandle(), "\x1bI", 2, false);
    if (h > 0) esciTrigger_ = static_cast<std::uint16_t>(h);
  } else {
    RemoveTrigger(enqTrigger_);
    RemoveDle();
    RemoveTrigger(esciTrigger_);
    bpActive_ = false;
  }
  enabled_ = on;
}

bool TZcCustomBPTerminal::DleWaiting() const {
  int port = PortHandle();
  std::uint16_t n = InBuffUsed(port);
  if (!n) return false;
  std::vector<char> bytes(n);
  int got = PeekBlock(port, bytes.data(), n);
  for (int i = 0; i < got; ++i)
    if (bytes[static_cast<std::size_t>(i)] == DLE) return true;
  return false;
}

void TZcCustomBPTerminal::StartExchange() {
  RemoveDle();  // packet bytes must not fire it
  bpActive_ = true;
  protocol_->ProcessDLE(timerTrigger_);
  // The packet's bytes may all be in already; the port offers them again
  // only when more arrive.
  if (InBuffUsed(PortHandle())) platform::PostMessage(Sink(), msgTriggerAvail, InBuffUsed(PortHandle()), 0);
}

void TZcCustomBPTerminal::DataTrigger(std::uint16_t handle) {
  if (handle == enqTrigger_) {
    protocol_->ProcessENQ();
    if (DleWaiting()) StartExchange();
  } else if (handle == esciTrigger_) {
    protocol_->ProcessESCI(80, 25);  // the host is told the standard screen
  } else if (handle == dleTrigger_) {
    StartExchange();
  }
}

void TZcCustomBPTerminal::BPlusData() {
  try {
    for (;;) {
      bool done = false, start = false, upload = false;
      protocol_->ProcessBPlusData(true, done, start, upload);
      if (!done) return;
      if (start) {
        EnableBPlus(false);
        bpActive_ = false;
        if (OnBPlusStart) OnBPlusStart(*this);  // before the transfer starts
        upload ? protocol_->StartTransmit() : protocol_->StartReceive();
        return;
      }
      if (!DleWaiting()) {
        bpActive_ = false;
        AddDle();
        return;
      }
      bpActive_ = true;
      protocol_->ProcessDLE(timerTrigger_);
    }
  } catch (const EZcException&) {
    FlushInBuffer(PortHandle());
    bpActive_ = false;
    AddDle();
  }
}

platform::MsgResult TZcCustomBPTerminal::HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l) {
  try {
    if (protocol_ && PortHandle() && enabled_) {
      if (msg == msgTriggerData) {
        auto handle = static_cast<std::uint16_t>(w);
        if (handle && (handle == enqTrigger_ || handle == esciTrigger_ || handle == dleTrigger_)) {
          DataTrigger(handle);
          return 0;
        }
      } else if (msg == msgTriggerAvail && bpActive_) {
        BPlusData();
        return 0;
      } else if (msg == msgTriggerTimer && bpActive_ && static_cast<std::uint16_t>(w) == timerTrigger_) {
        bool done = false, start = false, upload = false;
        protocol_->ProcessBPlusData(false, done, start, upload);
        return 0;
      }
    }
  } catch (const std::exception& e) {
    ReportException(e);
    return 0;
  }
  return TZcCustomTerminal::HandleMessage(msg, w, l);
}

}  // namespace zc
