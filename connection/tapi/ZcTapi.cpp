/*
 * Drives a modem call over a telephony line as a state machine. Dial or OpenPassthrough checks the
 * port, opens the selected line and places the call; from then on the line callback and two
 * one-second timers move state_ along. A connected call hands its device handle to the serial port
 * component. Requests are asynchronous: requestId_ holds the pending one, and a drop is finished
 * by the reply with the same id or by the watchdog standing in for it. HandleDropReply then
 * releases the handles and redials, reports failure or closes the port.
 */
#include "connection/tapi/ZcTapi.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "connection/tapi/TapiLoader.h"
#include "connection/ZcComPort.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/ZcStrings.h"
#include "platform/Guard.h"

namespace zc {

using namespace zc::tapi;

namespace {

// Both timers run on the same sink_; WindowProc tells them apart by these ids.
constexpr unsigned kRetryTimer = 1;
constexpr unsigned kWatchdogTimer = 2;

// Devices alive now: a callback queued for a freed device must find nothing.
std::set<TZcCustomTapiDevice*>& Live() {
  static std::set<TZcCustomTapiDevice*> live;
  return live;
}

// Depth-first search below root for the first T that has no TAPI device yet. A child is tested
// before its own children, and components already attached to another device are passed over. A
// null root gives null.
template <class T>
T* FindFree(TZcComponent* root) {
  if (!root) return nullptr;
  for (int i = 0; i < root->ComponentCount(); ++i) {
    TZcComponent* c = root->Components(i);
    if (auto* t = dynamic_cast<T*>(c); t && !t->TapiDevice()) return t;
    if (T* deeper = FindFree<T>(c)) return deeper;
  }
  return nullptr;
}

// Index of the lowest set bit: 8 gives 3, 12 gives 2. With no bit set the result is 32.
int LowestBit(std::uint32_t v) {
  for (int i = 0; i < 32; ++i)
    if (v & (1u << i)) return i;
  return 32;
}

}  // namespace

// Example: 0x80000005 becomes -13805, while -8 (0xFFFFFFF8) fails the mask test and is returned as
// it is. Positive request ids collapse to 0 here, so callers that need the id must keep the
// original value.
std::int32_t MapTapiResult(std::int32_t r) {
  if (r >= 0) return 0;
  const std::uint32_t u = static_cast<std::uint32_t>(r);
  // Line errors carry the top bit with a small number; everything else
  // negative is already one of this system's codes.
  if ((u & 0xFFFFFF00u) == 0x80000000u) return -(13800 + static_cast<std::int32_t>(u & 0xFF));
  return r;
}

std::int32_t CheckTapiResult(std::int32_t r) {
  std::int32_t mapped = MapTapiResult(r);
  if (mapped < 0) CheckException(nullptr, mapped);
  // The unmapped value is returned so that a positive request id survives the check.
  return r;
}

// ---- log ---------------------------------------------------------------------

TZcTapiLog::TZcTapiLog(TZcComponent* owner) : TZcComponent(owner) {}

TZcTapiLog::~TZcTapiLog() { SetTapiDevice(nullptr); }

void TZcTapiLog::SetTapiDevice(TZcCustomTapiDevice* d) { Link(device_, d); }

void TZcTapiLog::Notification(TZcComponent* c, TOperation op) {
  TZcComponent::Notification(c, op);
  Unlink(device_, c, op);
}

// Opens, appends one stamped line and closes again on each call, so the file is not held between
// entries. An empty TapiHistoryName turns the log off. A file error throws through TapiLogging
// into the code that reported the step.
void TZcTapiLog::UpdateLog(TTapiLogCode code) {
  if (TapiHistoryName.empty()) return;
  // Binary mode keeps the explicit CR LF line ends as written.
  std::FILE* f = std::fopen(TapiHistoryName.c_str(), "ab");
  if (!f) throw EZcException("Unable to open " + TapiHistoryName + ": " + std::strerror(errno));
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &tm);
  std::string text;
  switch (code) {
    case tlcCallStart: text = "call started"; break;
    // The extra line end here plus the one added to each entry leaves a blank line between calls.
    case tlcCallFinished: text = "call finished\r\n"; break;
    case tlcDialing: text = "  dialing " + (device_ ? device_->Number() : std::string()); break;
    case tlcAccepting: text = "  accepting"; break;
    case tlcAnswering: text = "  answering"; break;
    case tlcConnected: text = "  connected"; break;
    case tlcCancelled: text = "  cancelled"; break;
    case tlcDropped: text = "  dropped"; break;
    case tlcBusy: text = "  busy"; break;
    case tlcDialFail: text = "  dial failed"; break;
  }
  std::string line = std::string(stamp) + " : " + text + "\r\n";
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // fclose stands first in the expression so the file is closed even after a short write. Its
  // result counts too, because buffered data may fail only when it is flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw EZcException("Unable to write " + TapiHistoryName);
}

