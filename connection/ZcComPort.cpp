/*
 * Wraps one dispatcher port in a component. Settings live in fields; their setters pass them on
 * while the port is open, and FinishOpen sends them again to a freshly opened one. Trigger
 * messages arrive at a hidden sink, where WindowProc looks up the component in gComponents and
 * calls the hooks, then the matching event. Closing saves the triggers and the next opening
 * restores them. Operations that need a port take it from PortHandle, which may open it on demand,
 * and dispatcher result codes mostly pass through Check.
 */
#include "connection/ZcComPort.h"

#include <algorithm>
#include <array>

#include "connection/port/DeviceLayer.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "platform/Guard.h"

namespace zc {

namespace {

// The component that opened each dispatcher port, by port handle.
std::array<TZcCustomComPort*, 101> gComponents{};

// A result of 0 makes SetSWFlowOptions clear the software flow control.
std::uint16_t SwBits(TSWFlowOptions o) {
  switch (o) {
    case swfReceive: return swfReceiveBit;
    case swfTransmit: return swfTransmitBit;
    case swfBoth: return swfReceiveBit | swfTransmitBit;
    default: return 0;
  }
}

// Runs the newest hook first. The walk sees the list as it was at the start, so a hook removed or
// switched off by another in the same round still runs once more; the change counts from the next
// trigger.
template <class Hooks, class... Args>
void RunHooks(const Hooks& hooks, Args... args) {
  // A copy, so a hook may unhook itself (or another) while running.
  auto copy = hooks;
  for (auto it = copy.rbegin(); it != copy.rend(); ++it)
    if (it->handler && it->active) it->handler(args...);
}

}  // namespace

TZcCustomComPort::TZcCustomComPort(TZcComponent* owner) : TZcComponent(owner) {
  // Gives dlOther a working default until a caller puts in a layer of its own.
  OtherLayerProc = [] { RegisterWin32DeviceLayer(); };
}

TZcCustomComPort::~TZcCustomComPort() {
  // ClosePort calls listeners and events, and an exception that left a destructor would end the
  // program.
  platform::Guarded("closing the port", [&] {
    if (open_) ClosePort();
  });
}

// Searches depth first: each child, then everything below it, before the next sibling. The owner
// itself is not tested, and the first port found wins.
TZcCustomComPort* TZcCustomComPort::SearchComPort(TZcComponent* owner) {
  if (!owner) return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TZcComponent* c = owner->Components(i);
    if (auto* port = dynamic_cast<TZcCustomComPort*>(c)) return port;
    if (TZcCustomComPort* deeper = SearchComPort(c)) return deeper;
  }
  return nullptr;
}

// Hands back what CheckException returns, so that callers can pass on a count or a trigger handle
// in the same expression.
int TZcCustomComPort::Check(int code) { return CheckException(this, code); }

// ---- opening and closing ------------------------------------------------------------

void TZcCustomComPort::SetOpen(bool open) {
  if (open == open_) return;
  // While the form is being loaded, other properties may not be set yet, so only the wish is kept;
  // Loaded carries it out.
  if (IsLoading() || IsDesigning()) {
    openOnLoad_ = open;
    return;
  }
  if (!open)
    ClosePort();
  else if (tapiMode_ == tmOn)
    OpenTapiPort();
  else
    OpenPort();
}

void TZcCustomComPort::Loaded() {
  TZcComponent::Loaded();
  if (IsDesigning()) return;
  if (openOnLoad_) {
    // Cleared first, so that a failed opening does not leave the request standing.
    openOnLoad_ = false;
    SetOpen(true);
  }
}

void TZcCustomComPort::RequestOpenOnLoad() {
  if (autoOpen_) openOnLoad_ = true;
}

void TZcCustomComPort::ValidateComNumber() {
  // Number 0 means that no port has been chosen.
  if (comNumber_ == 0) Check(ecNoPortSelected);
}

// Has to run before the port is opened: it registers the layer and settles dispatcherMode_, from
// which the open call picks dmThreads or dmNoDispatch. For dlOther the mode stays as
// SetDispatcherMode left it.
void TZcCustomComPort::ActivateDeviceLayer() {
  switch (deviceLayer_) {
    case dlWin32:
      RegisterWin32DeviceLayer();
      dispatcherMode_ = dWin32;
      break;
    case dlOther:
      if (!OtherLayerProc) {
        Check(ecNullApi);
        return;
      }
      OtherLayerProc();
      break;
    case dlNoCom:
      RegisterNullDeviceLayer();
      dispatcherMode_ = dNone;
      break;
    default:
      Check(ecNullApi);
      break;
  }
}

