// Triggers: the avail count, data texts, timers and line/buffer conditions,
// and their delivery to the port's handlers, newest first.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <thread>

#include "connection/port/PortRecord.h"
#include "connection/port/TriggerMatch.h"
#include "connection/ZcErrors.h"
#include "platform/Guard.h"

namespace zc {

using detail::PortPtr;
using detail::TPortRecord;
using detail::Locked;

namespace detail {

// Finds which trigger has come true and hands it to the port's handlers, while the public
// functions below edit the trigger tables under the port's lock. The dispatch thread calls the
// three Check functions in loops: each looks for the next thing to report, settles its own state,
// drops the lock and goes through SendTriggerEvent, and a true result asks the caller to look
// again. Handlers run without the lock and may add, arm or remove triggers, so nothing read from
// the tables before a delivery may be relied on after it. Received bytes stay in the ring until
// the avail or data delivery that offers them has ended. A trigger handle leads through the
// Handles table to a kind and a slot in that kind's array.
void AdvanceTail(TPortRecord& p, std::uint32_t n);


void ClearTriggers(TPortRecord& p) {
  p.Triggers = TTriggerSave{};
  std::fill(std::begin(p.Reallocated), std::end(p.Reallocated), false);
  std::fill(std::begin(p.FiredInPass), std::end(p.FiredInPass), false);
  p.StatusPass = false;
  // Bytes already in the ring count as scanned, so triggers added later match only what arrives
  // from here on.
  p.ScanPos = p.RxHead;
  p.Unscanned = 0;
  p.ScanFedPending = false;
  // A value ScanSeq does not reach in practice, so the next avail check is not taken for a repeat.
  p.LastAvailSeq = ~0ull;
  p.ScanTablesStale = true;
}

// Offers one event to the handlers in list order until one without PassOn has had it. False means
// the port is closing or, for an avail event, that the bytes offered were not all taken; the
// caller's loop then stops instead of offering the rest again at once.
bool SendTriggerEvent(TPortRecord& p, std::uint32_t msg, std::uint16_t wParam, std::uint16_t data) {
  std::vector<std::shared_ptr<THandlerNode>> nodes;
  {
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    if (p.Closing || p.Stop) return false;
    p.DispatchRunning = true;
    p.DispatchingAvail = msg == msgTriggerAvail || msg == msgTriggerData;
    p.LargestConsumed = 0;
    p.SinkConsumed.clear();
    p.DeliveringThread = std::this_thread::get_id();
    p.DirectTaken = 0;
    p.FlushedInDelivery = false;
    p.FlushedCount = 0;
    std::fill(std::begin(p.Reallocated), std::end(p.Reallocated), false);
    // A copy, because handlers run without the lock and may register or deregister others
    // meanwhile. A handler added during this delivery first sees the next one.
    nodes = p.Handlers;
  }
  // The port handle goes in the high half, the data in the low: handle 3 with data 5 gives
  // 0x00030005.
  const std::int32_t lParam = static_cast<std::int32_t>((static_cast<std::uint32_t>(p.Handle) << 16) | data);
  bool ok = true;
  for (const auto& node : nodes) {
    const bool proc = !node->Window;
    {
      std::lock_guard<std::recursive_mutex> g(p.Lock);
      if (p.Closing) {
        ok = false;
        break;
      }
      // Each handler sees the bytes again, less what a handler flushed: that
      // is gone for the handlers after it too, and for a reader outside them
      // (a terminal switched on again by the flushing transfer's finish).
      // A window's own count goes on over the delivery (ReadCount).
      p.Consumed = p.FlushedCount;
    }
    if (!node->Deleted) {
      if (!proc && msg == msgTriggerAvail && node->Avail != adSend) {
        // With adNotice the handler is not waited for; the notices posted share one flag until
        // another kind of message drops it. Any other mode but adSend posts nothing, yet PassOn
        // below still decides whether older handlers are asked.
        if (node->Avail == adNotice) {
          if (!node->Notice) node->Notice = std::make_shared<std::atomic<bool>>(false);
          platform::PostNotice(node->Window, msg, wParam, lParam, node->Notice);
        }
      } else if (!proc) {
        // An avail notice after this one must not be folded into one queued before it.
        node->Notice.reset();
        platform::SendMessageTimeout(node->Window, msg, wParam, lParam, 1000, nullptr, &p.WindowSends);
      } else
        platform::Guarded("trigger handler", [&] { node->Proc(0, msg, wParam, lParam, node->Context); });
    }
    std::lock_guard<std::recursive_mutex> g(p.Lock);
    // Every handler is offered the same bytes, so the counts are compared, not added up.
    p.LargestConsumed = std::max(p.LargestConsumed, p.Consumed);
    if (p.Closing) {
      ok = false;
      break;
    }
    // The handler removed this trigger and its number was given out again: the handlers after it
    // would take the event for the new trigger. An avail event carries a byte count in wParam, not
    // a handle, so it is left out; the range check protects the index.
    if (msg != msgTriggerAvail && wParam <= MaxTriggerHandle && p.Reallocated[wParam]) break;
    if (!node->PassOn) break;
  }
  std::lock_guard<std::recursive_mutex> g(p.Lock);
  if (p.DispatchingAvail) {
    p.DispatchingAvail = false;
    if (p.Options & poReadDirect) {
      if (msg == msgTriggerAvail && p.DirectTaken < wParam) ok = false;
    } else {
      // The handler or sink that got furthest decides. If 40 bytes are offered and two handlers
      // take 10 and 30, the tail moves by 30, and an avail delivery returns false because 10 are
      // left.
      std::uint16_t consumed = std::max(p.LargestConsumed, p.Consumed);
      for (const auto& entry : p.SinkConsumed) consumed = std::max(consumed, entry.second);
      AdvanceTail(p, consumed);
      if (msg == msgTriggerAvail && consumed != wParam) ok = false;
    }
  }
  if (p.FlushedInDelivery) {
    // What was flushed is not matched any more.
    p.ScanPos = p.RxHead;
    p.Unscanned = 0;
    p.ScanFedPending = false;
    p.FlushedInDelivery = false;
  }
  p.FlushedCount = 0;
  p.Consumed = 0;
  p.SinkConsumed.clear();
  p.DeliveringThread = {};
  p.DispatchRunning = false;
  return ok;
}

// Scans new bytes up to the first one that completes a text, and reports the plain bytes before
// that text ahead of the match itself. That can take two calls: the first delivers the avail event
// and leaves ScanFedPending set, the next finds the Found marks still there and delivers the data
// triggers.
bool CheckDataTriggers(TPortRecord& p) {
  std::unique_lock<std::recursive_mutex> l(p.Lock);
  auto& data = p.Triggers.Data;
  const std::uint16_t avail = p.Triggers.AvailLength;
  // A match held over from the last call still has to be worked off, even if its trigger has been
  // removed since.
  bool anyTrigger = p.ScanFedPending;
  for (const auto& t : data) anyTrigger = anyTrigger || (t.Handle && t.Length);
  if (!anyTrigger) {
    // Nothing to match: the whole span is scanned at once.
    p.ScanPos = p.RxHead;
    p.ScanSeq += p.Unscanned;
    p.Unscanned = 0;
  }
  if (anyTrigger && p.ScanTablesStale) {
    PrepareTriggerScan(p.Scan, data);
    p.ScanTablesStale = false;
  }
  while (p.Unscanned > 0) {
    // A byte offered once is not offered again after an avail delivery.
    if (!p.ScanFedPending) {
      // One run ends at the ring's end at the latest. With 25 bytes unscanned and 10 places left
      // before the end, this round scans 10 and the next 15.
      const std::size_t run = std::min<std::size_t>(p.Unscanned, RxRingSize - p.ScanPos);
      const std::size_t at = ScanDataTriggers(data, p.Scan, &p.Rx[p.ScanPos], run);
      p.ScanPos = static_cast<std::uint16_t>((p.ScanPos + at) % RxRingSize);
      p.Unscanned -= static_cast<std::uint32_t>(at);
      p.ScanSeq += at;
      // The whole run went by without a match. Otherwise ScanPos now stands on the byte that
      // completed one, and Unscanned still counts that byte.
      if (at == run) continue;
    }
    const std::uint16_t pos = p.ScanPos;
    bool any = false;
    int longest = 0;
    for (auto& t : data) {
      if (t.Handle && t.Length && t.Found) {
        any = true;
        longest = std::max<int>(longest, t.Length);
      }
    }
    // The trigger that matched was removed or replaced during the avail delivery: step over the
    // byte and go on scanning.
    if (!any) {
      p.ScanPos = static_cast<std::uint16_t>((pos + 1) % RxRingSize);
      --p.Unscanned;
      ++p.ScanSeq;
      p.ScanFedPending = false;
      continue;
    }
    if (avail != 0 && p.LastAvailSeq != p.ScanSeq) {
      // Unread bytes up to and including the matching one. With 20 unread and 6 unscanned this is
      // 15; a text of 5 leaves 10 bytes before it, which are offered first if AvailLength is 10 or
      // less.
      std::uint32_t upTo = RxUnread(p) - (p.Unscanned - 1);
      // Compared as signed numbers: if part of the text has already been read, upTo can be less
      // than longest, and an unsigned difference would come out huge.
      if (static_cast<int>(upTo) - longest >= avail) {
        p.ScanFedPending = true;
        // Remembers that this position was offered, so the next call goes on to the match instead
        // of repeating the avail event.
        p.LastAvailSeq = p.ScanSeq;
        auto before = static_cast<std::uint16_t>(upTo - static_cast<std::uint32_t>(longest));
        l.unlock();
        return SendTriggerEvent(p, msgTriggerAvail, before, 0);
      }
    }
    // Several texts can end on the same byte. Their handles and lengths are copied and the marks
    // cleared under the lock, since a handler may change the table while the list is delivered.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> fire;
    for (auto& t : data)
      if (t.Handle && t.Found) {
        t.Found = false;
        fire.emplace_back(t.Handle, t.Length);
      }
    // The byte is stepped over before the lock is dropped, so a match is not found a second time.
    p.ScanPos = static_cast<std::uint16_t>((pos + 1) % RxRingSize);
    --p.Unscanned;
    ++p.ScanSeq;
    p.ScanFedPending = false;
    l.unlock();
    bool ok = true;
    for (auto [h, len] : fire) {
      if (p.Closing) return false;
      ok = SendTriggerEvent(p, msgTriggerData, h, len);
    }
    return ok;
  }
  std::uint32_t unread = RxUnread(p);
  // All bytes are scanned. LastAvailSeq keeps the same position from being offered twice in a row,
  // which would keep the caller's loop turning when a handler takes nothing.
  if (avail != 0 && p.ScanSeq != p.LastAvailSeq && unread >= avail && unread > 0) {
    p.LastAvailSeq = p.ScanSeq;
    l.unlock();
    return SendTriggerEvent(p, msgTriggerAvail, static_cast<std::uint16_t>(unread), 0);
  }
  return false;
}

// Fires at most one trigger per call and returns true after it, so StatusPass starts again at the
// top of a table the handler may have changed.
bool CheckStatusTriggers(TPortRecord& p) {
  std::unique_lock<std::recursive_mutex> l(p.Lock);
  for (int i = 0; i < MaxStatusTriggers; ++i) {
    TStatusTrigger& s = p.Triggers.Status[static_cast<std::size_t>(i)];
    // A trigger that its handler arms again waits for the next pass; if its condition still held,
    // it would otherwise fire without end.
    if (!s.Handle || !s.Armed || p.FiredInPass[i]) continue;
    bool holds = false;
    std::uint16_t data = 0;
    switch (s.Kind) {
      case stModem:
        // The high byte of Value is the mask, the low byte the lines as they were when armed.
        // Value 0x3010 against a ModemStatus of 0x30 leaves 0x20, a change in a watched line.
        holds = (((s.Value & 0xFF) ^ p.ModemStatus) & (s.Value >> 8)) != 0;
        break;
      case stLine:
        holds = (s.Value & p.LineErrors) != 0;
        // From here Value holds the errors seen instead of the mask; SetStatusTrigger writes a new
        // mask when it arms the trigger again.
        if (holds) s.Value = static_cast<std::uint16_t>(p.LineErrors);
        break;
      case stOutBuffFree: {
        std::uint16_t free = static_cast<std::uint16_t>(p.OutSize - OutWaiting(p));
        holds = free >= s.Value;
        data = free;
        break;
      }
      case stOutBuffUsed: {
        RefreshLineStatus(p);
        std::uint16_t used = OutWaiting(p);
        holds = used <= s.Value;
        data = used;
        break;
      }
      case stOutSent:
        holds = p.OutputSent;
        // The flag is used up by the first trigger that reports it.
        if (holds) p.OutputSent = false;
        break;
      default:
        break;
    }
    if (!holds) continue;
    s.Armed = false;
    // Tells StatusPass that there are FiredInPass marks to clear when the pass ends.
    p.StatusPass = true;
    p.FiredInPass[i] = true;
    std::uint16_t handle = s.Handle;
    l.unlock();
    SendTriggerEvent(p, msgTriggerStatus, handle, data);
    return !p.Closing;
  }
  return false;
}

bool CheckTimerTriggers(TPortRecord& p) {
  std::unique_lock<std::recursive_mutex> l(p.Lock);
  for (auto& t : p.Triggers.Timers) {
    if (!t.InUse || !t.Armed || !TickTimerDone(t.Timer)) continue;
    // Disarmed before the delivery, not after, so a handler that starts the timer again from
    // inside the call keeps it armed.
    t.Armed = false;
    std::uint16_t handle = t.Handle;
    l.unlock();
    SendTriggerEvent(p, msgTriggerTimer, handle, 0);
    return !p.Closing;
  }
  return false;
}

}  // namespace detail

namespace {

// Gives out the lowest free handle, so a number just removed can come back at once; the
// Reallocated mark lets a running delivery notice that. Slots are stored counting from 1, because
// 0 marks a free entry.
int AllocHandle(TPortRecord& p, std::uint8_t kind, int slot) {
  for (int h = 2; h <= MaxTriggerHandle; ++h) {
    THandleEntry& e = p.Triggers.Handles[static_cast<std::size_t>(h)];
    if (e.Slot == 0) {
      e.Slot = static_cast<std::uint16_t>(slot);
      e.Kind = kind;
      p.Reallocated[h] = true;
      return h;
    }
  }
  return ecNoMoreTriggers;
}

// The 0-based slot of a handle of the given kind, or -1.
int SlotOf(const TPortRecord& p, std::uint16_t handle, std::uint8_t kind, int slots) {
  // The handle comes from the caller, so it is checked before it is used as an index. A handle of
  // another kind is refused too, and the result can index an array of the given size without
  // further checks.
  if (handle < 2 || handle > MaxTriggerHandle) return -1;
  const THandleEntry& e = p.Triggers.Handles[handle];
  if (e.Kind != kind || e.Slot < 1 || e.Slot > slots) return -1;
  return e.Slot - 1;
}

}  // namespace

// Puts the handler at the front of the list, so it is asked before the older ones. A window takes
// precedence: proc is then ignored. With neither, the call fails and the list stays as it was.
int RegisterTriggerHandler(int port, platform::MsgHandle window, TTriggerHandlerProc proc, bool passOn,
                           void* context) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    try {
      auto node = std::make_shared<detail::THandlerNode>();
      node->Window = window;
      node->Proc = window ? nullptr : proc;
      node->Context = context;
      node->PassOn = passOn;
      if (!window && !proc) return ecBadArgument;
      p.Handlers.insert(p.Handlers.begin(), std::move(node));
    } catch (const std::bad_alloc&) {
      return ecOutOfMemory;
    }
    return 0;
  });
}