// ---- status display base ----------------------------------------------------------

TZcAbstractTapiStatus::TZcAbstractTapiStatus(TZcComponent* owner) : TZcComponent(owner) {}

TZcAbstractTapiStatus::~TZcAbstractTapiStatus() { SetTapiDevice(nullptr); }

void TZcAbstractTapiStatus::SetTapiDevice(TZcCustomTapiDevice* d) { Link(device_, d); }

void TZcAbstractTapiStatus::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  ApplyVisible();
}

void TZcAbstractTapiStatus::Notification(TZcComponent* c, TOperation op) {
  TZcComponent::Notification(c, op);
  Unlink(device_, c, op);
}

// ---- device -------------------------------------------------------------------------

TZcCustomTapiDevice::TZcCustomTapiDevice(TZcComponent* owner) : TZcComponent(owner) {
  // Registered before InitTapi can hand out the callback; LineCallback ignores a device that is
  // not in this set.
  Live().insert(this);
  sink_ = platform::RegisterSink([this](std::uint32_t m, platform::WParam w, platform::LParam l) {
    return WindowProc(m, w, l);
  });
  AdoptPort(TZcCustomComPort::SearchComPort(owner));
  SetStatusDisplay(FindFree<TZcAbstractTapiStatus>(owner));
  SetTapiLog(FindFree<TZcTapiLog>(owner));
  if (!IsDesigning()) {
    // Without the line library the device stays uninitialised; using it
    // later reports why.
    try {
      // If this throws, initialised_ stays false, and the next operation calls InitTapi again and
      // raises the error to its caller.
      InitTapi();
      EnumLines();
    } catch (const EZcException&) {
    }
  }
}

TZcCustomTapiDevice::~TZcCustomTapiDevice() {
  // A call still under way is ended first, because its drop reply arrives through messages and
  // needs this object alive. The wait is bounded and takes place only with an application object
  // to process messages. States above tlsIdle count as busy, so the numeric order of
  // TTapiLineState matters here.
  platform::Guarded("TAPI device", [&] {
    if (initialised_) {
      auto waitIdle = [&] {
        if (QCoreApplication::instance() && state_ > tlsIdle)
          platform::ProcessMessagesUntil([&] { return state_ <= tlsIdle; }, 18 * 55);
      };
      if (state_ == tlsDialing || state_ == tlsProceeding || state_ == tlsConnected) {
        if (!CancelCall()) waitIdle();
      } else if (state_ == tlsDropping || state_ == tlsFailing) {
        waitIdle();
      }
      if (lineOpen_ && state_ > tlsIdle) OpenLine(false);
      ShutdownTapi();
    }
  });
  platform::KillTimer(sink_, kRetryTimer);
  platform::KillTimer(sink_, kWatchdogTimer);
  platform::UnregisterSink(sink_);
  SetStatusDisplay(nullptr);
  SetTapiLog(nullptr);
  SetComPort(nullptr);
  std::free(callInfo_);
  // Left until the end: erased earlier, the device would ignore the drop reply that the wait above
  // depends on.
  Live().erase(this);
}

void TZcCustomTapiDevice::AdoptPort(TZcCustomComPort* port) {
  SetComPort(port);
  // Only a port in automatic mode is switched over to TAPI; one whose mode was set explicitly
  // keeps its settings. The adopted port is closed because it opens again in OpenTapiPort, once a
  // call has a device for it.
  if (comPort_ && comPort_->TapiMode() == tmAuto) {
    comPort_->SetTapiMode(tmOn);
    comPort_->SetAutoOpen(false);
    comPort_->SetOpen(false);
  }
}