void TZcCustomComPort::OpenDispatcherPort() {
  int handle = 0;
  int r = OpenPortByName(handle, dispatcherMode_ == dWin32 ? dmThreads : dmNoDispatch, FormatComName(comNumber_),
                         baud_, parity_, dataBits_, stopBits_, inSize_, outSize_);
  // Translates the system's answers into port terms: a denied device is reported as already open,
  // a missing file or path as a bad port id.
  if (r == ecAccessDenied) r = ecAlreadyOpen;
  if (r == ecFileNotFound || r == ecPathNotFound) r = ecBadId;
  if (r < 0) {
    // A port_ of 0 means no port; handles start at 1.
    port_ = 0;
    Check(r);
    return;
  }
  port_ = handle;
}

void TZcCustomComPort::OpenPort() {
  ValidateComNumber();
  ActivateDeviceLayer();
  OpenDispatcherPort();
  // The handle is used as an index into gComponents, whose 101 entries cover 1 to 100 with entry 0
  // unused.
  if (port_ >= 1 && port_ <= 100) FinishOpen();
}

// Opens on a handle that already exists in tapiCommHandle_, so no port number is needed and
// ValidateComNumber is left out.
void TZcCustomComPort::OpenTapiPort() {
  ActivateDeviceLayer();
  int handle = 0;
  int r = OpenPortOnHandle(handle, dispatcherMode_ == dWin32 ? dmThreads : dmNoDispatch, "TAPI", baud_, parity_,
                           dataBits_, stopBits_, inSize_, outSize_, tapiCommHandle_);
  // The handle belongs to the port now, and is gone when the open failed.
  tapiCommHandle_ = -1;
  if (r < 0) {
    port_ = 0;
    Check(r);
    return;
  }
  port_ = handle;
  GetLine(port_, baud_, parity_, dataBits_, stopBits_);
  if (port_ >= 1 && port_ <= 100) FinishOpen();
}

// Applies the settings to the fresh port and hooks up the hidden window. A
// failure on the way closes what was opened, so the component never claims
// closed while a dispatcher port runs.
void TZcCustomComPort::FinishOpen() {
  try {
    // Both flags are needed for the calls below: the setters reach the port only when open_ is
    // true, and without reapply_ they would return at once because the value equals the field.
    open_ = true;
    reapply_ = true;
    SetTracing(tracing_);
    SetLogging(logging_);
    ApplyFlow();
    Check(SetFlowChars(port_, xonChar_, xoffChar_));
    Check(zc::SetTriggerLength(port_, triggerLength_));
    Check(zc::SetDTR(port_, dtr_));
    Check(zc::SetRTS(port_, rts_));
    SetUseMSRShadow(useMsrShadow_);
    if (!singleReader_) Check(ClearPortOptions(port_, poReadDirect));
    SetUseEventWord(useEventWord_);
    SetCommNotificationLevel(commNotificationLevel_);
    // From here on, setters skip unchanged values again.
    reapply_ = false;
    // Has to be entered before the trigger handler is registered, as WindowProc drops messages for
    // a slot without a component.
    gComponents[static_cast<std::size_t>(port_)] = this;
    window_ = platform::RegisterSink(
        [this](std::uint32_t m, platform::WParam w, platform::LParam l) { return WindowProc(m, w, l); });
    Check(RegisterTriggerHandler(port_, window_, nullptr, false));
    // Does nothing without open_ and window_, so it cannot come earlier. It takes in hooks that
    // were added while the port was closed.
    UpdateAvailDelivery();
    if (triggersSaved_) {
      // Cleared before the restore, so that a set which fails to restore is not tried again at the
      // next opening.
      triggersSaved_ = false;
      Check(RestoreTriggers(port_, *savedTriggers_));
    }
  } catch (...) {
    reapply_ = false;
    // window_ is still 0 when the failure came before the sink was registered, and then there is
    // nothing to take back.
    if (window_) {
      DeregisterTriggerHandler(port_, window_, nullptr);
      platform::UnregisterSink(window_);
      window_ = 0;
    }
    zc::ClosePort(port_);
    // Needs the old port_ as index, so port_ is zeroed only afterwards.
    gComponents[static_cast<std::size_t>(port_)] = nullptr;
    open_ = false;
    port_ = 0;
    throw;
  }
  // Stands outside the try: listeners hear of the port when it is fully set up, and an exception
  // from one of them leaves it open.
  NotifyPortOpen();
}

