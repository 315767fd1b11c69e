// The serial port component: the port's settings as properties whose setters
// act at once on an open port, open and close of a dispatcher port, the trigger
// messages turned into events on the GUI thread, and the port's users told of
// opening and closing. Every dispatcher error becomes an exception (except
// while the component is loading). GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/port/TriggerTables.h"
#include "connection/ZcComponent.h"
#include "platform/Messages.h"

namespace zc {

enum TDeviceLayer : std::uint8_t { dlNone, dlComm, dlWin32, dlFossil, dlWinsock, dlOther, dlNoCom };
enum TDispatcherMode : std::uint8_t { dNone, dWin32 };
enum TTapiMode : std::uint8_t { tmOff, tmAuto, tmOn };
enum TSWFlowOptions : std::uint8_t { swfNone, swfReceive, swfTransmit, swfBoth };
enum TTraceLogState : std::uint8_t { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };
// A set of hwfUseDTR, hwfUseRTS, hwfRequireDSR, hwfRequireCTS (connection/port/ZcPort.h).
using THWFlowOptionSet = std::uint16_t;

// Messages to window users.
constexpr std::uint32_t msgPortOpen = 0x7E08;
constexpr std::uint32_t msgPortClose = 0x7E09;

class TZcCustomComPort;

using TTriggerEvent = std::function<void(TZcCustomComPort* cp, std::uint16_t msg, std::uint16_t handle,
                                         std::uint16_t data)>;
using TTriggerAvailEvent = std::function<void(TZcCustomComPort* cp, std::uint16_t count)>;
using TTriggerHandleEvent = std::function<void(TZcCustomComPort* cp, std::uint16_t handle)>;
using TTriggerLineErrorEvent = std::function<void(TZcCustomComPort* cp, std::uint16_t error, bool lineBreak)>;
using TComPortNotifyEvent = std::function<void(TZcCustomComPort* sender)>;
using TWaitCharEvent = std::function<void(TZcCustomComPort* cp, char c)>;
using TPortCallback = std::function<void(TZcCustomComPort* sender, bool opening)>;

// Identifies one chained hook, so each component removes exactly its own.
using THookToken = std::uint32_t;

// An event whose owner hears when a handler is set or cleared.
template <class F>
class TWatchedEvent {
 public:
  explicit TWatchedEvent(std::function<void()> changed) : changed_(std::move(changed)) {}
  TWatchedEvent(const TWatchedEvent&) = delete;
  TWatchedEvent& operator=(F f) {
    f_ = std::move(f);
    if (changed_) changed_();
    return *this;
  }
  TWatchedEvent& operator=(const TWatchedEvent& other) { return *this = other.f_; }
  explicit operator bool() const { return static_cast<bool>(f_); }
  template <class... A>
  void operator()(A&&... a) const {
    f_(std::forward<A>(a)...);
  }

 private:
  F f_;
  std::function<void()> changed_;
};

class TZcCustomComPort : public TZcComponent {
 public:
  explicit TZcCustomComPort(TZcComponent* owner = nullptr);
  ~TZcCustomComPort() override;

  // The first port component the owner owns, searched depth first; null when none.
  static TZcCustomComPort* SearchComPort(TZcComponent* owner);

