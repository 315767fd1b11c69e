// Window-message semantics on Qt's event loop: sinks with integer handles,
// post, send (direct on the GUI thread, queued and waited for elsewhere),
// send with time-out (a late delivery is dropped, never run), timers, and
// processing pending messages for modal waits. No Qt types in this interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace zc::platform {

using MsgHandle = int;          // 0 never names a sink
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MsgResult = std::intptr_t;

// Message numbers the system uses.
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_USER = 0x0400;

using SinkProc = std::function<MsgResult(std::uint32_t msg, WParam w, LParam l)>;

// Starts the message layer; call on the GUI thread after the QCoreApplication
// (or QApplication) exists. The calling thread becomes the GUI thread.
void InitMessages();
bool IsGuiThread();

// Registers a sink on the GUI thread and returns its handle (>= 1).
MsgHandle RegisterSink(SinkProc proc);
// Removes a sink; messages still queued for it are dropped. GUI thread only.
void UnregisterSink(MsgHandle h);
bool IsSink(MsgHandle h);

// Queues a message from any thread. False when the handle names no sink.
bool PostMessage(MsgHandle h, std::uint32_t msg, WParam w, LParam l);

// A notice that needs no answer: posted unless the last one posted with the
// same flag still waits, which then stands for this one too. The flag is set
// while one waits and cleared just before the sink runs, so what happens
// after the sink has looked gets a notice of its own.
using NoticeFlag = std::shared_ptr<std::atomic<bool>>;
bool PostNotice(MsgHandle h, std::uint32_t msg, WParam w, LParam l, const NoticeFlag& waiting);

// On the GUI thread a direct call (a handler's exception reaches the caller);
// elsewhere queued to the GUI thread and waited for, and a handler's exception
// is reported there. Returns the handler's result, 0 for an unknown sink.
MsgResult SendMessage(MsgHandle h, std::uint32_t msg, WParam w, LParam l);

// True while the running sink call is a send (a sender gets its result or
// waits for it), false for a posted message. GUI thread.
bool InSendMessage();

// The sink whose handler runs on this thread now, the innermost of nested
// ones (sent, posted or a timer); 0 outside every handler.
MsgHandle RunningSink();

// Ends the waits of cross-thread sends made through it, now and later, as a
// time-out would: the GUI thread can release a thread that waits for it
// (closing a port whose dispatch thread is delivering to a window).
class SendCancel {
 public:
  void Cancel();

 private:
  friend bool SendMessageTimeout(MsgHandle, std::uint32_t, WParam, LParam, unsigned, MsgResult*, SendCancel*);
  std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<void> waiting_;  // the delivery a sender waits for now
};

// Like SendMessage, but from another thread waits at most timeoutMs (and not
// after cancel is cancelled). On time-out returns false; a delivery that has
// not started is cancelled and never runs later (one the GUI thread already
// started finishes there, and the sender does not wait for it). True means
// the handler ran; *result is its result, else 0.
bool SendMessageTimeout(MsgHandle h, std::uint32_t msg, WParam w, LParam l,
                        unsigned timeoutMs, MsgResult* result = nullptr, SendCancel* cancel = nullptr);

// Timers deliver WM_TIMER with w = id to the sink, on the GUI thread.
// Setting an existing id restarts it. GUI thread only.
bool SetTimer(MsgHandle h, unsigned id, unsigned intervalMs);
bool KillTimer(MsgHandle h, unsigned id);

// Runs pending messages and events once (the modal waits of the command mode).
void ProcessMessages();
// Runs the event loop until pred() is true or timeoutMs passes (negative:
// no limit); true if pred held.
bool ProcessMessagesUntil(const std::function<bool()>& pred, int timeoutMs);
// The same without a time limit, ended by the application's end as well: a
// quit asked for meanwhile or before (the waits of the outer loops end too,
// so the end goes on). True when pred held, false when the program ends.
bool ProcessMessagesUntilEnd(const std::function<bool()>& pred);

}  // namespace zc::platform
