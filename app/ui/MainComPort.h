// The main window's serial port: the port component as the terminal
// components and the protocol component see a port (its handle, its baud
// rate, its users told of opening and closing).
#pragma once

#include <utility>
#include <vector>

#include "connection/ZcComPort.h"
#include "terminal/TerminalPort.h"
#include "transfer/ZcProtocol.h"

namespace zc {

class TMainComPort : public TZcComPort, public TTerminalPort, public TZcProtocolPortSource {
 public:
  using TZcComPort::TZcComPort;
  ~TMainComPort() override;

  // TTerminalPort
  int PortHandle() override { return TZcCustomComPort::PortHandle(); }
  bool PortOpen() const override { return Open(); }
  void AddUser(TTerminalPortUser* user) override;
  void RemoveUser(TTerminalPortUser* user) override;

  // TZcProtocolPortSource
  std::uint16_t ProtocolPortHandle() override { return static_cast<std::uint16_t>(PortHandle()); }
  std::uint32_t ProtocolPortBaud() override { return static_cast<std::uint32_t>(Baud()); }

 private:
  std::vector<std::pair<TTerminalPortUser*, THookToken>> users_;
};

}  // namespace zc