void TZcCustomTapiDevice::SetComPort(TZcCustomComPort* port) { Link(comPort_, port); }

void TZcCustomTapiDevice::SetStatusDisplay(TZcAbstractTapiStatus* d) {
  if (d == statusDisplay_) return;
  // The old display is released only while it still points here. After Assign it may already
  // belong to another device, and that link must stay.
  if (statusDisplay_ && statusDisplay_->TapiDevice() == this) statusDisplay_->SetTapiDevice(nullptr);
  statusDisplay_ = d;
  if (statusDisplay_) statusDisplay_->SetTapiDevice(this);
}

void TZcCustomTapiDevice::SetTapiLog(TZcTapiLog* l) {
  if (l == tapiLog_) return;
  if (tapiLog_ && tapiLog_->TapiDevice() == this) tapiLog_->SetTapiDevice(nullptr);
  tapiLog_ = l;
  if (tapiLog_) tapiLog_->SetTapiDevice(this);
}

void TZcCustomTapiDevice::Notification(TZcComponent* c, TOperation op) {
  TZcComponent::Notification(c, op);
  // An inserted component fills a slot only while that slot is empty, and a display or log that
  // already serves another device is left alone.
  if (op == TOperation::opInsert) {
    if (auto* port = dynamic_cast<TZcCustomComPort*>(c); port && !comPort_) AdoptPort(port);
    if (auto* d = dynamic_cast<TZcAbstractTapiStatus*>(c); d && !statusDisplay_ && !d->TapiDevice())
      SetStatusDisplay(d);
    if (auto* l = dynamic_cast<TZcTapiLog*>(c); l && !tapiLog_ && !l->TapiDevice()) SetTapiLog(l);
  } else {
    Unlink(comPort_, c, op);
    Unlink(statusDisplay_, c, op);
    Unlink(tapiLog_, c, op);
  }
}

void TZcCustomTapiDevice::Assign(const TZcCustomTapiDevice& source) {
  if (&source == this) return;
  selectedDevice_ = source.selectedDevice_;
  AnswerOnRing = source.AnswerOnRing;
  RetryWait = source.RetryWait;
  MaxAttempts = source.MaxAttempts;
  ReplyTimeout = source.ReplyTimeout;
  CallTimeout = source.CallTimeout;
  // Copied before EnumLines below, because LineName asks for the capabilities with this version.
  apiVersion_ = source.apiVersion_;
  SetComPort(source.comPort_);
  SetStatusDisplay(source.statusDisplay_);
  SetTapiLog(source.tapiLog_);
  // The lines as this device's own line use lists them.
  if (initialised_)
    platform::Guarded("TAPI lines", [&] { EnumLines(); });
  else
    deviceList_ = source.deviceList_;
}

// ---- operations -------------------------------------------------------------------

void TZcCustomTapiDevice::CheckReady() {
  if (!comPort_) CheckException(this, ecPortNotAssigned);
  if (comPort_->TapiMode() == tmAuto) comPort_->SetTapiMode(tmOn);
  if (comPort_->TapiMode() != tmOn) CheckException(this, ecTapiNotSet);
  // Waiting for a redial counts as busy too, since tlsWaitRedial lies above tlsIdle.
  if (state_ > tlsIdle) CheckException(this, ecTapiBusy);
}

void TZcCustomTapiDevice::Dial(const std::string& number) {
  CheckReady();
  attempt_ = 1;
  // Numbers longer than 255 characters are cut. number_ is kept for the whole series, as each
  // redial and the log read it again.
  number_ = number.substr(0, 255);
  redial_ = false;
  quiet_ = false;
  MakeCall(tlsDialing, 0);
}

void TZcCustomTapiDevice::OpenPassthrough() {
  CheckReady();
  InitTapi();
  // outgoing_ is false while OpenLine(true) runs, which makes it ask for owner privilege instead
  // of none. The OpenLine(false) after it leaves lineOpen_ set, so the open in MakeCall returns
  // early and the line keeps that privilege. quiet_ mutes status reports but not the log.
  outgoing_ = false;
  quiet_ = true;
  OpenLine(false);
  OpenLine(true);
  OpenLine(false);
  MakeCall(tlsDialing, 1);
}

