/*
 * Holds the process-wide table of device entry points and swaps it under one mutex. The native
 * layer is installed during static initialization; later registrations replace the whole table or
 * parts of it. Readers take a copy, so calls through the table run without the lock.
 */
#include "connection/port/DeviceLayer.h"

#include <poll.h>

#include <mutex>

#include "connection/ZcErrors.h"

namespace zc {

namespace {

int DefBuildCommDCB(const char*, TDcb*) { return ecNullApi; }
int DefDev(int) { return ecNullApi; }
int DefDevInt(int, int) { return ecNullApi; }
int DefGetCommError(int, TComStat*) { return ecNullApi; }
int DefGetCommEventMask(int, int) { return -ecNullApi; }  // a mask, so 3001 and not the error code
int DefGetCommState(int, TDcb*) { return ecNullApi; }
int DefOpenComm(const char*, std::uint16_t, std::uint16_t) { return ecNullApi; }
int DefReadComm(int, void*, int) { return ecNullApi; }
int DefSetCommEventMask(int, std::uint16_t) { return 0; }
int DefSetCommState(int, const TDcb*) { return ecNullApi; }
int DefDevChar(int, char) { return ecNullApi; }
int DefWriteComm(int, const void*, int) { return ecNullApi; }
int DefHook(int dev, bool) { return dev; }
bool DefSetupComm(int, std::uint16_t, std::uint16_t) { return false; }
std::uint16_t DefWaitCommEvent(int, std::uint16_t, int wakeFd, int timeoutMs) {
  // Blocks until wakeFd is ready, whatever timeoutMs says, so a waiting thread does not spin on a
  // layer that has no events.
  pollfd pfd{wakeFd, POLLIN, 0};
  ::poll(&pfd, 1, -1);  // nothing happens here but a wake-up
  (void)timeoutMs;
  return 0;
}
int DefWriteDevice(int, const void*, int, int, int) { return ecNullApi; }
std::uint8_t DefModemBits(int) { return 0; }
int DefDrain(int, int) { return ecNullApi; }

// Positional: the order must match the fields of TDeviceLayerProcs. Several neighbours share a
// signature, so a swap can compile unnoticed.
const TDeviceLayerProcs kDefaults = {
    DefBuildCommDCB, DefDev,         DefDev,          DefDevInt,       DefDevInt,         DefGetCommError,
    DefGetCommEventMask, DefGetCommState, DefOpenComm, DefReadComm,     DefDev,            DefSetCommEventMask,
    DefSetCommState, DefDevChar,     DefDevChar,      DefWriteComm,    DefHook,           DefHook,
    DefSetupComm,    DefWaitCommEvent, DefWriteDevice, DefModemBits,    DefDrain};

std::mutex gMu;
TDeviceLayerProcs gTable = kDefaults;
thread_local int tLastError = 0;

}  // namespace

void RegisterDeviceLayer(const TDeviceLayerProcs& comm) {
  std::lock_guard<std::mutex> g(gMu);
  // The hooks already in the table survive; everything else comes from comm, including the four
  // entries after the hooks.
  TDeviceLayerProcs t = comm;
  t.OptionHook = gTable.OptionHook;
  t.AttachHook = gTable.AttachHook;
  t.SetupCommHook = gTable.SetupCommHook;
  gTable = t;
}

void SetOptionHook(int (*hook)(int, bool)) {
  std::lock_guard<std::mutex> g(gMu);
  gTable.OptionHook = hook;
}

void SetAttachHook(int (*hook)(int, bool)) {
  std::lock_guard<std::mutex> g(gMu);
  gTable.AttachHook = hook;
}

void SetSetupCommHook(bool (*hook)(int, std::uint16_t, std::uint16_t)) {
  std::lock_guard<std::mutex> g(gMu);
  gTable.SetupCommHook = hook;
}

// Unlike RegisterDeviceLayer this replaces the hooks too, so a hook set earlier is lost and must
// be set again afterwards.
static void RegisterWhole(const TDeviceLayerProcs& layer) {
  std::lock_guard<std::mutex> g(gMu);
  gTable = layer;
}

void RegisterWin32DeviceLayer() { RegisterWhole(Win32DeviceLayer()); }
void RegisterNullDeviceLayer() { RegisterWhole(NullDeviceLayer()); }
void RegisterDefaultDeviceLayer() { RegisterWhole(kDefaults); }

TDeviceLayerProcs CurrentDeviceLayer() {
  std::lock_guard<std::mutex> g(gMu);
  return gTable;
}

// Per thread, and not cleared by reading, so the value means something only right after a failed
// open on the same thread.
int LastDeviceError() { return tLastError; }
void SetLastDeviceError(int err) { tLastError = err; }

namespace {
// The native layer is current from the start.
struct TInstallNative {
  // Must stay below gMu and gTable, which it uses while this file's statics are being initialized.
  TInstallNative() { RegisterWin32DeviceLayer(); }
} gInstall;
}  // namespace

}  // namespace zc
