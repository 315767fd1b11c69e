// The receive ring (8192 bytes) and the output ring (OutSize bytes) and every
// routine that writes to or reads from them.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "connection/port/PortRecord.h"
#include "connection/ZcErrors.h"

namespace zc {

using detail::PortPtr;
using detail::TPortRecord;
using detail::Locked;

namespace detail {

namespace {
// The longest a writer waits for a full device before the ring takes over.
constexpr int kDirectWaitMs = 2;
}  // namespace

std::uint16_t OutWaiting(const TPortRecord& p) {
  if (p.OutFull) return p.OutSize;
  if (p.OutHead >= p.OutTail) return static_cast<std::uint16_t>(p.OutHead - p.OutTail);
  return static_cast<std::uint16_t>(p.OutSize - p.OutTail + p.OutHead);
}

std::uint32_t RxUnread(const TPortRecord& p) {
  if (p.RxHead == p.RxTail) return p.RxFull ? RxRingSize : 0;
  return static_cast<std::uint32_t>((p.RxHead - p.RxTail + RxRingSize) % RxRingSize);
}

void RefreshLineStatus(TPortRecord& p) {
  // Only the error bits: the queue counts take the tty's write lock, which
  // stalls the kernel's delivery of input on every read.
  int bits = p.Layer.GetCommError(p.Device, nullptr);
  if (bits <= 0) return;
  const std::uint32_t fresh = static_cast<std::uint32_t>(bits) & 31 & ~p.LineErrors;
  p.LineErrors |= fresh;
  // Whoever reads an error first: a line-error trigger learns of it now.
  if (fresh && StatusArmed(p, stLine)) RequestStatusCheck(p);
}

int QueueOutput(int device, int (*openComm)(const char*, std::uint16_t, std::uint16_t), const void* buf, int count,
                int (*writeNow)(int device, const void* buf, int count),
                int (*writeWithin)(int device, const void* buf, int count, int ms)) {
  PortPtr p = FindPortByHandle(device, openComm);
  if (!p) return -103;
  std::lock_guard<std::recursive_mutex> g(p->Lock);
  std::uint16_t waiting = OutWaiting(*p);
  const auto* src = static_cast<const std::uint8_t*>(buf);
  int direct = 0;
  // An empty ring means the output thread is not writing (it empties the
  // ring only after a write), so the order of the bytes is kept.
  if (writeNow && waiting == 0 && count > 0 && p->DispatchMode == dmThreads && !p->FlushRequest) {
    direct = std::max(0, writeNow(device, src, count));
    // A device full for a moment (a pty whose reader is at work) takes the
    // rest here after a short wait. Handed to the output thread, the rest
    // would have that thread woken by every read at the far end, and this
    // one by the output thread, which costs both ends more than the bytes.
    // A slow line does not get room that soon and is left to the ring.
    if (writeWithin && direct < count) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDirectWaitMs);
      while (direct < count && !p->FlushRequest && !p->Closing && !p->Stop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        const int n = writeWithin(device, src + direct, count - direct, static_cast<int>(left));
        if (n <= 0) break;
        direct += n;
      }
    }
    if (direct == count) return count;
    src += direct;
    count -= direct;
  }
  int n = std::min(count, p->OutSize - waiting);
  if (n <= 0) return direct > 0 ? direct : (count <= 0 ? 0 : n);
  int first = std::min(n, p->OutSize - p->OutHead);
  std::memcpy(p->Out.get() + p->OutHead, src, static_cast<std::size_t>(first));
  if (n > first) std::memcpy(p->Out.get(), src + first, static_cast<std::size_t>(n - first));
  p->OutHead = static_cast<std::uint16_t>((p->OutHead + n) % p->OutSize);
  if (p->OutHead == p->OutTail) p->OutFull = true;
  // A busy output thread goes on by itself; only an idle one needs waking.
  if (waiting == 0) p->OutputWake.Signal();
  return direct + n;
}