  // ---- properties --------------------------------------------------------------
  TDeviceLayer DeviceLayer() const { return deviceLayer_; }
  void SetDeviceLayer(TDeviceLayer layer);
  // What dlOther registers (by default the native layer).
  std::function<void()> OtherLayerProc;
  std::uint16_t ComNumber() const { return comNumber_; }
  void SetComNumber(std::uint16_t n);
  std::int32_t Baud() const { return baud_; }
  void SetBaud(std::int32_t baud);
  std::uint16_t Parity() const { return parity_; }
  void SetParity(std::uint16_t parity);
  std::uint16_t DataBits() const { return dataBits_; }
  void SetDataBits(std::uint16_t bits);
  std::uint16_t StopBits() const { return stopBits_; }
  void SetStopBits(std::uint16_t bits);
  std::uint16_t InSize() const { return inSize_; }
  void SetInSize(std::uint16_t size);
  std::uint16_t OutSize() const { return outSize_; }
  void SetOutSize(std::uint16_t size);
  bool AutoOpen() const { return autoOpen_; }
  void SetAutoOpen(bool on) { autoOpen_ = on; }
  TDispatcherMode DispatcherMode() const { return dispatcherMode_; }
  void SetDispatcherMode(TDispatcherMode mode);
  bool Open() const { return open_; }
  void SetOpen(bool open);
  bool DTR() const { return dtr_; }
  void SetDTR(bool on);
  bool RTS() const { return rts_; }
  void SetRTS(bool on);
  THWFlowOptionSet HWFlowOptions() const { return hwFlow_; }
  void SetHWFlowOptions(THWFlowOptionSet options);
  TSWFlowOptions SWFlowOptions() const { return swFlow_; }
  void SetSWFlowOptions(TSWFlowOptions options);
  char XOnChar() const { return xonChar_; }
  void SetXOnChar(char c);
  char XOffChar() const { return xoffChar_; }
  void SetXOffChar(char c);
  std::uint16_t BufferFull() const { return bufferFull_; }
  void SetBufferFull(std::uint16_t value);
  std::uint16_t BufferResume() const { return bufferResume_; }
  void SetBufferResume(std::uint16_t value);
  TTraceLogState Tracing() const { return tracing_; }
  void SetTracing(TTraceLogState state);
  std::uint16_t TraceSize() const { return traceSize_; }
  void SetTraceSize(std::uint16_t size);
  std::string TraceName = "ZCOM.TRC";
  bool TraceHex = true;
  TTraceLogState Logging() const { return logging_; }
  void SetLogging(TTraceLogState state);
  std::uint16_t LogSize() const { return logSize_; }
  void SetLogSize(std::uint16_t size);
  std::string LogName = "ZCOM.LOG";
  bool LogHex = true;
  bool UseMSRShadow() const { return useMsrShadow_; }
  virtual void SetUseMSRShadow(bool on);
  bool UseEventWord() const { return useEventWord_; }
  void SetUseEventWord(bool on);
  std::uint16_t TriggerLength() const { return triggerLength_; }
  void SetTriggerLength(std::uint16_t length);
  std::uint16_t CommNotificationLevel() const { return commNotificationLevel_; }
  void SetCommNotificationLevel(std::uint16_t level);
  TTapiMode TapiMode() const { return tapiMode_; }
  void SetTapiMode(TTapiMode mode) { tapiMode_ = mode; }
  // The device a telephony call handed over (-1: none); the port owns it once
  // opened on it.
  int TapiCommHandle() const { return tapiCommHandle_; }
  void SetTapiCommHandle(int handle) { tapiCommHandle_ = handle; }

  // ---- events ----------------------------------------------------------------------
  // Either may read what an avail message offers, so while one is set every
  // avail message is waited for.
  TWatchedEvent<TTriggerEvent> OnTrigger{[this] { UpdateAvailDelivery(); }};
  TWatchedEvent<TTriggerAvailEvent> OnTriggerAvail{[this] { UpdateAvailDelivery(); }};
  TTriggerHandleEvent OnTriggerData;
  TTriggerHandleEvent OnTriggerStatus;
  TTriggerHandleEvent OnTriggerTimer;
  TTriggerLineErrorEvent OnTriggerLineError;
  TComPortNotifyEvent OnTriggerModemStatus;
  TComPortNotifyEvent OnTriggerOutbuffFree;
  TComPortNotifyEvent OnTriggerOutbuffUsed;
  TComPortNotifyEvent OnTriggerOutSent;
  TWaitCharEvent OnWaitChar;
  TComPortNotifyEvent OnPortOpened;
  TComPortNotifyEvent OnPortClosing;

  // Components that listen beside the owner chain a hook; hooks run newest
  // first, then the event. Unhook removes exactly the one hook. An avail hook
  // that reads nothing (readsData false) only hears that data came: when no
  // other receiver reads, the line does not wait for the GUI thread for it,
  // and notices that come while one still waits are taken as one.
  THookToken HookTriggerAvail(TTriggerAvailEvent h, bool readsData = true);
  THookToken HookTriggerData(TTriggerHandleEvent h);
  THookToken HookTriggerStatus(TTriggerHandleEvent h);
  THookToken HookTriggerTimer(TTriggerHandleEvent h);
  void Unhook(THookToken token);
  // A hook that is not active is not called, and the line does not wait for it.
  void SetHookActive(THookToken token, bool active);

