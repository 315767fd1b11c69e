/*
 * Runs the life of a transfer record, from its defaults through start and message delivery to the
 * finish. StartProtocol obtains the triggers, registers the record and runs the state machine
 * once; from then on DispatchProtocolMessage feeds it trigger messages under the record's Lock
 * until FinishProtocol clears Running. Lock is recursive because the machine runs with it held and
 * may itself call FinishProtocol. A cancel that finds Lock taken is left in CancelPending for the
 * thread that holds it. The default callbacks reach the component through window messages with a
 * time limit, so a window that does not answer delays the transfer but does not block it for good.
 */
#include "transfer/ProtocolData.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <new>
#include <thread>

#include "connection/ZcErrors.h"
#include "transfer/DispatcherPort.h"
#include "transfer/FileSearch.h"
#include "transfer/ProtocolFiles.h"

namespace zc {

TProtocolData::TProtocolData() = default;
// Deliveries still inside DispatchProtocolMessage use the record, so its end waits for the
// Dispatching count to fall to 0, for up to 5000 sleeps of 1 ms.
TProtocolData::~TProtocolData() {
  for (int i = 0; i < 5000 && Dispatching.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (WorkFile >= 0) FinishReading(*this);  // closes whatever the procedures left open
}

// ---- record management --------------------------------------------------------------

int InitProtocolData(std::unique_ptr<TProtocolData>& P, std::uint16_t PortHandle, std::uint16_t Options) {
  // When the allocation fails P is left empty, and a record it held before is gone as well.
  P.reset(new (std::nothrow) TProtocolData);
  if (!P) return ecOutOfMemory;
  TProtocolData& d = *P;
  d.UpcaseFileNames = true;
  d.ProtocolType = ptNoProtocol;
  d.HandshakeWait = kDefaultHandshakeWait;
  d.HandshakeRetry = 10;
  d.BlockLength = 128;
  d.WriteFailAction = wfWriteRename;
  d.TransmitTimeout = kDefaultTransmitTimeout;
  d.StatusInterval = 10;
  d.Options = Options;
  d.SearchMask = "*.*";
  SetDefaultFileProcs(d);
  d.StatusProc = DefaultStatusProc;
  d.LogProc = DefaultLogProc;
  d.AcceptProc = DefaultAcceptProc;
  d.NextFileProc = DefaultNextFileProc;
  // Handle 0 leaves the record without a port, which is no error here; a port can be set later,
  // before StartProtocol.
  SetProtocolPort(d, PortHandle);
  if (d.Port) {
    std::uint32_t baud = 0;
    std::uint16_t parity = 0, dataBits = 0, stopBits = 0;
    // Counts ten bits for each character, so 9600 baud gives 960 characters a second; SetActualBPS
    // works from the real line format.
    if (d.Port->GetLine(baud, parity, dataBits, stopBits) >= 0) d.ActualCPS = baud / 10;
  }
  return 0;
}

void DoneProtocolData(std::unique_ptr<TProtocolData>& P) { P.reset(); }

void SetProtocolWindow(TProtocolData& P, platform::MsgHandle Window) { P.MsgWindow = Window; }

void SetProtocolPort(TProtocolData& P, std::uint16_t PortHandle) {
  P.PortHandle = PortHandle;
  P.Port = PortHandle ? MakeDispatcherPort(PortHandle) : nullptr;
}

void SetProtocolPort(TProtocolData& P, std::shared_ptr<ProtocolPort> Port) {
  // The handle has to be read before the move empties the parameter.
  P.PortHandle = Port ? Port->Handle() : 0;
  P.Port = std::move(Port);
}

void SetActualBPS(TProtocolData& P, std::uint32_t Baud) {
  std::uint32_t bits = 10;
  if (P.Port) {
    std::uint32_t baud = 0;
    std::uint16_t parity = 0, dataBits = 0, stopBits = 0;
    // The 2 covers a start and a stop bit. With 8 data bits and no parity that makes 10 bits, so
    // 115200 gives 11520; with parity it is 11 bits and 10472. Without a readable port, 10 is
    // assumed.
    if (P.Port->GetLine(baud, parity, dataBits, stopBits) >= 0) bits = dataBits + 2u + (parity != 0 ? 1u : 0u);
  }
  P.ActualCPS = Baud / bits;
}

// ---- transfer frame ---------------------------------------------------------------------

void StartProtocol(TProtocolData& P, std::uint16_t ProtocolType, TProtocolPrepare Prepare,
                   TProtocolMachine Machine) {
  // The FinishProtocol calls below take this lock again on the same thread, which only a recursive
  // mutex allows.
  std::lock_guard<std::recursive_mutex> g(P.Lock);
  P.ProtocolType = ProtocolType;
  P.StateMachine = Machine;
  P.BatchStarted = false;
  P.FindFirstPending = true;
  P.LastError = 0;
  P.CancelPending = false;
  P.PeerSilent = false;
  P.HeardSinceTimeout = false;
  // Must be set before the first check that can fail: FinishProtocol does nothing while Running is
  // false, and the component would never get its finish message.
  P.Running = true;
  // Cleared so that StopProtocol, which removes only handles above 0, does not touch triggers of
  // an earlier run.
  P.AvailTrigger = P.TimeoutTrigger = P.StatusTrigger = 0;
  P.OutBuffFreeTrigger = P.OutBuffUsedTrigger = P.CarrierTrigger = 0;

  ProtocolPort* port = P.Port.get();
  if (!port) {
    P.LastError = ecBadHandle;
    FinishProtocol(P);
    return;
  }
  int avail = port->SetTriggerLength(1);
  // Success is stored as 1 whatever the call returned, so that this entry looks like a valid
  // handle to the check below and to StopProtocol.
  P.AvailTrigger = avail < 0 ? avail : 1;
  P.TimeoutTrigger = port->AddTimerTrigger();
  P.StatusTrigger = port->AddTimerTrigger();
  P.OutBuffFreeTrigger = port->AddStatusTrigger(stOutBuffFree);
  P.OutBuffUsedTrigger = port->AddStatusTrigger(stOutBuffUsed);
  P.CarrierTrigger = port->AddStatusTrigger(stModem);
  // One negative result fails the start; StopProtocol then gives back the triggers that were
  // obtained.
  if (std::min({P.AvailTrigger, P.TimeoutTrigger, P.StatusTrigger, P.OutBuffFreeTrigger,
                P.OutBuffUsedTrigger, P.CarrierTrigger}) < 0) {
    P.LastError = ecNoMoreTriggers;
    FinishProtocol(P);
    return;
  }
  port->SetProtocolActive(true);
  // Registered before the first run so that an answer that comes at once is
  // delivered; deliveries wait on Lock until the start is done.
  int reg = port->RegisterProtocol(&P);
  if (reg < 0) {
    P.LastError = reg;
    FinishProtocol(P);
    return;
  }
  // Prepare can end the start in two ways: by setting LastError, which is finished here, or by
  // finishing the transfer itself, which clears Running.
  if (Prepare) Prepare(P);
  if (P.LastError != 0) {
    FinishProtocol(P);
    return;
  }
  if (!P.Running) return;  // the prepare procedure finished the transfer itself
  // The first run carries message 0 and no trigger, which lets the machine make its opening move
  // before anything has arrived.
  Machine(P, 0, 0);
  if (!P.Running) return;
  port->SetTimerTrigger(static_cast<std::uint16_t>(P.StatusTrigger), P.StatusInterval, true);
  // With poAbortNoCarrier a missing carrier is enough to give up; without it only a line that is
  // gone is, so a port that never raises DCD can still transfer.
  if (FlagIsSet(P.Options, poAbortNoCarrier) ? !port->DCDState() : port->LineGone()) {
    P.LastError = ecAbortNoCarrier;
    FinishProtocol(P);
    return;
  }
  // Carrier is watched always: without the option a drop only ends the
  // transfer when the line is gone for good.
  port->SetStatusTrigger(static_cast<std::uint16_t>(P.CarrierTrigger), 0x80, true);
}

// Gives back everything StartProtocol took, and also copes with a start that failed half way.
// Zeroed handles and the SearchOpen flag keep a repeated call from releasing the same thing twice.
void StopProtocol(TProtocolData& P) {
  if (ProtocolPort* port = P.Port.get()) {
    for (std::int32_t* t : {&P.AvailTrigger, &P.TimeoutTrigger, &P.StatusTrigger, &P.OutBuffFreeTrigger,
                            &P.OutBuffUsedTrigger, &P.CarrierTrigger}) {
      if (*t > 0) port->RemoveTrigger(static_cast<std::uint16_t>(*t));
      *t = 0;
    }
    port->DeregisterProtocol(&P);
    port->SetProtocolActive(false);
  }
  if (P.SearchOpen) {
    P.SearchRec.reset();
    P.SearchOpen = false;
  }
}

void FinishProtocol(TProtocolData& P) {
  std::lock_guard<std::recursive_mutex> g(P.Lock);
  if (!P.Running) return;  // a second finish of one transfer changes nothing
  // Cleared under Lock, so a delivery that was waiting for Lock finds no running transfer and
  // leaves the machine alone.
  P.Running = false;
  if (P.Port) P.Port->SetProtocolActive(false);
  StopProtocol(P);
  // An error already set wins over the status. Otherwise the final status is translated, for
  // example psTimeout into ecTimeout; a status not listed leaves 0, which means success.
  if (P.LastError == 0) {
    switch (P.ProtocolStatus) {
      case psFileRejected: P.LastError = ecFileRejected; break;
      case psCantWriteFile: P.LastError = ecCantWriteFile; break;
      case psTimeout: P.LastError = ecTimeout; break;
      case psProtocolError: P.LastError = ecProtocolError; break;
      case psCancelRequested: P.LastError = ecCancelRequested; break;
      case psSequenceError: P.LastError = ecSequenceError; break;
      case psAbortNoCarrier: P.LastError = ecAbortNoCarrier; break;
      default: break;
    }
  }
  // Posted rather than sent, because Lock is held here and the receiver may need it. The code
  // travels as 16 bits: -6005 arrives as 59531 and must be read back as a signed 16-bit value.
  platform::PostMessage(P.MsgWindow, msgProtocolFinish,
                        static_cast<platform::WParam>(static_cast<std::uint16_t>(P.LastError)),
                        reinterpret_cast<platform::LParam>(&P));
}

namespace {

// A byte from the other side clears the silence; the protocol's time-out
// running out with none since the last one means it stopped answering.
void NoteWhatWasHeard(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  if (Msg == msgTriggerAvail) {
    P.HeardSinceTimeout = true;
    P.PeerSilent = false;
  } else if (Msg == msgTriggerTimer && P.TimeoutTrigger > 0 && TriggerHandle == P.TimeoutTrigger) {
    // After a byte, the first time-out only clears HeardSinceTimeout; a second one with nothing in
    // between marks the peer silent. At the start nothing has been heard, so the very first
    // time-out can do so. Testing PeerSilent forces just one status report for each silence.
    if (!P.HeardSinceTimeout && !P.PeerSilent) {
      P.PeerSilent = true;
      P.ForceStatus = true;
    }
    P.HeardSinceTimeout = false;
  }
}

}  // namespace

std::uint16_t DispatchProtocolMessage(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  // Counted before Lock is requested, so that the destructor also waits for deliveries that are
  // still queued for the lock.
  ++P.Dispatching;
  // Declared outside the lock scopes so that the count drops after Lock is released; otherwise the
  // destructor could destroy the mutex while it is still being unlocked.
  struct Leave {
    std::atomic<int>& n;
    ~Leave() { --n; }  // the last touch of the record
  } leave{P.Dispatching};
  std::uint16_t result = 1;
  {
    std::lock_guard<std::recursive_mutex> g(P.Lock);
    NoteWhatWasHeard(P, Msg, TriggerHandle);
    if (P.Running && P.StateMachine) result = P.StateMachine(P, Msg, TriggerHandle);
  }
  // Picks up a cancel that RequestProtocolCancel could not deliver while this thread held Lock.
  // The loop catches one that arrives during the cancel run, and Running is tested again because
  // the machine may have finished.
  while (P.CancelPending.exchange(false)) {
    std::lock_guard<std::recursive_mutex> g(P.Lock);
    if (P.Running && P.StateMachine) result = P.StateMachine(P, msgProtocolCancel, 0);
  }
  return result;
}

// If Lock is free the machine handles the cancel right here, on the caller's thread. That also
// holds for a call from a callback on the machine's own thread, since a recursive lock is granted
// again to its owner.
void RequestProtocolCancel(TProtocolData& P) {
  // The machine may hold Lock while it waits for this (GUI) thread to answer
  // a callback: leave the cancel to the machine's thread then.
  if (P.Lock.try_lock()) {
    if (P.Running && P.StateMachine) P.StateMachine(P, msgProtocolCancel, 0);
    P.Lock.unlock();
    return;
  }
  P.CancelPending = true;
  // The machine may have left Lock just before the flag was set.
  if (P.Lock.try_lock()) {
    // The exchange lets just one thread take the request, either this one or the one in
    // DispatchProtocolMessage, so the cancel is not run twice.
    if (P.CancelPending.exchange(false) && P.Running && P.StateMachine) P.StateMachine(P, msgProtocolCancel, 0);
    P.Lock.unlock();
  }
}

// Only records the reason in ProtocolStatus and reports it; ending the transfer is up to the
// caller. ForceStatus makes the next FrameStatus show the new status.
TFrameStop FrameCheckStop(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  if (Msg == msgTriggerStatus && P.CarrierTrigger > 0 && TriggerHandle == P.CarrierTrigger) {
    if (P.Port && !P.Port->DCDState() && (FlagIsSet(P.Options, poAbortNoCarrier) || P.Port->LineGone())) {
      P.ProtocolStatus = psAbortNoCarrier;
      P.ForceStatus = true;
      return TFrameStop::CarrierLost;
    }
    // A change of another line, or a short drop: keep watching.
    if (P.Port) P.Port->SetStatusTrigger(TriggerHandle, 0x80, true);
  }
  if (Msg == msgProtocolCancel) {
    P.ProtocolStatus = psCancelRequested;
    P.ForceStatus = true;
    return TFrameStop::Cancel;
  }
  return TFrameStop::None;
}

void FrameStatus(TProtocolData& P, std::uint16_t TriggerHandle) {
  if (!(P.StatusTrigger > 0 && TriggerHandle == P.StatusTrigger) && !P.ForceStatus) return;
  if (P.TimerStarted) P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
  std::int32_t left = 0;
  // Time left on the timer holds back even a forced report; ForceStatus then stays set, so the
  // report goes out on a later call. A timer that cannot be read counts as run out.
  if (!P.Port || P.Port->TimerTriggerRemaining(static_cast<std::uint16_t>(P.StatusTrigger), left) < 0) left = 0;
  if (left > 0) return;
  if (P.StatusProc) P.StatusProc(P, soMiddle);
  // Armed again after the callback, so the time a slow window takes is not counted in the
  // interval.
  if (P.Port) P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.StatusTrigger), P.StatusInterval, true);
  P.ForceStatus = false;
}

