// The message layer on QtCore: one dispatcher object on the GUI thread gets
// every message as a custom event. A cross-thread send carries a shared
// delivery whose atomic state decides, exactly once, whether the GUI thread
// runs it or the timed-out sender cancels it.
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Guard.h"

#if defined(__SANITIZE_THREAD__)
#define ZC_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZC_TSAN 1
#endif
#endif
#ifdef ZC_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace zc::platform {

namespace {

// Qt's event queue locks with primitives the thread sanitizer cannot see, so
// the hand-over of an event from its sender to the GUI thread is announced.
inline void HandOver([[maybe_unused]] void* p) {
#ifdef ZC_TSAN
  __tsan_release(p);
#endif
}
inline void TakeOver([[maybe_unused]] void* p) {
#ifdef ZC_TSAN
  __tsan_acquire(p);
#endif
}

enum DeliveryState : int { kPending = 0, kRunning = 1, kCancelled = 2 };

struct Delivery {
  std::atomic<int> state{kPending};
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;  // the sender's wait was cancelled
  MsgResult result = 0;

  void Finish(MsgResult r) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (done) return;
      result = r;
      done = true;
    }
    cv.notify_all();
  }
};

const QEvent::Type kMsgEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MsgEvent : public QEvent {
 public:
  MsgEvent(MsgHandle h, std::uint32_t msg, WParam w, LParam l, std::shared_ptr<Delivery> d, NoticeFlag n)
      : QEvent(kMsgEventType), handle(h), message(msg), wparam(w), lparam(l), delivery(std::move(d)),
        notice(std::move(n)) {}
  // An event dropped unread (the layer shuts down) releases its sender.
  ~MsgEvent() override {
    TakeOver(this);
    if (delivery) delivery->Finish(0);
    if (notice) notice->store(false);
  }
  MsgHandle handle;
  std::uint32_t message;
  WParam wparam;
  LParam lparam;
  std::shared_ptr<Delivery> delivery;  // null for a post
  NoticeFlag notice;                   // set for a notice
};

using ProcPtr = std::shared_ptr<SinkProc>;

class Dispatcher;

// Everything shared between threads lives here, under one mutex.
struct Registry {
  std::mutex mutex;
  Dispatcher* dispatcher = nullptr;
  std::map<MsgHandle, ProcPtr> sinks;
  MsgHandle nextHandle = 1;
};

Registry& Reg() {
  static Registry r;
  return r;
}

std::atomic<std::thread::id> gGuiThread{};

ProcPtr FindSink(MsgHandle h) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  auto it = Reg().sinks.find(h);
  return it == Reg().sinks.end() ? nullptr : it->second;
}

thread_local int tSendDepth = 0;
thread_local MsgHandle tRunningSink = 0;

// Marks the sink call as a send for InSendMessage, also for a nested post,
// and names the sink for RunningSink.
struct SendScope {
  int saved;
  MsgHandle savedSink;
  SendScope(bool send, MsgHandle h) : saved(tSendDepth), savedSink(tRunningSink) {
    tSendDepth = send ? saved + 1 : 0;
    tRunningSink = h;
  }
  ~SendScope() {
    tSendDepth = saved;
    tRunningSink = savedSink;
  }
};

MsgResult CallSink(const ProcPtr& proc, MsgHandle h, std::uint32_t msg, WParam w, LParam l, bool send) {
  SendScope scope(send, h);
  MsgResult r = 0;
  Guarded("message handler", [&] { r = (*proc)(msg, w, l); });
  return r;
}

class Dispatcher : public QObject {
 public:
  struct TimerKey {
    MsgHandle handle;
    unsigned id;
    bool operator<(const TimerKey& o) const { return handle != o.handle ? handle < o.handle : id < o.id; }
  };