void TZcCustomComPort::ClosePort() {
  if (open_) {
    // Listeners come first, while the port and its triggers still work, so they can finish their
    // business on the line.
    NotifyPortClose();
    if (!savedTriggers_) savedTriggers_ = std::make_unique<TTriggerSave>();
    // Has to happen before the dispatcher port is closed, since the triggers are read from it.
    // FinishOpen puts them back.
    if (SaveTriggers(port_, *savedTriggers_) >= 0) triggersSaved_ = true;
    DeregisterTriggerHandler(port_, window_, nullptr);
    platform::UnregisterSink(window_);
    window_ = 0;
    zc::ClosePort(port_);
    gComponents[static_cast<std::size_t>(port_)] = nullptr;
    port_ = 0;
  }
  open_ = false;
}

// Tells the newest user first and the event last. The walk is over a copy, so a user may
// deregister during the call. An entry with a window gets a message; one without gets its
// callback.
void TZcCustomComPort::NotifyPortOpen() {
  auto users = users_;
  for (auto it = users.rbegin(); it != users.rend(); ++it) {
    if (it->window)
      platform::SendMessage(it->window, msgPortOpen, 0, 0);
    else if (it->callback)
      it->callback(this, true);
  }
  if (OnPortOpened) OnPortOpened(this);
}

// Same order as NotifyPortOpen; the callback's false means closing.
void TZcCustomComPort::NotifyPortClose() {
  auto users = users_;
  for (auto it = users.rbegin(); it != users.rend(); ++it) {
    if (it->window)
      platform::SendMessage(it->window, msgPortClose, 0, 0);
    else if (it->callback)
      it->callback(this, false);
  }
  if (OnPortClosing) OnPortClosing(this);
}

int TZcCustomComPort::PortHandle() {
  // With autoOpen_ the first operation that needs a port opens it. Otherwise a closed component
  // yields 0, and it is left to the called function to answer for that handle.
  if (!open_ && autoOpen_ && !IsLoading() && !IsDesigning()) SetOpen(true);
  return port_;
}

// ---- the hidden window -------------------------------------------------------------

platform::MsgResult TZcCustomComPort::WindowProc(std::uint32_t msg, platform::WParam w, platform::LParam l) {
  if (msg < msgTriggerAvail || msg > msgTriggerStatus) return 0;
  // The high word of l is the port and the low word the data: 0x00030041 means port 3 with data
  // 0x41. For msgTriggerAvail the data is the count from w instead.
  const auto slot = static_cast<std::size_t>((static_cast<std::uint32_t>(l) >> 16) & 0xFFFF);
  if (slot < 1 || slot > 100 || !gComponents[slot]) return 0;
  // Goes by the port named in the message, not by this, so a message reaches the component that
  // holds that port now.
  TZcCustomComPort* cp = gComponents[slot];
  const auto handle = static_cast<std::uint16_t>(w);
  const auto data = msg == msgTriggerAvail ? handle : static_cast<std::uint16_t>(l & 0xFFFF);
  if (msg == msgTriggerAvail && !platform::InSendMessage()) {
    // A posted notice: it came in no delivery, so nothing may read from it.
    cp->AvailNotice(handle);
    return 0;
  }
  // The general event sees the message before the hooks and the event for its kind.
  cp->Trigger(static_cast<std::uint16_t>(msg), handle, data);
  switch (msg) {
    case msgTriggerAvail: cp->TriggerAvail(handle); break;
    case msgTriggerData: cp->TriggerData(handle); break;
    case msgTriggerTimer: cp->TriggerTimer(handle); break;
    case msgTriggerStatus: {
      cp->TriggerStatus(handle);
      // A status handler may have closed the port, and port_ would then no longer name the one the
      // trigger belongs to.
      if (!cp->open_) break;
      switch (GetStatusTriggerKind(cp->port_, handle)) {
        case stModem: cp->TriggerModemStatus(); break;
        case stLine: {
          bool lineBreak = cp->GetLineBreak();
          cp->TriggerLineError(cp->GetLineError(), lineBreak);
          break;
        }
        case stOutBuffFree: cp->TriggerOutbuffFree(); break;
        case stOutBuffUsed: cp->TriggerOutbuffUsed(); break;
        case stOutSent: cp->TriggerOutSent(); break;
        default: break;
      }
      break;
    }
    default: break;
  }
  return 0;
}

