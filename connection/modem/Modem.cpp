/*
 * Puts a component face on the modem engine: settings collect in data_, the tag sets and
 * timeouts_, and CreateEngine hands them over when the modem starts. Calls such as Dial go through
 * CheckStarted first, which starts the engine on demand or throws. Notifications come back through
 * ModemNotifyHandler, which turns the message into a status, lets Route fire the matching handler,
 * then fires the general event and last the hooks. The engine must not outlive its port, so
 * FreeEngine runs when the port closes, is removed or is exchanged. Command and reply texts can
 * change only while the engine is idle.
 */
#include "connection/modem/Modem.h"

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/modem/ModemCommand.h"
#include "platform/Guard.h"

namespace zc {

// Slots count from 1 to 5; a number outside gives an empty text here and is ignored by SetString.
std::string TTagSet::String(int n) const { return n >= 1 && n <= 5 ? tags_[n - 1].str() : std::string(); }

void TTagSet::SetString(int n, const std::string& s) {
  if (n >= 1 && n <= 5) tags_[n - 1] = s;
}

bool TTagSet::operator==(const TTagSet& o) const {
  for (int i = 0; i < 5; ++i)
    if (!(tags_[i] == o.tags_[i])) return false;
  return true;
}

TZcCustomModem::TZcCustomModem(TZcComponent* owner) : TZcComponent(owner) {
  data_.InitCmd = "ATZ^M";
  data_.DialCmd = "ATDT";
  data_.DialTerm = "^M";
  data_.DialCancel = "^M";
  data_.HangupCmd = "+++~~~ATH0^M";
  data_.ConfigCmd = "ATE1Q0X1V1^M";
  data_.AnswerCmd = "ATA^M";
  data_.OkMsg = "OK";
  data_.ConnectMsg = "CONNECT";
  data_.BusyMsg = "BUSY";
  data_.VoiceMsg = "VOICE";
  data_.NoCarrierMsg = "NO CARRIER";
  data_.NoDialToneMsg = "NO DIALTONE";
  data_.ErrorMsg = "ERROR";
  data_.RingMsg = "RING";
  data_.LockDTE = true;
  data_.DefaultBaud = 19200;
  if (owner) comPort_ = TZcCustomComPort::SearchComPort(owner);
}

// The listeners hear of the end first, while the engine and the port link are still in place.
TZcCustomModem::~TZcCustomModem() {
  if (OnModemDestroy) platform::Guarded("modem destruction notice", [&] { OnModemDestroy(this); });
  std::vector<std::pair<THookToken, TModemNotifyEvent>> hooks;
  {
    // The list is copied so that the hooks run without hookMutex_; a hook that calls Unhook would
    // otherwise lock the same mutex twice.
    std::lock_guard<std::mutex> g(hookMutex_);
    hooks = destroyHooks_;
  }
  for (auto& entry : hooks) platform::Guarded("modem destruction notice", [&] { entry.second(this); });
  // Stopping here, not in the base: the engine calls back into this class.
  FreeEngine();
}

// A running modem is stopped while comPort_ still names the old port, because FreeEngine
// deregisters its callback there. With a null port the modem stays stopped.
void TZcCustomModem::SetComPort(TZcCustomComPort* port) {
  if (port == comPort_) return;
  bool was = started_;
  if (was) SetStarted(false);
  comPort_ = port;
  if (was && port) SetStarted(true);
}

// A port component inserted while none is set is adopted. On removal FreeEngine has to run before
// the pointer is cleared, or the callback would stay registered with the port.
void TZcCustomModem::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == comPort_) {
    FreeEngine();  // its port is going
    comPort_ = nullptr;
  } else if (operation == TOperation::opInsert && !comPort_) {
    if (auto* p = dynamic_cast<TZcCustomComPort*>(component)) comPort_ = p;
  }
}

// May run repeatedly: DoneModemEngine sets engine_ to null, and a portUser_ of 0 means that
// nothing is registered.
void TZcCustomModem::FreeEngine() {
  if (engine_) DoneModemEngine(engine_);
  if (portUser_ && comPort_) comPort_->DeregisterUserCallback(portUser_);
  portUser_ = 0;
  started_ = false;
}