bool TZcCustomTapiDevice::CancelCall() {
  switch (state_) {
    case tlsNew:
    case tlsIdle:
      return true;
    case tlsDialing:
    case tlsProceeding:
      SetState(tlsFailing);
      requestId_ = TapiLineDrop(call_, nullptr, 0);
      // No reply comes for a drop that failed at once: finish now.
      if (requestId_ <= 0) HandleDropReply(0, LINE_REPLY, static_cast<std::uint32_t>(requestId_), 0, 0);
      return state_ <= tlsIdle;
    case tlsWaitRedial:
      // Between attempts there is no call to drop, so the device goes idle at once without waiting
      // for a reply.
      StopRetryTimer();
      TapiLineClose(line_);
      line_ = 0;
      ReportTapiStatus(false, true, 0, 0, 0, 0, 0);
      lineOpen_ = false;
      SetState(tlsIdle);
      return true;
    case tlsConnected:
      // Only requests the drop; the port is closed and the device becomes idle when the reply
      // arrives.
      OpenLine(false);
      return false;
    default:
      // A drop is under way already; its reply finishes the call. One after
      // a busy or failed attempt would dial again: cancelled, it does not.
      redial_ = false;
      return false;
  }
}

void TZcCustomTapiDevice::ShowConfigDialog() {
  InitTapi();
  bool wasOpen = lineOpen_;
  TTapiLineState was = state_;
  // Needed even with the line open: OpenLine looks up deviceId_ before it returns early.
  OpenLine(true);
  CheckTapiResult(TapiLineConfigDialog(static_cast<std::uint32_t>(deviceId_), 0, nullptr));
  if (wasOpen) SetState(was);
}

bool TZcCustomTapiDevice::InitTapi() {
  if (initialised_) return true;
  CheckTapiResult(TapiLineInitialize(&lineApp_, nullptr, &LineCallback, "", &numDevices_));
  // Set only after the check, so a failed start is tried again on the next call.
  initialised_ = true;
  return true;
}

void TZcCustomTapiDevice::ShutdownTapi() {
  // Cleared first, so the device counts as uninitialised even when the shutdown raises.
  initialised_ = false;
  CheckTapiResult(TapiLineShutdown(lineApp_));
}

void TZcCustomTapiDevice::EnumLines() {
  InitTapi();
  deviceList_.clear();
  for (std::uint32_t id = 0; id < numDevices_; ++id) {
    std::string name;
    int r = LineName(id, name);
    // Lines of another version and lines without a name are left out, so a position in deviceList_
    // is not a device id. FindDeviceId therefore searches by name.
    if (r > 0) continue;
    CheckTapiResult(r);
    if (r < 0) break;
    if (!name.empty()) deviceList_.push_back(name);
  }
}

// The name of line id: 0 and the name; 1 when the line speaks another
// version; otherwise the failure of its capability fetch (or -8 for no block).
int TZcCustomTapiDevice::LineName(std::uint32_t id, std::string& name) {
  std::uint32_t version = 0;
  char ext[16];
  // Low and high limit are equal, so only a line that accepts exactly TAPI_VERSION goes on.
  if (TapiNegotiateAPIVersion(lineApp_, id, TAPI_VERSION, TAPI_VERSION, &version, ext) != 0) return 1;
  LINEDEVCAPS* caps = nullptr;
  int r = TapiGetDevCaps(lineApp_, id, apiVersion_, 0, caps);
  // A positive result is replaced, as callers take a positive value to mean a line of another
  // version and skip it.
  if (r != 0) return r < 0 ? r : ecTapiUnexpected;
  if (!caps) return ecOutOfMemory;
  name = TapiRecordText(caps, caps->dwLineNameOffset, caps->dwLineNameSize);
  std::free(caps);
  return 0;
}

// Gives -1 for an empty name, no lines, no match or a failed capability fetch on the way. When two
// lines share a name, the lower id wins.
std::int32_t TZcCustomTapiDevice::FindDeviceId(const std::string& name) {
  InitTapi();
  if (name.empty() || numDevices_ == 0) return -1;
  for (std::uint32_t id = 0; id < numDevices_; ++id) {
    std::string line;
    int r = LineName(id, line);
    if (r > 0) continue;
    if (r < 0) return -1;
    if (line == name) return static_cast<std::int32_t>(id);
  }
  return -1;
}

