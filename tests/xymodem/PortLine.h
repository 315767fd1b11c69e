// Test line: the protocol record's ProtocolPort over the port dispatcher,
// for running the engines on a real pty until the transfer library offers
// its own dispatcher line.
#pragma once

#include <cstdint>
#include <memory>

#include "transfer/ProtocolPort.h"

namespace zc::test {

std::shared_ptr<ProtocolPort> MakePortLine(std::uint16_t portHandle);

}  // namespace zc::test