// Removes the newest matching entry. A window is matched by itself, a proc only together with its
// context; finding no match is not an error.
int DeregisterTriggerHandler(int port, platform::MsgHandle window, TTriggerHandlerProc proc, void* context) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    auto it = std::find_if(p.Handlers.begin(), p.Handlers.end(), [&](const auto& n) {
      if (window) return n->Window == window;
      return proc && n->Proc == proc && n->Context == context;
    });
    if (it != p.Handlers.end()) {
      // A delivery holds its own list of the nodes; the mark keeps it from calling this one.
      (*it)->Deleted = true;
      p.Handlers.erase(it);
    }
    return 0;
  });
}

// Changes the newest registration of this window; a window that is not registered gives
// ecBadArgument.
int SetAvailDelivery(int port, platform::MsgHandle window, TAvailDelivery how) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (!window || how > adNone) return ecBadArgument;
    for (auto& n : p.Handlers)
      if (n->Window == window) {
        n->Avail = how;
        return 0;
      }
    return ecBadArgument;
  });
}

// A count of 0 turns the avail trigger off. With 10, an avail event waits until at least 10 bytes
// are unread.
int SetTriggerLength(int port, std::uint16_t count) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    p.Triggers.AvailLength = count;
    return 0;
  });
}

// Needs both a free slot and a free handle; the timer does not run until SetTimerTrigger starts
// it.
int AddTimerTrigger(int port) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    for (int i = 0; i < MaxTimerTriggers; ++i) {
      TTimerTrigger& t = p.Triggers.Timers[static_cast<std::size_t>(i)];
      if (t.InUse) continue;
      int h = AllocHandle(p, tkTimer, i + 1);
      if (h < 0) return h;
      t = TTimerTrigger{};
      t.Handle = static_cast<std::uint16_t>(h);
      t.InUse = true;
      return h;
    }
    return ecNoMoreTriggers;
  });
}