void TZcCustomComPort::Trigger(std::uint16_t msg, std::uint16_t handle, std::uint16_t data) {
  if (OnTrigger) OnTrigger(this, msg, handle, data);
}
// Hooks come before the event, as in the data, status and timer variants below.
void TZcCustomComPort::TriggerAvail(std::uint16_t count) {
  RunHooks(availHooks_, this, count);
  if (OnTriggerAvail) OnTriggerAvail(this, count);
}
void TZcCustomComPort::TriggerData(std::uint16_t handle) {
  RunHooks(dataHooks_, this, handle);
  if (OnTriggerData) OnTriggerData(this, handle);
}
void TZcCustomComPort::TriggerStatus(std::uint16_t handle) {
  RunHooks(statusHooks_, this, handle);
  if (OnTriggerStatus) OnTriggerStatus(this, handle);
}
void TZcCustomComPort::TriggerTimer(std::uint16_t handle) {
  RunHooks(timerHooks_, this, handle);
  if (OnTriggerTimer) OnTriggerTimer(this, handle);
}
void TZcCustomComPort::TriggerLineError(std::uint16_t error, bool lineBreak) {
  if (OnTriggerLineError) OnTriggerLineError(this, error, lineBreak);
}
void TZcCustomComPort::TriggerModemStatus() {
  if (OnTriggerModemStatus) OnTriggerModemStatus(this);
}
void TZcCustomComPort::TriggerOutbuffFree() {
  if (OnTriggerOutbuffFree) OnTriggerOutbuffFree(this);
}
void TZcCustomComPort::TriggerOutbuffUsed() {
  if (OnTriggerOutbuffUsed) OnTriggerOutbuffUsed(this);
}
void TZcCustomComPort::TriggerOutSent() {
  if (OnTriggerOutSent) OnTriggerOutSent(this);
}
void TZcCustomComPort::WaitChar(char c) {
  if (OnWaitChar) OnWaitChar(this, c);
}

// Tokens come from one counter shared by the four hook lists and the user callbacks, so a token
// names a single entry. readsData tells whether the hook may take bytes from the port; it decides
// how the avail message is delivered.
THookToken TZcCustomComPort::HookTriggerAvail(TTriggerAvailEvent h, bool readsData) {
  availHooks_.push_back({nextToken_, std::move(h), readsData});
  UpdateAvailDelivery();
  return nextToken_++;
}

// Serves posted notices. Hooks that read data are left out, and neither OnTrigger nor
// OnTriggerAvail is called.
void TZcCustomComPort::AvailNotice(std::uint16_t count) {
  auto copy = availHooks_;
  for (auto it = copy.rbegin(); it != copy.rend(); ++it)
    if (it->handler && it->active && !it->readsData) it->handler(this, count);
}

// Avail messages are waited for only while a receiver may read from them.
void TZcCustomComPort::UpdateAvailDelivery() {
  if (!open_ || !window_) return;
  // The strongest need wins. An assigned event counts as a possible reader and asks for adSend.
  // Without events, one active notice-only hook gives adNotice, and a reading hook beside it
  // raises that to adSend; with nobody listening it is adNone.
  TAvailDelivery how = OnTrigger || OnTriggerAvail ? adSend : adNone;
  for (const auto& h : availHooks_) {
    if (!h.active) continue;
    if (h.readsData) how = adSend;
    if (how == adNone) how = adNotice;
  }
  SetAvailDelivery(port_, window_, how);
}
THookToken TZcCustomComPort::HookTriggerData(TTriggerHandleEvent h) {
  dataHooks_.push_back({nextToken_, std::move(h)});
  return nextToken_++;
}
THookToken TZcCustomComPort::HookTriggerStatus(TTriggerHandleEvent h) {
  statusHooks_.push_back({nextToken_, std::move(h)});
  return nextToken_++;
}
THookToken TZcCustomComPort::HookTriggerTimer(TTriggerHandleEvent h) {
  timerHooks_.push_back({nextToken_, std::move(h)});
  return nextToken_++;
}
// A hook switched off keeps its token and its place in the order. An unknown token changes
// nothing.
void TZcCustomComPort::SetHookActive(THookToken token, bool active) {
  auto set = [&](auto& v) {
    for (auto& h : v)
      if (h.token == token) h.active = active;
  };
  set(availHooks_);
  set(dataHooks_);
  set(statusHooks_);
  set(timerHooks_);
  // With a reading hook switched off, the dispatcher may no longer need to wait for the avail
  // messages.
  UpdateAvailDelivery();
}