  // ---- operations ------------------------------------------------------------------
  // The port handle, opening the port first when AutoOpen says so; 0 when closed.
  int PortHandle();
  int AddDataTrigger(const std::string& s, bool ignoreCase);
  int AddTimerTrigger();
  int AddStatusTrigger(std::uint16_t kind);
  void RemoveTrigger(std::uint16_t handle);
  void SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate);
  void SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate);
  bool CharReady();
  char PeekChar(std::uint16_t n);
  char GetChar();
  // Span form: up to max received bytes; the count.
  int GetBlock(void* buf, std::uint16_t max);
  void PutString(const std::string& s);
  void PutChar(char c);
  void PutBlock(const void* buf, std::uint16_t length);
  void FlushInBuffer();
  void FlushOutBuffer();
  // Waits, bounded, until what was written has left the device (DrainPort),
  // before the line is closed or dropped; false when it did not in time.
  bool DrainOutput();
  std::uint16_t InBuffUsed();
  std::uint16_t OutBuffUsed();
  std::uint16_t OutBuffFree();
  bool GetDSR();
  bool GetCTS();
  bool GetDCD();
  bool GetDeltaRI();
  std::uint16_t GetLineError();
  bool GetLineBreak();
  void SendBreak(std::int32_t ticks, bool yield);
  void RegisterUserWindow(platform::MsgHandle w);
  void DeregisterUserWindow(platform::MsgHandle w);
  // Callback users are named by a token so each can be removed exactly.
  THookToken RegisterUserCallback(TPortCallback cb);
  void DeregisterUserCallback(THookToken token);
  void RequestOpenOnLoad();
  virtual void ProcessCommunications();
  // Copies another port component's settings (never its open port).
  void Assign(const TZcCustomComPort& source);
  void Loaded() override;

 protected:
  virtual void ActivateDeviceLayer();
  virtual void InitPortNoop() {}
  virtual void OpenDispatcherPort();
  virtual void ValidateComNumber();
  virtual void Trigger(std::uint16_t msg, std::uint16_t handle, std::uint16_t data);
  virtual void TriggerAvail(std::uint16_t count);
  virtual void TriggerData(std::uint16_t handle);
  virtual void TriggerStatus(std::uint16_t handle);
  virtual void TriggerTimer(std::uint16_t handle);
  virtual void TriggerLineError(std::uint16_t error, bool lineBreak);
  virtual void TriggerModemStatus();
  virtual void TriggerOutbuffFree();
  virtual void TriggerOutbuffUsed();
  virtual void TriggerOutSent();
  virtual void WaitChar(char c);
  virtual void ClosePort();
  virtual void NotifyPortOpen();
  virtual void NotifyPortClose();
  virtual void OpenPort();
  virtual void OpenTapiPort();

 private:
  struct User {
    platform::MsgHandle window = 0;
    THookToken token = 0;
    TPortCallback callback;
  };
  template <class H>
  struct Hook {
    THookToken token;
    H handler;
    bool readsData = true;
    bool active = true;
  };

  int Check(int code);
  void FinishOpen();
  void ApplyFlow();
  void ApplyTraceLog(bool logging, TTraceLogState state);
  platform::MsgResult WindowProc(std::uint32_t msg, platform::WParam w, platform::LParam l);
  void UpdateAvailDelivery();
  void AvailNotice(std::uint16_t count);

  bool reapply_ = false;
  bool open_ = false;
  bool openOnLoad_ = false;
  std::vector<User> users_;
  bool triggersSaved_ = false;
  std::unique_ptr<TTriggerSave> savedTriggers_;
  platform::MsgHandle window_ = 0;
  int port_ = 0;
  int tapiCommHandle_ = -1;  // none: 0 is a descriptor (standard input)
  bool singleReader_ = false;

  TDeviceLayer deviceLayer_ = dlWin32;
  std::uint16_t comNumber_ = 0;
  std::int32_t baud_ = 19200;
  std::uint16_t parity_ = 0;
  std::uint16_t dataBits_ = 8;
  std::uint16_t stopBits_ = 1;
  std::uint16_t inSize_ = 4096;
  std::uint16_t outSize_ = 4096;
  bool autoOpen_ = true;
  TDispatcherMode dispatcherMode_ = dWin32;
  bool dtr_ = true;
  bool rts_ = true;
  THWFlowOptionSet hwFlow_ = 0;
  TSWFlowOptions swFlow_ = swfNone;
  char xonChar_ = 17;
  char xoffChar_ = 19;
  std::uint16_t bufferFull_ = 0;
  std::uint16_t bufferResume_ = 0;
  TTraceLogState tracing_ = tlOff;
  std::uint16_t traceSize_ = 10000;
  TTraceLogState logging_ = tlOff;
  std::uint16_t logSize_ = 10000;
  bool useMsrShadow_ = true;
  bool useEventWord_ = true;
  std::uint16_t triggerLength_ = 1;
  std::uint16_t commNotificationLevel_ = 10;
  TTapiMode tapiMode_ = tmAuto;

  THookToken nextToken_ = 1;
  std::vector<Hook<TTriggerAvailEvent>> availHooks_;
  std::vector<Hook<TTriggerHandleEvent>> dataHooks_, statusHooks_, timerHooks_;
};

class TZcComPort : public TZcCustomComPort {
 public:
  using TZcCustomComPort::TZcCustomComPort;
};

}  // namespace zc