// The text need not end in a zero byte, as length decides. A null text or a length of 0 takes up a
// slot and a handle but matches nothing.
int AddDataTrigger(int port, const char* text, std::uint16_t length, bool ignoreCase) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (length > MaxTriggerLen) return ecTriggerTooLong;
    for (int i = 0; i < MaxDataTriggers; ++i) {
      TDataTrigger& t = p.Triggers.Data[static_cast<std::size_t>(i)];
      if (t.Handle) continue;
      int h = AllocHandle(p, tkData, i + 1);
      if (h < 0) return h;
      t = TDataTrigger{};
      t.Handle = static_cast<std::uint16_t>(h);
      t.Length = text ? length : 0;
      t.IgnoreCase = ignoreCase;
      p.ScanTablesStale = true;
      for (int k = 0; k < t.Length; ++k) {
        // Made unsigned first: toupper is undefined for negative values other than EOF, which a
        // plain char above 127 can be.
        auto c = static_cast<std::uint8_t>(text[k]);
        t.Text[static_cast<std::size_t>(k)] = static_cast<char>(ignoreCase ? std::toupper(c) : c);
      }
      return h;
    }
    return ecNoMoreTriggers;
  });
}

int AddDataTriggerStr(int port, const char* text, bool ignoreCase) {
  std::size_t n = text ? std::strlen(text) : 0;
  // Without the limit a text of 65541 characters would wrap to a length of 5 and be registered as
  // its first five characters.
  return AddDataTrigger(port, text, static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF)), ignoreCase);
}