void ResetStatus(TProtocolData& P) {
  // Inside a nested run, InProgress above 0, the size set by the outer protocol must survive; only
  // the counters start afresh.
  if (P.InProgress == 0) {
    P.FileSize = 0;
    P.BytesRemaining = 0;
  }
  P.BytesTransferred = 0;
  P.BlockNumber = 0;
  P.ElapsedTicks = 0;
  P.BlockErrors = 0;
  P.TotalErrors = 0;
  P.ProtocolStatus = psOK;
  P.LastError = 0;
}

// InProgress counts nested protocols, so that a file has one first and one last report. An outer
// start reports soFirst (0 to 1) and an inner one soMiddle (1 to 2); ShowLastStatus unwinds this
// with soMiddle (2 to 1) and soLast (1 to 0).
void ShowFirstStatus(TProtocolData& P) {
  if (P.StatusProc) P.StatusProc(P, P.InProgress == 0 ? soFirst : soMiddle);
  ++P.InProgress;
}

void ShowLastStatus(TProtocolData& P) {
  // A last report without a first one is ignored, which also keeps the count from going below 0.
  if (P.InProgress == 0) return;
  --P.InProgress;
  if (P.StatusProc) P.StatusProc(P, P.InProgress == 0 ? soLast : soMiddle);
}

