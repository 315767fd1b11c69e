/*
 * Drives a modem on a port as a state machine. A call such as ModemDial arms triggers for the
 * expected replies, sets a timer, changes the state and sends its text; the port then calls
 * ModemEngineTriggerHandler, which passes the trigger to the function for the current state. A
 * dial runs from msDialing through the speed states and msConfirm back to msIdle. State changes
 * happen under the engine's lock, while notifications are queued in pending and delivered after
 * its release. A registry of shared pointers keeps an engine alive while a delivery still uses it.
 */
#include "connection/modem/ModemEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connection/modem/ModemCommand.h"
#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"
#include "connection/ZcUtil.h"
#include "platform/Guard.h"

namespace zc {

namespace {

// At 55 ms a tick these are 495 ms for the confirmation, 1980 ms for the connect speed and 990 ms
// for one step of the dial countdown.
constexpr std::int32_t kConfirmWait = 9;
constexpr std::int32_t kSpeedWait = 36;
constexpr std::int32_t kSecondTicks = 18;
constexpr int kUserPointer = 4;

// Response slots.
enum Rsp { rOk = 0, rConnect, rBusy, rVoice, rNoCarrier, rNoDialTone, rError, rRing, rCount };
// The replies that can end a dial. OK is missing because it belongs to commands; ERROR serves
// both.
constexpr Rsp kDialResponses[] = {rConnect, rBusy, rVoice, rNoCarrier, rNoDialTone, rError};

// A handle of 0 means that the text is not armed at the port; Arm and Disarm rely on it.
struct Slot {
  std::string text;
  std::uint16_t handle = 0;
};

struct Note {
  std::uint32_t msg;
  platform::WParam w;
  platform::LParam l;
};

// Deliver uses the window if there is one, otherwise the callback.
struct Target {
  platform::MsgHandle window;
  TModemNotifyProc callback;
};

void Sleep(std::int32_t ticks) {
  if (ticks > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(ticks) * MsPerTick));
}

}  // namespace

struct TModemEngine {
  // Used by index throughout, so the order is fixed: 3 cancels a dial, 4 hangs up, 5 configures.
  std::string commands[7];  // InitCmd DialCmd DialTerm DialCancel HangupCmd ConfigCmd AnswerCmd
  Slot responses[rCount];
  Slot errorTags[kMaxModemTags];
  Slot compTags[kMaxModemTags];
  int numErrorTags = 0;
  int numCompTags = 0;

  // The units differ: dialTimeout counts steps of 18 ticks, while cmdTimeout, delayFactor,
  // dtrDropHold and tildeDelay are ticks. A cmdTimeout of 182 is about 10 s, a dtrDropHold of 8 is
  // 440 ms.
  std::int32_t dialTimeout = 60, answerTimeout = 60, delayFactor = 2, cmdTimeout = 182, dtrDropHold = 8,
               charDelay = 0, tildeDelay = 9, ringWaitTimeout = 182;
  int port = 0;
  bool passOn = false;
  bool lockDTE = true;
  std::vector<Target> targets;  // newest first
  bool started = false;
  std::uint16_t timer = 0;
  TConnectSpeedReader speed;
  bool ecSeen = false, dcSeen = false;
  std::int32_t connectSpeed = 0;
  std::int32_t countdown = 0;
  void* owner = nullptr;
  std::uintptr_t id = 0;

  // The state and everything above are shared by the main and the dispatch
  // thread: all of it under this lock. Notifications are delivered after
  // it is released, so a target may call back into the engine.
  std::recursive_mutex lock;
  std::condition_variable_any idle;  // signalled on every change to state 0
  // Atomic because ModemState, WaitForModem and Deliver look at these two without holding the
  // lock.
  std::atomic<int> state{msIdle};
  std::atomic<bool> stopped{false};
  // Threads inside a delivery, and which.
  std::mutex deliveryMutex;
  std::condition_variable deliveryDone;
  // A thread is listed once for each delivery it is in, so nested deliveries count separately.
  std::vector<std::thread::id> delivering;
  std::vector<Note> pending;  // notifications of the current delivery

  // Going idle has to pass through here, or a thread blocked in WaitForModem would not wake.
  void SetState(int s) {
    state = s;
    if (s == msIdle) idle.notify_all();
  }
  // Queues only. Calling the targets at this point would run their code under the engine's lock.
  void Notify(std::uint32_t msg, platform::WParam w = 0, platform::LParam l = 0) { pending.push_back({msg, w, l}); }
};

