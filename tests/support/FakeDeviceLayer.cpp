/*
 * Simulates serial ports in memory, so that port code can run against a device the test controls.
 * The test holds a TFakeDevice and the port an integer handle, and both reach the same State,
 * found through two global maps by name or by handle. What the test does changes State and then
 * signals a descriptor or condition variable, which wakes the layer function blocked on the port's
 * side. A device has to be made with FakeDevice before the port can open it.
 */
#include "tests/support/FakeDeviceLayer.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "connection/port/DeviceMap.h"
#include "connection/port/PortRecord.h"
#include "connection/port/WakeFd.h"
#include "connection/ZcErrors.h"

namespace zc {

// Mu guards the plain fields. OutCv tells waiters that Out, Queued or Draining changed, while the
// two TWakeFd members serve waits that must poll a descriptor together with the caller's wakeFd.
struct TFakeDevice::State {
  mutable std::mutex Mu;
  mutable std::condition_variable OutCv;
  TWakeFd EventFd;    // wakes the comm-event thread
  TWakeFd UnstallFd;  // wakes a stalled write
  std::string In;
  std::string Out;
  std::uint8_t Lines = msCtsOn | msDsrOn | msDcdOn;
  std::uint16_t PendingEvents = 0;
  std::uint32_t Errors = 0;
  bool Stalled = false;
  int Chunk = 0;
  bool Held = false;
  bool InHeld = false;
  std::string Queued;  // written while held
  int Draining = 0;
  bool Dtr = false, Rts = false, BreakOn = false;
  bool Open = false;
  int Handle = -1;
  TDcb Dcb;
};

namespace {

using State = TFakeDevice::State;

// Guards both maps and the handle counter. Where it is held together with a device's Mu, gMu is
// taken first; keep that order or two threads can deadlock.
std::mutex gMu;
std::map<std::string, std::shared_ptr<State>> gByName;
std::map<int, std::shared_ptr<State>> gByHandle;
int gNextHandle = 1000;

// Both spellings of a port give one map key, so "\\.\COM3" and "COM3" become "COM3". A name
// without a COM number is its own key.
std::string Key(const std::string& name) {
  int n = ComNumberFromName(name);
  return n ? "COM" + std::to_string(n) : name;
}

// Hands out a shared pointer, so the State stays alive for the caller even if another thread
// closes the handle meanwhile. gMu is released on return, before the caller locks Mu.
std::shared_ptr<State> ByHandle(int dev) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = gByHandle.find(dev);
  return it == gByHandle.end() ? nullptr : it->second;
}

// The caller holds s.Mu. The bit is recorded before the signal, so a woken FWait finds it.
void Event(State& s, std::uint16_t ev) {
  s.PendingEvents |= ev;
  s.EventFd.Signal();
}

// An unknown name and a device already open both return -1, told apart by the last device error, 2
// or 5. In, Out and Errors are left as they were, so input given before the open can still be read
// after it.
int FOpenComm(const char* name, std::uint16_t, std::uint16_t) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = gByName.find(Key(name ? name : ""));
  if (it == gByName.end()) {
    SetLastDeviceError(2);
    return -1;
  }
  State& s = *it->second;
  std::lock_guard<std::mutex> l(s.Mu);
  if (s.Open) {
    SetLastDeviceError(5);
    return -1;
  }
  s.Open = true;
  s.Handle = gNextHandle++;
  s.Dcb = TDcb{};
  s.Dcb.BaudRate = 9600;
  s.Dcb.Flags = dcbBinary | dcbDtrEnable | dcbRtsEnable;
  gByHandle[s.Handle] = it->second;
  return s.Handle;
}

// Forgets the handle first, so later calls with it find no device and a second close returns -1.
// The entry by name stays, which lets the test read the output after the close.
int FCloseComm(int dev) {
  std::shared_ptr<State> s;
  {
    std::lock_guard<std::mutex> g(gMu);
    auto it = gByHandle.find(dev);
    if (it == gByHandle.end()) return -1;
    s = it->second;
    gByHandle.erase(it);
  }
  std::lock_guard<std::mutex> l(s->Mu);
  s->Open = false;
  s->Dtr = s->Rts = false;
  return 0;
}

int FBuild(const char*, TDcb*) { return 0; }

int FBreak(int dev, bool on) {
  auto s = ByHandle(dev);
  if (!s) return -1;
  std::lock_guard<std::mutex> l(s->Mu);
  s->BreakOn = on;
  return 0;
}
int FSetBreak(int dev) { return FBreak(dev, true); }
int FClearBreak(int dev) { return FBreak(dev, false); }