int ReportProtocolError(TProtocolData& P, int Code) {
  // LastError is set only after this message, so the component has to take the code from the
  // message, as 16 bits.
  platform::SendMessageTimeout(P.MsgWindow, msgProtocolError,
                               static_cast<platform::WParam>(static_cast<std::uint16_t>(Code)), 0,
                               kProtocolSendTimeoutMs);
  P.LastError = Code;
  return Code;
}

// Takes off what still waits in the output buffer, less the framing of its whole blocks. With
// 10000 bytes done, blocks of 1024, Overhead 5 and 2058 bytes waiting, 2 blocks make 10 bytes of
// framing, 2048 data bytes are queued and the result is 7952. Less than one waiting block is
// ignored.
std::uint32_t GetBytesTransferred(TProtocolData& P) {
  std::uint32_t done = P.BytesTransferred;
  std::uint32_t used = P.Port ? P.Port->OutBuffUsed() : 0;
  std::uint32_t blockLength = P.BlockLength;
  if (used < blockLength || blockLength == 0) return done;
  auto adjust = static_cast<std::uint16_t>((used / blockLength) * P.Overhead);
  std::uint32_t queued = used > adjust ? used - adjust : 0;
  return done > queued ? done - queued : 0;
}

std::uint32_t GetBytesRemaining(TProtocolData& P) {
  std::uint32_t size = P.FileSize, done = GetBytesTransferred(P);
  // Gives 0 instead of wrapping round when the size is unknown or more than the file's size has
  // been sent.
  return size > done ? size - done : 0;
}