int FlushOutputRing(int device, int (*openComm)(const char*, std::uint16_t, std::uint16_t)) {
  PortPtr p = FindPortByHandle(device, openComm);
  if (!p) return -103;
  bool threads;
  {
    std::lock_guard<std::recursive_mutex> g(p->Lock);
    threads = p->DispatchMode == dmThreads && std::this_thread::get_id() != p->OutputThread.get_id();
  }
  if (threads) {
    // The output thread empties the ring between two writes and answers;
    // waited for without the port's lock, and not for ever.
    std::unique_lock<std::mutex> l(p->FlushMu);
    std::uint64_t before = p->FlushAcks;
    p->FlushRequest = true;
    p->OutputWake.Signal();
    // Emptied by the output thread itself: it may already be writing new output.
    if (p->FlushCv.wait_for(l, std::chrono::milliseconds(1000), [&] { return p->FlushAcks != before; })) return 0;
  }
  std::lock_guard<std::recursive_mutex> g(p->Lock);
  p->OutHead = p->OutTail = 0;
  p->OutFull = false;
  p->OutEmptied.notify_all();
  OutputLevelChanged(*p);
  return 0;
}

}  // namespace detail

namespace {

// Readers count instead of taking while an avail or data delivery runs.
bool Counting(const TPortRecord& p) { return p.DispatchingAvail && !(p.Options & poReadDirect); }

// The count a reader goes by during a delivery. Procedure handlers run on
// the delivering thread, one after the other, each from where the delivery
// started. A window goes by its own count for the whole delivery, whether
// it reads in its turn or outside it; so does a reader in no handler.
std::uint16_t& ReadCount(TPortRecord& p) {
  if (std::this_thread::get_id() == p.DeliveringThread) return p.Consumed;
  const platform::MsgHandle sink = platform::RunningSink();
  for (auto& [h, n] : p.SinkConsumed)
    if (h == sink) return n;
  p.SinkConsumed.emplace_back(sink, p.FlushedCount);
  return p.SinkConsumed.back().second;
}

std::uint32_t Readable(TPortRecord& p) {
  std::uint32_t unread = detail::RxUnread(p);
  if (!Counting(p)) return unread;
  const std::uint16_t counted = ReadCount(p);
  return unread > counted ? unread - counted : 0;
}

void CopyOut(const TPortRecord& p, std::uint32_t offset, void* buf, std::uint32_t n) {
  std::uint32_t start = (p.RxTail + offset) % RxRingSize;
  std::uint32_t first = std::min(n, RxRingSize - start);
  auto* dst = static_cast<std::uint8_t*>(buf);
  std::memcpy(dst, p.Rx.get() + start, first);
  if (n > first) std::memcpy(dst + first, p.Rx.get(), n - first);
}

// Moves the tail; a full ring that gets room lets the device be read again.
void Take(TPortRecord& p, std::uint32_t n) {
  if (n == 0) return;
  p.RxTail = static_cast<std::uint16_t>((p.RxTail + n) % RxRingSize);
  if (p.RxFull.exchange(false)) p.CommWake.Signal();
  if (p.DispatchRunning) p.DirectTaken += n;
}

int Read(int port, void* buf, std::uint16_t max, bool remove) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    std::uint32_t n = std::min<std::uint32_t>(max, Readable(p));
    if (n == 0) return 0;
    if (Counting(p)) {
      std::uint16_t& counted = ReadCount(p);
      CopyOut(p, counted, buf, n);
      if (remove) counted = static_cast<std::uint16_t>(counted + n);
    } else {
      CopyOut(p, 0, buf, n);
      if (remove) Take(p, n);
    }
    return static_cast<int>(n);
  });
}

}  // namespace

namespace detail {
void AdvanceTail(TPortRecord& p, std::uint32_t n) { Take(p, std::min(n, RxUnread(p))); }
}  // namespace detail

int PutBlock(int port, const void* buf, std::uint16_t length) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  if (length == 0) return 0;
  std::lock_guard<std::recursive_mutex> g(p->Lock);
  detail::RefreshLineStatus(*p);
  int result = 0;
  if (p->OutSize - detail::OutWaiting(*p) < length) return ecOutputBufferTooSmall;
  int r = p->Layer.WriteComm(p->Device, buf, length);
  if (r < 1) {
    p->LastWriteResult = -r;
    result = r == -103 ? ecBadHandle : ecPutBlockFail;
    detail::RefreshLineStatus(*p);
  }
  p->OutputSent = true;
  if (detail::StatusArmed(*p, stOutSent)) detail::RequestStatusCheck(*p);
  return result;
}

int PutChar(int port, char c) { return PutBlock(port, &c, 1); }

