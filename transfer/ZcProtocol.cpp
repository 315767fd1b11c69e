/*
 * Runs file transfers for a component: it owns one transfer record, loads a protocol engine into
 * it and starts that engine's send or receive machine on the linked line. Settings go into the
 * record directly, while engine options are also kept in options_, so that they outlast a change
 * of protocol type. A type must be selected before a transfer can start, and the port is brought
 * up to date just before each start. The running machine reports through messages to a registered
 * sink, where HandleMessage turns them into log entries, display updates and user events, and
 * returns the answers the engine asked for. Teardown stops the machine under the record's lock
 * before anything it uses goes away.
 */
#include "transfer/ZcProtocol.h"

#include <thread>

#include "connection/ZcComPort.h"
#include "connection/ZcExceptions.h"
#include "transfer/bplus/BPlus.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ascii/AsciiEngine.h"
#include "transfer/ZcAbstractStatus.h"
#include "transfer/ZcProtocolLog.h"

namespace zc {
namespace {

struct OptionDefault {
  TEngineOption option;
  std::uint32_t value;
};
// The constructor copies these into options_; they reach an engine later, when SetProtocolType
// selects the type they belong to.
constexpr OptionDefault kOptionDefaults[] = {
    {eoXYmodemBlockWait, 91}, {eoZmodemFileOption, 5},  {eoKermitMaxLen, 80},
    {eoKermitTimeoutSecs, 5}, {eoKermitTerminator, 13}, {eoKermitCtlPrefix, '#'},
    {eoKermitHighbitPrefix, 'Y'}, {eoKermitRepeatPrefix, '~'}, {eoAsciiEOLChar, 13},
    {eoAsciiEOFTimeout, kAsciiEOFTimeout},
};

// The protocol types whose engine keeps an option.
bool OptionBelongsTo(TEngineOption option, std::uint16_t type) {
  // The range tests below lean on the order of TEngineOption, each one taking what the tests
  // before it let through. eoKermitMaxLen, for instance, fails the Zmodem test and is caught by
  // the Kermit one, so a new option must be placed inside its protocol's group. This option is
  // tested first because it serves a range of types, ptXmodem to ptYmodemG.
  if (option == eoXYmodemBlockWait) return type >= ptXmodem && type <= ptYmodemG;
  if (option <= eoZmodemFinishRetry) return type == ptZmodem;
  if (option <= eoKermitRepeatPrefix) return type == ptKermit;
  if (option <= eoAsciiEOFTimeout) return type == ptAscii;
  return false;
}

// The first component of the owner's tree (depth first) that fits.
template <class T, class Pred>
T* FindInOwner(TZcComponent* owner, Pred pred) {
  if (!owner) return nullptr;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TZcComponent* c = owner->Components(i);
    // A component is tested before its own children, so an outer match wins over one nested inside
    // it.
    if (auto* t = dynamic_cast<T*>(c); t && pred(t)) return t;
    if (T* t = FindInOwner<T>(c, pred)) return t;
  }
  return nullptr;
}

int ExceptionCode(const std::exception& e) {
  // An exception that carries code 0 becomes ecInternal, since 0 would read as success.
  if (auto* z = dynamic_cast<const EZcException*>(&e)) return z->ErrorCode() ? z->ErrorCode() : ecInternal;
  // The I/O error number is positive and error codes here are negative, so 28 is passed on as -28.
  if (auto* io = dynamic_cast<const EInOutError*>(&e)) return -io->ErrorCode();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return ecOutOfMemory;
  return ecInternal;
}

}  // namespace