int AddStatusTrigger(int port, std::uint16_t kind) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (kind > stOutSent) return ecBadArgument;
    for (int i = 0; i < MaxStatusTriggers; ++i) {
      TStatusTrigger& s = p.Triggers.Status[static_cast<std::size_t>(i)];
      if (s.Handle) continue;
      int h = AllocHandle(p, tkStatus, i + 1);
      if (h < 0) return h;
      s = TStatusTrigger{};
      s.Handle = static_cast<std::uint16_t>(h);
      s.Kind = kind;
      return h;
    }
    return ecNoMoreTriggers;
  });
}

// Frees the slot and the handle together. Unknown or already free handles return 0, so removing
// twice does no harm unless the number has been given out again in between.
int RemoveTrigger(int port, std::uint16_t handle) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (handle == AvailTriggerHandle) {
      p.Triggers.AvailLength = 0;
      return 0;
    }
    if (handle < 2 || handle > MaxTriggerHandle) return 0;
    THandleEntry& e = p.Triggers.Handles[handle];
    if (e.Slot == 0) return 0;
    auto slot = static_cast<std::size_t>(e.Slot - 1);
    switch (e.Kind) {
      // The slot is checked against the array size because RestoreTriggers takes over the Handles
      // table as the caller passes it.
      case tkTimer: if (slot < MaxTimerTriggers) p.Triggers.Timers[slot] = TTimerTrigger{}; break;
      case tkData:
        if (slot < MaxDataTriggers) p.Triggers.Data[slot] = TDataTrigger{};
        p.ScanTablesStale = true;
        break;
      case tkStatus: if (slot < MaxStatusTriggers) p.Triggers.Status[slot] = TStatusTrigger{}; break;
      default: break;
    }
    e = THandleEntry{};
    return 0;
  });
}

