// The port table: opening and closing ports, line settings, modem lines,
// line errors, flow control, buffers, user data and options.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "connection/port/PortRecord.h"
#include "connection/ZcErrors.h"
#include "connection/ZcUtil.h"

namespace zc {

using detail::PortPtr;
using detail::TPortRecord;
using detail::Locked;

namespace {

// Guards the four tables below. ClosePort takes it while holding a port's lock, so nothing may
// wait for a port's lock while holding this one.
std::mutex gTableMu;
PortPtr gPorts[MaxPorts + 1];  // published records (also while opening)
// Set before the record exists, so two opens at the same time cannot pick the same slot. Slot 0
// stays unused: handle 0 means no port.
bool gInUse[MaxPorts + 1];
// GetPort refuses a slot until this is set; FindPortByHandle does not look at it and so also finds
// a port that is still opening.
bool gReady[MaxPorts + 1];     // opening finished
int gFreeing = 0;              // ports closed during a delivery, not yet freed by their dispatch thread
std::condition_variable gFreed;

// Clears all three entries in one locked step, so nobody sees a half-free slot. byDispatch must be
// true exactly when ClosePort raised gFreeing for this port, or the count no longer balances.
void FreeSlot(int h, bool byDispatch) {
  std::lock_guard<std::mutex> g(gTableMu);
  gPorts[h] = nullptr;
  gInUse[h] = false;
  gReady[h] = false;
  if (byDispatch) --gFreeing;
  // Under the lock: whoever sees the slot free may end the program, which
  // destroys the condition variable.
  gFreed.notify_all();
}

// The program does not end under a dispatch thread that still frees its
// port: the table and the device layers' lists would go while it uses them.
void WaitForFreeingPorts() {
  std::unique_lock<std::mutex> g(gTableMu);
  // Bounded, so a handler that does not return delays the end of the program by five seconds at
  // most.
  gFreed.wait_for(g, std::chrono::seconds(5), [] { return gFreeing == 0; });
}

void SetReady(int h, bool ready) {
  std::lock_guard<std::mutex> g(gTableMu);
  gReady[h] = ready;
}

int ReadDcb(TPortRecord& p) { return p.Layer.GetCommState(p.Device, &p.Dcb); }

// Reserves a slot, builds and publishes the record, opens or attaches the device, sets the line
// and starts the threads last. port stays 0 unless all of it succeeds. Failures before the record
// is published go through early, later ones through fail.
int OpenCommon(int& port, const std::string& name, std::int32_t baud, std::uint16_t parity, std::uint16_t dataBits,
               std::uint16_t stopBits, std::uint16_t inSize, std::uint16_t outSize, bool attach, int outside) {
  port = 0;
  // An outside handle belongs to the port from here on, also when opening fails.
  auto early = [&](int code) {
    // No record holds the device yet, so ReleasePort cannot let it go; this makes the same pair of
    // calls as a port that was attached and then closed.
    if (attach) {
      TDeviceLayerProcs layer = CurrentDeviceLayer();
      layer.AttachHook(outside, true);
      layer.AttachHook(outside, false);
    }
    return code;
  };
  // No handle is no handle: attaching -1, or any negative number, opens nothing.
  if (attach && outside < 0) return ecBadHandle;
  int h = 0;
  {
    std::lock_guard<std::mutex> g(gTableMu);
    for (int i = 1; i <= MaxPorts && !h; ++i)
      if (!gInUse[i]) h = i;
    if (!h) return early(ecNoHandles);
    gInUse[h] = true;
  }
  // Registered after the device layers' lists exist, so it runs before they go.
  static const bool waitAtExit = std::atexit(WaitForFreeingPorts) == 0;
  (void)waitAtExit;
  PortPtr p;
  try {
    p = std::make_shared<TPortRecord>();
    p->Rx.reset(new std::uint8_t[RxRingSize]);
    // Size 0 still gets one byte of storage, but OutSize stays 0: QueueOutput then finds no room
    // and returns before it divides by OutSize.
    p->Out.reset(new std::uint8_t[outSize ? outSize : 1]);
  } catch (const std::bad_alloc&) {
    FreeSlot(h, false);
    return early(ecOutOfMemory);
  }
  if (!p->CommWake.Valid() || !p->OutputWake.Valid()) {
    FreeSlot(h, false);
    return early(ecOutOfMemory);
  }
  // A copy for the port's lifetime: choosing another device layer later affects only ports opened
  // after that.
  p->Layer = CurrentDeviceLayer();
  p->Handle = static_cast<std::uint16_t>(h);
  p->InSize = inSize;
  p->OutSize = outSize;
  {
    std::lock_guard<std::mutex> g(gTableMu);
    gPorts[h] = p;
  }
  // ReleasePort skips the device while Device is still -1, so this serves both a failed open and a
  // failure after it.
  auto fail = [&](int code) {
    detail::ReleasePort(*p);
    return code;
  };
  if (attach) {
    p->Attached = true;
    p->Device = outside;
    p->Layer.AttachHook(outside, true);
  } else {
    // Zeroed so that an error left by an earlier call is not taken for this one's. A device error
    // of 2 is returned as -2; without one, the layer's own negative result is passed on.
    SetLastDeviceError(0);
    int dev = p->Layer.OpenComm(name.c_str(), inSize, outSize);
    if (dev < 0) {
      int err = LastDeviceError();
      if (dev == ecOutOfMemory || dev == ecNullApi || err == 0) return fail(dev);
      return fail(-err);
    }
    p->Device = dev;
  }
  if (!p->Layer.SetupCommHook(p->Device, inSize, outSize)) {
    int err = LastDeviceError();
    return fail(err ? -err : ecHardware);
  }
  {
    std::lock_guard<std::recursive_mutex> g(p->Lock);
    // An attached port gets no SetLine below, so its Dcb is filled here with the settings the
    // device already has. SendTime works from them.
    ReadDcb(*p);
    detail::ClearTriggers(*p);
    p->Options = poReadDirect;
    p->ModemStatus = 0;
  }
  SetReady(h, true);  // the routines below look the port up
  GetModemStatus(h, 0xF0);
  if (!attach) {
    int r = SetLine(h, baud, parity, dataBits, stopBits);
    if (r != 0) {
      // Hidden from GetPort first, so no new caller gets the record while it is being released.
      SetReady(h, false);
      return fail(r);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> g(p->Lock);
    detail::RefreshLineStatus(*p);
  }
  // Last, so that none of the failure paths above has threads to stop before it releases the port.
  detail::StartThreads(p);
  port = h;
  return 0;
}

}  // namespace

namespace detail {

// Null for a handle out of range, a free slot or a port still opening. A closing port is still
// returned until FreeSlot clears its slot, so callers may meet Closing.
PortPtr GetPort(int port) {
  if (port < 1 || port > MaxPorts) return nullptr;
  std::lock_guard<std::mutex> g(gTableMu);
  return gInUse[port] && gReady[port] ? gPorts[port] : nullptr;
}

// The descriptor alone does not identify a port, as two device layers may use the same number; the
// OpenComm entry tells them apart.
PortPtr FindPortByHandle(int device, int (*openComm)(const char*, std::uint16_t, std::uint16_t)) {
  std::lock_guard<std::mutex> g(gTableMu);
  for (int i = 1; i <= MaxPorts; ++i)
    if (gPorts[i] && gPorts[i]->Device == device && gPorts[i]->Layer.OpenComm == openComm) return gPorts[i];
  return nullptr;
}

void ReleasePort(TPortRecord& p) {
  // Taken out of the record before the layer closes it, so FindPortByHandle no longer matches this
  // port once the system may give the number to another open.
  int dev = p.Device.exchange(-1);
  if (dev >= 0) {
    if (p.Attached)
      p.Layer.AttachHook(dev, false);
    else
      p.Layer.CloseComm(dev);
  }
  bool byDispatch;
  {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    p.Handlers.clear();
    byDispatch = p.FreeByDispatch;
  }
  // Only after the device is closed: ClosePort waits for the slot to clear, and its caller may
  // open the same device again at once.
  FreeSlot(p.Handle, byDispatch);
}

int WriteDcb(TPortRecord& p) {
  // A line used for flow control keeps its handshake; otherwise it follows
  // the last SetDTR/SetRTS, so a settings change never drops a raised line.
  std::uint32_t dtr = p.Dcb.Flags & dcbDtrControlMask;
  if (dtr != dcbDtrHandshake) dtr = p.DtrState ? dcbDtrEnable : 0;
  std::uint32_t rts = p.Dcb.Flags & dcbRtsControlMask;
  if (rts != dcbRtsHandshake) rts = p.RtsState ? dcbRtsEnable : 0;
  p.Dcb.Flags = (p.Dcb.Flags & ~(dcbDtrControlMask | dcbRtsControlMask)) | dtr | rts;
  // Whatever code the layer fails with, callers see ecNotSupported.
  return p.Layer.SetCommState(p.Device, &p.Dcb) == 0 ? 0 : ecNotSupported;
}

}  // namespace detail

bool ValidPort(int port) { return detail::GetPort(port) != nullptr; }

int OpenPortByName(int& port, std::uint16_t, const std::string& name, std::int32_t baud, std::uint16_t parity,
                   std::uint16_t dataBits, std::uint16_t stopBits, std::uint16_t inSize, std::uint16_t outSize) {
  return OpenCommon(port, name, baud, parity, dataBits, stopBits, inSize, outSize, false, -1);
}

// With attach set, OpenCommon uses neither the name nor the line settings; only the two buffer
// sizes count.
int OpenPortOnHandle(int& port, std::uint16_t, const std::string& name, std::int32_t baud, std::uint16_t parity,
                     std::uint16_t dataBits, std::uint16_t stopBits, std::uint16_t inSize, std::uint16_t outSize,
                     int deviceHandle) {
  return OpenCommon(port, name, baud, parity, dataBits, stopBits, inSize, outSize, true, deviceHandle);
}

// Closes in one of three ways: on the dispatch thread it only marks the port and returns; during a
// delivery it marks the port and waits for the dispatch thread to free it; otherwise it stops the
// threads and frees the port itself. Output still queued is thrown away, so call DrainPort first
// to keep it.
int ClosePort(int port) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  // Before the lock is taken: FlushOutputRing may wait up to a second for the output thread, and
  // does so without the port's lock.
  if (p->Device >= 0) p->Layer.FlushComm(p->Device, 0);
  {
    std::unique_lock<std::recursive_mutex> g(p->Lock);
    // A second close returns at once and does not wait for the first to finish.
    if (p->Closing) return 0;
    p->Closing = true;
    const bool onDispatch = std::this_thread::get_id() == p->DispatchThreadId;
    if (p->DispatchRunning || onDispatch) {
      // The dispatch thread frees the port when the delivery ends.
      p->FreeByDispatch = true;
      {
        std::lock_guard<std::mutex> t(gTableMu);
        // Counted while the port's lock is held. ReleasePort reads FreeByDispatch under that lock,
        // so it cannot lower the count before it is raised here.
        ++gFreeing;
      }
      // Waiting here would be the dispatch thread waiting for itself.
      if (onDispatch) return 0;
      // ReleasePort needs this lock on the dispatch thread; keeping it would hold up the very free
      // waited for below.
      g.unlock();
      // Elsewhere the free is waited for, so that the caller may free what a
      // handler uses, or open the device again, once this returns. A delivery
      // waiting for a window (perhaps the caller's own) stops waiting.
      p->WindowSends.Cancel();
      std::unique_lock<std::mutex> t(gTableMu);
      const int h = p->Handle;
      // Compared with this record, not with null, because another open may already have taken the
      // slot. After five seconds the result is still 0.
      gFreed.wait_for(t, std::chrono::seconds(5), [&] { return gPorts[h] != p; });
      return 0;
    }
  }
  // Threads first: the descriptor must not be reused while they still run.
  detail::StopThreads(*p);
  detail::ReleasePort(*p);
  return 0;
}

// Some values leave a setting as it is: baud 0, parity 5, dataBits 9, stopBits 3. Stop bits 0
// count as 1, and 4 or more as 2.
int SetLine(int port, std::int32_t baud, std::uint16_t parity, std::uint16_t dataBits, std::uint16_t stopBits) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    ReadDcb(p);
    if (stopBits == 0) stopBits = 1;
    if (stopBits > 2 && stopBits != 3) stopBits = 2;
    if (baud != 0) p.Dcb.BaudRate = static_cast<std::uint32_t>(baud);
    if (parity != 5) p.Dcb.Parity = static_cast<std::uint8_t>(parity);
    // Set before the stop bits, whose code depends on the new size: 2 stop bits give code 2 with 8
    // data bits, but code 1 with 5.
    if (dataBits != 9) p.Dcb.ByteSize = static_cast<std::uint8_t>(dataBits);
    if (stopBits != 3) {
      p.Dcb.StopBits = stopBits == 1 ? 0 : 2;
      // Five data bits with two stop bits means one and a half.
      if (stopBits == 2 && p.Dcb.ByteSize == 5) p.Dcb.StopBits = 1;
    }
    return detail::WriteDcb(p);
  });
}

