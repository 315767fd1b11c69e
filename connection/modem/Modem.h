// TZcCustomModem: the modem component. Holds the modem's strings, tags and
// time-outs, builds and starts a modem engine on its port component when
// first needed, and turns the engine's notifications into virtual methods
// and events. The events run on the port's dispatch thread: a handler that
// changes a window posts the change to the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>
#include <string>

#include "connection/modem/ModemEngine.h"
#include "connection/records/ModemRecords.h"
#include "connection/ZcComPort.h"
#include "connection/ZcComponent.h"

namespace zc {

// The values run from 0 to 18 and travel as numbers: the dialer posts them as a message word and
// casts them back. The engine's states, such as msIdle and msDialing, share the prefix but are not
// members of this enum.
enum TModemStatus : std::uint8_t {
  msModemOk,
  msModemConnect,
  msModemBusy,
  msModemVoice,
  msModemNoCarrier,
  msModemNoDialTone,
  msModemError,
  msGotLineSpeed,
  msGotErrCorrection,
  msGotDataCompression,
  msCmdTimedOut,
  msDialTimedOut,
  msAnswerTimedOut,
  msDialCount,
  msAnswerCount,
  msModemRing,
  msModemIsConnected,
  msConnectFailed,
  msCommandProcessed
};

// Five tags of at most 21 characters each.
class TTagSet {
 public:
  // n is 1..5.
  std::string String(int n) const;
  void SetString(int n, const std::string& s);
  bool operator==(const TTagSet& o) const;

 private:
  // The engine reads a tag from its record with a bound of 22 bytes, which fits 21 characters and
  // a terminator.
  ShortString<21> tags_[5];
};

class TZcCustomModem;
using TModemNotifyEvent = std::function<void(TZcCustomModem* sender)>;
using TLineSpeedEvent = std::function<void(TZcCustomModem* sender, std::int32_t speed)>;
using TConnectCountEvent = std::function<void(TZcCustomModem* sender, std::uint16_t remaining)>;
using TCommandProcessedEvent = std::function<void(TZcCustomModem* sender, TModemStatus what)>;
using TModemEvent = std::function<void(TZcCustomModem* sender, TModemStatus what, std::int32_t data)>;

// The string and time-out getters read data_ and timeouts_ directly, so they answer without an
// engine. The dialer drives this class through ComPort, Dial, Dialing, CancelCall,
// ExtendConnectAttempt and the two hooks.
class TZcCustomModem : public TZcComponent {
 public:
  explicit TZcCustomModem(TZcComponent* owner = nullptr);
  ~TZcCustomModem() override;

  // The dialer refuses to start while this is null, and keeps the port it got for the whole cycle.
  TZcCustomComPort* ComPort() const { return comPort_; }
  void SetComPort(TZcCustomComPort* port);

  // Strings: cut to their length; EModemBusy while a command, dial or
  // confirmation runs.
  std::string InitCmd() const { return data_.InitCmd.str(); }
  void SetInitCmd(const std::string& s);
  // For a dial the engine sends DialCmd, the number and DialTerm in that order. The two commands
  // follow the "^" and "~" rules; the number does not.
  std::string DialCmd() const { return data_.DialCmd.str(); }
  void SetDialCmd(const std::string& s);
  std::string DialTerm() const { return data_.DialTerm.str(); }
  void SetDialTerm(const std::string& s);
  // Sent by the engine to break off a call under way, followed by a wait of DelayFactor ticks.
  std::string DialCancel() const { return data_.DialCancel.str(); }
  void SetDialCancel(const std::string& s);
  // An empty text, or "DTR" in upper or lower case, makes the engine drop and raise the DTR line
  // instead of sending a command.
  std::string HangupCmd() const { return data_.HangupCmd.str(); }
  void SetHangupCmd(const std::string& s);
  // "|" separates commands: the engine sends each non-empty part, waits until it is done and
  // pauses DelayFactor ticks before the next.
  std::string ConfigCmd() const { return data_.ConfigCmd.str(); }
  void SetConfigCmd(const std::string& s);
  std::string AnswerCmd() const { return data_.AnswerCmd.str(); }
  void SetAnswerCmd(const std::string& s);
  // The engine arms no trigger for an empty response text, so such a response goes undetected.
  std::string OkMsg() const { return data_.OkMsg.str(); }
  void SetOkMsg(const std::string& s);
  std::string ConnectMsg() const { return data_.ConnectMsg.str(); }
  void SetConnectMsg(const std::string& s);
  std::string BusyMsg() const { return data_.BusyMsg.str(); }
  void SetBusyMsg(const std::string& s);
  std::string VoiceMsg() const { return data_.VoiceMsg.str(); }
  void SetVoiceMsg(const std::string& s);
  std::string NoCarrierMsg() const { return data_.NoCarrierMsg.str(); }
  void SetNoCarrierMsg(const std::string& s);
  std::string NoDialToneMsg() const { return data_.NoDialToneMsg.str(); }
  void SetNoDialToneMsg(const std::string& s);
  std::string ErrorMsg() const { return data_.ErrorMsg.str(); }
  void SetErrorMsg(const std::string& s);
  std::string RingMsg() const { return data_.RingMsg.str(); }
  void SetRingMsg(const std::string& s);

  const TTagSet& DataCompressionTags() const { return compTags_; }
  void SetDataCompressionTags(const TTagSet& tags);
  const TTagSet& ErrorCorrectionTags() const { return errorTags_; }
  void SetErrorCorrectionTags(const TTagSet& tags);
  // False lets the engine set the port to the connect speed once that is known; true leaves the
  // port's speed alone.
  bool LockDTE() const { return data_.LockDTE; }
  void SetLockDTE(bool lock);

