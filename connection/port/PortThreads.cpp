// The three threads of an open port: the comm-event thread waits on the
// device, the dispatch thread fills the receive ring and runs the triggers,
// the output thread drains the output ring. All sleep on events; the dispatch
// thread also wakes when the first armed timer trigger is due.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "connection/port/PortRecord.h"
#include "connection/ZcErrors.h"
#include "connection/ZcUtil.h"
#include "platform/Guard.h"

namespace zc::detail {

void AdvanceTail(TPortRecord& p, std::uint32_t n);

namespace {

// A real line's modem lines and error counters change without an event
// that poll() sees: the comm-event thread looks at them this often.
constexpr int kLineCheckMs = 50;
// A read of at least this much is a fast stream, worth reading again at once.
constexpr int kFastRead = 512;
// The longest sleep of a dispatch thread with no timer armed.
constexpr int kNoDeadlineMs = 3600 * 1000;

// An armed output trigger whose level the ring now meets: only then is the
// dispatch thread woken, not after every write (a transfer waiting for half
// the ring to be free would be woken for each block).
bool OutputTriggerDue(const TPortRecord& p) {
  const std::uint16_t used = OutWaiting(p);
  for (const auto& s : p.Triggers.Status) {
    if (!s.Handle || !s.Armed) continue;
    if (s.Kind == stOutBuffFree && p.OutSize - used >= s.Value) return true;
    if (s.Kind == stOutBuffUsed && used <= s.Value) return true;
  }
  return false;
}

// Milliseconds until the first armed timer trigger is due: 0 when one is,
// -1 when none is armed. Under the lock.
int NextTimerMs(const TPortRecord& p) {
  // Read before the timers are: a timer not done now was not done then, so
  // the wait is never cut short, and late by no more than this call takes.
  const std::uint32_t ms = TickCount31();
  const std::int32_t now = static_cast<std::int32_t>(ms / MsPerTick);
  long best = -1;
  for (const auto& t : p.Triggers.Timers) {
    if (!t.InUse || !t.Armed) continue;
    if (TickTimerDone(t.Timer)) return 0;
    // Done once the tick after its expiry tick begins (as TicksRemaining
    // counts across the wrap of the tick count).
    const TickTimer& tt = t.Timer;
    const std::int32_t left = std::max<std::int32_t>(
        0, now >= tt.StartTicks ? tt.ExpireTicks - now : (tt.ExpireTicks - MaxTicks) - now);
    const long wait = (static_cast<long>(left) + 1) * MsPerTick - static_cast<long>(ms % MsPerTick);
    if (best < 0 || wait < best) best = wait;
  }
  return best < 0 ? -1 : static_cast<int>(std::min<long>(best, kNoDeadlineMs));
}

bool TimerDue(TPortRecord& p) {
  std::lock_guard<std::recursive_mutex> g(p.Lock);
  return NextTimerMs(p) == 0;
}

// ---- output thread ----

void OutputLoop(const PortPtr& pp) {
  TPortRecord& p = *pp;
  while (!p.Stop && !p.Closing) {
    if (p.FlushRequest.exchange(false)) {
      {
        std::lock_guard<std::recursive_mutex> g(p.Lock);
        p.OutHead = p.OutTail = 0;
        p.OutFull = false;
        p.OutEmptied.notify_all();
        OutputLevelChanged(p);
      }
      std::lock_guard<std::mutex> g(p.FlushMu);
      ++p.FlushAcks;
      p.FlushCv.notify_all();
      continue;
    }
    const std::uint8_t* block = nullptr;
    int len = 0;
    {
      std::lock_guard<std::recursive_mutex> g(p.Lock);
      if (p.OutFull || p.OutHead != p.OutTail) {
        block = p.Out.get() + p.OutTail;
        len = p.OutTail < p.OutHead ? p.OutHead - p.OutTail : p.OutSize - p.OutTail;
      }
    }
    if (len == 0) {
      p.OutputWake.Wait(-1);
      continue;
    }
    int n = p.Layer.WriteDevice(p.Device, block, len, p.OutputWake.Fd(), p.WriteTimeoutMs);
    if (n > 0) {
      bool notify;
      {
        std::lock_guard<std::recursive_mutex> g(p.Lock);
        p.OutTail = static_cast<std::uint16_t>((p.OutTail + n) % p.OutSize);
        p.OutFull = false;
        if (p.OutHead == p.OutTail) p.OutEmptied.notify_all();
        notify = OutputTriggerDue(p);
      }
      if (notify) RequestStatusCheck(p);
    } else if (n == 0) {
      p.OutputWake.Clear();  // woken (new output, a flush, stop) or timed out: look again
    } else {
      // A line that is gone takes nothing more: what is queued is dropped,
      // so nobody waits for it to leave. Otherwise the block stays queued.
      if (p.Layer.GetModemBits(p.Device) & msLineGone) {
        {
          std::lock_guard<std::recursive_mutex> g(p.Lock);
          p.OutHead = p.OutTail = 0;
          p.OutFull = false;
          p.OutEmptied.notify_all();
        }
        RequestStatusCheck(p);
      }
      p.OutputWake.Wait(-1);  // a device error ends this pass
    }
  }
}

// ---- comm-event thread ----

// The device reports only bytes that arrived since its last wait, so the
// thread waits for the next event while the dispatch thread handles this
// one, and hands the next over once that one is handled: one sleep per
// event on a slow line instead of one for the event and one for its end.
void CommLoop(const PortPtr& pp) {
  TPortRecord& p = *pp;
  bool handling = false;  // an event handed over is not handled yet
  while (!p.Stop) {
    std::uint16_t mask = p.EventMask;
    // A full ring leaves the device out of the wait until a reader makes room.
    if (p.RxFull) mask &= static_cast<std::uint16_t>(~evRxChar);
    std::uint16_t ev = p.Layer.WaitCommEvent(p.Device, mask, p.CommWake.Fd(), kLineCheckMs);
    p.CommWake.Clear();
    if (p.Stop) break;
    if (ev == 0) continue;
    if (ev & evRingTe) p.RingLatch = true;
    if (handling)
      while (!p.Processed.WaitFor(1000, [&] { return p.Stop.load(); }))
        if (p.Stop) return;
    p.EventWord = ev;
    p.CommPending = true;
    handling = true;
    p.CommEvent.Set();
  }
}

// ---- dispatch thread ----

// Reads what the device holds into the ring; the bytes read. One read per
// call: a second read straight after the first finds the tty's buffer empty
// and waits for the kernel to refill it, so a free space that wraps round the
// ring's end is read through a bounce buffer.
int FillRing(TPortRecord& p) {
  std::uint32_t room, toEnd;
  std::uint16_t head;
  {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    if (p.RxFull) return 0;
    RefreshLineStatus(p);
    head = p.RxHead;
    room = RxRingSize - RxUnread(p);
    toEnd = std::min<std::uint32_t>(room, RxRingSize - head);
  }
  // Readers never touch the bytes past the head, so the read runs unlocked.
  int n;
  if (toEnd == room) {
    n = p.Layer.ReadComm(p.Device, p.Rx.get() + head, static_cast<int>(room));
  } else {
    std::uint8_t bounce[RxRingSize];
    n = p.Layer.ReadComm(p.Device, bounce, static_cast<int>(room));
    if (n > 0) {
      std::uint32_t first = std::min<std::uint32_t>(static_cast<std::uint32_t>(n), toEnd);
      std::memcpy(p.Rx.get() + head, bounce, first);
      std::memcpy(p.Rx.get(), bounce + first, static_cast<std::uint32_t>(n) - first);
    }
  }
  if (n <= 0) return 0;
  std::lock_guard<std::recursive_mutex> g(p.Lock);
  p.RxHead = static_cast<std::uint16_t>((p.RxHead + n) % RxRingSize);
  p.Unscanned += static_cast<std::uint32_t>(n);
  if (p.RxHead == p.RxTail) p.RxFull = true;
  return n;
}

void StatusPass(TPortRecord& p, bool withTimers) {
  {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    p.StatusPass = false;
  }
  while (!p.Closing && !p.Stop) {
    if (CheckStatusTriggers(p)) continue;
    if (withTimers && CheckTimerTriggers(p)) continue;
    break;
  }
  std::lock_guard<std::recursive_mutex> g(p.Lock);
  if (p.StatusPass) std::fill(std::begin(p.FiredInPass), std::end(p.FiredInPass), false);
}

void HandleCommEvent(TPortRecord& p, std::uint16_t e) {
  if (e & evModemLines) {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    std::uint8_t before = p.ModemStatus;
    GetModemStatus(p.Handle, 0xFF);
    std::uint8_t changed = (before ^ p.ModemStatus) & 0xF0;
    p.ModemStatus |= static_cast<std::uint8_t>(changed >> 4);
  }
  if (e & evLineStatus) {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    RefreshLineStatus(p);
  }
  if (e & evAnyStatus) StatusPass(p, false);
  if (!(e & evRxChar)) return;
  // While the handlers keep up with a fast stream, go on reading what has
  // arrived meanwhile instead of a round through the comm-event thread for
  // every block. A short read is a slow line: the next bytes are not there
  // yet, and a read that finds none would be one more call for each event.
  for (int round = 0; round < 64 && !p.Closing && !p.Stop; ++round) {
    const int n = FillRing(p);
    while (!p.Closing && !p.Stop && CheckDataTriggers(p)) {
    }
    if (n == 0) break;
    if (n < kFastRead) {
      // What an avail handler left unread is offered again, as after a read that found nothing.
      while (!p.Closing && !p.Stop && CheckDataTriggers(p)) {
      }
      break;
    }
  }
}

void DispatchLoop(const PortPtr& pp) {
  TPortRecord& p = *pp;
  {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    p.DispatchThreadId = std::this_thread::get_id();
  }
  for (;;) {
    int due;
    {
      std::lock_guard<std::recursive_mutex> g(p.Lock);
      due = NextTimerMs(p);
    }
    // Asleep until the comm-event thread, a status request or a timer being
    // armed wakes it, or the first armed timer is due. Whatever can make a
    // status trigger hold asks for a pass (RequestStatusCheck): nothing is
    // found by looking at the tables on a clock.
    if (due != 0) p.CommEvent.WaitFor(due < 0 ? kNoDeadlineMs : due, [&] { return p.Stop.load(); });
    if (p.Stop) break;
    if (p.CommPending.exchange(false)) {
      HandleCommEvent(p, p.EventWord);
      if (!p.Closing) p.Processed.Set();
    }
    if (!p.Closing && p.StatusCheck.exchange(false)) StatusPass(p, false);
    // Also under a steady stream of events: a due timer is not put off.
    if (!p.Closing && TimerDue(p)) StatusPass(p, true);
    if (p.Closing) {
      bool mine;
      {
        std::lock_guard<std::recursive_mutex> g(p.Lock);
        mine = p.FreeByDispatch;
      }
      if (mine) {
        // Closed during a delivery: this thread ends the others and frees the port.
        StopThreads(p);
        ReleasePort(p);
        std::lock_guard<std::recursive_mutex> g(p.Lock);
        p.DispatchThread.detach();
        return;
      }
      // ClosePort stops and frees; wait for its stop signal.
      while (!p.Stop) p.CommEvent.WaitFor(kNoDeadlineMs, [&] { return p.Stop.load(); });
      break;
    }
  }
}

template <class F>
void Run(const char* where, F f) {
  platform::Guarded(where, f);
}

}  // namespace

void RequestStatusCheck(TPortRecord& p) {
  p.StatusCheck = true;
  p.CommEvent.Set();
}

bool StatusArmed(const TPortRecord& p, std::uint16_t kind) {
  for (const auto& s : p.Triggers.Status)
    if (s.Handle && s.Armed && s.Kind == kind) return true;
  return false;
}

void OutputLevelChanged(TPortRecord& p) {
  if (OutputTriggerDue(p)) RequestStatusCheck(p);
}

void StartThreads(const PortPtr& p) {
  std::lock_guard<std::recursive_mutex> g(p->Lock);
  if (p->DispatchMode != dmNoDispatch) return;
  p->DispatchMode = dmThreads;
  p->Stop = false;
  p->CommThread = std::thread([p] { Run("comm-event thread", [&] { CommLoop(p); }); });
  p->DispatchThread = std::thread([p] { Run("dispatch thread", [&] { DispatchLoop(p); }); });
  p->OutputThread = std::thread([p] { Run("output thread", [&] { OutputLoop(p); }); });
}

void StopThreads(TPortRecord& p) {
  std::thread comm, dispatch, output;
  {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    if (p.DispatchMode == dmNoDispatch) return;
    p.Stop = true;
    comm = std::move(p.CommThread);
    output = std::move(p.OutputThread);
    // The dispatch thread cannot wait for itself; it ends on its own.
    if (std::this_thread::get_id() != p.DispatchThreadId) dispatch = std::move(p.DispatchThread);
  }
  p.OutputWake.Signal();
  p.CommWake.Signal();
  p.Processed.Set();
  p.CommEvent.Set();
  if (output.joinable()) output.join();
  if (comm.joinable()) comm.join();
  if (dispatch.joinable()) dispatch.join();
  std::lock_guard<std::recursive_mutex> g(p.Lock);
  p.DispatchMode = dmNoDispatch;
}

}  // namespace zc::detail
