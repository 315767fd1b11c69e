// The fault relay: two pty pairs joined through their master sides. Bytes go
// in spans; throttle, latency and faults apply per direction.
#pragma once

#include <cstdint>
#include <string>

#include "tests/tools/zc-relay/FaultSchedule.h"

namespace zc::relay {

enum class Faulted { Both, AtoB, BtoA };

struct RelayOptions {
  double cps = 0;             // 0: full speed
  int latencyMs = 0;
  int readDelayMs = 0;        // a slow reader: bytes wait this long on the pty before being read
  FaultRates rates;
  int stallMs = 1000;
  Faulted faulted = Faulted::Both;  // directions that get faults and cuts
  std::uint64_t cutAfter = UINT64_MAX;  // bytes in a faulted direction, then the line dies
  bool hangup = false;        // a cut closes the masters instead of going silent
  std::uint64_t seed = 1;
  double seconds = 0;         // 0: until killed
  std::string logPath;        // every fault with direction and offset
  std::string linkA, linkB;   // optional symbolic links to the two devices
};

// Opens the pairs, prints the two device paths on stdout, relays until a
// signal or the time runs out. Returns the exit code.
int RunRelay(const RelayOptions& o);

}  // namespace zc::relay