// Needs comPort_ to be set. Ends an old engine and builds a new one from the stored settings; it
// does not listen to the port until SetStarted starts it.
void TZcCustomModem::CreateEngine() {
  if (engine_) DoneModemEngine(engine_);
  data_.DefaultBaud = comPort_->Baud();
  // Closes gaps in a tag set: with tags 1 and 3 filled and the rest empty, they land in dest[0]
  // and dest[1] and count becomes 2.
  auto pack = [](const TTagSet& set, std::uint16_t& count, ShortString<21>* dest) {
    count = 0;
    for (int n = 1; n <= 5; ++n)
      if (!set.String(n).empty()) dest[count++] = set.String(n);
  };
  pack(errorTags_, data_.NumErrors, data_.Errors);
  pack(compTags_, data_.NumComps, data_.Compression);
  TModemRecord record;
  ModemToRecord(data_, record);
  CheckException(this, CreateModemEngine(engine_, comPort_->PortHandle(), record));
  if (!engine_) return;
  SetModemOwner(engine_, this);
  // The indexes into timeouts_ are the numbers SetTimeout uses, so both places have to change
  // together.
  SetModemDialTimeout(engine_, static_cast<std::int32_t>(timeouts_[0]));
  SetModemAnswerTimeout(engine_, static_cast<std::int32_t>(timeouts_[1]));
  SetModemDelayFactor(engine_, static_cast<std::int32_t>(timeouts_[2]));
  SetModemCmdTimeout(engine_, static_cast<std::int32_t>(timeouts_[3]));
  SetModemDTRDropHold(engine_, static_cast<std::int32_t>(timeouts_[4]));
  SetModemCharDelay(engine_, static_cast<std::int32_t>(timeouts_[5]));
  SetModemTildeDelay(engine_, static_cast<std::int32_t>(timeouts_[6]));
  SetModemRingWaitTimeout(engine_, static_cast<std::int32_t>(timeouts_[7]));
}

// Does nothing while the component is being designed or loaded, so a caller can come back from
// here without an engine.
void TZcCustomModem::SetStarted(bool on) {
  if (IsDesigning() || IsLoading() || on == started_) return;
  if (!on) {
    FreeEngine();
    return;
  }
  if (!comPort_) throw EPortNotAssigned(ecPortNotAssigned);
  if (comPort_->DeviceLayer() == dlWinsock) throw ECannotUseWithWinSock(ecCannotUseWithWinSock);
  CreateEngine();
  if (!engine_) return;
  try {
    // The target is added before the engine starts, so the first notification already finds it.
    CheckException(this, AddModemNotifyTarget(engine_, 0,
                                              [this](TModemEngine*, std::uint32_t msg, platform::WParam w,
                                                     platform::LParam) { ModemNotifyHandler(msg, w); }));
    // Pass on: the port component and the terminal see the same bytes.
    CheckException(this, StartModemEngine(engine_, true));
  } catch (...) {
    // With the engine ended before the exception goes on, engine_ is null and started_ still
    // false, and the next start begins afresh.
    DoneModemEngine(engine_);
    throw;
  }
  // A closing port takes the engine with it. When the port opens again, nothing restarts here:
  // that is left to the next SetStarted or CheckStarted.
  portUser_ = comPort_->RegisterUserCallback([this](TZcCustomComPort*, bool opening) {
    if (!opening) FreeEngine();
  });
  started_ = true;
}

// With StartOnDemand a running modem is left alone, since SetStarted returns at once when the
// state would not change.
void TZcCustomModem::CheckStarted() {
  if (!comPort_) throw EPortNotAssigned(ecPortNotAssigned);
  if (StartOnDemand)
    SetStarted(true);
  else if (!started_)
    throw EModemNotStarted(ecModemNotStarted);
}

void TZcCustomModem::Initialize() {
  CheckStarted();
  CheckException(this, ModemInitialize(engine_));
}

void TZcCustomModem::Configure() {
  CheckStarted();
  CheckException(this, ModemConfigure(engine_));
}

// A bad number fails here with a text fit for the user; ModemDial repeats the test and would
// answer with ecBadArgument. An empty number passes both tests and dials nothing.
void TZcCustomModem::Dial(const std::string& number) {
  CheckStarted();
  if (!ValidDialNumber(number)) throw EBadArgument(std::string(kTextBadDialNumber));
  CheckException(this, ModemDial(engine_, number));
}