void TZcCustomTapiDevice::OpenLine(bool enable) {
  InitTapi();
  // Looked up on each call, so a changed SelectedDevice takes effect at the next open.
  deviceId_ = FindDeviceId(selectedDevice_);
  if (enable && deviceId_ == -1) CheckException(this, ecTapiNoSelect);
  if (enable == lineOpen_) return;
  if (enable) {
    CheckTapiResult(TapiLineOpen(lineApp_, static_cast<std::uint32_t>(deviceId_), &line_, apiVersion_, 0,
                                 reinterpret_cast<std::uintptr_t>(this),
                                 outgoing_ ? LINECALLPRIVILEGE_NONE : LINECALLPRIVILEGE_OWNER,
                                 LINEMEDIAMODE_DATAMODEM, nullptr));
    CheckTapiResult(TapiSetStatusMessages(line_, 0x01FFFFFF, 0x000001FF));
    lineOpen_ = true;
    // Redials have attempt_ above 1 and write no new start entry, so one dialled series has a
    // single start in the log.
    if (attempt_ == 1 || !outgoing_) TapiLogging(tlcCallStart);
  } else {
    // Closing only asks for the drop. lineOpen_ stays true until HandleDropReply has closed the
    // line.
    requestId_ = TapiLineDrop(call_, nullptr, 0);
    SetState(tlsDropping);
  }
}

void TZcCustomTapiDevice::MakeCall(TTapiLineState state, int bearerIndex) {
  InitTapi();
  outgoing_ = true;
  OpenLine(true);
  // Set before the call is placed, so a callback that follows finds the device already in the
  // calling state.
  SetState(state);
  LINECALLPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwBearerMode = bearerIndex == 0 ? LINEBEARERMODE_VOICE : LINEBEARERMODE_PASSTHROUGH;
  params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
  TapiLogging(tlcDialing);
  requestId_ = TapiLineMakeCall(line_, &call_, number_.c_str(), 0, &params);
  // A call the line refuses at once gets no callback: count the attempt as failed now.
  if (requestId_ < 0) FailAttempt(0, tsDialFail, tlcDialFail);
}

// A failed attempt before the call got under way: drop it and decide on the
// next attempt at once, since a drop of such a call brings no reply of its own.
void TZcCustomTapiDevice::FailAttempt(std::int32_t device, std::int32_t why, TTapiLogCode log) {
  // The timer must be running for the wait before the next attempt, and a call refused at once has
  // not started it yet.
  if (!retryTimer_) StartRetryTimer();
  ReportTapiStatus(state_ == tlsDialing, false, device, tsmOwn, why, 0, 0);
  TapiLogging(log);
  redial_ = true;
  TapiLineDrop(call_, nullptr, 0);
  SetState(tlsFailing);
  // The made-up reply below carries id 0, so requestId_ must be 0 for HandleDropReply to accept
  // it.
  requestId_ = 0;
  HandleDropReply(device, LINE_REPLY, 0, 0, 0);
}

int TZcCustomTapiDevice::GetCommHandle() {
  alignas(8) char buf[1025] = {};
  auto* vs = reinterpret_cast<VARSTRING*>(buf);
  vs->dwTotalSize = sizeof buf;
  if (TapiLineGetID(line_, 0, call_, LINECALLSELECT_CALL, vs, "comm/datamodem") != 0) return -1;
  // The offset is checked before it is subtracted, so the unsigned difference cannot wrap.
  // Example: the block has 1025 bytes, so offset 1000 with size 26 is refused because only 25
  // bytes follow.
  if (vs->dwStringSize < 4 || vs->dwStringOffset < sizeof(VARSTRING) || vs->dwStringOffset > sizeof buf - 4 ||
      vs->dwStringSize > sizeof buf - vs->dwStringOffset)
    return -1;
  std::int32_t handle = -1;
  // Copied bytewise, since the offset need not be aligned for a 32-bit read.
  std::memcpy(&handle, buf + vs->dwStringOffset, sizeof handle);
  return handle;
}

// callInfo_ is replaced on each callback, so this also gives 0 after one that brought no call
// information.
std::int32_t TZcCustomTapiDevice::CallRate() const {
  return callInfo_ && state_ == tlsConnected ? static_cast<std::int32_t>(callInfo_->dwRate) : 0;
}