// Scales the line rate by the share of each block that is data, counting TurnDelay as the bytes
// the line could have carried meanwhile. At 960 characters a second, blocks of 1024, Overhead 5
// and no delay, the efficiency is 99 percent, the rate 950, and 95000 bytes take 100 seconds. 0
// also stands for no usable estimate.
std::uint32_t EstimateTransferSecs(const TProtocolData& P, std::uint32_t Bytes) {
  if (Bytes == 0) return 0;
  std::uint64_t cps = P.ActualCPS, blockLength = P.BlockLength;
  std::uint64_t turnBytes = static_cast<std::uint64_t>(P.TurnDelay) * cps / 1000;
  std::uint64_t denom = turnBytes + blockLength + P.Overhead;
  if (denom == 0) return 0;
  std::uint64_t efficiency = blockLength * 100 / denom;
  std::uint64_t rate = cps * efficiency / 100;
  if (rate < 1) return 0;
  return static_cast<std::uint32_t>(Bytes / rate);
}

// ---- default callbacks -------------------------------------------------------------------

void DefaultStatusProc(TProtocolData& P, std::uint16_t Options) {
  platform::SendMessageTimeout(P.MsgWindow, msgProtocolStatus, Options, reinterpret_cast<platform::LParam>(&P),
                               kProtocolSendTimeoutMs);
}