// Asks without starting anything: no engine means false. Stays true after "CONNECT" while the
// speed is read and the connection confirmed.
bool TZcCustomModem::Dialing() { return engine_ && ModemIsDialingOrAnswering(engine_); }

void TZcCustomModem::ExtendConnectAttempt(std::int32_t seconds) {
  CheckStarted();
  CheckException(this, ModemExtendTimeout(engine_, seconds));
}

void TZcCustomModem::CancelCall() {
  CheckStarted();
  CheckException(this, ModemCancel(engine_));
}

void TZcCustomModem::HangUp() {
  CheckStarted();
  CheckException(this, ModemHangUp(engine_));
}

std::int32_t TZcCustomModem::ConnectSpeed() { return engine_ ? ModemConnectSpeed(engine_) : 0; }

// The numbers 0 to 14 are shared with SetModemString and AssignModemRecord. A busy engine refuses
// the change, since its armed triggers were made from the old texts.
void TZcCustomModem::SetString(int which, const std::string& s) {
  if (engine_ && ModemState(engine_) != msIdle) throw EModemBusy(ecModemBusy);
  // The limit depends on the field: 255 for the configuration command (5), 41 for the other
  // commands (0 to 4 and 6), 21 for the reply texts (7 to 14).
  std::string v = Utf8Cut(s, which == 5 ? 255 : which < 7 ? 41 : 21);
  // The engine comes first: if CheckException throws, data_ keeps the old text and the two still
  // agree.
  if (engine_) CheckException(this, SetModemString(engine_, which, v));
  switch (which) {
    case 0: data_.InitCmd = v; break;
    case 1: data_.DialCmd = v; break;
    case 2: data_.DialTerm = v; break;
    case 3: data_.DialCancel = v; break;
    case 4: data_.HangupCmd = v; break;
    case 5: data_.ConfigCmd = v; break;
    case 6: data_.AnswerCmd = v; break;
    case 7: data_.OkMsg = v; break;
    case 8: data_.ConnectMsg = v; break;
    case 9: data_.BusyMsg = v; break;
    case 10: data_.VoiceMsg = v; break;
    case 11: data_.NoCarrierMsg = v; break;
    case 12: data_.NoDialToneMsg = v; break;
    case 13: data_.ErrorMsg = v; break;
    case 14: data_.RingMsg = v; break;
    default: break;
  }
}

void TZcCustomModem::SetInitCmd(const std::string& s) { SetString(0, s); }
void TZcCustomModem::SetDialCmd(const std::string& s) { SetString(1, s); }
void TZcCustomModem::SetDialTerm(const std::string& s) { SetString(2, s); }
void TZcCustomModem::SetDialCancel(const std::string& s) { SetString(3, s); }
void TZcCustomModem::SetHangupCmd(const std::string& s) { SetString(4, s); }
void TZcCustomModem::SetConfigCmd(const std::string& s) { SetString(5, s); }
void TZcCustomModem::SetAnswerCmd(const std::string& s) { SetString(6, s); }
void TZcCustomModem::SetOkMsg(const std::string& s) { SetString(7, s); }
void TZcCustomModem::SetConnectMsg(const std::string& s) { SetString(8, s); }
void TZcCustomModem::SetBusyMsg(const std::string& s) { SetString(9, s); }
void TZcCustomModem::SetVoiceMsg(const std::string& s) { SetString(10, s); }
void TZcCustomModem::SetNoCarrierMsg(const std::string& s) { SetString(11, s); }
void TZcCustomModem::SetNoDialToneMsg(const std::string& s) { SetString(12, s); }
void TZcCustomModem::SetErrorMsg(const std::string& s) { SetString(13, s); }
void TZcCustomModem::SetRingMsg(const std::string& s) { SetString(14, s); }

// The tags are stored for the next CreateEngine; an engine that already exists keeps those it was
// made with.
void TZcCustomModem::SetDataCompressionTags(const TTagSet& tags) {
  if (engine_ && ModemState(engine_) != msIdle) throw EModemBusy(ecModemBusy);
  compTags_ = tags;
}