int FEscape(int dev, int func) {
  auto s = ByHandle(dev);
  if (!s) return 0;
  std::lock_guard<std::mutex> l(s->Mu);
  switch (func) {
    case escSetDtr: s->Dtr = true; break;
    case escClrDtr: s->Dtr = false; break;
    case escSetRts: s->Rts = true; break;
    case escClrRts: s->Rts = false; break;
    case escSetBreak: s->BreakOn = true; break;
    case escClrBreak: s->BreakOn = false; break;
    default: break;
  }
  return 0;
}

// Queue 0 is the output, any other value the input. Bytes in Out count as sent and stay. The
// notify is needed because an FDrain in progress waits for Queued to become empty.
int FFlush(int dev, int queue) {
  auto s = ByHandle(dev);
  if (queue == 0) {
    detail::FlushOutputRing(dev, FOpenComm);
    if (s) {
      std::lock_guard<std::mutex> l(s->Mu);
      s->Queued.clear();
      s->OutCv.notify_all();
    }
    return 0;
  }
  if (s) {
    std::lock_guard<std::mutex> l(s->Mu);
    s->In.clear();
  }
  return 0;
}

// Reading the errors clears them, so each is reported once. Held input is reported as an empty
// queue, in step with FRead, which returns none of it.
int FGetCommError(int dev, TComStat* stat) {
  auto s = ByHandle(dev);
  if (!s) return -103;
  std::lock_guard<std::mutex> l(s->Mu);
  int bits = static_cast<int>(s->Errors);
  s->Errors = 0;
  if (stat) {
    stat->Flags = 0;
    stat->InQue = s->InHeld ? 0u : static_cast<std::uint32_t>(s->In.size());
    stat->OutQue = 0;
  }
  return bits;
}

int FZeroMask(int, int) { return 0; }
int FSetMask(int, std::uint16_t) { return 0; }

int FGetState(int dev, TDcb* dcb) {
  auto s = ByHandle(dev);
  if (!s || !dcb) return -1;
  std::lock_guard<std::mutex> l(s->Mu);
  *dcb = s->Dcb;
  return 0;
}

// A byte size outside 5 to 8 or a zero baud rate is refused before anything changes.
int FSetState(int dev, const TDcb* dcb) {
  auto s = ByHandle(dev);
  if (!s || !dcb || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->BaudRate == 0) return -1;
  std::lock_guard<std::mutex> l(s->Mu);
  s->Dcb = *dcb;
  s->Dtr = (dcb->Flags & dcbDtrControlMask) != 0;
  // Under RTS handshake the line keeps its last level, since the setting itself does not say
  // whether it is on or off.
  if ((dcb->Flags & dcbRtsControlMask) != dcbRtsHandshake) s->Rts = (dcb->Flags & dcbRtsControlMask) != 0;
  return 0;
}

int FRead(int dev, void* buf, int count) {
  auto s = ByHandle(dev);
  if (!s) return -103;
  std::lock_guard<std::mutex> l(s->Mu);
  // Asking for 10 bytes when 4 are there gives 4. Held input, an empty queue and a count of zero
  // or less all end in the return of 0 below.
  int n = s->InHeld ? 0 : std::min<int>(count, static_cast<int>(s->In.size()));
  if (n <= 0) return 0;
  s->In.copy(static_cast<char*>(buf), static_cast<std::size_t>(n));
  s->In.erase(0, static_cast<std::size_t>(n));
  return n;
}

// Goes past Stalled and Chunk, which affect only FWriteDevice, but a held queue still catches the
// character.
int FTransmit(int dev, char c) {
  auto s = ByHandle(dev);
  if (!s) return -1;
  std::lock_guard<std::mutex> l(s->Mu);
  (s->Held ? s->Queued : s->Out).push_back(c);
  s->OutCv.notify_all();
  return 0;
}
int FUnget(int, char) { return ecNotSupported; }
int FWriteComm(int dev, const void* buf, int count) { return detail::QueueOutput(dev, FOpenComm, buf, count); }
int FOptionHook(int dev, bool) { return dev; }

int FAttach(int dev, bool attach) {
  // An attached handle is one the fake layer gave out before (kept open by the test).
  if (!attach) FCloseComm(dev);
  return 0;
}

bool FSetup(int dev, std::uint16_t, std::uint16_t) { return static_cast<bool>(ByHandle(dev)); }

// The caller holds s.Mu. evRxChar is worked out from In, so it is reported again on each wait
// until the input is read, whereas PendingEvents bits are reported once.
std::uint16_t Ready(State& s, std::uint16_t mask) {
  std::uint16_t ev = s.PendingEvents & mask;
  if ((mask & evRxChar) && !s.In.empty() && !s.InHeld) ev |= evRxChar;
  return ev;
}