TZcCustomProtocol::TZcCustomProtocol(TZcComponent* owner) : TZcComponent(owner) {
  for (const auto& d : kOptionDefaults) options_[d.option] = d.value;
  protocolType_ = ptZmodem;
  // The record has to exist before the settings below, which all write into it.
  CheckException(this, InitProtocolData(data_, 0, 0));
  data_->HandshakeWait = kDefaultHandshakeWait;
  data_->HandshakeRetry = 10;
  data_->TransmitTimeout = kDefaultTransmitTimeout;
  data_->FinishWait = kDefaultFinishWait;
  data_->TurnDelay = 0;
  data_->Overhead = 0;
  data_->UpcaseFileNames = true;
  data_->Options = 0;
  if (owner) {
    TZcComponent* root = owner;
    Link(comPort_, TZcCustomComPort::SearchComPort(root));
    // A display that already serves another protocol component is passed over; the log search
    // below does the same.
    Link(statusDisplay_, FindInOwner<TZcAbstractStatus>(root, [](TZcAbstractStatus* s) { return !s->Protocol(); }));
    Link(protocolLog_, FindInOwner<TZcProtocolLog>(root, [](TZcProtocolLog* l) { return !l->Protocol(); }));
    if (protocolLog_) protocolLog_->SetProtocol(this);
  }
  // Run time: the message sink; the stored protocol type comes through the setter.
  msgHandle_ = platform::RegisterSink(
      [this](std::uint32_t msg, platform::WParam w, platform::LParam l) { return HandleMessage(msg, w, l); });
  if (msgHandle_ == 0) CheckException(this, ecInternal);
  SetProtocolWindow(*data_, msgHandle_);
  // No engine is loaded at this point, and Start returns without doing anything until
  // SetProtocolType has selected one.
  protocolType_ = ptNoProtocol;
}

TZcCustomProtocol::~TZcCustomProtocol() {
  // Set first: from here on HandleMessage answers 0, so the reports caused by the stop below no
  // longer reach user handlers.
  destroying_ = true;
  StopRunningTransfer();
  // The machine call that finished the transfer may still be returning on
  // the dispatch thread; the record must outlive it.
  { std::lock_guard<std::recursive_mutex> wait(data_->Lock); }
  if (msgHandle_) platform::UnregisterSink(msgHandle_);
  msgHandle_ = 0;
  // The engine's own clean-up works on the record, so it comes after the machine has stopped and
  // left the lock.
  if (const TProtocolEngine* e = FindProtocolEngine(protocolType_); e && e->Done) e->Done(*data_);
  protocolType_ = ptNoProtocol;
  // After Assign a log can be linked here while its Protocol() names another component; that link
  // is left alone.
  if (protocolLog_ && protocolLog_->Protocol() == this) protocolLog_->SetProtocol(nullptr);
}

void TZcCustomProtocol::StopRunningTransfer() {
  if (!data_ || !data_->Running) return;
  // The engine sends its cancel sequence; a machine that is waiting for this
  // thread gives up within its send time-out and leaves the lock.
  RequestProtocolCancel(*data_);
  // The machine runs on the dispatch thread under this lock. Running was first read without it, so
  // it is tested again below: the transfer may have ended by itself in the meantime, and its files
  // must not be finished twice.
  std::lock_guard<std::recursive_mutex> g(data_->Lock);
  if (data_->Running) {
    data_->Running = false;
    StopProtocol(*data_);
    if (data_->FinishReadProc) data_->FinishReadProc(*data_);
    if (data_->FileOpen && data_->FinishWriteProc) {
      data_->FileComplete = false;  // stopped before its end: partial
      data_->FinishWriteProc(*data_);
      // Comes after FinishWriteProc, which closes the file; whether the partial file is then
      // removed depends on DiscardFailed.
      DiscardFailedFile(*data_);
    }
  }
}

bool TZcCustomProtocol::Running() const { return data_->Running; }

// ---- links ----------------------------------------------------------------------------

void TZcCustomProtocol::SetComPort(TZcCustomComPort* port) {
  if (port == comPort_) return;
  Link(comPort_, port);
  // Only the loss of the port is passed to the record at once. A new port is handed over by
  // CheckPort when a transfer starts.
  if (!comPort_) SetProtocolPort(*data_, static_cast<std::uint16_t>(0));
}

void TZcCustomProtocol::SetLine(std::shared_ptr<ProtocolPort> line, std::uint32_t baud) {
  // A line set here takes precedence over comPort_ in CheckPort and PortBaud. The record does not
  // see it before the next CheckPort.
  line_ = std::move(line);
  lineBaud_ = baud;
}

void TZcCustomProtocol::SetStatusDisplay(TZcAbstractStatus* display) { Link(statusDisplay_, display); }

void TZcCustomProtocol::SetProtocolLog(TZcProtocolLog* log) { Link(protocolLog_, log); }

