// The dispatcher's record of one open port and the internals its parts share
// (port table, rings, threads, triggers, the device layers' output entries).
// Not for use outside the dispatcher and its device layers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "connection/port/AutoEvent.h"
#include "connection/port/DeviceLayer.h"
#include "connection/port/TriggerMatch.h"
#include "connection/port/TriggerTables.h"
#include "connection/port/ZcPort.h"
#include "connection/port/WakeFd.h"
#include "platform/Messages.h"

namespace zc::detail {

struct THandlerNode {
  platform::MsgHandle Window = 0;
  TTriggerHandlerProc Proc = nullptr;
  void* Context = nullptr;
  bool PassOn = true;
  std::atomic<bool> Deleted{false};
  std::atomic<std::uint8_t> Avail{adSend};
  platform::NoticeFlag Notice;  // the avail notice waiting for the window (dispatch thread only)
};

struct TPortRecord {
  TDeviceLayerProcs Layer{};
  std::uint16_t Handle = 0;
  std::atomic<int> Device{-1};
  int LastWriteResult = 0;
  std::uint32_t LineErrors = 0;
  std::uint16_t EventMask = evPortMask;
  std::uint16_t InSize = 0;
  std::uint16_t OutSize = 0;
  std::uint8_t ModemStatus = 0;
  bool ProtocolActive = false;
  TDcb Dcb;
  std::uint16_t Options = 0;
  bool DtrState = false;
  bool RtsState = false;
  bool Attached = false;
  std::vector<std::shared_ptr<THandlerNode>> Handlers;  // newest first
  TTriggerSave Triggers;
  void* UserData[10] = {};

  // Trigger scan state.
  std::uint16_t ScanPos = 0;
  std::uint32_t Unscanned = 0;      // bytes between the scan position and the head
  std::uint64_t ScanSeq = 0;        // bytes scanned so far (tells positions of different laps apart)
  std::uint64_t LastAvailSeq = ~0ull;
  bool ScanFedPending = false;      // the byte at the scan position was already matched
  TTriggerScan Scan;                // made from the data triggers when they change
  bool ScanTablesStale = true;
  bool StatusPass = false;
  bool FiredInPass[MaxStatusTriggers] = {};
  bool Reallocated[MaxTriggerHandle + 1] = {};

  // Receive-dispatch state.
  bool DispatchingAvail = false;
  std::uint16_t Consumed = 0;  // what the procedure handler being called has read
  std::uint16_t LargestConsumed = 0;
  // What each window (by its message sink; 0: a reader in no handler) has
  // read in this delivery. Not set back for each handler: a window also
  // reads outside its own turn, in a message it posted to itself or in a
  // command mode that runs on after its send timed out.
  std::vector<std::pair<platform::MsgHandle, std::uint16_t>> SinkConsumed;
  std::thread::id DeliveringThread;  // the thread that calls the handlers
  std::uint32_t DirectTaken = 0;  // bytes taken at once during a delivery (poReadDirect)
  bool FlushedInDelivery = false;
  std::uint16_t FlushedCount = 0;  // unread bytes a flush in this delivery threw away

  // Threads.
  std::recursive_mutex Lock;
  std::atomic<bool> Stop{false};
  std::atomic<std::uint16_t> DispatchMode{dmNoDispatch};
  std::thread CommThread, DispatchThread, OutputThread;
  std::thread::id DispatchThreadId;  // under Lock
  TWakeFd CommWake;    // wakes the comm-event thread (stop, room in a full ring)
  TWakeFd OutputWake;  // output ready, flush request, stop
  TAutoEvent CommEvent;  // comm-event thread -> dispatch thread
  TAutoEvent Processed;  // dispatch thread -> comm-event thread
  std::atomic<std::uint16_t> EventWord{0};
  std::atomic<bool> CommPending{false};
  std::atomic<bool> StatusCheck{false};  // a status pass is wanted (arming, output, lines, errors)
  std::atomic<bool> FlushRequest{false};
  std::mutex FlushMu;
  std::condition_variable FlushCv;
  std::uint64_t FlushAcks = 0;  // under FlushMu
  int WriteTimeoutMs = 60000;