// Looks at the state before blocking, so an event that came between two waits is returned at once.
// A result of 0 is possible, for instance after wakeFd fires or when the event is not in the mask.
std::uint16_t FWait(int dev, std::uint16_t mask, int wakeFd, int timeoutMs) {
  auto s = ByHandle(dev);
  if (s) {
    std::lock_guard<std::mutex> l(s->Mu);
    if (std::uint16_t ev = Ready(*s, mask)) {
      // Only the reported bits are dropped. With evCts and evDsr pending and a mask of evCts,
      // evDsr stays for a later wait.
      s->PendingEvents &= static_cast<std::uint16_t>(~ev);
      s->EventFd.Clear();
      return ev;
    }
  }
  // Without a device only wakeFd is polled, for at most timeoutMs.
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {s ? s->EventFd.Fd() : -1, POLLIN, 0}};
  ::poll(fds, s ? 2 : 1, s ? -1 : timeoutMs);  // every change of the device signals its event
  if (!s) return 0;
  std::lock_guard<std::mutex> l(s->Mu);
  s->EventFd.Clear();
  std::uint16_t ev = Ready(*s, mask);
  s->PendingEvents &= static_cast<std::uint16_t>(~ev);
  return ev;
}

// Returns how many bytes were taken, which may be fewer than count: with a chunk of 4, a write of
// 10 returns 4 and the caller has to offer the other 6. A stalled write returns 0 whatever ended
// its wait.
int FWriteDevice(int dev, const void* buf, int count, int wakeFd, int timeoutMs) {
  auto s = ByHandle(dev);
  if (!s) return -6;
  {
    std::lock_guard<std::mutex> l(s->Mu);
    if (!s->Stalled) {
      int n = s->Chunk > 0 ? std::min(count, s->Chunk) : count;
      (s->Held ? s->Queued : s->Out).append(static_cast<const char*>(buf), static_cast<std::size_t>(n));
      s->OutCv.notify_all();
      return n;
    }
  }
  // Mu is already released here, as StallWrites needs it to end the stall.
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {s->UnstallFd.Fd(), POLLIN, 0}};
  ::poll(fds, 2, timeoutMs);
  s->UnstallFd.Clear();
  return 0;
}

std::uint8_t FBits(int dev) {
  auto s = ByHandle(dev);
  if (!s) return 0;
  std::lock_guard<std::mutex> l(s->Mu);
  return s->Lines;
}

// Returns 0 once Queued is empty, through a release or a flush, and 1 when the time runs out.
int FDrain(int dev, int marginMs) {
  auto s = ByHandle(dev);
  if (!s) return -6;
  std::unique_lock<std::mutex> l(s->Mu);
  const std::uint32_t cps = std::max<std::uint32_t>(s->Dcb.BaudRate / 10, 1);
  // Allows ten bit times per byte: at 9600 baud that is 960 bytes a second, so 480 queued bytes
  // give 500 ms plus the margin. The minimum of 1 above avoids a division by zero at rates below
  // 10.
  const auto bound = std::chrono::milliseconds(s->Queued.size() * 1000 / cps + static_cast<std::size_t>(marginMs));
  // Counted and announced under Mu, so WaitDraining cannot miss it; wait_for then releases Mu,
  // which lets the test release the queue.
  ++s->Draining;
  s->OutCv.notify_all();
  const bool sent = s->OutCv.wait_for(l, bound, [&] { return s->Queued.empty(); });
  --s->Draining;
  return sent ? 0 : 1;
}

// Filled by position, so the order must follow the members of TDeviceLayerProcs.
const TDeviceLayerProcs kFake = {FBuild,     FClearBreak,  FCloseComm, FEscape,   FFlush,    FGetCommError,
                                 FZeroMask,  FGetState,    FOpenComm,  FRead,     FSetBreak, FSetMask,
                                 FSetState,  FTransmit,    FUnget,     FWriteComm, FOptionHook, FAttach,
                                 FSetup,     FWait,        FWriteDevice, FBits,       FDrain};

}  // namespace

// No pending bit is set, because Ready derives evRxChar from In.
void TFakeDevice::Input(std::string_view bytes) {
  std::lock_guard<std::mutex> l(s_->Mu);
  s_->In.append(bytes);
  s_->EventFd.Signal();
}

std::string TFakeDevice::Output() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Out;
}