  // The engine takes this as the number of 18-tick rounds a dial may last. It is read when the
  // dial starts, so a call under way is lengthened with ExtendConnectAttempt.
  std::uint32_t DialTimeout() const { return timeouts_[0]; }
  void SetDialTimeout(std::uint32_t v) { SetTimeout(0, v); }
  std::uint32_t AnswerTimeout() const { return timeouts_[1]; }
  void SetAnswerTimeout(std::uint32_t v) { SetTimeout(1, v); }
  std::uint32_t DelayFactor() const { return timeouts_[2]; }
  void SetDelayFactor(std::uint32_t v) { SetTimeout(2, v); }
  std::uint32_t CmdTimeout() const { return timeouts_[3]; }
  void SetCmdTimeout(std::uint32_t v) { SetTimeout(3, v); }
  std::uint32_t DTRDropHold() const { return timeouts_[4]; }
  void SetDTRDropHold(std::uint32_t v) { SetTimeout(4, v); }
  std::uint32_t CharDelay() const { return timeouts_[5]; }
  void SetCharDelay(std::uint32_t v) { SetTimeout(5, v); }
  std::uint32_t TildeDelay() const { return timeouts_[6]; }
  void SetTildeDelay(std::uint32_t v) { SetTimeout(6, v); }
  std::uint32_t RingWaitTimeout() const { return timeouts_[7]; }
  void SetRingWaitTimeout(std::uint32_t v) { SetTimeout(7, v); }

  bool StartOnDemand = true;
  bool Started() const { return started_; }
  void SetStarted(bool on);

  void Initialize();
  void Configure();
  void Dial(const std::string& number);
  bool Dialing();
  // The engine adds positive seconds to the dial countdown, ignores zero and negative ones, and
  // leaves the time alone once CONNECT has come.
  void ExtendConnectAttempt(std::int32_t seconds);
  void CancelCall();
  void HangUp();
  // The engine's value is 0 while no speed is known and 300 when none could be read.
  std::int32_t ConnectSpeed();
  // Takes InitCmd .. RingMsg and LockDTE; not the name, tags or bit rate.
  void AssignModemRecord(const TModemData& data);

  TModemNotifyEvent OnModemOk, OnModemConnect, OnModemBusy, OnModemVoice, OnModemNoCarrier, OnModemNoDialTone,
      OnModemError, OnGotErrCorrection, OnGotDataCompression, OnCmdTimedOut, OnDialTimedOut, OnAnswerTimedOut,
      OnModemIsConnected, OnConnectFailed, OnModemRing;
  TLineSpeedEvent OnGotLineSpeed;
  TConnectCountEvent OnDialCount, OnAnswerCount;
  TCommandProcessedEvent OnCommandProcessed;
  // The dialer takes data as the line speed with msGotLineSpeed and as the remaining count with
  // msDialCount.
  TModemEvent OnModemEvent;
  // Told first when the component is being destroyed.
  TModemNotifyEvent OnModemDestroy;

  // Components that follow the modem beside its owner (the dialer) chain a
  // hook: every notification as (what, data) after the events, and the
  // destruction notice. Hooks may be added and removed from any thread.
  THookToken HookModemEvent(TModemEvent hook);
  THookToken HookModemDestroy(TModemNotifyEvent hook);
  void Unhook(THookToken token);

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;

  virtual void ModemOk();
  virtual void ModemConnect();
  virtual void ModemBusy();
  virtual void ModemVoice();
  virtual void ModemNoCarrier();
  virtual void ModemNoDialTone();
  virtual void ModemError();
  virtual void GotLineSpeed(std::int32_t speed);
  virtual void GotErrCorrection();
  virtual void GotDataCompression();
  virtual void CmdTimedOut();
  virtual void DialTimedOut();
  virtual void AnswerTimedOut();
  virtual void DialCount(std::uint16_t remaining);
  virtual void AnswerCount(std::uint16_t remaining);
  virtual void ModemIsConnected();
  virtual void ConnectFailed();
  virtual void ModemRing();
  virtual void CommandProcessed(TModemStatus what);
  virtual void ModemEvent(TModemStatus what, std::int32_t data);

 private:
  void CheckStarted();
  void CreateEngine();
  void FreeEngine();
  // SetModemString in the engine numbers the commands 0 to 6 and the responses 7 to 14, in the
  // order of the accessors above: InitCmd is 0, OkMsg 7, RingMsg 14.
  void SetString(int which, const std::string& s);
  void SetTimeout(int which, std::uint32_t v);
  void ModemNotifyHandler(std::uint32_t msg, platform::WParam w);
  // Calls the method of a notification.
  void Route(TModemStatus what, std::int32_t data);
  void Fire(const TModemNotifyEvent& e);

  std::mutex hookMutex_;
  // Counts from 1, so that 0 can stand for no hook, as it does in the dialer.
  THookToken nextHook_ = 1;
  std::vector<std::pair<THookToken, TModemEvent>> eventHooks_;
  std::vector<std::pair<THookToken, TModemNotifyEvent>> destroyHooks_;

  TModemEngine* engine_ = nullptr;
  TZcCustomComPort* comPort_ = nullptr;
  THookToken portUser_ = 0;
  TModemData data_{};
  // Indexed by the numbers in the accessors above: dial, answer, delay factor, command, DTR hold,
  // character delay, tilde delay, ring wait. The defaults equal those of TModemEngine; keep both
  // in step.
  std::uint32_t timeouts_[8] = {60, 60, 2, 182, 8, 0, 9, 182};
  bool started_ = false;
  TTagSet compTags_, errorTags_;
};

class TZcModem : public TZcCustomModem {
 public:
  using TZcCustomModem::TZcCustomModem;
};

}  // namespace zc