void TZcCustomProtocol::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  if (component == this) return;
  if (operation == TOperation::opRemove) {
    // A component being removed must not stay linked, or a later report or start would use a dead
    // pointer.
    Unlink(comPort_, component, operation);
    Unlink(statusDisplay_, component, operation);
    Unlink(protocolLog_, component, operation);
    return;
  }
  // Newly inserted components are adopted only where the link is still empty, so an explicit
  // choice is not replaced.
  if (auto* port = dynamic_cast<TZcCustomComPort*>(component); port && !comPort_) SetComPort(port);
  if (auto* s = dynamic_cast<TZcAbstractStatus*>(component); s && !statusDisplay_ && !s->Protocol())
    SetStatusDisplay(s);
  if (auto* l = dynamic_cast<TZcProtocolLog*>(component); l && !protocolLog_ && !l->Protocol()) {
    SetProtocolLog(l);
    l->SetProtocol(this);
  }
}

// ---- settings -----------------------------------------------------------------------------

void TZcCustomProtocol::SetProtocolType(std::uint16_t value) {
  // Selecting the current type again does nothing, except during loading, when the engine is set
  // up afresh.
  if (value == protocolType_ && !IsLoading()) return;
  if (data_->Running) CheckException(this, ecBadArgument);  // the record belongs to the transfer
  // The old engine releases what it holds while its state is still in the record; Engine is reset
  // only afterwards.
  if (const TProtocolEngine* old = FindProtocolEngine(protocolType_); old && old->Done) old->Done(*data_);
  // The loop below passes each stored option to SetEngineOption, which would skip it as unchanged.
  // This flag makes it go through, so the new engine receives the values.
  forceOptions_ = true;
  // The type is none while the engines change over, so a failing Init leaves the component without
  // a protocol instead of with a half-prepared one.
  protocolType_ = ptNoProtocol;
  data_->ProtocolType = ptNoProtocol;
  data_->Engine.reset();
  if (value == ptNoProtocol) return;
  const TProtocolEngine* engine = FindProtocolEngine(value);
  // An unknown type and an engine without Init both give ecBadProtocolFunction.
  int r = engine && engine->Init ? engine->Init(*data_, value) : ecBadProtocolFunction;
  if (r < 0) {
    data_->ProtocolType = ptNoProtocol;
    CheckException(this, r);
    return;
  }
  protocolType_ = value;
  // Not every engine's Init names its type in the record; the options below
  // reach the engine only when it does.
  data_->ProtocolType = value;
  for (int o = 0; o < kEngineOptionCount; ++o) {
    auto option = static_cast<TEngineOption>(o);
    if (OptionBelongsTo(option, value)) SetEngineOption(option, options_[o]);
  }
}

std::uint32_t TZcCustomProtocol::EngineOption(TEngineOption option) {
  if (option >= kEngineOptionCount) return 0;
  const TProtocolEngine* engine = FindProtocolEngine(data_->ProtocolType);
  std::uint32_t v = 0;
  // The engine's current value is preferred and also refreshes options_. When the loaded engine
  // does not keep this option, the stored value is returned.
  if (engine && engine->GetOption && OptionBelongsTo(option, data_->ProtocolType) &&
      engine->GetOption(*data_, option, v))
    options_[option] = v;
  return options_[option];
}

void TZcCustomProtocol::SetEngineOption(TEngineOption option, std::uint32_t value) {
  if (option >= kEngineOptionCount) return;
  if (value == options_[option] && !forceOptions_) return;
  // Stored before the engine is consulted, so an option can be set ahead of its protocol.
  // eoZmodemFileOption set while Kermit is selected waits here and is applied when SetProtocolType
  // selects ptZmodem.
  options_[option] = value;
  if (!OptionBelongsTo(option, data_->ProtocolType)) return;
  const TProtocolEngine* engine = FindProtocolEngine(data_->ProtocolType);
  if (engine && engine->SetOption) CheckException(this, engine->SetOption(*data_, option, value));
}

std::uint16_t TZcCustomProtocol::KermitWindowsUsed() {
  // This is a reading from the running engine, not a setting, so it bypasses options_ and is 0 for
  // other protocols.
  if (protocolType_ != ptKermit) return 0;
  const TProtocolEngine* engine = FindProtocolEngine(ptKermit);
  std::uint32_t v = 0;
  if (engine && engine->GetOption && engine->GetOption(*data_, eoKermitWindowsUsed, v))
    return static_cast<std::uint16_t>(v);
  return 0;
}