int GetLine(int port, std::int32_t& baud, std::uint16_t& parity, std::uint16_t& dataBits, std::uint16_t& stopBits) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    ReadDcb(p);
    baud = MapBaudCode(p.Dcb.BaudRate);
    parity = p.Dcb.Parity;
    dataBits = p.Dcb.ByteSize;
    // Codes 1 and 2 both read as 2. Given back to SetLine with 5 data bits, 2 becomes code 1
    // again.
    stopBits = p.Dcb.StopBits == 0 ? 1 : 2;
    return 0;
  });
}

static int SetControlLine(int port, bool on, int raise, int lower, bool TPortRecord::*state) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (p.Layer.EscapeCommFunction(p.Device, on ? raise : lower) < 0) return ecBadArgument;
    // Recorded only once the device has accepted it, since WriteDcb sets the line from this state
    // at every later settings change.
    p.*state = on;
    return 0;
  });
}

int SetDTR(int port, bool on) { return SetControlLine(port, on, escSetDtr, escClrDtr, &TPortRecord::DtrState); }
int SetRTS(int port, bool on) { return SetControlLine(port, on, escSetRts, escClrRts, &TPortRecord::RtsState); }

std::uint8_t GetModemStatus(int port, std::uint8_t keepMask) {
  return Locked(port, std::uint8_t{0}, [&](TPortRecord& p) {
    const std::uint8_t before = p.ModemStatus;
    std::uint8_t lines = p.Layer.GetModemBits(p.Device) & 0xF0;
    // Whoever reads a change first records it, so no caller can hide it from another.
    std::uint8_t changed = static_cast<std::uint8_t>((p.ModemStatus ^ lines) & 0xF0);
    p.ModemStatus = static_cast<std::uint8_t>((p.ModemStatus & 0x0F) | (changed >> 4) | lines);
    // Read and cleared in one step, so a ring latched just after this stays for the next call.
    if (p.RingLatch.exchange(false)) p.ModemStatus |= 0x04;
    std::uint8_t r = p.ModemStatus;
    p.ModemStatus &= keepMask;
    // A line seen first here, or a change bit taken back, is the modem
    // triggers' business as much as an event of the comm-event thread.
    if (p.ModemStatus != before && detail::StatusArmed(p, stModem)) detail::RequestStatusCheck(p);
    return r;
  });
}