void TZcCustomComPort::Unhook(THookToken token) {
  auto drop = [token](auto& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [token](const auto& h) { return h.token == token; }), v.end());
  };
  drop(availHooks_);
  drop(dataHooks_);
  drop(statusHooks_);
  drop(timerHooks_);
  // The removed hook may have been the last one that read data.
  UpdateAvailDelivery();
}

// ---- properties ------------------------------------------------------------------------

void TZcCustomComPort::SetDeviceLayer(TDeviceLayer layer) {
  // The layer is fixed while a port is open, and values other than the three below are ignored
  // without an error.
  if (open_) return;
  if (layer != dlNone && layer != dlWin32 && layer != dlOther) return;
  deviceLayer_ = layer;
  InitPortNoop();
}

void TZcCustomComPort::SetComNumber(std::uint16_t n) {
  if (n == comNumber_) return;
  if (!open_) {
    comNumber_ = n;
    return;
  }
  // Closing saves the triggers and opening restores them, handles and all.
  ClosePort();
  // Set between closing and opening, so that the new port gets the number. If the opening throws,
  // the component stays closed with the new number kept.
  comNumber_ = n;
  SetOpen(true);
}

// SetLine takes all four line values at once, so each setter stores its own and sends the whole
// set. The field is written first and keeps the new value even when the port refuses it.
#define ZC_LINE_SETTER(Name, field, type)                                  \
  void TZcCustomComPort::Set##Name(type value) {                           \
    if (value == field && !reapply_) return;                               \
    field = value;                                                         \
    if (open_) Check(SetLine(port_, baud_, parity_, dataBits_, stopBits_)); \
  }
ZC_LINE_SETTER(Baud, baud_, std::int32_t)
ZC_LINE_SETTER(Parity, parity_, std::uint16_t)
ZC_LINE_SETTER(DataBits, dataBits_, std::uint16_t)
ZC_LINE_SETTER(StopBits, stopBits_, std::uint16_t)
#undef ZC_LINE_SETTER

void TZcCustomComPort::SetInSize(std::uint16_t size) {
  if (size == inSize_ && !reapply_) return;
  inSize_ = size;
  // The two sizes are handed over together, whichever of them changed.
  if (open_) SetupPortBuffers(port_, inSize_, outSize_);
}

void TZcCustomComPort::SetOutSize(std::uint16_t size) {
  if (size == outSize_ && !reapply_) return;
  outSize_ = size;
  if (open_) SetupPortBuffers(port_, inSize_, outSize_);
}

void TZcCustomComPort::SetDispatcherMode(TDispatcherMode mode) {
  // Ignored while open. ActivateDeviceLayer overwrites the mode for dlWin32 and dlNoCom at the
  // next opening.
  if (!open_) dispatcherMode_ = mode;
}

void TZcCustomComPort::SetDTR(bool on) {
  if (on == dtr_ && !reapply_) return;
  dtr_ = on;
  if (open_) Check(zc::SetDTR(port_, on));
}

void TZcCustomComPort::SetRTS(bool on) {
  if (on == rts_ && !reapply_) return;
  rts_ = on;
  if (open_) Check(zc::SetRTS(port_, on));
}

// Fills in the thresholds only when they are unset or do not fit: an inSize_ of 4096 gives 3686
// for full and 409 for resume. With none of the four flow bits set, hardware flow control is
// cleared instead.
void TZcCustomComPort::SetHWFlowOptions(THWFlowOptionSet options) {
  if (options == hwFlow_ && !reapply_) return;
  const std::uint16_t bits = options & (hwfUseDTR | hwfUseRTS | hwfRequireDSR | hwfRequireCTS);
  if (bits) {
    if (bufferFull_ == 0 || bufferFull_ > inSize_) bufferFull_ = static_cast<std::uint16_t>(inSize_ * 9 / 10);
    if (bufferResume_ == 0 || bufferResume_ > bufferFull_)
      bufferResume_ = static_cast<std::uint16_t>(inSize_ / 10);
  }
  if (open_) Check(bits ? SetHWFlow(port_, bufferFull_, bufferResume_, bits) : ClearHWFlow(port_));
  // Stored last, so a refusal that throws leaves the old options in the field.
  hwFlow_ = options;
}