void TZcCustomTapiDevice::OpenTapiPort() {
  if (!comPort_) return;
  comPort_->SetOpen(false);
  comPort_->SetBaud(CallRate());
  comPort_->SetTapiCommHandle(GetCommHandle());
  comPort_->SetOpen(true);
  Fire(OnTapiPortOpen);
}

void TZcCustomTapiDevice::CloseTapiPort() {
  if (!comPort_) return;
  comPort_->SetOpen(false);
  comPort_->SetTapiCommHandle(-1);
  // Idle before the event fires, so a handler of OnTapiPortClose can already dial again.
  SetState(tlsIdle);
  Fire(OnTapiPortClose);
}

std::string TZcCustomTapiDevice::StatusMsg(std::int32_t message, std::int32_t param) const {
  // Text ids follow the position of the lowest set bit. Example: tsBusy is 2, bit 1, so n is 2 and
  // the id 13598; tsInUse is 16, bit 4, which gives 13601.
  int n = 1 + LowestBit(static_cast<std::uint32_t>(param));
  unsigned id = 13597;
  switch (message) {
    case LINE_CALLSTATE: id = 13500 + static_cast<unsigned>(n); break;
    case LINE_LINEDEVSTATE: id = 13532 + static_cast<unsigned>(n); break;
    case LINE_REPLY: id = 13565; break;
    case tsmOwn: id = 13596 + static_cast<unsigned>(n); break;
    default: break;
  }
  return LoadZcString(id).substr(0, 80);
}

void TZcCustomTapiDevice::ReportTapiStatus(bool first, bool last, std::int32_t device, std::int32_t message,
                                           std::int32_t p1, std::int32_t p2, std::int32_t p3) {
  if (quiet_) return;
  if (statusDisplay_) statusDisplay_->UpdateDisplay(first, last, device, message, p1, p2, p3);
  if (OnTapiStatus) OnTapiStatus(this, first, last, device, message, p1, p2, p3);
}

void TZcCustomTapiDevice::TapiLogging(TTapiLogCode code) {
  if (tapiLog_) tapiLog_->UpdateLog(code);
  if (OnTapiLog) OnTapiLog(this, code);
}

void TZcCustomTapiDevice::Fire(const TTapiNotifyEvent& e) {
  if (e) e(this);
}

void TZcCustomTapiDevice::StartRetryTimer() {
  platform::SetTimer(sink_, kRetryTimer, 1000);
  retryTimer_ = true;
  seconds_ = 0;
}

void TZcCustomTapiDevice::StopRetryTimer() {
  platform::KillTimer(sink_, kRetryTimer);
  retryTimer_ = false;
}

// Every state that waits on the line has a watchdog, so a line that never
// answers cannot leave the device busy for good.
void TZcCustomTapiDevice::SetState(TTapiLineState s) {
  state_ = s;
  stateSeconds_ = 0;
  // tlsConnected may last as long as it likes, and tlsWaitRedial is driven by the retry timer, so
  // neither has a watchdog. Setting a state again restarts its count.
  bool waits = s == tlsDialing || s == tlsProceeding || s == tlsDropping || s == tlsFailing;
  if (waits)
    platform::SetTimer(sink_, kWatchdogTimer, 1000);
  else
    platform::KillTimer(sink_, kWatchdogTimer);
}

platform::MsgResult TZcCustomTapiDevice::WindowProc(std::uint32_t msg, platform::WParam w, platform::LParam) {
  if (msg != platform::WM_TIMER) return 0;
  platform::Guarded("TAPI timer", [&] {
    if (w == kRetryTimer) RetryTimerTick();
    if (w == kWatchdogTimer) StateTimedOut();
  });
  return 0;
}

