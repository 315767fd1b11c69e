// The null device layer: no device; output is dropped, nothing is received,
// and one line-settings block is kept for the whole program.
#include <poll.h>

#include <mutex>

#include "connection/port/DeviceLayer.h"
#include "connection/ZcErrors.h"

namespace zc {

namespace {

std::mutex gMu;
TDcb gDcb;
// While false, the next ZGetState fills gDcb with the defaults. ZSetState sets it, so stored
// settings are not overwritten by them.
bool gValid = false;

TDcb DefaultDcb() {
  TDcb d;
  d.DCBlength = 28;
  d.BaudRate = 38400;
  d.Flags = dcbBinary | dcbOutxCtsFlow | dcbRtsHandshake;
  d.XonLim = 3072;
  d.XoffLim = 768;
  d.ByteSize = 8;
  d.Parity = 0;
  d.StopBits = 0;
  d.XonChar = 17;
  d.XoffChar = 19;
  return d;
}

int Zero(int) { return 0; }
int ZeroInt(int, int) { return 0; }
int ZBuild(const char*, TDcb*) { return 0; }
// RefreshLineStatus passes null for s, so the status block is cleared only when given. The 0
// result means no error bits.
int ZGetCommError(int, TComStat* s) {
  if (s) *s = TComStat{};
  return 0;
}
// Any name opens, as device 0. Since the settings block is shared, an open also discards what
// ZSetState stored earlier.
int ZOpen(const char*, std::uint16_t, std::uint16_t) {
  std::lock_guard<std::mutex> g(gMu);
  gValid = false;
  return 0;
}
int ZGetState(int, TDcb* dcb) {
  std::lock_guard<std::mutex> g(gMu);
  if (!gValid) {
    gDcb = DefaultDcb();
    gValid = true;
  }
  *dcb = gDcb;
  return 0;
}
int ZSetState(int, const TDcb* dcb) {
  std::lock_guard<std::mutex> g(gMu);
  gDcb = *dcb;
  gValid = true;
  return 0;
}
int ZRead(int, void*, int) { return 0; }
int ZSetMask(int, std::uint16_t) { return 0; }
int ZChar(int, char) { return 0; }
int ZUnget(int, char) { return ecNotSupported; }
// Claims the full count as written: PutBlock treats a result below 1 as a failed write.
int ZWrite(int, const void*, int count) { return count; }
int ZHook(int dev, bool) { return dev; }
bool ZSetup(int, std::uint16_t, std::uint16_t) { return true; }
// Blocks until wakeFd has input or poll fails, whatever timeoutMs says, so a thread waiting here
// is released by signalling that descriptor.
std::uint16_t ZWait(int, std::uint16_t, int wakeFd, int timeoutMs) {
  pollfd pfd{wakeFd, POLLIN, 0};
  ::poll(&pfd, 1, -1);  // nothing happens here but a wake-up
  (void)timeoutMs;
  return 0;
}
int ZWriteDevice(int, const void*, int count, int, int) { return count; }
std::uint8_t ZBits(int) { return 0; }
int ZDrain(int, int) { return 0; }

// Filled by position: the entries must keep the member order of TDeviceLayerProcs, as several
// share a signature and a swap would still compile.
const TDeviceLayerProcs kNull = {ZBuild, Zero,      Zero,     ZeroInt, ZeroInt, ZGetCommError, ZeroInt, ZGetState,
                                 ZOpen,  ZRead,     Zero,     ZSetMask, ZSetState, ZChar,      ZUnget,  ZWrite,
                                 ZHook,  ZHook,     ZSetup,   ZWait,   ZWriteDevice, ZBits, ZDrain};

}  // namespace

const TDeviceLayerProcs& NullDeviceLayer() { return kNull; }

}  // namespace zc
