// The device layer: the table of entry points through which the port
// dispatcher reaches a serial device. A global table holds the current layer;
// each port copies it when it opens, so a change affects only later opens.
#pragma once

#include <cstdint>
#include <string>

namespace zc {

// The device-control block: line settings in the layout the dispatcher works on.
struct TDcb {
  std::uint32_t DCBlength = sizeof(TDcb);
  std::uint32_t BaudRate = 0;
  std::uint32_t Flags = 0;  // dcbXxx bits below
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  char XonChar = 17;
  char XoffChar = 19;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
};

// Flag bits of TDcb::Flags.
constexpr std::uint32_t dcbBinary = 0x0001;
constexpr std::uint32_t dcbParity = 0x0002;
constexpr std::uint32_t dcbOutxCtsFlow = 0x0004;
constexpr std::uint32_t dcbOutxDsrFlow = 0x0008;
constexpr std::uint32_t dcbDtrControlMask = 0x0030;
constexpr std::uint32_t dcbDtrEnable = 0x0010;
constexpr std::uint32_t dcbDtrHandshake = 0x0020;
constexpr std::uint32_t dcbDsrSensitivity = 0x0040;
constexpr std::uint32_t dcbTxContinueOnXoff = 0x0080;
constexpr std::uint32_t dcbOutX = 0x0100;
constexpr std::uint32_t dcbInX = 0x0200;
constexpr std::uint32_t dcbRtsControlMask = 0x3000;
constexpr std::uint32_t dcbRtsEnable = 0x1000;
constexpr std::uint32_t dcbRtsHandshake = 0x2000;

// Comm status as the layer reports it.
struct TComStat {
  std::uint32_t Flags = 0;
  std::uint32_t InQue = 0;   // bytes waiting in the device's input queue
  std::uint32_t OutQue = 0;  // bytes waiting for output (the dispatcher puts its ring's count here)
};

// Comm-error bits (GetCommError) and the port's line-error bits.
constexpr std::uint32_t ceRxOver = 1;
constexpr std::uint32_t ceOverrun = 2;
constexpr std::uint32_t ceParity = 4;
constexpr std::uint32_t ceFrame = 8;
constexpr std::uint32_t ceBreak = 16;

// Comm-event bits (WaitCommEvent).
constexpr std::uint16_t evRxChar = 0x0001;
constexpr std::uint16_t evCts = 0x0008;
constexpr std::uint16_t evDsr = 0x0010;
constexpr std::uint16_t evRlsd = 0x0020;
constexpr std::uint16_t evBreak = 0x0040;
constexpr std::uint16_t evErr = 0x0080;
constexpr std::uint16_t evRing = 0x0100;
constexpr std::uint16_t evRingTe = 0x2000;
// A modem line changed or the phone rang: the modem status is read again.
constexpr std::uint16_t evModemLines = evCts | evDsr | evRlsd | evRing | evRingTe;
// A break or a line error: the line status is read again.
constexpr std::uint16_t evLineStatus = evBreak | evErr;
// Any status event: each may make a status trigger fire.
constexpr std::uint16_t evAnyStatus = evModemLines | evLineStatus;
// What the comm-event thread waits for: received characters and every status event.
constexpr std::uint16_t evPortMask = evRxChar | evAnyStatus;

// Modem-line bits (GetModemBits; the high nibble of the modem-status byte).
constexpr std::uint8_t msCtsOn = 0x10;
constexpr std::uint8_t msDsrOn = 0x20;
constexpr std::uint8_t msRingOn = 0x40;
constexpr std::uint8_t msDcdOn = 0x80;
// In GetModemBits only: the device is gone (the far end closed, the adapter
// was pulled out). Its carrier then reads off.
constexpr std::uint8_t msLineGone = 0x01;

// Escape functions (EscapeCommFunction).
constexpr int escSetXoff = 1;
constexpr int escSetXon = 2;
constexpr int escSetRts = 3;
constexpr int escClrRts = 4;
constexpr int escSetDtr = 5;
constexpr int escClrDtr = 6;
constexpr int escSetBreak = 8;
constexpr int escClrBreak = 9;

// The layer's entry points. Device handles are signed 32-bit; results signed
// 32-bit unless said otherwise. Entries 1..16 are the comm entries, 17..19
// the hooks, and the last four are what the port threads and a closing
// program need of the device (waiting for events, writing, reading the modem
// lines, waiting for the output to leave).
struct TDeviceLayerProcs {
  int (*BuildCommDCB)(const char* def, TDcb* dcb);
  int (*ClearCommBreak)(int dev);
  int (*CloseComm)(int dev);
  int (*EscapeCommFunction)(int dev, int func);
  int (*FlushComm)(int dev, int queue);  // queue 0 output, 1 input
  int (*GetCommError)(int dev, TComStat* stat);
  int (*GetCommEventMask)(int dev, int mask);
  int (*GetCommState)(int dev, TDcb* dcb);
  int (*OpenComm)(const char* name, std::uint16_t inSize, std::uint16_t outSize);
  int (*ReadComm)(int dev, void* buf, int count);
  int (*SetCommBreak)(int dev);
  int (*SetCommEventMask)(int dev, std::uint16_t mask);
  int (*SetCommState)(int dev, const TDcb* dcb);
  int (*TransmitCommChar)(int dev, char c);
  int (*UngetCommChar)(int dev, char c);
  int (*WriteComm)(int dev, const void* buf, int count);
  int (*OptionHook)(int dev, bool on);
  int (*AttachHook)(int dev, bool attach);
  bool (*SetupCommHook)(int dev, std::uint16_t inSize, std::uint16_t outSize);

  // Waits until one of the events in mask happens, wakeFd becomes readable
  // (it is not read) or timeoutMs passes; returns the event bits, 0 for none.
  // evRxChar is reported only while it is in mask.
  std::uint16_t (*WaitCommEvent)(int dev, std::uint16_t mask, int wakeFd, int timeoutMs);
  // Writes what the device takes now of buf; when it takes nothing, waits for
  // room, wakeFd or timeoutMs. Bytes written (0 after a wait without room),
  // or negative on a device error.
  int (*WriteDevice)(int dev, const void* buf, int count, int wakeFd, int timeoutMs);
  // The modem lines as msXxxOn bits.
  std::uint8_t (*GetModemBits)(int dev);
  // Waits until the device has sent what it holds for output, for at most
  // the time that takes at the line's speed plus marginMs. 0 when it has, 1
  // when the time ran out (flow held off), negative on a device error.
  int (*DrainComm)(int dev, int marginMs);
};

// Stores entries 1..16 / the hooks in the global table.
void RegisterDeviceLayer(const TDeviceLayerProcs& comm);
void SetOptionHook(int (*hook)(int, bool));
void SetAttachHook(int (*hook)(int, bool));
void SetSetupCommHook(bool (*hook)(int, std::uint16_t, std::uint16_t));

// Whole layers: the native one (what the rest of the system calls the Win32
// layer), the null layer without a device, and the defaults that fail.
void RegisterWin32DeviceLayer();
void RegisterNullDeviceLayer();
void RegisterDefaultDeviceLayer();
const TDeviceLayerProcs& Win32DeviceLayer();
const TDeviceLayerProcs& NullDeviceLayer();

// A copy of the current global table.
TDeviceLayerProcs CurrentDeviceLayer();

// Whether the native layer holds the device at path open in this process
// (compared by device number, so any name of it counts).
bool DeviceOpenHere(const std::string& path);

// The platform error number of the last failed OpenComm on this thread.
int LastDeviceError();
void SetLastDeviceError(int err);

}  // namespace zc
