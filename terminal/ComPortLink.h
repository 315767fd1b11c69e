// The serial port component as the terminal's port: its handle, and its
// open and closing notices passed to the terminal.
#pragma once

#include <map>

#include "connection/ZcComPort.h"
#include "terminal/TerminalPort.h"

namespace zc {

class TComPortLink : public TTerminalPort {
 public:
  explicit TComPortLink(TZcCustomComPort* port) : port_(port) {}
  ~TComPortLink() override;
  TZcCustomComPort* Port() const { return port_; }
  int PortHandle() override { return port_->PortHandle(); }
  bool PortOpen() const override { return port_->Open(); }
  void AddUser(TTerminalPortUser* user) override;
  void RemoveUser(TTerminalPortUser* user) override;

 private:
  TZcCustomComPort* port_;
  std::map<TTerminalPortUser*, THookToken> users_;
};

}  // namespace zc