namespace {

// Engines by id: the trigger handler gets the id, never the pointer, so a
// delivery that was already under way when the engine went finds nothing.
std::mutex gRegistryMutex;
// Holds the owning reference; the pointer a caller gets from CreateModemEngine is valid until
// DoneModemEngine removes the entry. Ids count upwards and are not handed out again, so an old id
// cannot find a newer engine.
std::map<std::uintptr_t, std::shared_ptr<TModemEngine>> gRegistry;
std::uintptr_t gNextId = 1;

void Hook(int code) {
  if (code < 0) PortErrorHook(code);
}

// Stops at the first error. Pauses sleep on the calling thread, which holds the engine's lock, so
// triggers wait until the whole text is out.
int SendSteps(TModemEngine& e, const std::vector<TModemSendStep>& steps) {
  for (const auto& s : steps) {
    if (s.bytes.empty()) {
      Sleep(s.pauseTicks);
      continue;
    }
    for (std::size_t off = 0; off < s.bytes.size();) {
      // PutBlock takes a 16-bit count, so long texts go in pieces: 10000 bytes are sent as 4096,
      // 4096 and 1808.
      auto n = static_cast<std::uint16_t>(std::min<std::size_t>(s.bytes.size() - off, 4096));
      int rc = PutBlock(e.port, s.bytes.data() + off, n);
      if (rc < 0) return rc;
      off += n;
    }
  }
  return 0;
}

int SendModemString(TModemEngine& e, const std::string& text) {
  return SendSteps(e, ModemSendSteps(text, e.tildeDelay, e.charDelay));
}

// The number goes out as it stands: no control or pause characters.
int SendLiteral(TModemEngine& e, const std::string& text) {
  std::vector<TModemSendStep> steps;
  for (std::size_t i = 0; i < text.size(); ++i) {
    steps.push_back({std::string(1, text[i]), 0});
    // The pause stands between characters, not after the last one.
    if (e.charDelay > 0 && i + 1 < text.size()) steps.push_back({std::string(), e.charDelay});
  }
  return SendSteps(e, steps);
}

// Only slots armed by this call enter added, so Undo after a failure leaves triggers that were
// there before. Returns 0 or a negative error.
int Arm(TModemEngine& e, Slot& s, bool ignoreCase, std::vector<Slot*>& added) {
  if (s.handle || s.text.empty()) return 0;  // an empty response can never match
  int h = AddDataTriggerStr(e.port, s.text.c_str(), ignoreCase);
  if (h < 0) return h;
  s.handle = static_cast<std::uint16_t>(h);
  added.push_back(&s);
  return 0;
}

// The handle is cleared even if the removal fails, so a second Disarm of the slot does nothing.
int Disarm(TModemEngine& e, Slot& s) {
  if (!s.handle) return 0;
  int rc = RemoveTrigger(e.port, s.handle);
  s.handle = 0;
  return rc < 0 ? rc : 0;
}

void Undo(TModemEngine& e, std::vector<Slot*>& added) {
  for (Slot* s : added) Disarm(e, *s);
  added.clear();
}

int RemoveTimer(TModemEngine& e) {
  if (!e.timer) return 0;
  int rc = RemoveTrigger(e.port, e.timer);
  e.timer = 0;
  return rc < 0 ? rc : 0;
}

// Overwrites e.timer, so an earlier timer has to be removed first. If the time cannot be set, the
// new trigger is taken away again.
int AddTimer(TModemEngine& e, std::int32_t ticks) {
  int h = AddTimerTrigger(e.port);
  if (h < 0) return h;
  e.timer = static_cast<std::uint16_t>(h);
  int rc = SetTimerTrigger(e.port, e.timer, ticks, true);
  if (rc < 0) RemoveTimer(e);
  return rc < 0 ? rc : 0;
}

int ArmResponses(TModemEngine& e, std::initializer_list<Rsp> which, std::vector<Slot*>& added) {
  for (Rsp r : which)
    if (int rc = Arm(e, e.responses[r], true, added); rc < 0) return rc;
  return 0;
}

// Carries on after a failure so that the remaining replies are still disarmed, and returns the
// first error.
int DisarmDialResponses(TModemEngine& e) {
  int first = 0;
  for (Rsp r : kDialResponses)
    if (int rc = Disarm(e, e.responses[r]); rc < 0 && first == 0) first = rc;
  return first;
}

int DisarmTags(TModemEngine& e, Slot* tags, int count) {
  int first = 0;
  for (int i = 0; i < count; ++i)
    if (int rc = Disarm(e, tags[i]); rc < 0 && first == 0) first = rc;
  return first;
}

// Every trigger the engine may hold.
void DisarmAll(TModemEngine& e) {
  for (auto& s : e.responses) Hook(Disarm(e, s));
  Hook(DisarmTags(e, e.errorTags, e.numErrorTags));
  Hook(DisarmTags(e, e.compTags, e.numCompTags));
  Hook(RemoveTimer(e));
}

// With lockDTE the port keeps its own speed whatever the modem reports; otherwise the line follows
// the connect speed.
void ApplySpeed(TModemEngine& e) {
  if (!e.lockDTE && e.connectSpeed > 0) Hook(SetLine(e.port, e.connectSpeed, 5, 9, 3));
}

// Ends a dial at any stage and goes idle even if sending the cancel text failed; that error is
// returned. Queues no notification: EndDialAnswer adds one where targets need to hear of it.
int CancelLocked(TModemEngine& e) {
  if (!e.started || e.state < msDialing || e.state > 6) return ecModemNotDialing;
  int rc = SendModemString(e, e.commands[3]);
  Sleep(e.delayFactor);
  Hook(DisarmDialResponses(e));
  Hook(RemoveTimer(e));
  e.SetState(msIdle);
  e.connectSpeed = 0;
  return rc;
}

// With cancel the modem is still at work and has to be told to stop; without it the modem has
// ended the attempt by its own reply. mnConnectFailed is queued here, so targets hear it before
// the reason the caller adds, such as mnModemBusy.
void EndDialAnswer(TModemEngine& e, bool cancel) {
  if (cancel) {
    Sleep(2 * e.delayFactor);
    CancelLocked(e);
  }
  // After a cancel some of this is already done; slots and timers with handle 0 are passed over.
  Hook(DisarmDialResponses(e));
  Hook(DisarmTags(e, e.errorTags, e.numErrorTags));
  Hook(DisarmTags(e, e.compTags, e.numCompTags));
  Hook(RemoveTimer(e));
  e.SetState(msIdle);
  e.connectSpeed = 0;
  e.Notify(mnConnectFailed);
}

// The state is idle before the timer is tried, so a failure leaves the engine ready for the next
// command.
void StartConnectConfirm(TModemEngine& e) {
  e.SetState(msIdle);
  if (int rc = AddTimer(e, kConfirmWait); rc < 0) {
    Hook(rc);
    e.Notify(mnConnectFailed);
    return;
  }
  e.state = msConfirm;
}

// A tag of either list matched: that whole list is disarmed.
bool TagMatched(TModemEngine& e, std::uint16_t handle) {
  // Looks through the error tags first. The result says whether the handle belonged to a tag, so
  // it is true even when disarming failed, but then neither ecSeen nor dcSeen is set.
  auto in = [&](Slot* tags, int n) {
    for (int i = 0; i < n; ++i)
      if (tags[i].handle == handle) return true;
    return false;
  };
  bool ec = in(e.errorTags, e.numErrorTags);
  bool dc = !ec && in(e.compTags, e.numCompTags);
  if (!ec && !dc) return false;
  int rc = ec ? DisarmTags(e, e.errorTags, e.numErrorTags) : DisarmTags(e, e.compTags, e.numCompTags);
  if (rc < 0) {
    Hook(rc);
    return true;
  }
  if (ec) {
    e.ecSeen = true;
    e.Notify(mnGotErrCorrection);
  } else {
    e.dcSeen = true;
    e.Notify(mnGotDataCompression);
  }
  return true;
}

// The old timer must go before StartConnectConfirm adds its own in the same field. The port's
// speed is changed before targets hear of the connect speed.
void SpeedKnown(TModemEngine& e, bool notify) {
  Hook(RemoveTimer(e));
  e.SetState(msIdle);
  ApplySpeed(e);
  if (notify) e.Notify(mnGotLineSpeed, 0, e.connectSpeed);
  StartConnectConfirm(e);
}

// Both reply triggers go, whichever one fired. Targets get the result first and then
// mnCommandProcessed with its code: 1 for OK, 2 for ERROR, 3 for a timeout.
void CommandDone(TModemEngine& e, std::uint32_t result, platform::WParam code) {
  e.Notify(result);
  Hook(Disarm(e, e.responses[rOk]));
  Hook(Disarm(e, e.responses[rError]));
  Hook(RemoveTimer(e));
  e.SetState(msIdle);
  e.Notify(mnCommandProcessed, code);
}

void OnCommand(TModemEngine& e, std::uint32_t msg, std::uint16_t w) {
  if (msg == msgTriggerData && w == e.responses[rOk].handle) CommandDone(e, mnModemOk, 1);
  else if (msg == msgTriggerData && w == e.responses[rError].handle) CommandDone(e, mnModemError, 2);
  else if (msg == msgTriggerTimer && w == e.timer) CommandDone(e, mnCmdTimedOut, 3);
}

void OnDialing(TModemEngine& e, std::uint32_t msg, std::uint16_t w) {
  if (msg == msgTriggerData) {
    // Slots that are not armed have handle 0, so a trigger with 0 would match one of them.
    if (!w) return;
    if (w == e.responses[rConnect].handle) {
      // The tag triggers stay armed, since the tags may still arrive while the speed is read or
      // the connection confirmed.
      int rc = DisarmDialResponses(e);
      if (rc == 0) rc = RemoveTimer(e);
      // A new reader, or the digits of an earlier call would still count.
      e.speed = TConnectSpeedReader();
      e.SetState(msSpeedWait);
      if (rc == 0) rc = AddTimer(e, kSpeedWait);
      if (rc < 0) {
        e.SetState(msIdle);
        e.connectSpeed = 0;
        Hook(rc);
        e.Notify(mnConnectFailed);
        return;
      }
      e.Notify(mnModemConnect);
      return;
    }
    const std::pair<Rsp, std::uint32_t> ends[] = {{rVoice, mnModemVoice},
                                                  {rNoCarrier, mnModemNoCarrier},
                                                  {rNoDialTone, mnModemNoDialTone},
                                                  {rError, mnModemError}};
    // Busy is the one reply here after which the cancel text is sent; the replies in the loop
    // below end the attempt without it.
    if (w == e.responses[rBusy].handle) {
      EndDialAnswer(e, true);
      e.Notify(mnModemBusy);
      return;
    }
    for (auto [r, note] : ends)
      if (w == e.responses[r].handle) {
        EndDialAnswer(e, false);
        e.Notify(note);
        return;
      }
    // Tags can match before "CONNECT" too; they are noted and dialling goes on.
    TagMatched(e, w);
    return;
  }
  if (msg == msgTriggerTimer && w == e.timer) {
    // With a dialTimeout of 60 the first step reports 59 and the sixtieth ends the attempt, after
    // 60 * 18 ticks or about 59 s.
    if (--e.countdown <= 0) {
      EndDialAnswer(e, true);
      e.Notify(mnDialTimedOut);
      return;
    }
    if (int rc = SetTimerTrigger(e.port, e.timer, kSecondTicks, true); rc < 0) {
      Hook(rc);
      EndDialAnswer(e, true);
      return;
    }
    e.Notify(mnDialCount, static_cast<platform::WParam>(e.countdown));
  }
}

// A character of the connect speed (states 3 and 4); false ends the reading.
void SpeedChar(TModemEngine& e, char c) {
  // The change to msSpeedDigits tells the timer branch of OnSpeed that a number had begun.
  bool wasStarted = e.speed.Started();
  bool done = e.speed.Feed(c);
  if (!wasStarted && e.speed.Started()) e.SetState(msSpeedDigits);
  if (done) {
    std::int32_t s = e.speed.Speed();
    e.connectSpeed = s > 0 ? s : 300;  // a speed that does not fit counts as none
    SpeedKnown(e, true);
  }
}

// For msgTriggerAvail w is the number of characters waiting. The loop ends early once the speed is
// complete, and read tells the trigger handler how many were looked at.
void OnSpeed(TModemEngine& e, std::uint32_t msg, std::uint16_t w, bool peek, std::uint16_t& read) {
  if (msg == msgTriggerAvail) {
    for (std::uint16_t n = 1; n <= w && (e.state == msSpeedWait || e.state == msSpeedDigits); ++n) {
      ++read;
      char c = 0;
      // Peeking leaves the characters in the port, with n counting from 1; GetChar takes them out.
      int rc = peek ? PeekChar(e.port, c, n) : GetChar(e.port, c);
      if (rc < 0) {
        Hook(RemoveTimer(e));
        e.SetState(msIdle);
        Hook(rc);
        e.Notify(mnConnectFailed);
        return;
      }
      SpeedChar(e, c);
    }
    return;
  }
  if (msg == msgTriggerData) {
    // Once both lists have matched, no tag is left to look for.
    if (!(e.ecSeen && e.dcSeen)) TagMatched(e, w);
    return;
  }
  if (msg == msgTriggerTimer && w == e.timer) {
    // Time is up: 300 stands for the speed, and mnGotLineSpeed is queued only if no digit had
    // arrived.
    bool digits = e.state == msSpeedDigits;
    e.connectSpeed = 300;
    SpeedKnown(e, !digits);
  }
}

// Ends as connected in two ways: at once when both an error correction and a compression tag have
// been seen, or when the timer runs out, since a modem need not report either.
void OnConfirm(TModemEngine& e, std::uint32_t msg, std::uint16_t w) {
  if (msg == msgTriggerData) {
    if (TagMatched(e, w) && e.ecSeen && e.dcSeen) {
      int rc = RemoveTimer(e);
      e.SetState(msIdle);
      e.Notify(rc < 0 ? mnConnectFailed : mnModemIsConnected);
    }
    return;
  }
  if (msg == msgTriggerTimer && w == e.timer) {
    int rc = DisarmTags(e, e.errorTags, e.numErrorTags);
    // All three removals run before the outcome is judged, and the first error is kept.
    if (int r2 = DisarmTags(e, e.compTags, e.numCompTags); rc == 0) rc = r2;
    if (int r3 = RemoveTimer(e); rc == 0) rc = r3;
    e.SetState(msIdle);
    e.Notify(rc < 0 ? mnConnectFailed : mnModemIsConnected);
  }
}

void Deliver(TModemEngine& e, const std::vector<Note>& notes) {
  std::vector<Target> targets;
  {
    // The copy lets a target add another one during the delivery; the newcomer hears from the next
    // delivery on.
    std::lock_guard<std::recursive_mutex> g(e.lock);
    targets = e.targets;
  }
  for (const Note& n : notes)
    for (const Target& t : targets) {
      // Asked before each call, because a target may have ended the engine with DoneModemEngine a
      // moment ago.
      if (e.stopped) return;
      if (t.window)
        platform::SendMessage(t.window, n.msg, n.w, n.l);
      else if (t.callback)
        // What a target raises stays here: it is reported, never let through.
        platform::Guarded("modem notification", [&] { t.callback(&e, n.msg, n.w, n.l); });
    }
}

// Marks the calling thread as inside a delivery of the engine.
class DeliveryScope {
 public:
  explicit DeliveryScope(TModemEngine& e) : e_(e) {
    std::lock_guard<std::mutex> g(e_.deliveryMutex);
    e_.delivering.push_back(std::this_thread::get_id());
  }
  ~DeliveryScope() {
    std::lock_guard<std::mutex> g(e_.deliveryMutex);
    // Takes out one entry, not all of this thread's, so an outer delivery stays marked.
    auto it = std::find(e_.delivering.begin(), e_.delivering.end(), std::this_thread::get_id());
    if (it != e_.delivering.end()) e_.delivering.erase(it);
    e_.deliveryDone.notify_all();
  }