// Each of these queries uses up the change bit of its own line (here bit 0) and leaves the other
// lines' bits for their readers.
bool CTSState(int port) { return (GetModemStatus(port, 0xFE) & msCtsOn) != 0; }
bool DSRState(int port) { return (GetModemStatus(port, 0xFD) & msDsrOn) != 0; }
bool DCDState(int port) { return (GetModemStatus(port, 0xF7) & msDcdOn) != 0; }
bool PortLineGone(int port) {
  return Locked(port, false, [&](TPortRecord& p) { return (p.Layer.GetModemBits(p.Device) & msLineGone) != 0; });
}
bool RingDelta(int port) { return (GetModemStatus(port, 0xFB) & 0x04) != 0; }

// Reports one error, the first in the order tested, but clears all four error bits: overrun and
// parity together return 2, and the parity error is gone. A break returns 9 and stays set until
// BreakReceived takes it.
int GetLineError(int port) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    std::uint32_t e = p.LineErrors;
    int r = (e & ceRxOver) ? 1 : (e & ceOverrun) ? 2 : (e & ceParity) ? 3 : (e & ceFrame) ? 4 : (e & ceBreak) ? 9 : 0;
    if (r) p.LineErrors &= ~(ceRxOver | ceOverrun | ceParity | ceFrame);
    return r;
  });
}