void TZcCustomTapiDevice::RetryTimerTick() {
  ++seconds_;
  switch (state_) {
    case tlsDialing:
    case tlsProceeding:
      ReportTapiStatus(false, false, 0, LINE_CALLSTATE, LINECALLSTATE_PROCEEDING, 0, 0);
      break;
    case tlsWaitRedial:
      // With RetryWait 60, ticks 1 to 59 report the wait and tick 60 dials.
      if (RetryWait > seconds_) {
        ReportTapiStatus(false, false, 0, tsmOwn, tsWaitRetry, 0, 0);
      } else {
        StartRetryTimer();
        try {
          // A redial starts in tlsProceeding, so its reports are not marked as first and it is
          // limited by CallTimeout instead of ReplyTimeout.
          MakeCall(tlsProceeding, 0);
        } catch (...) {
          platform::ReportException("TAPI redial", std::current_exception());
          // A redial that raises, for instance because the line cannot be opened, uses up an
          // attempt like any other failure.
          FailAttempt(0, tsDialFail, tlcDialFail);
        }
      }
      break;
    default:
      StopRetryTimer();
      break;
  }
}

void TZcCustomTapiDevice::StateTimedOut() {
  ++stateSeconds_;
  switch (state_) {
    case tlsDialing:
      if (stateSeconds_ >= ReplyTimeout) FailAttempt(0, tsDialFail, tlcDialFail);
      break;
    case tlsProceeding:
      if (stateSeconds_ >= CallTimeout) {
        ReportTapiStatus(false, false, 0, tsmOwn, tsDialFail, 0, 0);
        TapiLogging(tlcDialFail);
        redial_ = true;
        // A call exists by now, so its drop is answered by a real reply. If the request fails at
        // once, the tlsFailing case below finishes it after ReplyTimeout seconds.
        requestId_ = TapiLineDrop(call_, nullptr, 0);
        SetState(tlsFailing);
      }
      break;
    case tlsDropping:
    case tlsFailing:
      // The drop was never answered: finish as if it had been.
      if (stateSeconds_ >= ReplyTimeout) HandleDropReply(0, LINE_REPLY, static_cast<std::uint32_t>(requestId_), 0, 0);
      break;
    default:
      platform::KillTimer(sink_, kWatchdogTimer);
      break;
  }
}

// ---- the line callback ---------------------------------------------------------------

void TZcCustomTapiDevice::LineCallback(std::uint32_t hDevice, std::uint32_t msg, std::uintptr_t instance,
                                       std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3) {
  auto* self = reinterpret_cast<TZcCustomTapiDevice*>(instance);
  // Only the pointer value is compared, so a freed device is never touched.
  if (!Live().count(self)) return;
  platform::Guarded("TAPI callback", [&] {
    self->HandleCallback(hDevice, msg, static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(p2),
                         static_cast<std::uint32_t>(p3));
  });
}