std::string TFakeDevice::TakeOutput() {
  std::lock_guard<std::mutex> l(s_->Mu);
  std::string r;
  r.swap(s_->Out);
  return r;
}

// Counts what is in Out, including bytes there before the call; bytes in a held queue do not count
// until released.
bool TFakeDevice::WaitOutput(std::size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> l(s_->Mu);
  return s_->OutCv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return s_->Out.size() >= n; });
}

void TFakeDevice::SetModemLines(std::uint8_t bits) {
  std::lock_guard<std::mutex> l(s_->Mu);
  std::uint8_t diff = bits ^ s_->Lines;
  std::uint16_t ev = 0;
  if (diff & msCtsOn) ev |= evCts;
  if (diff & msDsrOn) ev |= evDsr;
  if (diff & msDcdOn) ev |= evRlsd;
  if (diff & msRingOn) ev |= evRing;
  // The ring line going off raises evRing and evRingTe together; going on raises evRing alone.
  if ((diff & msRingOn) && !(bits & msRingOn)) ev |= evRingTe;
  s_->Lines = bits;
  if (ev) Event(*s_, ev);
}

std::uint8_t TFakeDevice::ModemLines() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Lines;
}

void TFakeDevice::Break() {
  std::lock_guard<std::mutex> l(s_->Mu);
  // Set before the event, so the thread it wakes finds the cause in FGetCommError.
  s_->Errors |= ceBreak;
  Event(*s_, evBreak);
}

void TFakeDevice::LineError(std::uint32_t ceBits) {
  std::lock_guard<std::mutex> l(s_->Mu);
  s_->Errors |= ceBits;
  Event(*s_, evErr);
}

void TFakeDevice::StallWrites(bool stalled) {
  std::lock_guard<std::mutex> l(s_->Mu);
  s_->Stalled = stalled;
  if (!stalled) s_->UnstallFd.Signal();
}

void TFakeDevice::HoldQueue(bool held) {
  std::lock_guard<std::mutex> l(s_->Mu);
  s_->Held = held;
  if (!held) {
    // Moved under the same lock that ends the hold, so a later write cannot get ahead of the
    // queued bytes.
    s_->Out += s_->Queued;
    s_->Queued.clear();
  }
  s_->OutCv.notify_all();
}

void TFakeDevice::HoldInput(bool held) {
  std::lock_guard<std::mutex> l(s_->Mu);
  s_->InHeld = held;
  if (!held) s_->EventFd.Signal();
}

std::string TFakeDevice::Queued() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Queued;
}

bool TFakeDevice::WaitDraining(int timeoutMs) const {
  std::unique_lock<std::mutex> l(s_->Mu);
  return s_->OutCv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return s_->Draining > 0; });
}

void TFakeDevice::SetWriteChunk(int n) {
  std::lock_guard<std::mutex> l(s_->Mu);
  s_->Chunk = n;
}

bool TFakeDevice::Dtr() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Dtr;
}

bool TFakeDevice::Rts() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Rts;
}

bool TFakeDevice::BreakOn() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->BreakOn;
}

TDcb TFakeDevice::Dcb() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Dcb;
}

bool TFakeDevice::IsOpen() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->Open;
}

std::size_t TFakeDevice::InputPending() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->In.size();
}

// Held input counts as not taken, and so does an event that no wait's mask has asked for.
bool TFakeDevice::Taken() const {
  std::lock_guard<std::mutex> l(s_->Mu);
  return s_->In.empty() && s_->PendingEvents == 0 && s_->Errors == 0;
}

TFakeDevice FakeDevice(const std::string& name) {
  std::lock_guard<std::mutex> g(gMu);
  auto& s = gByName[Key(name)];
  if (!s) s = std::make_shared<State>();
  return TFakeDevice(s);
}

// A TFakeDevice the test still holds keeps its old State; asking for the name again then makes a
// fresh one.
void ResetFakeDevices() {
  std::lock_guard<std::mutex> g(gMu);
  for (auto it = gByName.begin(); it != gByName.end();) {
    bool open;
    {
      std::lock_guard<std::mutex> l(it->second->Mu);
      open = it->second->Open;
    }
    // The lock on Mu has to be gone by now, since erasing may destroy the State and its mutex.
    it = open ? std::next(it) : gByName.erase(it);
  }
}

const TDeviceLayerProcs& FakeDeviceLayer() { return kFake; }

void RegisterFakeDeviceLayer() {
  RegisterDeviceLayer(kFake);
  SetOptionHook(kFake.OptionHook);
  SetAttachHook(kFake.AttachHook);
  SetSetupCommHook(kFake.SetupCommHook);
}

}  // namespace zc