bool BreakReceived(int port) {
  return Locked(port, false, [&](TPortRecord& p) {
    bool b = (p.LineErrors & ceBreak) != 0;
    p.LineErrors &= ~ceBreak;
    return b;
  });
}

// Runs without the port's lock, so other threads can go on using the port during the wait.
int SendBreak(int port, std::int32_t ticks, bool yield) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  p->Layer.SetCommBreak(p->Device);
  WaitTicks(ticks, yield);
  p->Layer.ClearCommBreak(p->Device);
  return 0;
}

int SetHWFlow(int port, std::uint16_t bufferFull, std::uint16_t bufferResume, std::uint16_t options) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (bufferResume > bufferFull || bufferFull > p.InSize) return ecBadArgument;
    ReadDcb(p);
    std::uint32_t& f = p.Dcb.Flags;
    if (options & (hwfUseDTR | hwfUseRTS)) {
      f &= ~(dcbDtrControlMask | dcbRtsControlMask);
      if (options & hwfUseDTR) f |= dcbDtrHandshake;
      if (options & hwfUseRTS) f |= dcbRtsHandshake;
      // Turns a fill level into the room left: InSize 4096 and bufferFull 3072 give 1024. The
      // check above keeps this from going below zero. SetSWFlow writes the same two limits, so the
      // later call wins.
      p.Dcb.XoffLim = static_cast<std::uint16_t>(p.InSize - bufferFull);
      p.Dcb.XonLim = bufferResume;
    }
    // Naming either line sets both conditions from options, so asking for CTS alone turns the DSR
    // one off. Naming neither leaves both as they are.
    if (options & (hwfRequireDSR | hwfRequireCTS)) {
      f = (options & hwfRequireDSR) ? (f | dcbOutxDsrFlow) : (f & ~dcbOutxDsrFlow);
      f = (options & hwfRequireCTS) ? (f | dcbOutxCtsFlow) : (f & ~dcbOutxCtsFlow);
    }
    return detail::WriteDcb(p);
  });
}

