#include "app/Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "app/ProtocolBPlusLink.h"
#include "app/SessionTexts.h"
#include "app/Settings.h"
#include "app/TransferSettings.h"
#include "app/TriggerDispatch.h"
#include "connection/ZcComPort.h"
#include "connection/ZcExceptions.h"
#include "connection/modem/Modem.h"
#include "connection/port/DeviceMap.h"
#include "connection/port/SerialDevices.h"
#include "connection/port/ZcPort.h"
#include "connection/records/ModemDatabase.h"
#include "connection/records/Phonebook.h"
#include "connection/tapi/ZcTapi.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZcAbstractStatus.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ZcProtocolLog.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc {

using namespace termcfg;

// Set by the constructor and cleared by the destructor, so it is null while no session exists.
TSession* Session = nullptr;

namespace {
constexpr std::int32_t kZmodemTailTicks = 18;  // about a second
constexpr int kModemInitTimeoutMs = 10000;
}  // namespace

TSession::TSession(TSessionWindow& window) : window_(window) {
  Session = this;
  CreateComponents();

  LoginTimer = new QTimer(this);
  LoginTimer->setObjectName("LoginTimer");
  LoginTimer->setInterval(60000);
  // The timer repeats, but LoginTimerTimer stops it at its first tick, so a login watch lasts at
  // most 60 seconds.
  LoginTimer->setSingleShot(false);
  connect(LoginTimer, &QTimer::timeout, this, [this] { LoginTimerTimer(); });
  // Registered last: by the time a message can reach WindowProc, the components and the timer
  // exist.
  sink_ = platform::RegisterSink(
      [this](std::uint32_t msg, platform::WParam w, platform::LParam l) { return WindowProc(msg, w, l); });
}

TSession::~TSession() {
  FClosing = true;  // a line closing now must not reopen
  DrainLine();
  if (sink_) platform::UnregisterSink(sink_);
  // Components going down still deliver (the modem waits for its engine with
  // the event loop running), and those already gone must not be reached.
  ComPort->OnTriggerData = nullptr;
  TapiDevice->OnTapiPortOpen = nullptr;
  TapiDevice->OnTapiPortClose = nullptr;
  TapiDevice->OnTapiFail = nullptr;
  Protocol->OnProtocolFinish = nullptr;
  Protocol->OnProtocolNextFile = nullptr;
  Protocol->OnProtocolError = nullptr;
  Protocol->OnProtocolLog = nullptr;
  Components.DestroyComponents();
  if (Session == this) Session = nullptr;
}

// Wraps event handlers so that a std::exception ends in a message box instead of unwinding through
// the component that raised the event. Other exception types pass through.
void TSession::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    window_.ShowMessage(e.what(), QCoreApplication::applicationName().toStdString(), TMsgIcon::Error,
                        TMsgButtons::Ok);
  }
}

