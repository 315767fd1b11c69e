#include "transfer/DispatcherPort.h"

namespace zc {

// Bound to the dispatcher's routines once the port layer offers them.
std::shared_ptr<ProtocolPort> MakeDispatcherPort(std::uint16_t) { return nullptr; }

}  // namespace zc