void DefaultLogProc(TProtocolData& P, std::uint16_t Log) {
  // A file's verdict: a whole file is kept, a failed one the transfer
  // created may go (a file still open is left to its close).
  if (Log == lfReceiveOk) P.CreatedFile.clear();
  // Done before the message goes out, so the component hears of the failure after the clean-up.
  if (Log == lfReceiveFail) DiscardFailedFile(P);
  platform::SendMessageTimeout(P.MsgWindow, msgProtocolLog, Log, reinterpret_cast<platform::LParam>(&P),
                               kProtocolSendTimeoutMs);
}

namespace {

// Sends a name callback; the name goes both ways through the record's
// exchange, keyed by a sequence number, so that an answer that comes after
// the time-out is never used.
platform::MsgResult SendNameCallback(TProtocolData& P, std::uint32_t msg, std::string& name, bool& answered) {
  std::uint64_t seq;
  {
    // Held only while the request is written. TakeExchangeName and AnswerExchangeName need this
    // lock during the send below, and would wait out the time-out if it were still held.
    std::lock_guard<std::mutex> g(P.ExchangeLock);
    seq = ++P.ExchangeSeq;
    P.ExchangeName = name;
    P.ExchangeAnswered = false;
  }
  platform::MsgResult result = 0;
  bool delivered = platform::SendMessageTimeout(P.MsgWindow, msg, 0, static_cast<platform::LParam>(seq),
                                                kProtocolSendTimeoutMs, &result);
  std::lock_guard<std::mutex> g(P.ExchangeLock);
  // The name counts only if the message was handled in time and the component answered this very
  // request.
  answered = delivered && P.ExchangeAnswered && P.ExchangeSeq == seq;
  if (answered) name = P.ExchangeName;
  // If request 5 has timed out, the number is now 6, and an answer that still carries 5 is turned
  // away.
  ++P.ExchangeSeq;  // whatever comes later belongs to no request
  return delivered ? result : 0;
}

}  // namespace

