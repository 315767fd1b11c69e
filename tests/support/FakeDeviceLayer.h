// A scripted device layer for tests: input arrives when the test gives it,
// output is collected, and the test sets modem lines, breaks, line errors and
// stalled writes, none of which cross a pseudo-terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "connection/port/DeviceLayer.h"

namespace zc {

class TFakeDevice {
 public:
  struct State;
  explicit TFakeDevice(std::shared_ptr<State> s) : s_(std::move(s)) {}

  // Bytes that arrive on the line now.
  void Input(std::string_view bytes);
  // Everything the port has written so far / and forgets it.
  std::string Output() const;
  std::string TakeOutput();
  // Waits until at least n bytes were written (since the last TakeOutput).
  bool WaitOutput(std::size_t n, int timeoutMs) const;
  // Modem lines as msXxxOn bits (CTS, DSR and DCD are on at first).
  void SetModemLines(std::uint8_t bits);
  std::uint8_t ModemLines() const;
  void Break();
  void LineError(std::uint32_t ceBits);  // ceOverrun, ceParity, ceFrame, ceRxOver
  // While stalled the device takes no output.
  void StallWrites(bool stalled);
  // At most n bytes per write (0: no limit).
  void SetWriteChunk(int n);
  // While held, what the port writes waits in the device's own queue, as in
  // a serial driver: a drain waits for it and a flush of the output throws
  // it away. Letting go sends it.
  void HoldQueue(bool held);
  std::string Queued() const;
  // Waits until a drain waits on the device.
  bool WaitDraining(int timeoutMs) const;
  bool Dtr() const;
  bool Rts() const;
  bool BreakOn() const;
  TDcb Dcb() const;
  bool IsOpen() const;
  // While held, input given stays in the device (a line still delivering
  // it): the port reads none of it, a flush of the input throws it away.
  void HoldInput(bool held);
  // Unread input still in the device.
  std::size_t InputPending() const;
  // True once the port has taken all input, events and line errors.
  bool Taken() const;

 private:
  std::shared_ptr<State> s_;
};

// The device of this name (created on first use): "COMn" and "\\.\COMn" name
// the same one; the fake layer's OpenComm opens only devices made here.
TFakeDevice FakeDevice(const std::string& name);
// Forgets every device that is not open.
void ResetFakeDevices();
const TDeviceLayerProcs& FakeDeviceLayer();
void RegisterFakeDeviceLayer();

}  // namespace zc
