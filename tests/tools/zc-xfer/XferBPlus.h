// The B+ side of zc-xfer: a bare terminal that watches for the host's ENQ,
// ESC "I" and DLE, runs the protocol component's B+ entry points and starts
// the transfer the host asks for.
#pragma once

#include "transfer/ZcProtocol.h"

// Waits for the host; the transfer's finish event ends the wait as for any
// protocol. A request for the other direction than asked fails it.
void XferBPlus(zc::TZcProtocol& protocol, int port, bool send);