void TZcCustomTapiDevice::HandleCallback(std::uint32_t hDevice, std::uint32_t msg, std::uint32_t p1,
                                         std::uint32_t p2, std::uint32_t p3) {
  std::free(callInfo_);
  callInfo_ = nullptr;
  if (hDevice != 0) TapiGetCallInfo(hDevice, callInfo_);
  const auto dev = static_cast<std::int32_t>(hDevice);
  const auto s1 = static_cast<std::int32_t>(p1), s2 = static_cast<std::int32_t>(p2),
             s3 = static_cast<std::int32_t>(p3);
  // In a LINE_REPLY the first parameter is the request id and the second its result, so this picks
  // out a failure of the pending request alone.
  const bool errorReply = msg == LINE_REPLY && s2 != 0 && s1 == requestId_;
  switch (state_) {
    case tlsDialing:
      // Restarts the seconds for this attempt and lets FailAttempt find the timer running.
      StartRetryTimer();
      if (errorReply) {
        FailAttempt(dev, s2 == LINEERR_CALLUNAVAIL ? tsInUse : tsDialFail, tlcDialFail);
      } else {
        ReportTapiStatus(true, false, dev, static_cast<std::int32_t>(msg), s1, s2, s3);
        // Whatever arrives first, other than the refusal of this request, shows that the line is
        // working; CallTimeout counts from here.
        SetState(tlsProceeding);
      }
      break;
    case tlsProceeding:
      if (msg == LINE_CALLSTATE && p1 == LINECALLSTATE_CONNECTED) {
        StopRetryTimer();
        ReportTapiStatus(false, true, dev, LINE_CALLSTATE, LINECALLSTATE_CONNECTED, s2, s3);
        try {
          OpenTapiPort();
        } catch (...) {
          // The call is of no use without its port: end it.
          platform::ReportException("TAPI port", std::current_exception());
          // Without redial_ the drop reply takes the tlsFailing branch, so the call ends with
          // OnTapiFail and is not dialled again.
          redial_ = false;
          requestId_ = TapiLineDrop(call_, nullptr, 0);
          SetState(tlsFailing);
          break;
        }
        SetState(tlsConnected);
        Fire(OnTapiConnect);
        TapiLogging(tlcConnected);
      } else if (msg == LINE_CALLSTATE && p1 == LINECALLSTATE_DISCONNECTED) {
        if (p2 == LINEDISCONNECTMODE_BUSY) {
          ReportTapiStatus(false, false, dev, tsmOwn, tsBusy, 0, 0);
          TapiLogging(tlcBusy);
        } else {
          ReportTapiStatus(false, false, dev, tsmOwn, tsDialFail, 0, 0);
          TapiLogging(tlcDialFail);
        }
        redial_ = true;
        requestId_ = TapiLineDrop(call_, nullptr, 0);
        SetState(tlsFailing);
      } else if (errorReply) {
        // The line refused a redial's call.
        FailAttempt(dev, s2 == LINEERR_CALLUNAVAIL ? tsInUse : tsDialFail, tlcDialFail);
      } else {
        ReportTapiStatus(false, false, dev, static_cast<std::int32_t>(msg), s1, s2, s3);
      }
      break;
    case tlsConnected:
      if (msg == LINE_CALLSTATE && p1 == LINECALLSTATE_DISCONNECTED) {
        SetState(tlsIdle);
        // This moves the state on to tlsDropping; the reply to the drop then closes the port.
        OpenLine(false);
      }
      break;
    case tlsDropping:
    case tlsFailing:
      HandleDropReply(dev, msg, p1, p2, p3);
      break;
    default:
      break;
  }
}

void TZcCustomTapiDevice::HandleDropReply(std::int32_t device, std::uint32_t msg, std::uint32_t p1, std::uint32_t p2,
                                          std::uint32_t p3) {
  // Other messages during a drop are ignored. The result in p2 is not looked at, so a drop
  // answered with an error also ends the call.
  if (msg != LINE_REPLY || static_cast<std::int32_t>(p1) != requestId_) return;
  const auto s1 = static_cast<std::int32_t>(p1), s2 = static_cast<std::int32_t>(p2),
             s3 = static_cast<std::int32_t>(p3);
  TapiLineDeallocateCall(call_);
  call_ = static_cast<HCALL>(-1);
  TapiLineClose(line_);
  line_ = 0;
  TapiLogging(tlcDropped);
  // Lets the next OpenLine(true) really open the line again.
  lineOpen_ = false;
  if (redial_) {
    redial_ = false;
    // With MaxAttempts 3, the first and second failure raise attempt_ to 2 and 3 and wait for a
    // redial; the third raises it to 4 and gives up.
    ++attempt_;
    if (attempt_ <= MaxAttempts) {
      seconds_ = 0;
      SetState(tlsWaitRedial);
      if (!retryTimer_) StartRetryTimer();
      ReportTapiStatus(false, false, device, tsmOwn, tsWaitRetry, 0, 0);
      return;
    }
    // The state is still tlsFailing here, so a handler that calls Dial is refused as busy.
    Fire(OnTapiFail);
    TapiLogging(tlcCallFinished);
    StopRetryTimer();
    ReportTapiStatus(false, true, device, static_cast<std::int32_t>(msg), s1, s2, s3);
    SetState(tlsIdle);
    return;
  }
  // Reached when the call was cancelled or its port could not be opened.
  if (state_ == tlsFailing) {
    StopRetryTimer();
    ReportTapiStatus(false, true, device, static_cast<std::int32_t>(msg), s1, s2, s3);
    Fire(OnTapiFail);
    TapiLogging(tlcCancelled);
    SetState(tlsIdle);
    TapiLogging(tlcCallFinished);
    return;
  }
  // What remains is tlsDropping, the regular end of a call; CloseTapiPort makes the device idle.
  ReportTapiStatus(false, true, device, static_cast<std::int32_t>(msg), s1, s2, s3);
  CloseTapiPort();
  TapiLogging(tlcCallFinished);
}

}  // namespace zc