void TZcCustomModem::SetErrorCorrectionTags(const TTagSet& tags) {
  if (engine_ && ModemState(engine_) != msIdle) throw EModemBusy(ecModemBusy);
  errorTags_ = tags;
}

// Allowed during a call, unlike the texts: the engine looks at this flag at the moment the connect
// speed is known.
void TZcCustomModem::SetLockDTE(bool lock) {
  data_.LockDTE = lock;
  if (engine_) SetModemLockDTE(engine_, lock);
}

// The value is kept even without an engine, for CreateEngine to apply later. A new dial timeout
// counts from the next ModemDial, which copies it into its countdown.
void TZcCustomModem::SetTimeout(int which, std::uint32_t v) {
  timeouts_[which] = v;
  if (!engine_) return;
  auto t = static_cast<std::int32_t>(v);
  switch (which) {
    case 0: SetModemDialTimeout(engine_, t); break;
    case 1: SetModemAnswerTimeout(engine_, t); break;
    case 2: SetModemDelayFactor(engine_, t); break;
    case 3: SetModemCmdTimeout(engine_, t); break;
    case 4: SetModemDTRDropHold(engine_, t); break;
    case 5: SetModemCharDelay(engine_, t); break;
    case 6: SetModemTildeDelay(engine_, t); break;
    case 7: SetModemRingWaitTimeout(engine_, t); break;
    default: break;
  }
}

// Goes through SetString so that the length limits hold and an existing engine gets the texts too;
// the array order must match the numbers there. A busy engine throws at the first text, before
// anything has changed. Baud rate and tags of d are not taken, as CreateEngine gets them from the
// port and the tag sets.
void TZcCustomModem::AssignModemRecord(const TModemData& d) {
  const std::string texts[] = {d.InitCmd.str(),    d.DialCmd.str(),      d.DialTerm.str(),      d.DialCancel.str(),
                               d.HangupCmd.str(),  d.ConfigCmd.str(),    d.AnswerCmd.str(),     d.OkMsg.str(),
                               d.ConnectMsg.str(), d.BusyMsg.str(),      d.VoiceMsg.str(),      d.NoCarrierMsg.str(),
                               d.NoDialToneMsg.str(), d.ErrorMsg.str(), d.RingMsg.str()};
  for (int i = 0; i < 15; ++i) SetString(i, texts[i]);
  SetLockDTE(d.LockDTE);
}

// Both hook lists draw their tokens from nextHook_, so a token names one hook across the two and
// Unhook can search both.
THookToken TZcCustomModem::HookModemEvent(TModemEvent hook) {
  std::lock_guard<std::mutex> g(hookMutex_);
  eventHooks_.emplace_back(nextHook_, std::move(hook));
  return nextHook_++;
}

THookToken TZcCustomModem::HookModemDestroy(TModemNotifyEvent hook) {
  std::lock_guard<std::mutex> g(hookMutex_);
  destroyHooks_.emplace_back(nextHook_, std::move(hook));
  return nextHook_++;
}

void TZcCustomModem::Unhook(THookToken token) {
  std::lock_guard<std::mutex> g(hookMutex_);
  std::erase_if(eventHooks_, [&](const auto& h) { return h.first == token; });
  std::erase_if(destroyHooks_, [&](const auto& h) { return h.first == token; });
}

// The statuses follow the order of the messages, so the distance from mnModemOk is the status;
// messages outside the range are dropped.
void TZcCustomModem::ModemNotifyHandler(std::uint32_t msg, platform::WParam w) {
  if (msg < mnModemOk || msg > mnCommandProcessed) return;
  static const TModemStatus results[] = {msModemOk, msModemError, msCmdTimedOut};
  // The code counts from 1 as CommandDone sends it: 2 reads results[1], msModemError. Other values
  // have to go before that lookup.
  if (msg == mnCommandProcessed && (w < 1 || w > 3)) return;
  auto what = static_cast<TModemStatus>(msg - mnModemOk);
  std::int32_t data = 0;
  if (msg == mnGotLineSpeed) data = ConnectSpeed();
  if (msg == mnDialCount || msg == mnAnswerCount) data = static_cast<std::int32_t>(w);
  if (msg == mnCommandProcessed) data = results[w - 1];
  // An owner's handler that raises must not keep the hooks from hearing.
  platform::Guarded("modem event", [&] { Route(what, data); });
  platform::Guarded("modem event", [&] { ModemEvent(what, data); });
  std::vector<std::pair<THookToken, TModemEvent>> hooks;
  {
    std::lock_guard<std::mutex> g(hookMutex_);
    hooks = eventHooks_;  // a hook may unhook itself while it runs
  }
  // The copy runs without the mutex, so a hook that an earlier one has just unhooked is still
  // called in this pass.
  for (auto& entry : hooks) platform::Guarded("modem event hook", [&] { entry.second(this, what, data); });
}