int ClearHWFlow(int port) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    ReadDcb(p);
    p.Dcb.Flags &= ~0x202Cu;
    return detail::WriteDcb(p);
  });
}

int SetSWFlow(int port, std::uint16_t bufferFull, std::uint16_t bufferResume, std::uint16_t options) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (bufferResume > bufferFull || bufferFull > p.InSize) return ecBadArgument;
    ReadDcb(p);
    if (options & swfReceiveBit) {
      p.Dcb.Flags |= dcbInX;
      p.Dcb.XoffLim = static_cast<std::uint16_t>(p.InSize - bufferFull);
      p.Dcb.XonLim = bufferResume;
    }
    if (options & swfTransmitBit) p.Dcb.Flags |= dcbOutX;
    if (options & (swfReceiveBit | swfTransmitBit)) {
      // XON and XOFF (Ctrl-Q and Ctrl-S). Other characters must be set with SetFlowChars after
      // this call, which would overwrite them.
      p.Dcb.XonChar = 17;
      p.Dcb.XoffChar = 19;
    }
    return detail::WriteDcb(p);
  });
}

int ClearSWFlow(int port) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    ReadDcb(p);
    p.Dcb.Flags &= ~(dcbOutX | dcbInX);
    return detail::WriteDcb(p);
  });
}

int SetFlowChars(int port, char xonChar, char xoffChar) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    ReadDcb(p);
    p.Dcb.XonChar = xonChar;
    p.Dcb.XoffChar = xoffChar;
    return detail::WriteDcb(p);
  });
}

int GetBufferSizes(int port, std::uint16_t& inSize, std::uint16_t& outSize) {
  inSize = outSize = 0;
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    inSize = p.InSize;
    outSize = p.OutSize;
    return 0;
  });
}

// Only tells the device layer: the rings, InSize and OutSize stay as they were at opening.
int SetupPortBuffers(int port, std::uint16_t inSize, std::uint16_t outSize) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    return p.Layer.SetupCommHook(p.Device, inSize, outSize) ? 0 : ecBadArgument;
  });
}