  bool event(QEvent* e) override {
    TakeOver(e);
    if (e->type() != kMsgEventType) return QObject::event(e);
    auto* m = static_cast<MsgEvent*>(e);
    if (m->delivery) {
      int expected = kPending;
      if (!m->delivery->state.compare_exchange_strong(expected, kRunning)) {
        m->delivery.reset();  // cancelled by its sender: never run late
        return true;
      }
    }
    if (m->notice) {
      m->notice->store(false);
      m->notice.reset();
    }
    MsgResult r = 0;
    if (ProcPtr proc = FindSink(m->handle))
      r = CallSink(proc, m->handle, m->message, m->wparam, m->lparam, m->delivery != nullptr);
    if (m->delivery) {
      m->delivery->Finish(r);
      m->delivery.reset();
    }
    return true;
  }

  void timerEvent(QTimerEvent* e) override {
    auto it = byQtId_.find(e->timerId());
    if (it == byQtId_.end()) return;
    TimerKey key = it->second;
    if (ProcPtr proc = FindSink(key.handle)) CallSink(proc, key.handle, WM_TIMER, key.id, 0, false);
  }

  bool SetTimer(MsgHandle h, unsigned id, unsigned intervalMs) {
    KillTimer(h, id);
    int qid = startTimer(static_cast<int>(intervalMs == 0 ? 1 : intervalMs));
    if (qid == 0) return false;
    byKey_[{h, id}] = qid;
    byQtId_[qid] = {h, id};
    return true;
  }

  bool KillTimer(MsgHandle h, unsigned id) {
    auto it = byKey_.find({h, id});
    if (it == byKey_.end()) return false;
    killTimer(it->second);
    byQtId_.erase(it->second);
    byKey_.erase(it);
    return true;
  }

  void KillTimers(MsgHandle h) {
    for (auto it = byKey_.begin(); it != byKey_.end();) {
      if (it->first.handle == h) {
        killTimer(it->second);
        byQtId_.erase(it->second);
        it = byKey_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  std::map<TimerKey, int> byKey_;
  std::map<int, TimerKey> byQtId_;
};

void ShutDown() {
  Dispatcher* d = nullptr;
  {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    d = Reg().dispatcher;
    Reg().dispatcher = nullptr;
    Reg().sinks.clear();
  }
  gGuiThread.store(std::thread::id{});
  delete d;  // pending events are deleted with it, which releases their senders
}

// Queues an event; false when the layer is not running or h names no sink.
bool Queue(MsgHandle h, std::uint32_t msg, WParam w, LParam l, std::shared_ptr<Delivery> d,
           NoticeFlag notice = nullptr) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  if (!Reg().dispatcher || Reg().sinks.find(h) == Reg().sinks.end()) return false;
  auto* e = new MsgEvent(h, msg, w, l, std::move(d), std::move(notice));
  HandOver(e);
  QCoreApplication::postEvent(Reg().dispatcher, e);
  return true;
}

Dispatcher* GuiDispatcher() {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  return Reg().dispatcher;
}

}  // namespace

void InitMessages() {
  if (GuiDispatcher()) ShutDown();
  auto* d = new Dispatcher;
  {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().dispatcher = d;
  }
  gGuiThread.store(std::this_thread::get_id());
  // The dispatcher goes with the application object.
  qAddPostRoutine(ShutDown);
}

bool IsGuiThread() {
  std::thread::id gui = gGuiThread.load();
  return gui != std::thread::id{} && gui == std::this_thread::get_id();
}

MsgHandle RegisterSink(SinkProc proc) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  MsgHandle h = Reg().nextHandle++;
  if (Reg().nextHandle <= 0) Reg().nextHandle = 1;
  Reg().sinks[h] = std::make_shared<SinkProc>(std::move(proc));
  return h;
}

void UnregisterSink(MsgHandle h) {
  {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    Reg().sinks.erase(h);
  }
  if (Dispatcher* d = GuiDispatcher(); d && IsGuiThread()) d->KillTimers(h);
}

bool IsSink(MsgHandle h) { return FindSink(h) != nullptr; }

bool PostMessage(MsgHandle h, std::uint32_t msg, WParam w, LParam l) { return Queue(h, msg, w, l, nullptr); }