void TSession::CreateComponents() {
  ComPort = new TZcComPort(&Components);
  ComPort->SetName("ComPort");
  ComPort->SetInSize(16384);
  ComPort->SetOutSize(16384);
  ComPort->SetAutoOpen(false);
  ComPort->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  ComPort->SetBufferFull(3686);
  ComPort->SetBufferResume(409);
  ComPort->SetUseMSRShadow(false);
  ComPort->SetUseEventWord(false);
  ComPort->SetTriggerLength(0);
  ComPort->SetTapiMode(tmOn);
  ComPort->OnTriggerData = [this](TZcCustomComPort* cp, std::uint16_t handle) { ZmodemTrigger(cp, handle); };

  Modem = new TZcModem(&Components);
  Modem->SetName("Modem");
  Modem->SetComPort(ComPort);
  Modem->SetLockDTE(true);
  // Modem events arrive on the port's dispatch thread.
  Modem->OnModemOk = [this](TZcCustomModem*) { QMetaObject::invokeMethod(this, [this] { ModemOk(); }, Qt::QueuedConnection); };
  Modem->OnModemError = [this](TZcCustomModem*) {
    QMetaObject::invokeMethod(this, [this] { ModemError(); }, Qt::QueuedConnection);
  };

  TapiDevice = new TZcTapiDevice(&Components);
  TapiDevice->SetName("TapiDevice");
  TapiDevice->SetComPort(ComPort);
  TapiDevice->OnTapiPortOpen = [this](TZcCustomTapiDevice*) { Guarded([this] { TapiDeviceTapiPortOpen(); }); };
  TapiDevice->OnTapiPortClose = [this](TZcCustomTapiDevice*) { Guarded([this] { TapiDeviceTapiPortClose(); }); };
  TapiDevice->OnTapiFail = [this](TZcCustomTapiDevice*) { Guarded([this] { TapiDeviceTapiFail(); }); };

  ModemDatabase = new TZcModemDBase(&Components);
  ModemDatabase->SetName("ModemDatabase");
  Phonebook = new TZcPhonebook(&Components);
  Phonebook->SetName("Phonebook");

  ProtocolLog = new TZcProtocolLog(&Components);
  ProtocolLog->SetName("ProtocolLog");
  Protocol = new TZcProtocol(&Components);
  Protocol->SetName("Protocol");
  Protocol->SetProtocolType(ptZmodem);
  Protocol->SetFileMask("*.*");
  Protocol->SetBlockCheckMethod(bcmCrc32);
  Protocol->SetHandshakeWait(kZmodemHandshakeWait);
  Protocol->SetFinishWait(0);
  Protocol->SetOverhead(20);
  Protocol->SetStatusInterval(10);
  Protocol->SetZmodemFileOption(zfoWriteDifferent);
  Protocol->SetZmodemRecover(true);
  Protocol->SetKermitPadCharacter(' ');
  Protocol->SetProtocolLog(ProtocolLog);
  Protocol->SetComPort(ComPort);
  Protocol->OnProtocolFinish = [this](TZcCustomProtocol& cp, int code) { Guarded([&] { ProtocolFinish(cp, code); }); };
  Protocol->OnProtocolNextFile = [this](TZcCustomProtocol& cp, std::string& name) { ProtocolNextFile(cp, name); };
  Protocol->OnProtocolError = [this](TZcCustomProtocol&, int code) {
    if (firstError_ == 0) firstError_ = code;
  };
  Protocol->OnProtocolLog = [this](TZcCustomProtocol&, std::uint16_t log) { Guarded([&] { NoteTransferLog(log); }); };
  ProtocolLog->SetProtocol(Protocol);
  bplusLink_ = std::make_unique<TProtocolBPlusLink>(*Protocol);
  // A B+ download from the mailbox goes into the download folder, not into
  // whatever folder the last transfer used or the current one; what it asks
  // to have uploaded comes from the upload folder, the only one it may name.
  bplusLink_->OnEnquiry = [this] {
    if (FCmdTransfer || transferActive_) return;
    Protocol->SetDestinationDirectory(DownloadDirectory);
    Protocol->SetUploadDirectory(UploadDirectory);
  };
}

TBPlusProtocol& TSession::BPlusLink() { return *bplusLink_; }

// ---- start-up ------------------------------------------------------------------

void TSession::StartUp() {
  FCmdTransfer = FClosing = FDialPending = FHangupPending = FModemInitPending = false;
  FZmodemTrigger = FUserTrigger = FEmsiTrigger = 0;
  FCmdTriggers.fill(0);

  LoadSettings();

  ModemDatabase->SetFileName(ModemDatabasePath);
  ModemDatabase->SetOpen(true);
  ModemDatabase->ReadModemFromIni(CurrentModem, "Modem", SettingsFileName);
  Modem->AssignModemRecord(CurrentModem);
}

void TSession::CompleteStartUp() {
  // From here on OpenComPort tells the user when the port stays closed; before that it only
  // returns false.
  startedUp_ = true;
  Phonebook->SetFileName(PhonebookPath);
  Phonebook->SetOpen(true);
  ApplyDialerSettings();
  FBatchFiles.clear();
  FBatchIndex = 0;
  ProtocolLog->SetDeleteFailed(SavePartials ? TDeleteFailed::dfNever : TDeleteFailed::dfAlways);
  ProtocolLog->SetHistoryName(HistoryPath);
}