// Index runs from 1 to 10. The port only keeps the pointer and does not free it.
int SetUserData(int port, void* data, int index) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (index < 1 || index > 10) return ecBadArgument;
    p.UserData[index - 1] = data;
    return 0;
  });
}

int GetUserData(int port, void*& data, int index) {
  data = nullptr;
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (index < 1 || index > 10) return ecBadArgument;
    data = p.UserData[index - 1];
    return 0;
  });
}

int SetProtocolActive(int port, bool active) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    p.ProtocolActive = active;
    return 0;
  });
}

int SetPortOptions(int port, std::uint16_t bits) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    p.Options |= bits & ~poMsrShadow;
    p.Layer.OptionHook(p.Device, (p.Options & poMsrShadow) != 0);
    return 0;
  });
}

// Clearing poReadDirect, which is set at opening, makes reads during a delivery count bytes
// instead of removing them.
int ClearPortOptions(int port, std::uint16_t bits) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    p.Options &= static_cast<std::uint16_t>(~bits);
    p.Layer.OptionHook(p.Device, (p.Options & poMsrShadow) != 0);
    return 0;
  });
}

// True only when all the given bits are set.
bool PortOptionsSet(int port, std::uint16_t bits) {
  return Locked(port, false, [&](TPortRecord& p) { return (p.Options & bits) == bits; });
}

// Really opens the device for a moment. The error is zeroed first, so a 5 left from earlier cannot
// make a missing port look present.
bool IsPortAvailable(int n) {
  TDeviceLayerProcs layer = CurrentDeviceLayer();
  SetLastDeviceError(0);
  int dev = layer.OpenComm(FormatComName(n).c_str(), 64, 64);
  if (dev >= 0) {
    layer.CloseComm(dev);
    return true;
  }
  return LastDeviceError() == 5;  // there, but held by another program
}

int PortErrorHook(int code) { return code; }

std::string FormatComName(int n) { return "\\\\.\\COM" + std::to_string(n); }

// Decodes rate codes as well as plain rates: 0xFF1B is entry 11, 38400. Codes whose entry is 0,
// and plain rates such as 9600, come back unchanged.
std::int32_t MapBaudCode(std::uint32_t baudField) {
  static const std::int32_t table[24] = {110, 300,   600, 1200, 2400, 4800, 9600, 14400, 19200, 0, 0, 38400,
                                         0,   0,     0,   56000, 0,   0,    0,    128000, 0,    0, 0, 256000};
  if (baudField == 0xFEFF) return 115200;
  if (baudField >= 0xFF10 && baudField < 0xFF10 + 24 && table[baudField - 0xFF10]) return table[baudField - 0xFF10];
  return static_cast<std::int32_t>(baudField);
}

// Starting a port whose threads already run changes nothing. A start returns the dispatch mode, a
// stop 0; the port stays open either way.
int StartStopDispatchThreads(int port, bool start) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  if (start) {
    if (p->DispatchMode == dmNoDispatch) detail::StartThreads(p);
    return p->DispatchMode;
  }
  detail::StopThreads(*p);
  return 0;
}

// The tracing and logging calls give the same answer for any port, open or not.
int InitTracing(int, std::uint16_t) { return ecTracingNotEnabled; }
int ClearTracing(int) { return ecTracingNotEnabled; }
int AbortTracing(int) { return ecTracingNotEnabled; }
int DumpTrace(int, const std::string&, bool) { return ecTracingNotEnabled; }
int AppendTrace(int, const std::string&, bool) { return ecTracingNotEnabled; }
int StartTracing(int) { return ecTracingNotEnabled; }
int StopTracing(int) { return ecTracingNotEnabled; }
int InitLogging(int, std::uint16_t) { return ecLoggingNotEnabled; }
int ClearLogging(int) { return ecLoggingNotEnabled; }
int AbortLogging(int) { return ecLoggingNotEnabled; }
int DumpLog(int, const std::string&, bool) { return ecLoggingNotEnabled; }
int AppendLog(int, const std::string&, bool) { return ecLoggingNotEnabled; }
int StartLogging(int) { return ecLoggingNotEnabled; }
int StopLogging(int) { return ecLoggingNotEnabled; }
int SetCommNotification(int, std::uint16_t) { return 0; }
int ProcessPortNow(int) { return 0; }

}  // namespace zc
