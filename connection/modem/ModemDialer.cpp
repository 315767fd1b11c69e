/*
 * Runs a redial cycle as a chain of timer triggers and modem reports. Dial hooks the port's timers
 * and the modem, and a short start timer then makes the actual call. Reports from the modem pass
 * through a message sink and end the cycle, start the retry countdown or just raise an event.
 * dialing_ marks a cycle as alive and waiting_ marks the pause between calls; timers and reports
 * that come too late are dropped by testing them. A cycle ends through EndCycle, which gives back
 * the timers and hooks.
 */
#include "connection/modem/ModemDialer.h"

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "platform/Guard.h"

namespace zc {

namespace {

constexpr std::uint32_t kModemReport = platform::WM_USER + 1;  // w: TModemStatus, l: data
constexpr std::int32_t kStartTicks = 4;
constexpr std::int32_t kSecondTicks = 18;

}  // namespace

TZcCustomModemDialer::TZcCustomModemDialer(TZcComponent* owner) : TZcComponent(owner) {
  // Takes the first modem among the owner's components; one that is added later arrives through
  // Notification.
  if (owner)
    for (int i = 0; i < owner->ComponentCount() && !modem_; ++i)
      modem_ = dynamic_cast<TZcCustomModem*>(owner->Components(i));
  sink_ = platform::RegisterSink([this](std::uint32_t m, platform::WParam w, platform::LParam l) {
    return SinkProc(m, w, l);
  });
}

TZcCustomModemDialer::~TZcCustomModemDialer() {
  StopDialing();
  platform::UnregisterSink(sink_);  // reports still queued are dropped
}

void TZcCustomModemDialer::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == modem_) {
    // Stopping comes first because it needs modem_ to cancel the call and remove the hooks.
    StopDialing();
    modem_ = nullptr;
  } else if (operation == TOperation::opInsert && !modem_) {
    if (auto* m = dynamic_cast<TZcCustomModem*>(component)) modem_ = m;
  }
}

void TZcCustomModemDialer::Dial() {
  if (dialing_) throw EAlreadyDialing(ecAlreadyDialing);
  if (!modem_) throw EModemNotAssigned(ecModemNotAssigned);
  if (!modem_->ComPort()) throw EPortNotAssigned(ecPortNotAssigned);
  // Kept for the cycle, so the timers and the timer hook are given back to the port they came from
  // even if the modem gets another one.
  port_ = modem_->ComPort();
  result_ = drDialing;
  Hook();
  attempts_ = 0;
  dialing_ = true;
  waiting_ = false;
  // The call is not made here: a number the modem refuses shows up later through OnDialRefused,
  // not as an exception from Dial.
  StartStartTimer(kStartTicks);
}

void TZcCustomModemDialer::Hook() {
  timerHook_ = port_->HookTriggerTimer([this](TZcCustomComPort*, std::uint16_t handle) { TimerFired(handle); });
  // On the dispatch thread: only a message to the GUI thread, nothing that can fail there.
  eventHook_ = modem_->HookModemEvent([sink = sink_](TZcCustomModem*, TModemStatus what, std::int32_t data) {
    platform::PostMessage(sink, kModemReport, what, data);
  });
  destroyHook_ = modem_->HookModemDestroy([this](TZcCustomModem*) { StopDialing(); });
}

// Handles and tokens are zeroed here, so a second call finds nothing to remove.
void TZcCustomModemDialer::EndCycle() {
  dialing_ = false;
  waiting_ = false;
  RemoveTimer(startTimer_);
  RemoveTimer(retryTimer_);
  if (port_ && timerHook_) port_->Unhook(timerHook_);
  if (modem_) {
    if (eventHook_) modem_->Unhook(eventHook_);
    if (destroyHook_) modem_->Unhook(destroyHook_);
  }
  timerHook_ = eventHook_ = destroyHook_ = 0;
}

void TZcCustomModemDialer::StartStartTimer(std::int32_t ticks) {
  RemoveTimer(startTimer_);
  int h = port_->AddTimerTrigger();
  startTimer_ = static_cast<std::uint16_t>(h);
  port_->SetTimerTrigger(startTimer_, ticks, true);
}