// Works like SetHWFlowOptions and shares bufferFull_ and bufferResume_ with it, so thresholds
// filled in by one serve the other.
void TZcCustomComPort::SetSWFlowOptions(TSWFlowOptions options) {
  if (options == swFlow_ && !reapply_) return;
  const std::uint16_t bits = SwBits(options);
  if (bits) {
    if (bufferFull_ == 0 || bufferFull_ > inSize_) bufferFull_ = static_cast<std::uint16_t>(inSize_ * 9 / 10);
    if (bufferResume_ == 0 || bufferResume_ > bufferFull_)
      bufferResume_ = static_cast<std::uint16_t>(inSize_ / 10);
  }
  if (open_) Check(bits ? SetSWFlow(port_, bufferFull_, bufferResume_, bits) : ClearSWFlow(port_));
  swFlow_ = options;
}

// Sends both kinds of flow control although the options are unchanged, which is needed after a new
// threshold. The old flag is put back because FinishOpen calls this with reapply_ already set and
// relies on it afterwards.
void TZcCustomComPort::ApplyFlow() {
  bool was = reapply_;
  reapply_ = true;
  SetHWFlowOptions(hwFlow_);
  SetSWFlowOptions(swFlow_);
  reapply_ = was;
}

void TZcCustomComPort::SetXOnChar(char c) {
  if (c == xonChar_ && !reapply_) return;
  xonChar_ = c;
  if (open_) Check(SetFlowChars(port_, xonChar_, xoffChar_));
}

void TZcCustomComPort::SetXOffChar(char c) {
  if (c == xoffChar_ && !reapply_) return;
  xoffChar_ = c;
  if (open_) Check(SetFlowChars(port_, xonChar_, xoffChar_));
}

void TZcCustomComPort::SetBufferFull(std::uint16_t value) {
  if (value > inSize_) value = static_cast<std::uint16_t>(value * 9 / 10);
  bufferFull_ = value;
  ApplyFlow();
}

void TZcCustomComPort::SetBufferResume(std::uint16_t value) {
  // A resume mark above the full mark is replaced by a tenth of the latter: with bufferFull_ at
  // 3686 it becomes 368.
  if (value > bufferFull_) value = static_cast<std::uint16_t>(bufferFull_ / 10);
  bufferResume_ = value;
  ApplyFlow();
}

// One state machine for tracing and logging; logging picks the field and the dispatcher calls. The
// requested state is stored at the end, after some requests have been turned into a lasting one.
void TZcCustomComPort::ApplyTraceLog(bool logging, TTraceLogState state) {
  TTraceLogState& stored = logging ? logging_ : tracing_;
  if (!open_) {
    // Without a port only on or off can be remembered; FinishOpen starts the recording later.
    stored = (state == tlOn) ? tlOn : tlOff;
    return;
  }
  const TTraceLogState cur = stored;
  const bool active = cur == tlOn || cur == tlPause;
  const std::string& name = logging ? LogName : TraceName;
  const bool hex = logging ? LogHex : TraceHex;
  switch (state) {
    case tlOff:
      if (active) Check(logging ? AbortLogging(port_) : AbortTracing(port_));
      break;
    case tlOn:
      // A paused recording is started again, one that was off is set up with its size. reapply_
      // covers a fresh port: the field already says tlOn there, but this port has not been set up
      // yet.
      if (cur == tlPause)
        Check(logging ? StartLogging(port_) : StartTracing(port_));
      else if (cur != tlOn || reapply_)
        Check(logging ? InitLogging(port_, logSize_) : InitTracing(port_, traceSize_));
      break;
    case tlDump:
    case tlAppend:
      if (active) {
        Check(logging ? StartLogging(port_) : StartTracing(port_));
        if (state == tlDump)
          Check(logging ? DumpLog(port_, name, hex) : DumpTrace(port_, name, hex));
        else
          Check(logging ? AppendLog(port_, name, hex) : AppendTrace(port_, name, hex));
      }
      // Writing out ends the recording, so tlDump and tlAppend are not kept as states.
      state = tlOff;
      break;
    case tlClear:
      if (active) Check(logging ? ClearLogging(port_) : ClearTracing(port_));
      // Clearing is a single act; the recording goes on as it was, running or paused.
      state = cur;
      break;
    case tlPause:
      if (cur == tlOn) Check(logging ? StopLogging(port_) : StopTracing(port_));
      break;
  }
  stored = state;
}

void TZcCustomComPort::SetTracing(TTraceLogState state) { ApplyTraceLog(false, state); }
void TZcCustomComPort::SetLogging(TTraceLogState state) { ApplyTraceLog(true, state); }