void TZcCustomProtocol::SetBlockCheckMethod(std::uint16_t method) {
  // The check method is fixed while a transfer is in progress; a request made then is ignored
  // without an error.
  if (method == data_->BlockCheckMethod || data_->InProgress != 0) return;
  std::uint16_t type = data_->ProtocolType;
  // For Xmodem the check method is part of the protocol type, so changing it means loading the
  // other type. Zmodem and Kermit take it as an engine option instead. A method that does not suit
  // the type is ignored.
  if (type == ptXmodem && method == bcmCrc16) {
    SetProtocolType(ptXmodemCRC);
  } else if (type == ptXmodemCRC && method == bcmChecksum) {
    SetProtocolType(ptXmodem);
  } else if ((type == ptZmodem && (method == bcmCrc16 || method == bcmCrc32)) ||
             (type == ptKermit && (method == bcmChecksum || method == bcmChecksum2 || method == bcmCrcK))) {
    const TProtocolEngine* engine = FindProtocolEngine(type);
    if (engine && engine->SetOption) CheckException(this, engine->SetOption(*data_, eoBlockCheckMethod, method));
  }
}

void TZcCustomProtocol::SetRecordOption(std::uint16_t flag, bool on) {
  // The operators widen to int, hence the casts back. With Options 6, clearing flag 2 leaves 4.
  if (on) data_->Options = static_cast<std::uint16_t>(data_->Options | flag);
  else data_->Options = static_cast<std::uint16_t>(data_->Options & ~flag);
}

void TZcCustomProtocol::SetDestinationDirectory(const std::string& dir) {
  // Changes only the directory; a PathName already built by SetFileName keeps the old one, so set
  // the directory before a bare file name.
  data_->DestDirectory = dir.substr(0, kMaxPathName);
}

void TZcCustomProtocol::SetFileMask(const std::string& mask) { data_->SearchMask = mask.substr(0, kMaxPathName); }

void TZcCustomProtocol::SetFileName(const std::string& name) {
  // While a file is open, PathName names that file and must not change under the transfer.
  if (data_->FileOpen) return;
  SetReceivePathName(*data_, std::string_view(name).substr(0, kMaxPathName));
}

std::uint32_t TZcCustomProtocol::PortBaud() {
  if (line_) return lineBaud_;
  // 0 means that no speed is known: no port, or one without a positive rate.
  return comPort_ && comPort_->Baud() > 0 ? static_cast<std::uint32_t>(comPort_->Baud()) : 0;
}

// ---- actions --------------------------------------------------------------------------------

void TZcCustomProtocol::CheckPort() {
  if (line_) {
    // The record is given the line again only when it differs, which avoids needless port changes
    // between transfers.
    if (data_->Port != line_) SetProtocolPort(*data_, line_);
    return;
  }
  if (!comPort_) {
    CheckException(this, ecPortNotAssigned);  // returns only while loading
    SetProtocolPort(*data_, static_cast<std::uint16_t>(0));
    return;
  }
  int h = comPort_->PortHandle();
  // A port without a valid handle, zero or negative, counts as handle 0; a plain cast would turn a
  // negative error code into a large handle.
  auto handle = static_cast<std::uint16_t>(h > 0 ? h : 0);
  // A record with no port object is also set up again, even when the handle number still matches.
  if (handle != data_->PortHandle || !data_->Port) SetProtocolPort(*data_, handle);
}

void TZcCustomProtocol::Start(bool transmit) {
  if (protocolType_ == ptNoProtocol) return;
  CheckPort();
  if (data_->Running) throw EProtocol(std::string("A transfer is already running"));
  // A pending speed is applied once, after CheckPort, and the flag is then cleared.
  if (baudPending_) {
    SetActualBPS(*data_, PortBaud());
    baudPending_ = false;
  }
  const TProtocolEngine* engine = FindProtocolEngine(protocolType_);
  if (!engine) CheckException(this, ecBadProtocolFunction);
  TProtocolPrepare prepare = transmit ? engine->PrepareTransmit : engine->PrepareReceive;
  TProtocolMachine machine = transmit ? engine->Transmit : engine->Receive;
  // An engine may lack a machine for one direction; that start is refused before the record is
  // touched further.
  if (!machine) CheckException(this, ecBadProtocolFunction);
  activeMachine_ = machine;
  // What the history's owner says of failed files; "non-recoverable" keeps
  // them, as a later receive may resume them.
  data_->DiscardFailed = protocolLog_ && protocolLog_->DeleteFailed() == TDeleteFailed::dfAlways;
  data_->CreatedFile.clear();
  // These flags must be set before StartProtocol, as DoProtocolFinish uses them to decide whether
  // a failure still needs logging, and in which direction.
  transmitting_ = transmit;
  fileEnded_ = false;
  StartProtocol(*data_, protocolType_, prepare, machine);
}