int SetTimerTrigger(int port, std::uint16_t handle, std::int32_t ticks, bool activate) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    int slot = SlotOf(p, handle, tkTimer, MaxTimerTriggers);
    if (slot < 0) return ecBadTriggerHandle;
    TTimerTrigger& t = p.Triggers.Timers[static_cast<std::size_t>(slot)];
    if (activate) {
      // Zero ticks start the timer again with the length used last, which also survives switching
      // it off.
      if (ticks != 0) t.Ticks = ticks;
      SetTickTimer(t.Timer, t.Ticks);
      t.Armed = true;
      p.CommEvent.Set();  // the dispatch thread sleeps until the deadline it knew
    } else {
      t.Armed = false;
    }
    return 0;
  });
}

int TimerTriggerRemaining(int port, std::uint16_t handle, std::int32_t& ticks) {
  ticks = 0;
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    int slot = SlotOf(p, handle, tkTimer, MaxTimerTriggers);
    if (slot < 0) return ecBadTriggerHandle;
    // A timer that has run out reports 0, not a negative rest.
    ticks = std::max(0, TicksRemaining(p.Triggers.Timers[static_cast<std::size_t>(slot)].Timer));
    return 0;
  });
}

// Arms or disarms a status trigger; how value is read depends on the kind. Any report comes from
// the dispatch thread, not from inside this call.
int SetStatusTrigger(int port, std::uint16_t handle, std::uint16_t value, bool activate) {
  PortPtr pp = detail::GetPort(port);
  if (!pp) return ecBadHandle;
  {
    std::lock_guard<std::recursive_mutex> g(pp->Lock);
    TPortRecord& p = *pp;
    int slot = SlotOf(p, handle, tkStatus, MaxStatusTriggers);
    if (slot < 0) return ecBadTriggerHandle;
    TStatusTrigger& s = p.Triggers.Status[static_cast<std::size_t>(slot)];
    if (!activate) {
      s.Armed = false;
      return 0;
    }
    switch (s.Kind) {
      case stModem: {
        std::uint8_t mask = static_cast<std::uint8_t>(value);
        // Keeps the mask together with the present state of its lines, so only a change from now
        // on counts: mask 0x30 with ModemStatus 0x10 gives 0x3010.
        s.Value = static_cast<std::uint16_t>((mask << 8) | (mask & p.ModemStatus));
        break;
      }
      // Moves the caller's four bits to where LineErrors is tested: 0x05 becomes 0x0A.
      case stLine: s.Value = static_cast<std::uint16_t>((value & 0x0F) << 1); break;
      default: s.Value = value; break;
    }
    s.Armed = true;
  }
  // A condition that already holds is reported now, not at the next idle pass.
  detail::RequestStatusCheck(*pp);
  return 0;
}