void TSession::OfferModemInit() {
  if (ComPort->TapiMode() != tmOff || !ComPort->Open()) return;
  // Without carrier the initialisation goes out unasked. With carrier a connection may be up, so
  // the user decides.
  bool init = !ComPort->GetDCD();
  if (!init)
    init = window_.ShowMessage("Verbindung erkannt.  Modeminitialisierung senden?", kApplicationTitle,
                               TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes;
  if (init) {
    FModemInitPending = true;
    Modem->Initialize();
    // A modem that never answers must not have a much later OK reported.
    const unsigned round = ++modemInitRound_;
    // The timer carries its round: if a second initialisation starts after 6 seconds,
    // modemInitRound_ goes from 1 to 2 and the first timer does nothing at 10 seconds. If the
    // modem answered in time, ReportModemInit finds nothing pending.
    QTimer::singleShot(kModemInitTimeoutMs, this, [this, round] {
      if (round == modemInitRound_) ReportModemInit("Modem antwortet nicht!");
    });
  }
}

// ---- the line ----------------------------------------------------------------

bool TSession::OpenComPort() {
  // Closing first lets the old session remove its triggers while its port is still open; the new
  // settings then go to a closed port.
  CloseComPort();
  ComPort->SetComNumber(static_cast<std::uint16_t>(ComNumberFromName(PortName)));
  ComPort->SetBaud(PortBaud);
  ComPort->SetParity(PortParity);
  ComPort->SetDataBits(PortDataBits);
  ComPort->SetStopBits(PortStopBits);
  ComPort->SetHWFlowOptions(HWFlow);
  // Only the two lowest bits are kept: a stored 6 becomes 2.
  ComPort->SetSWFlowOptions(static_cast<TSWFlowOptions>(SWFlow & 3));
  ComPort->SetXOnChar(static_cast<char>(FlowXonChar));
  ComPort->SetXOffChar(static_cast<char>(FlowXoffChar));
  ComPort->SetDeviceLayer(dlWin32);
  ProtocolLog->SetHistoryName(HistoryPath);
  TapiDevice->MaxAttempts = TapiAttempts;
  TapiDevice->RetryWait = TapiRetryWait;

  if (!TapiDeviceName.empty()) {
    // The telephony device opens the port once its passthrough call is up;
    // the session starts from its port-open event.
    ComPort->SetTapiMode(tmAuto);
    TapiDevice->SetSelectedDevice(TapiDeviceName);
    TapiDevice->OpenPassthrough();
    // True says only that the opening is under way, not that the port is open.
    return true;
  }
  ComPort->SetTapiMode(tmOff);
  // Runs until a port opens or the user chooses none. Only the two open errors lead to the port
  // choice; any other exception leaves the function.
  for (;;) {
    try {
      ComPort->SetOpen(true);
      break;
    } catch (const EOpenComm&) {
    } catch (const EInOutError&) {
    }
    // Asked of ComPort, not taken from PortName: after a first choice the port that failed is the
    // chosen one.
    const int failed = ComPort->ComNumber();
    const std::string path = DevicePathForPort(failed);
    const std::string chosen = window_.ChoosePort(PortAccessText(failed, path, ProbeDevice(path)));
    if (chosen.empty()) {
      // Nothing is saved: the configured port (an adapter not plugged in
      // yet) stays for the next start.
      if (startedUp_) {
        window_.SetStatusText(0, "Schnittstelle geschlossen");
        window_.ShowMessage("Die Schnittstelle ist geschlossen. Unter Einstellungen, Schnittstelle können Sie eine "
                            "andere wählen.",
                            kApplicationTitle, TMsgIcon::Information, TMsgButtons::Ok);
      }
      return false;
    }
    ComPort->SetComNumber(static_cast<std::uint16_t>(ComNumberFromName(chosen)));
  }
  RemoveClosedRemovals();
  // Only a port that opened is worth keeping.
  const std::string opened = "COM" + std::to_string(ComPort->ComNumber());
  // If COM3 is configured and the user ended up on COM5, COM5 is saved with its device path. An
  // unchanged name writes nothing.
  if (opened != PortName) {
    PortName = opened;
    PortDevice = DevicePathForPort(ComPort->ComNumber());
    SavePortSettings();
  }
  StartSession();
  return true;
}

// A handle of 0 means not armed, so a repeated call does nothing. The caller's variable is cleared
// before the port is asked, so it holds no stale handle even if the removal throws.
void TSession::RemoveTrigger(std::uint16_t& handle) {
  if (handle == 0) return;
  const std::uint16_t h = handle;
  handle = 0;
  if (ComPort->Open())
    ComPort->RemoveTrigger(h);
  else
    closedRemovals_.push_back(h);  // a telephony line's port brings it back: remove it then
}

void TSession::RemoveClosedRemovals() {
  std::vector<std::uint16_t> handles;
  // The swap empties the list before the loop, so each handle is tried once and a failed removal
  // is not repeated at the next opening.
  handles.swap(closedRemovals_);
  for (std::uint16_t h : handles) {
    try {
      ComPort->RemoveTrigger(h);
    } catch (...) {
      // Not brought back after all.
    }
  }
}

void TSession::DrainLine() {
  if (ComPort && ComPort->Open()) ComPort->DrainOutput();
}

void TSession::CloseComPort() {
  // A TAPI line the device closed keeps its stored handles: the port brings
  // those triggers back when it opens again.
  if (!ComPort->Open()) return;
  // Output still waiting must go out before the modem, the terminal and the port are shut down.
  DrainLine();
  window_.EnableBPlus(false);
  window_.SetTerminalActive(false);
  Modem->SetStarted(false);
  window_.SetLightsMonitoring(false);
  // The triggers go before SetOpen(false): on a closed port RemoveTrigger would only put the
  // handles on closedRemovals_.
  RemoveTrigger(FZmodemTrigger);
  RemoveTrigger(FEmsiTrigger);
  RemoveTrigger(FUserTrigger);
  for (std::uint16_t& h : FCmdTriggers) RemoveTrigger(h);
  // Triggers suspended in this session must not be armed by a resume in the next one.
  suspendedCmd_ = suspendedUser_ = suspendedEmsi_ = false;
  ComPort->SetOpen(false);
}

void TSession::StartSession() {
  // Only a directly opened port has the modem component at work; on a telephony line the device
  // does the dialling.
  if (ComPort->TapiMode() == tmOff) Modem->SetStarted(true);
  window_.SetTerminalActive(true);
  ArmZmodemAutoStart();
  ArmCommandTriggers();
  // Login values belong to one dialled call; DialItemClick sets them anew.
  FUserName.clear();
  FPassword.clear();
  if (BPlusEnabled) window_.EnableBPlus(true);
  const std::string device = ComPort->TapiMode() != tmOff ? TapiDeviceName : PortName;
  window_.SetStatusText(0, LineSettingsText(device, PortBaud, PortDataBits, PortParity, PortStopBits));
  window_.SetLightsMonitoring(true);
}

void TSession::ArmCommandTriggers() {
  for (int i = 0; i < kCmdTriggerCount; ++i) {
    std::uint16_t& h = FCmdTriggers[static_cast<std::size_t>(i)];
    // The old handle goes first, so arming twice leaves one trigger per text. The index ties each
    // handle to its CommandTriggerText.
    RemoveTrigger(h);
    h = static_cast<std::uint16_t>(ComPort->AddDataTrigger(CommandTriggerText(i), true));
  }
}

void TSession::SuspendTriggers() {
  // The old flag is kept with "or": a second call before the resume finds all handles at 0 and
  // would otherwise forget what was armed. The first command trigger stands for all of them, as
  // they are armed together.
  suspendedCmd_ = suspendedCmd_ || FCmdTriggers[0] != 0;
  suspendedUser_ = suspendedUser_ || FUserTrigger != 0;
  suspendedEmsi_ = suspendedEmsi_ || FEmsiTrigger != 0;
  for (std::uint16_t& h : FCmdTriggers) RemoveTrigger(h);
  RemoveTrigger(FUserTrigger);
  RemoveTrigger(FEmsiTrigger);
}

void TSession::ResumeTriggers() {
  // Brings back only what SuspendTriggers found armed. The Zmodem trigger is not among it;
  // ArmZmodemAutoStart looks after that one.
  if (suspendedCmd_) ArmCommandTriggers();
  // The login watch may have ended meanwhile.
  if (suspendedUser_ && LoginTimer->isActive())
    FUserTrigger = static_cast<std::uint16_t>(ComPort->AddDataTrigger(kLoginPromptText, true));
  if (suspendedEmsi_ && LoginTimer->isActive())
    FEmsiTrigger = static_cast<std::uint16_t>(ComPort->AddDataTrigger(kEmsiRequestText, true));
  suspendedCmd_ = suspendedUser_ = suspendedEmsi_ = false;
}

void TSession::ArmZmodemAutoStart() {
  if (!ZmodemAutoStart) return;
  // GiveLineBack comes here after every transfer; removing the old handle first keeps it at one
  // trigger.
  RemoveTrigger(FZmodemTrigger);
  FZmodemTrigger = static_cast<std::uint16_t>(ComPort->AddDataTrigger(kZmodemTriggerText, false));
}

void TSession::DisarmZmodemAutoStart() { RemoveTrigger(FZmodemTrigger); }

// Receives every data trigger of the port, not only the Zmodem one; the handle tells which text
// was seen.
void TSession::ZmodemTrigger(TZcCustomComPort*, std::uint16_t TriggerHandle) {
  // The line belongs to the transfer: its data are no mailbox requests.
  if (TransferRunning()) return;
  // A mode runs its own loop inside this handler: a trigger text in a
  // message must not start a second mode, a login, an answer or a transfer.
  if (FCmdModeRunning) return;
  const TTriggerHandles handles{FZmodemTrigger, FCmdTriggers, FUserTrigger, FEmsiTrigger};
  // dialling_ counts as a login watch too, because LoginTimer starts only after the dialler has
  // closed.
  const TTriggerAction action =
      ClassifyTrigger(TriggerHandle, handles, LoginTimer->isActive() || dialling_, FCmdTransfer);
  switch (action) {
    case TTriggerAction::EmsiAnswer:
      // Removed at the first hit, so the request is answered once per watch even if the mailbox
      // repeats it.
      RemoveTrigger(FEmsiTrigger);
      // Seen while the dialler is still open: answered when it closes.
      if (dialling_)
        emsiSeen_ = true;
      else
        SendEmsiEscapes(3);
      break;
    case TTriggerAction::Login:
      RemoveTrigger(FUserTrigger);
      // Seen while the dialler is still open: the login runs when it closes.
      if (dialling_)
        loginSeen_ = true;
      else if (OnCommandTrigger)
        OnCommandTrigger(action);
      break;
    case TTriggerAction::Write:
    case TTriggerAction::List:
    case TTriggerAction::Read:
    case TTriggerAction::Msg:
    case TTriggerAction::Upload:
      if (OnCommandTrigger) OnCommandTrigger(action);
      break;
    case TTriggerAction::ZmodemStart: {
      if (choosing_) break;  // the user is choosing a transfer of their own
      if (!DownloadFolderReady()) break;
      Protocol->SetDestinationDirectory(DownloadDirectory);
      DoDownload(ptZmodem);
      break;
    }
    default:
      break;
  }
}

bool TSession::DownloadFolderReady() {
  // Files go where the settings say, never into whatever folder is current.
  const QString dir = QString::fromStdString(DownloadDirectory);
  if (dir.isEmpty()) {
    RefuseZmodemStart("Kein Download-Verzeichnis eingestellt (Einstellungen, Verzeichnisse): die Zmodem-Übertragung "
                      "wird nicht angenommen.");
    return false;
  }
  if (QFileInfo(dir).isDir()) return true;
  if (window_.ShowMessage("Das Download-Verzeichnis \"" + DownloadDirectory + "\" gibt es nicht. Anlegen?",
                          kApplicationTitle, TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes) {
    RefuseZmodemStart("Die Zmodem-Übertragung wird nicht angenommen: das Download-Verzeichnis \"" + DownloadDirectory +
                      "\" gibt es nicht.");
    return false;
  }
  if (QDir().mkpath(dir)) return true;
  RefuseZmodemStart("Das Download-Verzeichnis \"" + DownloadDirectory +
                    "\" lässt sich nicht anlegen: die Zmodem-Übertragung wird nicht angenommen.");
  return false;
}

void TSession::RefuseZmodemStart(const std::string& why) {
  // The sender waits for our answer: a cancel ends it at once instead of
  // its headers filling the terminal until it gives up.
  if (ComPort->Open()) ComPort->PutString(std::string(8, '\x18') + std::string(8, '\b'));
  ProtocolLog->AppendLine({lfReceiveFail, ptZmodem, 0, static_cast<std::uint32_t>(ComPort->Baud()), 0, 0, 0,
                           DownloadDirectory});
  window_.ShowMessage(why, kApplicationTitle, TMsgIcon::Warning, TMsgButtons::Ok);
}

namespace {

// Why a file could not be written, from the error the transfer reported.
std::string WriteFailure(int code) {
  switch (code) {
    case ecAccessDenied: return "kein Schreibrecht im Download-Verzeichnis";
    case ecPathNotFound: case ecFileNotFound: return "das Verzeichnis gibt es nicht";
    case ecDiskFull: return "der Datenträger ist voll";
    case -150: return "der Datenträger ist schreibgeschützt";
    default: return "Fehler " + std::to_string(code);
  }
}

// A platform file error (the negated error numbers), not the line's or the protocol's.
bool IsFileError(int code) { return code <= -2 && code >= -162; }

}  // namespace

void TSession::NoteTransferLog(std::uint16_t log) {
  const std::string path = Protocol->FileName();
  const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  if (log == lfReceiveFail && IsFileError(firstError_)) {
    transferNotes_.push_back("Die Datei \"" + name + "\" lässt sich nicht schreiben (" + WriteFailure(firstError_) +
                             "): der Download wurde abgebrochen.\n" + path);
  } else if (log == lfReceiveSkip && QFileInfo(QString::fromStdString(path)).isFile()) {
    // The engine logs no line for it; the user finds it in the history.
    ProtocolLog->AppendLine({lfReceiveFail, Protocol->ProtocolType(), Protocol->FileLength(), Protocol->PortBaud(),
                             Protocol->ElapsedTicks(), Protocol->TotalErrors(), Protocol->BlockLength(), path});
    transferNotes_.push_back("Die Datei \"" + name +
                             "\" ist schon im Download-Verzeichnis und wurde nicht noch einmal geholt.\n" + path);
  }
}

void TSession::TellTransferNotes() {
  firstError_ = 0;
  if (transferNotes_.empty()) return;
  // A mailbox's handshake first: a question box now would hold its answer.
  if (FCmdTransfer) {
    QTimer::singleShot(100, this, [this] { TellTransferNotes(); });
    return;
  }
  std::string text;
  for (const std::string& n : transferNotes_) text += (text.empty() ? "" : "\n\n") + n;
  transferNotes_.clear();
  window_.ShowMessage(text, kApplicationTitle, TMsgIcon::Warning, TMsgButtons::Ok);
}

// Called with 3 it sends an ESC at 0, 300 and 600 ms; the call at 900 ms has left = 0 and ends the
// chain. The port is checked at each step, so a line closed in between stops it.
void TSession::SendEmsiEscapes(int left) {
  // One ESC, then 300 ms before the next; the event loop keeps running.
  if (left <= 0 || !ComPort->Open()) return;
  ComPort->PutChar('\x1b');
  QTimer::singleShot(300, this, [this, left] { Guarded([this, left] { SendEmsiEscapes(left - 1); }); });
}

// ---- dialling and hang-up ------------------------------------------------------

platform::MsgResult TSession::WindowProc(std::uint32_t msg, platform::WParam, platform::LParam) {
  // The telephony handlers post these messages instead of acting at once, so the device has
  // returned from its event before it is told to dial or to reopen.
  if (msg == WM_TAPIPORTCLOSED) Guarded([this] { WMTapiPortClosed(); });
  if (msg == WM_TAPIREOPEN) Guarded([this] { WMTapiReopen(); });
  return 0;
}

void TSession::ApplyDialerSettings() {
  DialerSettings.MaxDialTries = DialRetries;
  DialerSettings.RetrySecs = DialRetryWait;
  DialerSettings.DialerOptions = DialAbortOptions;
}

// Leaves LoginTimer alone; DialItemClick and LoginTimerTimer stop it themselves.
void TSession::EndLoginWatch() {
  RemoveTrigger(FEmsiTrigger);
  RemoveTrigger(FUserTrigger);
}

void TSession::ArmLoginTriggers() {
  EndLoginWatch();
  // Hits noted during an earlier dialling must not count for this one.
  emsiSeen_ = loginSeen_ = false;
  if (!ComPort->Open()) return;
  FUserTrigger = static_cast<std::uint16_t>(ComPort->AddDataTrigger(kLoginPromptText, true));
  FEmsiTrigger = static_cast<std::uint16_t>(ComPort->AddDataTrigger(kEmsiRequestText, true));
}

void TSession::ArmLoginWatch() {
  LoginTimer->start();
  ArmLoginTriggers();
}

void TSession::DialItemClick() {
  // A watch left from an earlier call must not react to the new one.
  LoginTimer->stop();
  EndLoginWatch();
  TDialChoice choice;
  if (window_.SelectNumber(choice)) {
    if (ComPort->TapiMode() != tmOff) {
      // Set before CancelCall, so that a port closing because of it is taken by
      // TapiDeviceTapiPortClose as part of dialling and not as a lost line.
      FDialPending = true;
      dialNumber_ = choice.Number;
      // If CancelCall returns false, the number is dialled later: the port's close event posts
      // WM_TAPIPORTCLOSED, and WMTapiPortClosed dials dialNumber_.
      if (TapiDevice->CancelCall()) TapiDevice->Dial(dialNumber_);
    } else {
      // Armed before dialling: a mailbox may prompt right after CONNECT,
      // while the dialler window is still up.
      DialerSettings.PhoneNumber = choice.Number;
      ArmLoginTriggers();
      // While this is set, ZmodemTrigger only notes the login prompt and the EMSI request in
      // loginSeen_ and emsiSeen_.
      dialling_ = true;
      try {
        window_.RunDialer(DialerSettings);
      } catch (...) {
        // Left set, it would make every later prompt be noted and never answered.
        dialling_ = false;
        throw;
      }
      dialling_ = false;
      // Set before a noted login is passed on below, so the values are those of this call.
      FUserName = choice.UserName;
      FPassword = choice.Password;
      // Started only now, so the time spent in the dialler does not use up the 60 seconds.
      LoginTimer->start();
      if (emsiSeen_) SendEmsiEscapes(3);
      const bool login = loginSeen_;
      emsiSeen_ = loginSeen_ = false;
      if (login && OnCommandTrigger) OnCommandTrigger(TTriggerAction::Login);
      return;
    }
  }
  // A ready TAPI line arms the watch when the dialled call's port opens.
  if (ComPort->TapiMode() != tmOn) ArmLoginWatch();
  FUserName = choice.UserName;
  FPassword = choice.Password;
}

void TSession::LoginTimerTimer() {
  LoginTimer->stop();
  try {
    EndLoginWatch();
  } catch (...) {
    // The watch ends in any case.
  }
}

void TSession::HangupItemClick() {
  // The transfer is cancelled first, so that what it still sends can drain before the line is
  // dropped.
  if (TransferRunning()) Protocol->CancelProtocol();
  DrainLine();
  if (ComPort->TapiMode() != tmOff) {
    // The close event then posts WM_TAPIPORTCLOSED, and WMTapiPortClosed reopens the passthrough
    // call instead of starting a new session.
    FHangupPending = true;
    TapiDevice->CancelCall();
  } else {
    Modem->HangUp();
  }
}

void TSession::ReportModemInit(const char* text) {
  // OK, error and timeout all come here; the first one clears the flag, and the later ones report
  // nothing.
  if (!FModemInitPending) return;
  window_.SetStatusText(1, text);
  FModemInitPending = false;
}

void TSession::ModemOk() { ReportModemInit("Modem erfolgreich initialisiert!"); }

void TSession::ModemError() { ReportModemInit("Modem-Fehler!"); }

void TSession::TapiDeviceTapiPortOpen() {
  RemoveClosedRemovals();
  // With neither flag set this is the passthrough call from OpenComPort, and a session starts.
  if (!FDialPending && !FHangupPending) {
    StartSession();
    return;
  }
  FDialPending = FHangupPending = false;
  // StartSession is left out after dialling: it would clear the user name and password just
  // chosen.
  ArmLoginWatch();
}

void TSession::TapiDeviceTapiPortClose() {
  // Nobody asked for this close, so the line is opened again, unless the session itself is going
  // down.
  if (!FDialPending && !FHangupPending) {
    if (!TapiDeviceName.empty()) TapiDevice->SetSelectedDevice(TapiDeviceName);
    if (!FClosing) OpenComPort();
    return;
  }
  platform::PostMessage(sink_, WM_TAPIPORTCLOSED, 0, 0);
}

void TSession::TapiDeviceTapiFail() {
  FDialPending = FHangupPending = false;
  platform::PostMessage(sink_, WM_TAPIREOPEN, 0, 0);
}

void TSession::WMTapiPortClosed() {
  // Hanging up wins over a dial still pending. The flags stay set until the port opens or the
  // device reports a failure.
  if (FHangupPending)
    WMTapiReopen();
  else if (FDialPending)
    TapiDevice->Dial(dialNumber_);
}

void TSession::WMTapiReopen() { TapiDevice->OpenPassthrough(); }

// ---- transfers ---------------------------------------------------------------

void TSession::SaveLineSettings() {
  // A line at 7 data bits with parity goes to 8 data bits, no parity and 1 stop bit for the
  // transfer. Save and restore must alternate: a second save would store the transfer's values
  // over the user's.
  FSavedParity = static_cast<std::uint8_t>(ComPort->Parity());
  FSavedDataBits = ComPort->DataBits();
  FSavedStopBits = ComPort->StopBits();
  ComPort->SetParity(0);
  ComPort->SetDataBits(8);
  ComPort->SetStopBits(1);
}

void TSession::RestoreLineSettings() {
  ComPort->SetParity(FSavedParity);
  ComPort->SetDataBits(FSavedDataBits);
  ComPort->SetStopBits(FSavedStopBits);
}

// transferActive_ also covers the time between taking the line and the protocol's start, as after
// BPlusStart; Running() covers a protocol started by other means.
bool TSession::TransferRunning() const { return transferActive_ || Protocol->Running(); }

// Tells the user the reason itself, so a caller only has to return on false.
bool TSession::MayStartTransfer() {
  if (FCmdModeRunning) {
    // The mailbox's mode has the line until it ends.
    window_.ShowMessage("Im Befehlsmodus der Mailbox ist keine Übertragung möglich.", kApplicationTitle,
                        TMsgIcon::Information, TMsgButtons::Ok);
    return false;
  }
  if (!TransferRunning()) return true;
  window_.ShowMessage("Es läuft bereits eine Dateiübertragung.", kApplicationTitle, TMsgIcon::Information,
                      TMsgButtons::Ok);
  return false;
}

void TSession::StartTransfer(bool transmit) {
  // Triggers and terminal are off before the protocol starts, so file data is neither taken for a
  // mailbox request nor shown on the screen.
  if (ZmodemAutoStart) RemoveTrigger(FZmodemTrigger);
  SuspendTriggers();
  window_.EnableBPlus(false);
  window_.SetTerminalActive(false);
  SaveLineSettings();
  transferActive_ = true;
  try {
    if (transmit)
      Protocol->StartTransmit();
    else
      Protocol->StartReceive();
  } catch (...) {
    // No finish follows a start that failed.
    GiveLineBack();
    throw;
  }
}

void TSession::GiveLineBack() {
  // Cleared before the port check, since a lost line must not block later transfers.
  transferActive_ = false;
  if (!ComPort->Open()) return;  // the line went away during the transfer
  // The last bytes must leave with the transfer's data format, before the old one is restored.
  DrainLine();
  RestoreLineSettings();
  ArmZmodemAutoStart();
  ResumeTriggers();
  if (BPlusEnabled) window_.EnableBPlus(true);
  window_.SetTerminalActive(true);
  window_.FocusTerminal();
}

void TSession::DoUpload(std::uint16_t ProtocolType) {
  if (!MayStartTransfer()) return;
  const bool batch = IsBatchProtocol(ProtocolType);
  if (batch) {
    FBatchFiles = window_.AskFileNames("Batch Upload");
    // A cancelled dialog returns before StartTransfer, so the line and its triggers are untouched.
    if (FBatchFiles.empty()) return;
    FBatchIndex = 0;
  } else {
    UploadFileName = window_.AskFileName(TFileDialogKind::Open, "Select File to Upload");
    if (UploadFileName.empty()) return;
  }
  ApplyTransferSettings(*Protocol, ProtocolType, false);
  if (!batch) {
    Protocol->SetFileMask(UploadFileName);
    Protocol->SetFileName(UploadFileName);
  }
  StartTransfer(true);
}

void TSession::DoDownload(std::uint16_t ProtocolType) {
  if (!MayStartTransfer()) return;
  ApplyTransferSettings(*Protocol, ProtocolType, true);
  // The sender's last "OO" belongs to the session, not to the terminal: a
  // Zmodem receive waits a moment for it.
  Protocol->SetFinishWait(ProtocolType == ptZmodem ? kZmodemTailTicks : 0);
  StartTransfer(false);
}

void TSession::ProtocolFinish(TZcCustomProtocol&, int ErrorCode) {
  FFinishCode = ErrorCode;
  if (FCmdTransfer) {
    FCmdTransferDone = true;
    if (TZcAbstractStatus* status = Protocol->StatusDisplay()) status->SetVisible(false);
    TellTransferNotes();
    return;
  }
  GiveLineBack();
  TellTransferNotes();
}

void TSession::ProtocolNextFile(TZcCustomProtocol&, std::string& FName) {
  if (FCmdTransfer) return;
  // A batch takes the next name from the list and moves FBatchIndex on; a single upload gets the
  // same name at each call.
  if (IsBatchProtocol(Protocol->ProtocolType()))
    FName = NextBatchFile(FBatchFiles, FBatchIndex);
  else
    FName = UploadFileName;
}

void TSession::BPlusStart() {
  // "rz" CR inside B+ data is no Zmodem start.
  RemoveTrigger(FZmodemTrigger);
  // Takes the line as StartTransfer does, but leaves B+ enabled, since B+ itself runs this
  // transfer, and starts no protocol. ProtocolFinish gives the line back at the end.
  SuspendTriggers();
  window_.SetTerminalActive(false);
  SaveLineSettings();
  transferActive_ = true;
}

}  // namespace zc
