// The record's line on the port dispatcher: ProtocolPort over the
// dispatcher's routines for one port handle.
#pragma once

#include <cstdint>
#include <memory>

#include "transfer/ProtocolPort.h"

namespace zc {

// The port of handle, or null when the handle names no open port.
std::shared_ptr<ProtocolPort> MakeDispatcherPort(std::uint16_t portHandle);

}  // namespace zc