void TZcCustomModemDialer::RemoveTimer(std::uint16_t& handle) {
  if (handle && port_) platform::Guarded("dialer timer", [&] { port_->RemoveTrigger(handle); });
  // The handle is cleared even if the removal fails, so a timer is not removed twice.
  handle = 0;
}

void TZcCustomModemDialer::TimerFired(std::uint16_t handle) {
  // Handle 0 is turned away because startTimer_ and retryTimer_ hold 0 while they are unused.
  if (!dialing_ || handle == 0) return;
  if (handle == startTimer_) {
    RemoveTimer(startTimer_);
    try {
      modem_->Dial(PhoneNumber);
    } catch (...) {
      // A number the modem refuses fails every attempt alike: the cycle
      // ends here, with the reason reported, instead of waiting for events
      // that never come.
      const std::exception_ptr why = std::current_exception();
      if (OnDialRefused)
        platform::Guarded("dialer", [&] { OnDialRefused(this, why); });
      else
        platform::ReportException("dialer", why);
      result_ = drFailed;
      EndCycle();
      DoAttemptsExhausted();
      return;
    }
    DoDialing();
  } else if (handle == retryTimer_ && waiting_) {
    // With RetrySecs at 60 the wait ticks report 59 down to 1, and the sixtieth timer starts the
    // redial. A value of 0 or less redials at the first timer.
    if (--secondsLeft_ > 0) {
      DoWaitTick(secondsLeft_);
      port_->SetTimerTrigger(retryTimer_, kSecondTicks, true);
      return;
    }
    RemoveTimer(retryTimer_);
    DoRedial();
    StartStartTimer(kStartTicks);
    waiting_ = false;
  }
}

platform::MsgResult TZcCustomModemDialer::SinkProc(std::uint32_t msg, platform::WParam w, platform::LParam l) {
  if (msg == kModemReport)
    platform::Guarded("dialer", [&] { ModemReport(static_cast<TModemStatus>(w), static_cast<std::int32_t>(l)); });
  return 0;
}

void TZcCustomModemDialer::ModemReport(TModemStatus what, std::int32_t data) {
  if (!dialing_) return;  // a report of an attempt already ended
  switch (what) {
    case msModemConnect: DoConnect(); break;
    case msDialCount: DoDialCount(data); break;
    case msGotLineSpeed: DoLineSpeed(data); break;
    case msModemBusy: Failed(mdAbortOnBusy, &TZcCustomModemDialer::DoBusy); break;
    case msModemVoice: Failed(mdAbortOnVoice, &TZcCustomModemDialer::DoVoice); break;
    case msModemError: Failed(mdAbortOnError, &TZcCustomModemDialer::DoError); break;
    case msModemNoCarrier: Failed(mdAbortOnNoCarrier, &TZcCustomModemDialer::DoNoCarrier); break;
    case msModemNoDialTone: Failed(mdAbortOnNoDialtone, &TZcCustomModemDialer::DoNoDialTone); break;
    case msDialTimedOut:
      DoTimedOut();
      NextAttempt();
      break;
    case msModemIsConnected:
      // The cycle is closed before the event, so a handler sees Result as drConnected and
      // IsDialing as false, and can call Dial again.
      result_ = drConnected;
      EndCycle();
      DoConnected();
      break;
    default: break;
  }
}

void TZcCustomModemDialer::Failed(std::uint8_t option, void (TZcCustomModemDialer::*report)()) {
  // The default options are 8 + 16 = 24: a busy line (2) leads on to the next attempt, a modem
  // error (16) ends the cycle. In the ending case the event runs before EndCycle, so its handler
  // still sees IsDialing as true.
  if (DialerOptions & option) {
    result_ = drFailed;
    (this->*report)();
    EndCycle();
    return;
  }
  (this->*report)();
  NextAttempt();
}

void TZcCustomModemDialer::NextAttempt() {
  // The event raised just before may have called StopDialing; then there is nothing to go on with.
  if (!dialing_) return;
  // Without CycleDial in between, attempts_ counts the failed calls: with MaxDialTries at 10 the
  // first nine failures lead to a wait and the tenth ends the cycle.
  if (++attempts_ < MaxDialTries) {
    DoCycleWait();
    secondsLeft_ = RetrySecs;
    RemoveTimer(retryTimer_);
    retryTimer_ = static_cast<std::uint16_t>(port_->AddTimerTrigger());
    port_->SetTimerTrigger(retryTimer_, kSecondTicks, true);
    waiting_ = true;
    return;
  }
  EndCycle();
  result_ = drFailed;
  DoAttemptsExhausted();
}