void TZcCustomProtocol::StartTransmit() { Start(true); }
void TZcCustomProtocol::StartReceive() { Start(false); }

void TZcCustomProtocol::CancelProtocol() {
  // Also before the first file: a receiver still waiting for its sender.
  if (!activeMachine_ || !data_->Running) return;
  RequestProtocolCancel(*data_);
}

void TZcCustomProtocol::Assign(TZcCustomProtocol& source) {
  if (&source == this) return;
  std::uint16_t type = source.protocolType_;
  // Both sides drop their engines before the copy, so no engine state is shared or overwritten.
  // Either call raises an error when that side has a transfer running.
  SetProtocolType(ptNoProtocol);
  source.SetProtocolType(ptNoProtocol);
  TProtocolData& d = *data_;
  const TProtocolData& s = *source.data_;
  d.HandshakeRetry = s.HandshakeRetry;
  d.HandshakeWait = s.HandshakeWait;
  d.TransmitTimeout = s.TransmitTimeout;
  d.FinishWait = s.FinishWait;
  d.TurnDelay = s.TurnDelay;
  d.Overhead = s.Overhead;
  d.StatusInterval = s.StatusInterval;
  d.WriteFailAction = s.WriteFailAction;
  d.UpcaseFileNames = s.UpcaseFileNames;
  d.Options = s.Options;
  d.DestDirectory = s.DestDirectory;
  d.SearchMask = s.SearchMask;
  d.PathName = s.PathName;
  // Copied before the type is set again below, because SetProtocolType feeds the new engine from
  // options_.
  options_ = source.options_;
  SetComPort(source.comPort_);
  line_ = source.line_;
  lineBaud_ = source.lineBaud_;
  SetStatusDisplay(source.statusDisplay_);
  SetProtocolLog(source.protocolLog_);
  OnProtocolAccept = source.OnProtocolAccept;
  OnProtocolError = source.OnProtocolError;
  OnProtocolFinish = source.OnProtocolFinish;
  OnProtocolLog = source.OnProtocolLog;
  OnProtocolNextFile = source.OnProtocolNextFile;
  OnProtocolResume = source.OnProtocolResume;
  OnProtocolStatus = source.OnProtocolStatus;
  source.SetProtocolType(type);
  SetProtocolType(type);
}

// ---- B+ entry points ----------------------------------------------------------------------

void TZcCustomProtocol::StartBPlusEntry() {
  CheckPort();
  // The block size we offer follows the line speed.
  if (baudPending_) {
    SetActualBPS(*data_, PortBaud());
    baudPending_ = false;
  }
  // An engine already set to B+ is kept, so the state of a packet in progress survives from one
  // entry call to the next.
  if (protocolType_ != ptBPlus) SetProtocolType(ptBPlus);
}

void TZcCustomProtocol::ProcessENQ() {
  StartBPlusEntry();
  CheckException(this, BPlusReplyENQ(*data_));
}

void TZcCustomProtocol::ProcessESCI(std::uint8_t X, std::uint8_t Y) {
  StartBPlusEntry();
  CheckException(this, BPlusReplyESCI(*data_, X, Y));
}

void TZcCustomProtocol::ProcessDLE(std::uint16_t& Value) {
  StartBPlusEntry();
  CheckException(this, BPlusStartPacket(*data_, Value));
}

void TZcCustomProtocol::ProcessBPlusData(bool DataArrived, bool& Done, bool& Start, bool& Upload) {
  StartBPlusEntry();
  Done = Start = Upload = false;
  CheckException(this, BPlusHandleData(*data_, DataArrived, Done, Start, Upload));
}

// ---- events ---------------------------------------------------------------------------------