bool DefaultNextFileProc(TProtocolData& P, std::string& Name) {
  bool answered = false;
  std::string buffer;
  platform::MsgResult r = SendNameCallback(P, msgProtocolNextFile, buffer, answered);
  // A nonzero result alone is not enough: the component must also have supplied a name, or the
  // batch ends here.
  if (r == 0 || !answered) return false;
  Name = buffer.substr(0, kMaxPathName);
  return true;
}

bool DefaultAcceptProc(TProtocolData& P, std::string& Name) {
  bool answered = false;
  std::string buffer = Name;
  platform::MsgResult r = SendNameCallback(P, msgProtocolAccept, buffer, answered);
  // Only a result of exactly 1 accepts the file, so a window that does not reply in time refuses
  // it. Without a new name the offered one stands.
  if (r != 1) return false;
  if (answered) Name = buffer.substr(0, kMaxPathName);
  return true;
}

std::uint16_t AskProtocolResume(TProtocolData& P, std::uint16_t Proposed) {
  platform::MsgResult r = 0;
  // No reply within the time limit counts as wfWriteNone; otherwise the component's result is the
  // action.
  if (!platform::SendMessageTimeout(P.MsgWindow, msgProtocolResume, Proposed, reinterpret_cast<platform::LParam>(&P),
                                    kProtocolResumeTimeoutMs, &r))
    return wfWriteNone;
  return static_cast<std::uint16_t>(r);
}

// For the component's side: Seq is the number that came with the message. Once that request is
// over, Name is left untouched.
bool TakeExchangeName(TProtocolData& P, std::intptr_t Seq, std::string& Name) {
  std::lock_guard<std::mutex> g(P.ExchangeLock);
  if (static_cast<std::uint64_t>(Seq) != P.ExchangeSeq) return false;
  Name = P.ExchangeName;
  return true;
}

// An answer to a request that is over is dropped silently. While it is open a second answer
// replaces the first.
void AnswerExchangeName(TProtocolData& P, std::intptr_t Seq, const std::string& Name) {
  std::lock_guard<std::mutex> g(P.ExchangeLock);
  if (static_cast<std::uint64_t>(Seq) != P.ExchangeSeq) return;
  P.ExchangeName = Name;
  P.ExchangeAnswered = true;
}

std::string LineFileName(const TProtocolData& P) {
  // Upper-casing below applies to the whole string, so with poIncludeDirectory the folder names
  // change too: "dir/a.bin" becomes "DIR/A.BIN".
  std::string name = FlagIsSet(P.Options, poIncludeDirectory) ? P.PathName : ExtractFileNameZ(P.PathName);
  if (P.UpcaseFileNames)
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

}  // namespace zc
