// Reaching the mailbox over a telephony line: TZcCustomTapiDevice opens a line
// by name, places a call (dialled, or passthrough without dialling), follows it
// through the line callback and opens the serial port component on the call's
// device once connected; failed calls are placed again after a wait. Also the
// TAPI log, the base of status displays and the result check. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connection/tapi/TapiDefs.h"
#include "connection/ZcComponent.h"
#include "platform/Messages.h"

namespace zc {

class TZcCustomComPort;
class TZcCustomTapiDevice;

enum TTapiLineState : std::uint8_t {
  tlsNew = 0,
  tlsIdle = 1,
  tlsDialing = 2,
  tlsProceeding = 3,
  tlsWaitRedial = 4,
  tlsConnected = 8,
  tlsDropping = 9,
  tlsFailing = 10,
};

enum TTapiLogCode : std::uint8_t {
  tlcCallStart = 1,
  tlcCallFinished = 2,
  tlcDialing = 3,
  tlcAccepting = 4,
  tlcAnswering = 5,
  tlcConnected = 6,
  tlcCancelled = 7,
  tlcDropped = 8,
  tlcBusy = 9,
  tlcDialFail = 10,
};

// The component's own status message and its bits in Param1.
constexpr std::int32_t tsmOwn = 32;
constexpr std::int32_t tsBusy = 2;
constexpr std::int32_t tsDialFail = 4;
constexpr std::int32_t tsWaitRetry = 8;
constexpr std::int32_t tsInUse = 16;

// 0 for success or a request id; a line error becomes its TAPI code
// (-(13800 + n)); codes of this system (-13931, -8, ...) pass unchanged.
std::int32_t MapTapiResult(std::int32_t r);
// Raises the exception of a negative result; returns r otherwise.
std::int32_t CheckTapiResult(std::int32_t r);

// Receives a TAPI device's log codes; writes them to a history file.
class TZcTapiLog : public TZcComponent {
 public:
  explicit TZcTapiLog(TZcComponent* owner = nullptr);
  ~TZcTapiLog() override;
  virtual void UpdateLog(TTapiLogCode code);

  std::string TapiHistoryName = "ZCOMTAPI.HIS";
  TZcCustomTapiDevice* TapiDevice() const { return device_; }
  void SetTapiDevice(TZcCustomTapiDevice* d);

 protected:
  void Notification(TZcComponent* c, TOperation op) override;

 private:
  TZcCustomTapiDevice* device_ = nullptr;
};

// What a status display offers the device; the window lives in the ui library.
class TZcAbstractTapiStatus : public TZcComponent {
 public:
  explicit TZcAbstractTapiStatus(TZcComponent* owner = nullptr);
  ~TZcAbstractTapiStatus() override;
  virtual void UpdateDisplay(bool first, bool last, std::int32_t device, std::int32_t message, std::int32_t param1,
                             std::int32_t param2, std::int32_t param3) = 0;

  TZcCustomTapiDevice* TapiDevice() const { return device_; }
  void SetTapiDevice(TZcCustomTapiDevice* d);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);

 protected:
  virtual void CreateDisplay() = 0;
  virtual void DestroyDisplay() = 0;
  // Applies Visible to the display, when one exists.
  virtual void ApplyVisible() {}
  void Notification(TZcComponent* c, TOperation op) override;

 private:
  TZcCustomTapiDevice* device_ = nullptr;
  bool visible_ = false;
};

using TTapiStatusEvent = std::function<void(TZcCustomTapiDevice* cp, bool first, bool last, std::int32_t device,
                                            std::int32_t message, std::int32_t param1, std::int32_t param2,
                                            std::int32_t param3)>;
using TTapiLogEvent = std::function<void(TZcCustomTapiDevice* cp, TTapiLogCode log)>;
using TTapiNotifyEvent = std::function<void(TZcCustomTapiDevice* sender)>;

class TZcCustomTapiDevice : public TZcComponent {
 public:
  explicit TZcCustomTapiDevice(TZcComponent* owner = nullptr);
  ~TZcCustomTapiDevice() override;

  // Takes over source's settings and the components it works with (port,
  // status display, log). The line and a call under way stay with source: two
  // owners of one line handle would drop, close and shut it down twice.
  void Assign(const TZcCustomTapiDevice& source);
  // Places a dialled call; raises when not ready (no port, TAPI mode off, busy).
  void Dial(const std::string& number);
  // Brings up the line's device without dialling.
  void OpenPassthrough();
  // True when the device is (now) idle. Cancelling twice does no harm.
  bool CancelCall();
  void ShowConfigDialog();
  // Names of the lines, in device order.
  const std::vector<std::string>& DeviceList() const { return deviceList_; }
  void EnumLines();
  // The status text of a report (at most 80 characters).
  std::string StatusMsg(std::int32_t message, std::int32_t param) const;
  std::int32_t CallRate() const;

