// TZcCustomModemDialer: dials one number with a modem component again and
// again until a connection stands, the attempts are used up, a result the
// options name ends the cycle, or the user stops it. The modem reports on
// the dispatch thread; the dialer takes those reports over to the GUI
// thread by message, so all its state and its events live there.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "connection/modem/Modem.h"
#include "connection/ZcComponent.h"
#include "platform/Messages.h"

namespace zc {

// Results that end the whole cycle instead of leading to the next attempt.
enum TDialerOption : std::uint8_t {
  mdAbortOnVoice = 1,
  mdAbortOnBusy = 2,
  mdAbortOnNoCarrier = 4,
  mdAbortOnNoDialtone = 8,
  mdAbortOnError = 16
};
using TDialerOptions = std::uint8_t;

// Dialer results.
enum : std::uint8_t { drNone = 0, drDialing = 1, drConnected = 2, drFailed = 3 };

// What a dial cycle is given; the dialer and the dialog both carry it.
struct TDialerSettings {
  std::string PhoneNumber;
  std::int32_t MaxDialTries = 10;
  std::int32_t RetrySecs = 60;
  TDialerOptions DialerOptions = mdAbortOnNoDialtone | mdAbortOnError;
};

class TZcCustomModemDialer;
using TDialerNotifyEvent = std::function<void(TZcCustomModemDialer* sender)>;
using TDialerCountEvent = std::function<void(TZcCustomModemDialer* sender, std::int32_t value)>;
using TDialerRefusedEvent = std::function<void(TZcCustomModemDialer* sender, std::exception_ptr why)>;

class TZcCustomModemDialer : public TZcComponent, public TDialerSettings {
 public:
  explicit TZcCustomModemDialer(TZcComponent* owner = nullptr);
  ~TZcCustomModemDialer() override;

  TZcCustomModem* Modem() const { return modem_; }
  void SetModem(TZcCustomModem* modem) { modem_ = modem; }

  std::uint8_t Result() const { return result_; }
  bool IsDialing() const { return dialing_; }
  bool Waiting() const { return waiting_; }
  std::int32_t Attempts() const { return attempts_; }

  void Dial();
  void CycleDial();
  void ExtendTime(std::int32_t seconds);
  void AbortDial();
  void StopDialing();

  TDialerNotifyEvent OnCycleWait, OnRedial, OnNextAttempt, OnDialing, OnConnect, OnBusy, OnVoice, OnError,
      OnNoCarrier, OnNoDialTone, OnTimedOut, OnConnected, OnAttemptsExhausted;
  TDialerCountEvent OnWaitTick, OnDialCount, OnLineSpeed;
  // The modem refused to dial (a number with other than dial characters, a
  // modem still busy): the cycle has ended. Without a handler the refusal
  // goes to the default reporter.
  TDialerRefusedEvent OnDialRefused;

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;

  virtual void DoCycleWait();
  virtual void DoWaitTick(std::int32_t secondsLeft);
  virtual void DoRedial();
  virtual void DoNextAttempt();
  virtual void DoDialing();
  virtual void DoConnect();
  virtual void DoDialCount(std::int32_t remaining);
  virtual void DoLineSpeed(std::int32_t speed);
  virtual void DoBusy();
  virtual void DoVoice();
  virtual void DoError();
  virtual void DoNoCarrier();
  virtual void DoNoDialTone();
  virtual void DoTimedOut();
  virtual void DoConnected();
  virtual void DoAttemptsExhausted();

 private:
  void Hook();
  void EndCycle();
  void StartStartTimer(std::int32_t ticks);
  void RemoveTimer(std::uint16_t& handle);
  void TimerFired(std::uint16_t handle);
  void ModemReport(TModemStatus what, std::int32_t data);
  void Failed(std::uint8_t option, void (TZcCustomModemDialer::*report)());
  void NextAttempt();
  platform::MsgResult SinkProc(std::uint32_t msg, platform::WParam w, platform::LParam l);

  TZcCustomModem* modem_ = nullptr;
  TZcCustomComPort* port_ = nullptr;
  platform::MsgHandle sink_ = 0;
  std::uint8_t result_ = drNone;
  bool dialing_ = false;
  bool waiting_ = false;
  bool busyGuard_ = false;
  std::int32_t attempts_ = 0;
  std::int32_t secondsLeft_ = 0;
  std::uint16_t startTimer_ = 0;
  std::uint16_t retryTimer_ = 0;
  THookToken timerHook_ = 0, eventHook_ = 0, destroyHook_ = 0;
};

class TZcModemDialer : public TZcCustomModemDialer {
 public:
  using TZcCustomModemDialer::TZcCustomModemDialer;
};

}  // namespace zc