void TZcCustomComPort::SetTraceSize(std::uint16_t size) {
  traceSize_ = std::min<std::uint16_t>(size, 32760);
  // The size is used only when tracing is set up, so a change has to stop and start it. A paused
  // trace is running afterwards.
  if (open_ && (tracing_ == tlOn || tracing_ == tlPause)) {
    SetTracing(tlOff);
    SetTracing(tlOn);
  }
}

void TZcCustomComPort::SetLogSize(std::uint16_t size) {
  logSize_ = std::min<std::uint16_t>(size, 65520);
  // Restarts the log for the same reason as SetTraceSize does the trace.
  if (open_ && (logging_ == tlOn || logging_ == tlPause)) {
    SetLogging(tlOff);
    SetLogging(tlOn);
  }
}

void TZcCustomComPort::SetUseMSRShadow(bool on) {
  if (on == useMsrShadow_ && !reapply_) return;
  useMsrShadow_ = on;
  if (open_) Check(on ? SetPortOptions(port_, poMsrShadow) : ClearPortOptions(port_, poMsrShadow));
}

void TZcCustomComPort::SetUseEventWord(bool on) {
  if (on == useEventWord_ && !reapply_) return;
  useEventWord_ = on;
  if (open_) Check(on ? SetPortOptions(port_, poEventWord) : ClearPortOptions(port_, poEventWord));
}

void TZcCustomComPort::SetTriggerLength(std::uint16_t length) {
  if (length == triggerLength_ && !reapply_) return;
  triggerLength_ = length;
  if (open_) Check(zc::SetTriggerLength(port_, length));
}

void TZcCustomComPort::SetCommNotificationLevel(std::uint16_t level) {
  if (level == commNotificationLevel_ && !reapply_) return;
  commNotificationLevel_ = level;
  if (open_) Check(SetCommNotification(port_, level));
}

// ---- operations --------------------------------------------------------------------------

int TZcCustomComPort::AddDataTrigger(const std::string& s, bool ignoreCase) {
  // Only the first 255 bytes of a longer text are used. PortHandle may open the port here, and the
  // value returned is the trigger's handle.
  return Check(zc::AddDataTrigger(PortHandle(), s.data(), static_cast<std::uint16_t>(std::min<std::size_t>(s.size(), 255)),
                                  ignoreCase));
}
int TZcCustomComPort::AddTimerTrigger() { return Check(zc::AddTimerTrigger(PortHandle())); }
int TZcCustomComPort::AddStatusTrigger(std::uint16_t kind) { return Check(zc::AddStatusTrigger(PortHandle(), kind)); }
void TZcCustomComPort::RemoveTrigger(std::uint16_t handle) {
  // Uses port_ rather than PortHandle, so that removing a trigger never opens a port.
  if (open_) Check(zc::RemoveTrigger(port_, handle));
}
void TZcCustomComPort::SetTimerTrigger(std::uint16_t handle, std::int32_t ticks, bool activate) {
  Check(zc::SetTimerTrigger(PortHandle(), handle, ticks, activate));
}
void TZcCustomComPort::SetStatusTrigger(std::uint16_t handle, std::uint16_t value, bool activate) {
  Check(zc::SetStatusTrigger(PortHandle(), handle, value, activate));
}
bool TZcCustomComPort::CharReady() { return zc::CharReady(PortHandle()); }
char TZcCustomComPort::PeekChar(std::uint16_t n) {
  char c = 0;
  Check(zc::PeekChar(PortHandle(), c, n));
  return c;
}
char TZcCustomComPort::GetChar() {
  char c = 0;
  Check(zc::GetChar(PortHandle(), c));
  return c;
}
int TZcCustomComPort::GetBlock(void* buf, std::uint16_t max) { return Check(zc::GetBlock(PortHandle(), buf, max)); }
void TZcCustomComPort::PutString(const std::string& s) { Check(zc::PutString(PortHandle(), s)); }
void TZcCustomComPort::PutChar(char c) { Check(zc::PutChar(PortHandle(), c)); }
void TZcCustomComPort::PutBlock(const void* buf, std::uint16_t length) {
  Check(zc::PutBlock(PortHandle(), buf, length));
}
void TZcCustomComPort::FlushInBuffer() { Check(zc::FlushInBuffer(PortHandle())); }
void TZcCustomComPort::FlushOutBuffer() { Check(zc::FlushOutBuffer(PortHandle())); }
// A closed port has nothing left to send and counts as drained.
bool TZcCustomComPort::DrainOutput() { return !open_ || zc::DrainPort(port_) == 0; }
// The queries from here to GetLineBreak never open the port; a closed one answers 0 or false.
std::uint16_t TZcCustomComPort::InBuffUsed() { return open_ ? zc::InBuffUsed(port_) : 0; }
std::uint16_t TZcCustomComPort::OutBuffUsed() { return open_ ? zc::OutBuffUsed(port_) : 0; }
std::uint16_t TZcCustomComPort::OutBuffFree() { return open_ ? zc::OutBuffFree(port_) : 0; }
bool TZcCustomComPort::GetDSR() { return open_ && DSRState(port_); }
bool TZcCustomComPort::GetCTS() { return open_ && CTSState(port_); }
bool TZcCustomComPort::GetDCD() { return open_ && DCDState(port_); }
bool TZcCustomComPort::GetDeltaRI() { return open_ && RingDelta(port_); }
std::uint16_t TZcCustomComPort::GetLineError() {
  // max turns a negative error code into 0, which would otherwise become a large unsigned value.
  return open_ ? static_cast<std::uint16_t>(std::max(0, zc::GetLineError(port_))) : 0;
}
bool TZcCustomComPort::GetLineBreak() { return open_ && BreakReceived(port_); }
void TZcCustomComPort::SendBreak(std::int32_t ticks, bool yield) { Check(zc::SendBreak(PortHandle(), ticks, yield)); }
void TZcCustomComPort::ProcessCommunications() { ProcessPortNow(PortHandle()); }