  // Properties.
  const std::string& SelectedDevice() const { return selectedDevice_; }
  void SetSelectedDevice(const std::string& name) { selectedDevice_ = name; }
  TZcCustomComPort* ComPort() const { return comPort_; }
  void SetComPort(TZcCustomComPort* port);
  TZcAbstractTapiStatus* StatusDisplay() const { return statusDisplay_; }
  void SetStatusDisplay(TZcAbstractTapiStatus* d);
  TZcTapiLog* TapiLog() const { return tapiLog_; }
  void SetTapiLog(TZcTapiLog* l);
  std::uint8_t AnswerOnRing = 2;
  std::uint16_t RetryWait = 60;
  std::uint16_t MaxAttempts = 3;
  // Seconds a state may last without an answer from the line before the
  // attempt counts as failed (dialling, proceeding) or the drop as done.
  std::uint16_t ReplyTimeout = 30;
  std::uint16_t CallTimeout = 120;

  TTapiStatusEvent OnTapiStatus;
  TTapiLogEvent OnTapiLog;
  TTapiNotifyEvent OnTapiPortOpen;
  TTapiNotifyEvent OnTapiPortClose;
  TTapiNotifyEvent OnTapiConnect;
  TTapiNotifyEvent OnTapiFail;

  // Read by status displays.
  TTapiLineState State() const { return state_; }
  const std::string& Number() const { return number_; }
  std::uint16_t Attempt() const { return attempt_; }
  bool Outgoing() const { return outgoing_; }
  std::int32_t Seconds() const { return seconds_; }

 protected:
  void Notification(TZcComponent* c, TOperation op) override;

 private:
  static void LineCallback(std::uint32_t hDevice, std::uint32_t msg, std::uintptr_t instance, std::uintptr_t p1,
                           std::uintptr_t p2, std::uintptr_t p3);
  void HandleCallback(std::uint32_t hDevice, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2,
                      std::uint32_t p3);
  void HandleDropReply(std::int32_t device, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3);
  void FailAttempt(std::int32_t device, std::int32_t why, TTapiLogCode log);
  void CheckReady();
  bool InitTapi();
  void ShutdownTapi();
  void OpenLine(bool enable);
  void MakeCall(TTapiLineState state, int bearerIndex);
  std::int32_t FindDeviceId(const std::string& name);
  int LineName(std::uint32_t id, std::string& name);
  int GetCommHandle();
  void OpenTapiPort();
  void CloseTapiPort();
  void ReportTapiStatus(bool first, bool last, std::int32_t device, std::int32_t message, std::int32_t p1,
                        std::int32_t p2, std::int32_t p3);
  void TapiLogging(TTapiLogCode code);
  void Fire(const TTapiNotifyEvent& e);
  void StartRetryTimer();
  void StopRetryTimer();
  void SetState(TTapiLineState s);
  platform::MsgResult WindowProc(std::uint32_t msg, platform::WParam w, platform::LParam l);
  void RetryTimerTick();
  void StateTimedOut();
  void AdoptPort(TZcCustomComPort* port);

  tapi::HLINEAPP lineApp_ = 0;
  tapi::HLINE line_ = static_cast<tapi::HLINE>(-1);
  tapi::HCALL call_ = static_cast<tapi::HCALL>(-1);
  std::int32_t deviceId_ = -1;
  bool initialised_ = false;
  std::int32_t requestId_ = 0;
  bool retryTimer_ = false;
  std::int32_t seconds_ = 0;
  std::int32_t stateSeconds_ = 0;
  bool redial_ = false;
  bool quiet_ = false;
  bool outgoing_ = false;
  std::vector<std::string> deviceList_;
  std::string selectedDevice_;
  TTapiLineState state_ = tlsNew;
  std::uint32_t apiVersion_ = tapi::TAPI_VERSION;
  std::uint32_t numDevices_ = 0;
  bool lineOpen_ = false;
  tapi::LINECALLINFO* callInfo_ = nullptr;
  TZcCustomComPort* comPort_ = nullptr;
  TZcAbstractTapiStatus* statusDisplay_ = nullptr;
  TZcTapiLog* tapiLog_ = nullptr;
  std::string number_;
  std::uint16_t attempt_ = 0;
  platform::MsgHandle sink_ = 0;
};

class TZcTapiDevice : public TZcCustomTapiDevice {
 public:
  using TZcCustomTapiDevice::TZcCustomTapiDevice;
};

}  // namespace zc