// Returns 0 for a port or handle that is not valid, instead of an error code.
std::uint16_t GetStatusTriggerKind(int port, std::uint16_t handle) {
  return Locked(port, std::uint16_t{0}, [&](TPortRecord& p) -> std::uint16_t {
    int slot = SlotOf(p, handle, tkStatus, MaxStatusTriggers);
    return slot < 0 ? 0 : p.Triggers.Status[static_cast<std::size_t>(slot)].Kind;
  });
}

// Copies the whole table with handles, armed states and avail length; the scan position in the
// ring is not part of it.
int SaveTriggers(int port, TTriggerSave& save) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    save = p.Triggers;
    return 0;
  });
}

// Replaces the whole table: saved handles become valid again, and those given out since the save
// are lost. Timers keep their absolute start, so one that ran out in the meantime is due at once.
int RestoreTriggers(int port, const TTriggerSave& save) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    p.Triggers = save;
    p.ScanTablesStale = true;
    for (auto& t : p.Triggers.Data) {
      // A half-matched text belongs to bytes seen before the save; continued with the present
      // stream it could report a text that never arrived in one piece.
      t.Match.fill(0);
      t.Found = false;
    }
    // Triggers that come back armed are looked at as if armed now.
    detail::RequestStatusCheck(p);
    return 0;
  });
}

}  // namespace zc