void TZcCustomModem::Route(TModemStatus what, std::int32_t data) {
  switch (what) {
    case msModemOk: ModemOk(); break;
    case msModemConnect: ModemConnect(); break;
    case msModemBusy: ModemBusy(); break;
    case msModemVoice: ModemVoice(); break;
    case msModemNoCarrier: ModemNoCarrier(); break;
    case msModemNoDialTone: ModemNoDialTone(); break;
    case msModemError: ModemError(); break;
    case msGotLineSpeed: GotLineSpeed(data); break;
    case msGotErrCorrection: GotErrCorrection(); break;
    case msGotDataCompression: GotDataCompression(); break;
    case msCmdTimedOut: CmdTimedOut(); break;
    case msDialTimedOut: DialTimedOut(); break;
    case msAnswerTimedOut: AnswerTimedOut(); break;
    case msDialCount: DialCount(static_cast<std::uint16_t>(data)); break;
    case msAnswerCount: AnswerCount(static_cast<std::uint16_t>(data)); break;
    case msModemRing: ModemRing(); break;
    case msModemIsConnected: ModemIsConnected(); break;
    case msConnectFailed: ConnectFailed(); break;
    case msCommandProcessed: CommandProcessed(static_cast<TModemStatus>(data)); break;
  }
}

void TZcCustomModem::Fire(const TModemNotifyEvent& e) {
  if (e) e(this);
}

void TZcCustomModem::ModemOk() { Fire(OnModemOk); }
void TZcCustomModem::ModemConnect() { Fire(OnModemConnect); }
void TZcCustomModem::ModemBusy() { Fire(OnModemBusy); }
void TZcCustomModem::ModemVoice() { Fire(OnModemVoice); }
void TZcCustomModem::ModemNoCarrier() { Fire(OnModemNoCarrier); }
void TZcCustomModem::ModemNoDialTone() { Fire(OnModemNoDialTone); }
void TZcCustomModem::ModemError() { Fire(OnModemError); }
void TZcCustomModem::GotLineSpeed(std::int32_t speed) {
  if (OnGotLineSpeed) OnGotLineSpeed(this, speed);
}
void TZcCustomModem::GotErrCorrection() { Fire(OnGotErrCorrection); }
void TZcCustomModem::GotDataCompression() { Fire(OnGotDataCompression); }
void TZcCustomModem::CmdTimedOut() { Fire(OnCmdTimedOut); }
void TZcCustomModem::DialTimedOut() { Fire(OnDialTimedOut); }
void TZcCustomModem::AnswerTimedOut() { Fire(OnAnswerTimedOut); }
void TZcCustomModem::DialCount(std::uint16_t remaining) {
  if (OnDialCount) OnDialCount(this, remaining);
}
void TZcCustomModem::AnswerCount(std::uint16_t remaining) {
  if (OnAnswerCount) OnAnswerCount(this, remaining);
}
void TZcCustomModem::ModemIsConnected() { Fire(OnModemIsConnected); }
void TZcCustomModem::ConnectFailed() { Fire(OnConnectFailed); }
void TZcCustomModem::ModemRing() { Fire(OnModemRing); }
void TZcCustomModem::CommandProcessed(TModemStatus what) {
  if (OnCommandProcessed) OnCommandProcessed(this, what);
}
void TZcCustomModem::ModemEvent(TModemStatus what, std::int32_t data) {
  if (OnModemEvent) OnModemEvent(this, what, data);
}

}  // namespace zc