bool PostNotice(MsgHandle h, std::uint32_t msg, WParam w, LParam l, const NoticeFlag& waiting) {
  if (!waiting) return PostMessage(h, msg, w, l);
  if (waiting->exchange(true)) return true;
  if (Queue(h, msg, w, l, nullptr, waiting)) return true;
  waiting->store(false);
  return false;
}

bool InSendMessage() { return tSendDepth > 0; }

MsgHandle RunningSink() { return tRunningSink; }

MsgResult SendMessage(MsgHandle h, std::uint32_t msg, WParam w, LParam l) {
  if (IsGuiThread()) {
    ProcPtr proc = FindSink(h);
    SendScope scope(true, h);
    return proc ? (*proc)(msg, w, l) : 0;
  }
  auto d = std::make_shared<Delivery>();
  if (!Queue(h, msg, w, l, d)) return 0;
  std::unique_lock<std::mutex> lock(d->mutex);
  d->cv.wait(lock, [&] { return d->done; });
  return d->result;
}

void SendCancel::Cancel() {
  std::shared_ptr<Delivery> d;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    d = std::static_pointer_cast<Delivery>(waiting_);
  }
  if (!d) return;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->abandoned = true;
  }
  d->cv.notify_all();
}

bool SendMessageTimeout(MsgHandle h, std::uint32_t msg, WParam w, LParam l, unsigned timeoutMs,
                        MsgResult* result, SendCancel* cancel) {
  if (result) *result = 0;
  if (IsGuiThread()) {
    ProcPtr proc = FindSink(h);
    if (!proc) return false;
    SendScope scope(true, h);
    MsgResult r = (*proc)(msg, w, l);
    if (result) *result = r;
    return true;
  }
  auto d = std::make_shared<Delivery>();
  if (cancel) {
    std::lock_guard<std::mutex> lock(cancel->mutex_);
    if (cancel->cancelled_) return false;
    cancel->waiting_ = d;
  }
  struct Unregister {
    SendCancel* c;
    ~Unregister() {
      if (!c) return;
      std::lock_guard<std::mutex> lock(c->mutex_);
      c->waiting_.reset();
    }
  } unregister{cancel};
  if (!Queue(h, msg, w, l, d)) return false;
  std::unique_lock<std::mutex> lock(d->mutex);
  d->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d->done || d->abandoned; });
  if (!d->done) {
    // Not yet started: cancel it for good. Already running: it finishes on
    // the GUI thread, but the sender does not wait for it any longer.
    int expected = kPending;
    d->state.compare_exchange_strong(expected, kCancelled);
    if (!d->done) return false;
  }
  if (result) *result = d->result;
  return true;
}

bool SetTimer(MsgHandle h, unsigned id, unsigned intervalMs) {
  Dispatcher* d = GuiDispatcher();
  if (!d || !IsGuiThread() || !IsSink(h)) return false;
  return d->SetTimer(h, id, intervalMs);
}

bool KillTimer(MsgHandle h, unsigned id) {
  Dispatcher* d = GuiDispatcher();
  if (!d || !IsGuiThread()) return false;
  return d->KillTimer(h, id);
}

void ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // A short wake-up bounds each wait, so a condition set by another thread
  // without a message is still seen promptly.
  QTimer wake;
  wake.start(10);
  while (!pred()) {
    if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) {
      ProcessMessages();  // even a zero time-out gets one pass
      return pred();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool ProcessMessagesUntilEnd(const std::function<bool()>& pred) {
  if (pred()) return true;
  if (!QCoreApplication::instance()) return ProcessMessagesUntil(pred, -1);
  if (QCoreApplication::closingDown()) return false;
  // A loop of its own: the application's quit tells every running loop to
  // end, this one with them, and one started after the quit ends at once.
  QEventLoop loop;
  bool held = false;
  QTimer wake;
  QObject::connect(&wake, &QTimer::timeout, &loop, [&] {
    if (!pred()) return;
    held = true;
    loop.exit(0);
  });
  wake.start(10);
  loop.exec();
  return held || pred();
}

}  // namespace zc::platform