 private:
  TModemEngine& e_;
};

// The context is the engine's id, not a pointer. The reference in sp is declared before scope and
// so released after it, which keeps the engine alive while scope's destructor uses its mutex.
std::uint16_t ModemEngineTriggerHandler(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t,
                                        void* context) {
  std::shared_ptr<TModemEngine> sp;
  {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    auto it = gRegistry.find(reinterpret_cast<std::uintptr_t>(context));
    if (it == gRegistry.end()) return 0;
    sp = it->second;
  }
  TModemEngine& e = *sp;
  DeliveryScope scope(e);
  std::vector<Note> notes;
  {
    std::lock_guard<std::recursive_mutex> g(e.lock);
    // A trigger that fired just before the engine went idle or stopped ends here.
    if (e.stopped || !e.started || e.state == msIdle) return 0;
    // When the port is read directly and the bytes are to be passed on, the engine may only look
    // at them; otherwise it reads its own copy.
    bool peek = e.passOn && PortOptionsSet(e.port, poReadDirect);
    std::uint16_t read = 0;
    e.pending.clear();
    switch (e.state.load()) {
      case msCommand: OnCommand(e, msg, w); break;
      case msDialing: OnDialing(e, msg, w); break;
      case msSpeedWait:
      case msSpeedDigits: OnSpeed(e, msg, w, peek, read); break;
      case msConfirm: OnConfirm(e, msg, w); break;
      default: break;
    }
    // The state is tested after the switch, so characters behind a completed speed are taken as
    // well. With w = 300 and read = 10 the loop fetches 256 and then 34.
    if (msg == msgTriggerAvail && !peek && e.state != msSpeedWait && e.state != msSpeedDigits) {
      // What the states did not read of this delivery is taken, so the
      // handler counts as having read all of it.
      char buf[256];
      while (read < w) {
        int n = GetBlock(e.port, buf, static_cast<std::uint16_t>(std::min<int>(w - read, sizeof buf)));
        if (n <= 0) break;
        read = static_cast<std::uint16_t>(read + n);
      }
    }
    // Moved out under the lock, because another thread could fill pending as soon as it is
    // released.
    notes.swap(e.pending);
  }
  Deliver(e, notes);
  return 0;
}

// Gives the calls below their null test and the lock. The mutex is recursive, so f may call a
// function that locks again.
template <class F>
int Locked(TModemEngine* e, F&& f) {
  if (!e) return ecBadHandle;
  std::lock_guard<std::recursive_mutex> g(e->lock);
  return f(*e);
}

}  // namespace