  // Rings.
  std::atomic<bool> RingLatch{false};
  std::unique_ptr<std::uint8_t[]> Out;
  std::uint16_t OutHead = 0, OutTail = 0;
  bool OutFull = false;
  std::condition_variable_any OutEmptied;  // with Lock: the output ring became empty
  std::unique_ptr<std::uint8_t[]> Rx;
  std::uint16_t RxHead = 0, RxTail = 0;
  std::atomic<bool> RxFull{false};

  // Dispatch flags.
  std::atomic<bool> DispatchRunning{false};
  std::atomic<bool> Closing{false};
  bool FreeByDispatch = false;  // closed during a delivery: the dispatch thread frees it
  platform::SendCancel WindowSends;  // ClosePort releases a delivery waiting for a window
  bool OutputSent = false;
};

using PortPtr = std::shared_ptr<TPortRecord>;

// The record of an open port (null for a bad handle); keeps it alive while held.
PortPtr GetPort(int port);
// The first open port whose device handle and OpenComm entry are these.
PortPtr FindPortByHandle(int device, int (*openComm)(const char*, std::uint16_t, std::uint16_t));

// Output-side entries shared by the device layers that have an output ring.
// Queues output for the output thread. With writeNow (a non-blocking write
// of the device layer, or null), output that finds the ring empty goes to
// the device at once and only what the device does not take is queued: a
// stream then needs no hand-over to the output thread while the line keeps
// up. With writeWithin as well (waits up to about ms for room and writes
// what the device takes by then; 0 when none came), a device that is full
// for a moment gets the rest after a short wait. The bytes taken (written
// or queued).
int QueueOutput(int device, int (*openComm)(const char*, std::uint16_t, std::uint16_t), const void* buf, int count,
                int (*writeNow)(int device, const void* buf, int count) = nullptr,
                int (*writeWithin)(int device, const void* buf, int count, int ms) = nullptr);
int FlushOutputRing(int device, int (*openComm)(const char*, std::uint16_t, std::uint16_t));

// Runs f on the port's record under its lock; bad for a bad handle.
template <class R, class F>
R Locked(int port, R bad, F&& f) {
  PortPtr p = GetPort(port);
  if (!p) return bad;
  std::lock_guard<std::recursive_mutex> g(p->Lock);
  return f(*p);
}

// Ring arithmetic and helpers (callers hold the port's lock).
std::uint16_t OutWaiting(const TPortRecord& p);
std::uint32_t RxUnread(const TPortRecord& p);
void RefreshLineStatus(TPortRecord& p);
int WriteDcb(TPortRecord& p);

// Threads (PortThreads.cpp).
void StartThreads(const PortPtr& p);
void StopThreads(TPortRecord& p);
// Frees a port whose threads have stopped: closes the device, clears the slot.
void ReleasePort(TPortRecord& p);
// Wakes the dispatch thread for a status pass. It looks at the status
// triggers only when asked: whatever may make one hold asks.
void RequestStatusCheck(TPortRecord& p);
// Whether a status trigger of this kind is armed (under the lock).
bool StatusArmed(const TPortRecord& p, std::uint16_t kind);
// Asks for a pass when the output ring now meets an armed output trigger's
// level (under the lock; the ring was emptied or drained).
void OutputLevelChanged(TPortRecord& p);

// Triggers (PortTriggers.cpp), run on the dispatch thread.
void ClearTriggers(TPortRecord& p);
bool CheckDataTriggers(TPortRecord& p);
bool CheckStatusTriggers(TPortRecord& p);
bool CheckTimerTriggers(TPortRecord& p);
bool SendTriggerEvent(TPortRecord& p, std::uint32_t msg, std::uint16_t wParam, std::uint16_t data);

}  // namespace zc::detail