void TZcCustomModemDialer::CycleDial() {
  if (!dialing_) throw ENotDialing(ecNotDialing);
  // The events raised below may run a handler that calls CycleDial again; such a nested call
  // returns here without doing anything.
  if (busyGuard_) return;
  busyGuard_ = true;
  // Clears the flag on every way out, a throwing handler included.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{busyGuard_};
  // During the wait the countdown is cut short and the call starts soon. The attempt was counted
  // when the last call failed, so attempts_ stays as it is.
  if (waiting_) {
    RemoveTimer(retryTimer_);
    waiting_ = false;
    DoRedial();
    StartStartTimer(kStartTicks);
    return;
  }
  // The engine's cancel queues no notification, so the call that is skipped is counted here.
  if (modem_->Dialing()) modem_->CancelCall();
  if (++attempts_ > MaxDialTries) {
    EndCycle();
    result_ = drFailed;
    DoAttemptsExhausted();
    return;
  }
  DoNextAttempt();
  StartStartTimer(2 * kStartTicks);  // the pause after the cancel, then the start
}

void TZcCustomModemDialer::ExtendTime(std::int32_t seconds) {
  if (!dialing_) throw ENotDialing(ecNotDialing);
  try {
    modem_->ExtendConnectAttempt(seconds);
  } catch (...) {
    // No call runs (the retry wait): nothing to extend.
  }
}

void TZcCustomModemDialer::AbortDial() {
  if (!dialing_) throw ENotDialing(ecNotDialing);
  StopDialing();
}

void TZcCustomModemDialer::StopDialing() {
  if (!dialing_ || !port_) return;
  // During the wait no call is up. Guarded keeps a failing cancel from skipping EndCycle.
  if (!waiting_ && modem_ && modem_->Dialing())
    platform::Guarded("dialer", [&] { modem_->CancelCall(); });
  EndCycle();
}

void TZcCustomModemDialer::DoCycleWait() {
  if (OnCycleWait) OnCycleWait(this);
}
void TZcCustomModemDialer::DoWaitTick(std::int32_t s) {
  if (OnWaitTick) OnWaitTick(this, s);
}
void TZcCustomModemDialer::DoRedial() {
  if (OnRedial) OnRedial(this);
}
void TZcCustomModemDialer::DoNextAttempt() {
  if (OnNextAttempt) OnNextAttempt(this);
}
void TZcCustomModemDialer::DoDialing() {
  if (OnDialing) OnDialing(this);
}
void TZcCustomModemDialer::DoConnect() {
  if (OnConnect) OnConnect(this);
}
void TZcCustomModemDialer::DoDialCount(std::int32_t r) {
  if (OnDialCount) OnDialCount(this, r);
}
void TZcCustomModemDialer::DoLineSpeed(std::int32_t s) {
  if (OnLineSpeed) OnLineSpeed(this, s);
}
void TZcCustomModemDialer::DoBusy() {
  if (OnBusy) OnBusy(this);
}
void TZcCustomModemDialer::DoVoice() {
  if (OnVoice) OnVoice(this);
}
void TZcCustomModemDialer::DoError() {
  if (OnError) OnError(this);
}
void TZcCustomModemDialer::DoNoCarrier() {
  if (OnNoCarrier) OnNoCarrier(this);
}
void TZcCustomModemDialer::DoNoDialTone() {
  if (OnNoDialTone) OnNoDialTone(this);
}
void TZcCustomModemDialer::DoTimedOut() {
  if (OnTimedOut) OnTimedOut(this);
}
void TZcCustomModemDialer::DoConnected() {
  if (OnConnected) OnConnected(this);
}
void TZcCustomModemDialer::DoAttemptsExhausted() {
  if (OnAttemptsExhausted) OnAttemptsExhausted(this);
}

}  // namespace zc