// Leaves engine null on failure. The new engine knows its port and texts but hears nothing until
// StartModemEngine.
int CreateModemEngine(TModemEngine*& engine, int port, const TModemRecord& r) {
  engine = nullptr;
  if (!ValidPort(port)) return ecBadHandle;
  try {
    auto e = std::make_shared<TModemEngine>();
    const char* cmds[] = {r.InitCmd, r.DialCmd, r.DialTerm, r.DialCancel, r.HangupCmd, r.ConfigCmd, r.AnswerCmd};
    const std::size_t cmdSizes[] = {sizeof r.InitCmd,    sizeof r.DialCmd,   sizeof r.DialTerm, sizeof r.DialCancel,
                                    sizeof r.HangupCmd, sizeof r.ConfigCmd, sizeof r.AnswerCmd};
    // The record's texts are fixed fields that may be full to the end, so strnlen bounds each
    // copy.
    for (int i = 0; i < 7; ++i) e->commands[i].assign(cmds[i], strnlen(cmds[i], cmdSizes[i]));
    const char* rsps[] = {r.OkMsg, r.ConnectMsg, r.BusyMsg, r.VoiceMsg, r.NoCarrierMsg, r.NoDialToneMsg, r.ErrorMsg, r.RingMsg};
    for (int i = 0; i < rCount; ++i) e->responses[i].text.assign(rsps[i], strnlen(rsps[i], sizeof r.OkMsg));
    // The counts come from the record and are limited to the size of the tag arrays.
    e->numErrorTags = static_cast<int>(std::min<std::uint32_t>(r.NumErrors, kMaxModemTags));
    for (int i = 0; i < e->numErrorTags; ++i) e->errorTags[i].text.assign(r.Errors[i], strnlen(r.Errors[i], 22));
    e->numCompTags = static_cast<int>(std::min<std::uint32_t>(r.NumComps, kMaxModemTags));
    for (int i = 0; i < e->numCompTags; ++i)
      e->compTags[i].text.assign(r.Compression[i], strnlen(r.Compression[i], 22));
    e->port = port;
    e->lockDTE = r.LockDTE != 0;
    {
      std::lock_guard<std::mutex> g(gRegistryMutex);
      e->id = gNextId++;
      gRegistry[e->id] = e;
    }
    if (int rc = SetUserData(port, e.get(), kUserPointer); rc < 0) {
      // Erasing the entry drops the lasting reference, and the engine goes when this function
      // returns.
      std::lock_guard<std::mutex> g(gRegistryMutex);
      gRegistry.erase(e->id);
      return rc;
    }
    engine = e.get();
    return 0;
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
}

// The order matters: triggers go first, then the registry entry so that no new delivery finds the
// engine, then stopped to cut short a running one, and only then the wait. A target may call this
// from its own callback, as its own thread is not waited for.
void DoneModemEngine(TModemEngine*& engine) {
  if (!engine) return;
  TModemEngine& e = *engine;
  StopModemEngine(&e);
  std::shared_ptr<TModemEngine> keep;
  {
    std::lock_guard<std::mutex> g(gRegistryMutex);
    auto it = gRegistry.find(e.id);
    if (it != gRegistry.end()) {
      keep = it->second;
      gRegistry.erase(it);
    }
  }
  e.stopped = true;
  // No target hears of the engine after this returns: wait for deliveries
  // on other threads (one on this thread is the caller itself).
  auto others = [&] {
    std::lock_guard<std::mutex> g(e.deliveryMutex);
    for (auto id : e.delivering)
      if (id != std::this_thread::get_id()) return true;
    return false;
  };
  if (platform::IsGuiThread()) {
    // A delivery may wait for this thread to take a message it sends.
    platform::ProcessMessagesUntil([&] { return !others(); }, -1);
  } else {
    std::unique_lock<std::mutex> l(e.deliveryMutex);
    e.deliveryDone.wait(l, [&] {
      for (auto id : e.delivering)
        if (id != std::this_thread::get_id()) return false;
      return true;
    });
  }
  void* current = nullptr;
  // Cleared only if the port still names this engine; a newer one may have taken the place.
  if (GetUserData(e.port, current, kUserPointer) == 0 && current == &e) SetUserData(e.port, nullptr, kUserPointer);
  engine = nullptr;
  // keep goes here; a delivery on this thread still holds its own reference.
}

// A second start is refused with ecModemBusy. The handler gets the id, which finds nothing once
// the engine is gone.
int StartModemEngine(TModemEngine* engine, bool passOn) {
  return Locked(engine, [&](TModemEngine& e) {
    if (e.started) return ecModemBusy;
    int rc = RegisterTriggerHandler(e.port, 0, &ModemEngineTriggerHandler, passOn, reinterpret_cast<void*>(e.id));
    if (rc < 0) return rc;
    e.passOn = passOn;
    SetTriggerLength(e.port, 1);
    e.started = true;
    return 0;
  });
}

// Ends a dial with the cancel text, but tells no target. Going idle at the end also releases a
// thread in WaitForModem.
int StopModemEngine(TModemEngine* engine) {
  return Locked(engine, [&](TModemEngine& e) {
    if (!e.started) return 0;
    // Whatever state it is in, nothing it armed stays in the port's tables.
    if (e.state >= msDialing && e.state <= 6) CancelLocked(e);
    DisarmAll(e);
    int rc = DeregisterTriggerHandler(e.port, 0, &ModemEngineTriggerHandler, reinterpret_cast<void*>(e.id));
    e.started = false;
    e.SetState(msIdle);
    return rc;
  });
}

// The comma expression gives Locked the int it returns; the setters drop it, so a null engine is
// ignored.
#define ZC_SETTER(Name, field)                                  \
  void Name(TModemEngine* e, std::int32_t v) {                  \
    Locked(e, [&](TModemEngine& x) { return x.field = v, 0; }); \
  }
ZC_SETTER(SetModemDialTimeout, dialTimeout)
ZC_SETTER(SetModemAnswerTimeout, answerTimeout)
ZC_SETTER(SetModemDelayFactor, delayFactor)
ZC_SETTER(SetModemCmdTimeout, cmdTimeout)
ZC_SETTER(SetModemDTRDropHold, dtrDropHold)
ZC_SETTER(SetModemCharDelay, charDelay)
ZC_SETTER(SetModemTildeDelay, tildeDelay)
ZC_SETTER(SetModemRingWaitTimeout, ringWaitTimeout)
#undef ZC_SETTER

void SetModemLockDTE(TModemEngine* e, bool lock) {
  Locked(e, [&](TModemEngine& x) { return x.lockDTE = lock, 0; });
}

// Numbers 0 to 6 are commands and 7 to 14 replies in the order of Rsp: 7 is OK, 14 is RING. Only
// allowed when idle, because an armed trigger keeps the text it was made with.
int SetModemString(TModemEngine* e, int which, const std::string& text) {
  return Locked(e, [&](TModemEngine& x) {
    if (x.state != msIdle) return ecModemBusy;
    if (which >= 0 && which < 7) x.commands[which] = text;
    else if (which >= 7 && which < 7 + rCount) x.responses[which - 7].text = text;
    else return ecBadArgument;
    return 0;
  });
}

void SetModemOwner(TModemEngine* e, void* owner) {
  Locked(e, [&](TModemEngine& x) { return x.owner = owner, 0; });
}
void* ModemOwner(const TModemEngine* e) { return e ? e->owner : nullptr; }
int ModemPort(const TModemEngine* e) { return e ? e->port : 0; }

int AddModemNotifyTarget(TModemEngine* e, platform::MsgHandle window, TModemNotifyProc callback) {
  return Locked(e, [&](TModemEngine& x) {
    try {
      x.targets.insert(x.targets.begin(), Target{window, std::move(callback)});
    } catch (const std::bad_alloc&) {
      return ecOutOfMemory;
    }
    return 0;
  });
}

// One command at a time: the reply or the timeout has to bring the engine back to idle before the
// next. Returns once the text is sent; the outcome comes as a notification.
int SendModemCommand(TModemEngine* engine, const std::string& command) {
  return Locked(engine, [&](TModemEngine& e) {
    if (!e.started) return ecModemNotStarted;
    if (e.state != msIdle) return ecModemBusy;
    std::vector<Slot*> added;
    int rc = ArmResponses(e, {rOk, rError}, added);
    // State and timer come first: a reply faster than the sending is not lost.
    if (rc == 0) rc = AddTimer(e, e.cmdTimeout);
    if (rc == 0) {
      // The timer is already running, so pauses in the text use it up: "+++~~~ATH0^M" with a
      // tildeDelay of 9 spends 27 of 182 ticks.
      e.SetState(msCommand);
      rc = SendModemString(e, command);
    }
    if (rc < 0) {
      Undo(e, added);
      RemoveTimer(e);
      e.SetState(msIdle);
    }
    return rc;
  });
}

int ModemInitialize(TModemEngine* e) {
  if (!e) return ecBadHandle;
  std::string cmd;
  Locked(e, [&](TModemEngine& x) { return cmd = x.commands[0], 0; });
  return SendModemCommand(e, cmd);
}

// Sends the parts between "|" in turn and waits for each reply. The lock is not held during the
// wait, since the trigger handler needs it. An ERROR or a timeout also ends the wait, and the next
// part still goes out.
int ModemConfigure(TModemEngine* e) {
  if (!e) return ecBadHandle;
  std::string config;
  std::int32_t delay = 0;
  int rc = Locked(e, [&](TModemEngine& x) {
    if (!x.started) return ecModemNotStarted;
    if (x.state != msIdle) return ecModemBusy;
    config = x.commands[5];
    delay = x.delayFactor;
    return 0;
  });
  if (rc < 0) return rc;
  std::size_t pos = 0;
  while (pos <= config.size()) {
    auto bar = config.find('|', pos);
    std::string part = config.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    // For "A|B" pos goes from 0 to 2 and then to 4, past the size of 3, which ends the loop; empty
    // parts are skipped.
    pos = bar == std::string::npos ? config.size() + 1 : bar + 1;
    if (part.empty()) continue;
    // A part longer than a command is sent whole: cutting it would send
    // a command without its end.
    if ((rc = SendModemCommand(e, part)) < 0) return rc;
    if ((rc = WaitForModem(e)) < 0) return rc;
    Sleep(delay);
  }
  return 0;
}

// Success means that the number was sent; the result follows by notification. An empty number
// returns 0 and leaves the engine idle.
int ModemDial(TModemEngine* engine, const std::string& number) {
  return Locked(engine, [&](TModemEngine& e) {
    if (!e.started) return ecModemNotStarted;
    if (e.state != msIdle) return ecModemBusy;
    if (number.empty()) return 0;
    if (!ValidDialNumber(number)) return ecBadArgument;
    e.ecSeen = e.dcSeen = false;
    e.connectSpeed = 0;
    std::vector<Slot*> added;
    int rc = ArmResponses(e, {rConnect, rBusy, rVoice, rNoCarrier, rNoDialTone, rError}, added);
    // Tags are matched with upper and lower case apart, the replies above without regard to case.
    for (int i = 0; rc == 0 && i < e.numErrorTags; ++i) rc = Arm(e, e.errorTags[i], false, added);
    for (int i = 0; rc == 0 && i < e.numCompTags; ++i) rc = Arm(e, e.compTags[i], false, added);
    if (rc == 0) rc = AddTimer(e, kSecondTicks);
    if (rc == 0) {
      e.countdown = e.dialTimeout;
      e.SetState(msDialing);
      rc = SendModemString(e, e.commands[1]);
      // Between the dial command and its ending, which do follow the "^" and "~" rules, the number
      // goes out literally.
      if (rc == 0) rc = SendLiteral(e, number);
      if (rc == 0) rc = SendModemString(e, e.commands[2]);
    }
    if (rc < 0) {
      Undo(e, added);
      RemoveTimer(e);
      e.SetState(msIdle);
    }
    return rc;
  });
}

bool ModemIsDialingOrAnswering(TModemEngine* e) {
  return Locked(e, [&](TModemEngine& x) { return x.started && x.state >= msDialing ? 1 : 0; }) == 1;
}

// Only the dial countdown can grow, and zero or negative seconds leave it as it is. In the later
// stages of a connect the call is accepted without effect.
int ModemExtendTimeout(TModemEngine* engine, std::int32_t seconds) {
  return Locked(engine, [&](TModemEngine& e) {
    if (!e.started) return ecModemNotStarted;
    if (e.state == msDialing) {
      if (seconds > 0) e.countdown += seconds;
      return 0;
    }
    if (e.state == msSpeedWait || e.state == msSpeedDigits || e.state == msConfirm) return 0;
    return ecModemNotDialing;
  });
}

int ModemCancel(TModemEngine* engine) {
  return Locked(engine, [&](TModemEngine& e) { return CancelLocked(e); });
}

std::int32_t ModemConnectSpeed(TModemEngine* e) {
  return Locked(e, [&](TModemEngine& x) { return static_cast<int>(x.connectSpeed); });
}

// Reads the atomic without the lock, so a caller does not have to wait while a text is being sent.
int ModemState(TModemEngine* e) { return e ? e->state.load() : msIdle; }

int ModemHangUp(TModemEngine* engine) {
  std::string cmd;
  int rc = Locked(engine, [&](TModemEngine& e) {
    if (!e.started) return ecModemNotStarted;
    if (e.state != msIdle) return ecModemBusy;
    e.connectSpeed = 0;
    cmd = e.commands[4];
    return 0;
  });
  if (rc < 0) return rc;
  std::string upper = cmd;
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // An empty command or "DTR" in any case means hanging up by the line: DTR is dropped for
  // dtrDropHold ticks and raised again. Any other text is sent as a command and needs a reply.
  if (!cmd.empty() && upper != "DTR") return SendModemCommand(engine, cmd);
  return Locked(engine, [&](TModemEngine& e) {
    int r = SetDTR(e.port, false);
    Sleep(e.dtrDropHold);
    // DTR is raised even if dropping it reported an error; the first error is returned.
    int r2 = SetDTR(e.port, true);
    return r < 0 ? r : (r2 < 0 ? r2 : 0);
  });
}

// Returns 0 however the command ended, so a caller who needs the outcome must take it from the
// notifications. The GUI thread keeps handling messages meanwhile, since a delivery may be sending
// one to its windows.
int WaitForModem(TModemEngine* e) {
  if (!e) return ecBadHandle;
  if (!e->started) return ecModemNotStarted;
  auto done = [&] { return e->state == msIdle || e->stopped || !e->started; };
  if (platform::IsGuiThread()) {
    // The program ending is no reason to hold its end up: the wait gives way.
    if (!platform::ProcessMessagesUntilEnd(done)) return ecGotQuitMsg;
  } else {
    std::unique_lock<std::recursive_mutex> l(e->lock);
    // The wait releases the lock while it sleeps, which lets the trigger handler bring the engine
    // to idle.
    e->idle.wait(l, done);
  }
  return 0;
}

}  // namespace zc