// Window users carry token 0 and are found again by their window.
void TZcCustomComPort::RegisterUserWindow(platform::MsgHandle w) { users_.push_back({w, 0, nullptr}); }

void TZcCustomComPort::DeregisterUserWindow(platform::MsgHandle w) {
  users_.erase(std::remove_if(users_.begin(), users_.end(), [w](const User& u) { return u.window == w; }),
               users_.end());
}

THookToken TZcCustomComPort::RegisterUserCallback(TPortCallback cb) {
  users_.push_back({0, nextToken_, std::move(cb)});
  return nextToken_++;
}

void TZcCustomComPort::DeregisterUserCallback(THookToken token) {
  // The test for window 0 keeps this to callback entries.
  users_.erase(std::remove_if(users_.begin(), users_.end(),
                              [token](const User& u) { return u.window == 0 && u.token == token; }),
               users_.end());
}

void TZcCustomComPort::Assign(const TZcCustomComPort& source) {
  if (&source == this) return;
  // With the port closed, the fields below can be written directly instead of through the setters;
  // the next opening applies them.
  SetOpen(false);
  // The users stay: they registered with this component, not with the
  // source. A copied registration outlives the user that made it (the
  // port dialog's round trip brought back a modem's, freed at close).
  if (source.open_) {
    // Takes over the triggers live on the source, so this component's next opening restores them.
    // When the source is closed, the set saved here stays in place.
    if (!savedTriggers_) savedTriggers_ = std::make_unique<TTriggerSave>();
    triggersSaved_ = SaveTriggers(source.port_, *savedTriggers_) >= 0;
  }
  deviceLayer_ = source.deviceLayer_;
  OtherLayerProc = source.OtherLayerProc;
  comNumber_ = source.comNumber_;
  baud_ = source.baud_;
  parity_ = source.parity_;
  dataBits_ = source.dataBits_;
  stopBits_ = source.stopBits_;
  inSize_ = source.inSize_;
  outSize_ = source.outSize_;
  dtr_ = source.dtr_;
  rts_ = source.rts_;
  bufferFull_ = source.bufferFull_;
  bufferResume_ = source.bufferResume_;
  hwFlow_ = source.hwFlow_;
  swFlow_ = source.swFlow_;
  xonChar_ = source.xonChar_;
  xoffChar_ = source.xoffChar_;
  tracing_ = source.tracing_;
  traceSize_ = source.traceSize_;
  TraceName = source.TraceName;
  TraceHex = source.TraceHex;
  logging_ = source.logging_;
  logSize_ = source.logSize_;
  LogName = source.LogName;
  LogHex = source.LogHex;
  triggerLength_ = source.triggerLength_;
  tapiMode_ = source.tapiMode_;
  // The events are copied, but hooks are not: their tokens belong to the component that gave them
  // out.
  OnTrigger = source.OnTrigger;
  OnTriggerAvail = source.OnTriggerAvail;
  OnTriggerData = source.OnTriggerData;
  OnTriggerStatus = source.OnTriggerStatus;
  OnTriggerTimer = source.OnTriggerTimer;
  OnPortOpened = source.OnPortOpened;
  OnPortClosing = source.OnPortClosing;
}

}  // namespace zc