int PutString(int port, const std::string& s) {
  return PutBlock(port, s.data(), static_cast<std::uint16_t>(std::min<std::size_t>(s.size(), 255)));
}

std::uint16_t OutBuffUsed(int port) {
  return Locked(port, std::uint16_t{0}, [&](TPortRecord& p) {
    detail::RefreshLineStatus(p);
    return detail::OutWaiting(p);
  });
}

std::uint16_t OutBuffFree(int port) {
  return Locked(port, std::uint16_t{0},
                [&](TPortRecord& p) { return static_cast<std::uint16_t>(p.OutSize - detail::OutWaiting(p)); });
}

namespace {

constexpr int kDrainMarginMs = 500;

// The time bytes need at the line's speed, plus the margin.
std::chrono::milliseconds SendTime(const TPortRecord& p, std::uint32_t bytes) {
  const std::int32_t baud = std::max<std::int32_t>(MapBaudCode(p.Dcb.BaudRate), 50);
  const std::uint32_t bits = 1u + p.Dcb.ByteSize + (p.Dcb.Parity != 0 ? 1u : 0u) + (p.Dcb.StopBits != 0 ? 2u : 1u);
  return std::chrono::milliseconds(std::uint64_t{bytes} * bits * 1000 / static_cast<std::uint32_t>(baud) +
                                   kDrainMarginMs);
}

}  // namespace

int DrainPort(int port) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  {
    std::unique_lock<std::recursive_mutex> g(p->Lock);
    const std::uint16_t waiting = detail::OutWaiting(*p);
    if (waiting > 0) {
      const bool emptied = p->OutEmptied.wait_for(g, SendTime(*p, waiting), [&] {
        return detail::OutWaiting(*p) == 0 || p->Closing || p->Stop;
      });
      if (!emptied || detail::OutWaiting(*p) > 0) return 1;
    }
  }
  const int r = p->Layer.DrainComm(p->Device, kDrainMarginMs);
  return r < 0 ? r : (r == 0 ? 0 : 1);
}

int FlushOutBuffer(int port) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  return p->Layer.FlushComm(p->Device, 0);
}

bool CharReady(int port) {
  return Locked(port, false, [&](TPortRecord& p) { return Readable(p) > 0; });
}

int PeekChar(int port, char& c, std::uint16_t n) {
  return Locked(port, ecBadHandle, [&](TPortRecord& p) {
    if (n == 0 || Readable(p) < n) return ecBufferIsEmpty;
    CopyOut(p, (Counting(p) ? ReadCount(p) : 0) + n - 1u, &c, 1);
    return 0;
  });
}

int GetChar(int port, char& c) {
  int r = Read(port, &c, 1, true);
  return r == 1 ? 0 : r == 0 ? ecBufferIsEmpty : r;
}

int GetBlock(int port, void* buf, std::uint16_t max) { return Read(port, buf, max, true); }
int PeekBlock(int port, void* buf, std::uint16_t max) { return Read(port, buf, max, false); }

std::uint16_t InBuffUsed(int port) {
  return Locked(port, std::uint16_t{0}, [&](TPortRecord& p) { return static_cast<std::uint16_t>(Readable(p)); });
}

std::uint16_t InBuffFree(int port) {
  return Locked(port, std::uint16_t{0},
                [&](TPortRecord& p) { return static_cast<std::uint16_t>(RxRingSize - Readable(p)); });
}

int FlushInBuffer(int port) {
  PortPtr p = detail::GetPort(port);
  if (!p) return ecBadHandle;
  std::lock_guard<std::recursive_mutex> g(p->Lock);
  int r = p->Layer.FlushComm(p->Device, 1);
  for (auto& t : p->Triggers.Data) {
    t.Match.fill(0);
    t.Found = false;
  }
  if (Counting(*p)) {
    // Gone for every reader of the delivery, whoever flushed.
    p->Consumed = static_cast<std::uint16_t>(detail::RxUnread(*p));
    for (auto& entry : p->SinkConsumed) entry.second = p->Consumed;
    p->FlushedInDelivery = true;
    p->FlushedCount = p->Consumed;
  } else {
    Take(*p, detail::RxUnread(*p));
    p->Consumed = 0;
    p->ScanPos = p->RxHead;
    p->Unscanned = 0;
    p->ScanFedPending = false;
  }
  return r;
}

}  // namespace zc