void TZcCustomProtocol::DoProtocolAccept(bool& Accept, std::string& FName) {
  // Without a handler each file is accepted under the name offered.
  Accept = true;
  if (OnProtocolAccept) OnProtocolAccept(*this, Accept, FName);
}

void TZcCustomProtocol::DoProtocolError(int ErrorCode) {
  if (OnProtocolError) OnProtocolError(*this, ErrorCode);
}

void TZcCustomProtocol::DoProtocolFinish(int ErrorCode) {
  // A transfer whose other side stopped answering before a file began
  // still leaves its failure in the history.
  if (ErrorCode != 0 && !fileEnded_ && data_->PeerSilent)
    DoProtocolLog(transmitting_ ? lfTransmitFail : lfReceiveFail);
  if (OnProtocolFinish) OnProtocolFinish(*this, ErrorCode);
}

void TZcCustomProtocol::DoProtocolLog(std::uint16_t Log) {
  // The history is written before the user's handler runs, so an exception from the handler does
  // not lose the entry.
  if (protocolLog_) protocolLog_->UpdateLog(Log);
  if (OnProtocolLog) OnProtocolLog(*this, Log);
}

void TZcCustomProtocol::DoProtocolNextFile(std::string& FName) {
  // A handler replaces the search by SearchMask entirely; leaving the name empty ends the batch.
  if (OnProtocolNextFile) {
    OnProtocolNextFile(*this, FName);
    return;
  }
  if (!NextFileByMask(*data_, FName)) FName.clear();
}

void TZcCustomProtocol::DoProtocolResume(std::uint16_t& Resume) {
  if (OnProtocolResume) OnProtocolResume(*this, Resume);
}

void TZcCustomProtocol::DoProtocolStatus(std::uint16_t Options) {
  if (statusDisplay_) statusDisplay_->UpdateDisplay((Options & soFirst) != 0, (Options & soLast) != 0);
  if (OnProtocolStatus) OnProtocolStatus(*this, Options);
}

platform::MsgResult TZcCustomProtocol::HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l) {
  if (destroying_) return 0;
  // No exception leaves the message layer: it becomes the error event.
  try {
    switch (msg) {
      case msgProtocolStatus:
        DoProtocolStatus(static_cast<std::uint16_t>(w));
        return 0;
      case msgProtocolLog: {
        const auto log = static_cast<std::uint16_t>(w);
        // These four codes mark the end of a file. Noting one keeps DoProtocolFinish from logging
        // the same failure again.
        if (log == lfReceiveOk || log == lfReceiveFail || log == lfTransmitOk || log == lfTransmitFail)
          fileEnded_ = true;
        DoProtocolLog(log);
        return 0;
      }
      case msgProtocolNextFile: {
        std::string offered, name;
        if (!TakeExchangeName(*data_, l, offered)) return 0;
        // The handler gets an empty name, not the offered text, so a handler that does nothing
        // also ends the batch.
        DoProtocolNextFile(name);
        if (name.empty()) return 0;
        AnswerExchangeName(*data_, l, name);
        return 1;
      }
      case msgProtocolAccept: {
        std::string name;
        if (!TakeExchangeName(*data_, l, name)) return 0;
        bool accept = true;
        DoProtocolAccept(accept, name);
        if (!accept) return 0;
        // An emptied name is not sent back; the file is still accepted, under the name it came
        // with.
        if (!name.empty()) AnswerExchangeName(*data_, l, name);
        return 1;
      }
      case msgProtocolFinish:
        // The code travels in the low 16 bits of w and needs its sign restored: 0xF442 becomes
        // -3006.
        DoProtocolFinish(static_cast<std::int16_t>(w));
        return 0;
      case msgProtocolResume: {
        // The proposed action arrives in w and is returned unchanged unless a handler alters it.
        auto resume = static_cast<std::uint16_t>(w);
        DoProtocolResume(resume);
        return resume;
      }
      case msgProtocolError:
        DoProtocolError(static_cast<std::int16_t>(w));
        return 0;
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    // An exception thrown by the error handler itself is not reported again, which would call the
    // same handler a second time.
    if (msg != msgProtocolError) {
      try {
        DoProtocolError(ExceptionCode(e));
      } catch (...) {
      }
    }
  } catch (...) {
  }
  // After an exception the answer is 0, which refuses an offered file and supplies no next one.
  return 0;
}

}  // namespace zc
