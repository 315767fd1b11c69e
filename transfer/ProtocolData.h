// TProtocolData: the one record every transfer engine runs on, and the
// transfer frame around the engines' state machines: start and finish on the
// port's triggers, the machine's common steps, error and status reporting,
// the four default callbacks, byte counters and the time estimate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "connection/ZcUtil.h"
#include "platform/Messages.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ProtocolPort.h"

namespace zc {

// The transfer's default waits, in ticks of 55 ms.
// Ten seconds for the peer's answer to each handshake attempt.
constexpr std::uint16_t kDefaultHandshakeWait = 182;
// A minute for the output to make room or drain: a slow line may hold a full buffer that long.
constexpr std::uint16_t kDefaultTransmitTimeout = 1092;
// Twenty seconds for the peer to close the session after the last file.
constexpr std::uint16_t kDefaultFinishWait = 364;
// A minute for a sent Xmodem or Ymodem block to leave the output buffer, whatever the transmit timeout.
constexpr std::int32_t kSentBlockDrainWait = 1092;

struct TProtocolData;
class FileSearch;

// State machine: runs one step for a trigger message (0 for the first run,
// a trigger message, msgProtocolCancel or msgProtocolNested) and returns 1
// when the machine has reached its end, else 0. The frame calls it with
// P.Lock held; TriggerHandle is the message's wParam.
using TProtocolMachine = std::uint16_t (*)(TProtocolData& P, std::uint32_t Msg,
                                           std::uint16_t TriggerHandle);
// Readies the record for the machine's first run.
using TProtocolPrepare = void (*)(TProtocolData& P);

// Callbacks. A name buffer holds at most 255 characters.
using TProtocolStatusProc = void (*)(TProtocolData& P, std::uint16_t Options);
using TProtocolLogProc = void (*)(TProtocolData& P, std::uint16_t Log);
using TProtocolNextFileProc = bool (*)(TProtocolData& P, std::string& Name);
using TProtocolAcceptProc = bool (*)(TProtocolData& P, std::string& Name);

// File procedures (defaults in transfer/ProtocolFiles.h).
using TPrepareProc = void (*)(TProtocolData& P);
// Fills Block with up to Count bytes; Count comes back as the file's bytes
// in it. True: this block is the last of the file.
using TReadProc = bool (*)(TProtocolData& P, std::uint8_t* Block, std::uint16_t& Count);
// True: the write failed (reported through ReportProtocolError).
using TWriteProc = bool (*)(TProtocolData& P, const std::uint8_t* Block, std::uint16_t Count);
using TFinishProc = void (*)(TProtocolData& P);

// The engine part of the record: each engine derives its own fields from
// this (Ymodem from Xmodem's) and keeps them in TProtocolData::Engine.
struct TEngineData {
  virtual ~TEngineData() = default;
};

constexpr std::size_t kFileBufferSize = 8192;
constexpr std::size_t kMaxPathName = 255;

// Unix text paths of this program use '/'; names on the line may use '\'.
struct TProtocolData {
  TProtocolData();
  ~TProtocolData();
  TProtocolData(const TProtocolData&) = delete;
  TProtocolData& operator=(const TProtocolData&) = delete;

  // ---- triggers of the running transfer (0 = none) -------------------------
  std::int32_t AvailTrigger = 0;
  std::int32_t StatusTrigger = 0;
  std::int32_t TimeoutTrigger = 0;
  std::int32_t OutBuffFreeTrigger = 0;
  std::int32_t OutBuffUsedTrigger = 0;
  std::int32_t CarrierTrigger = 0;

  platform::MsgHandle MsgWindow = 0;  // the component's sink; all reports go there
  std::uint16_t PortHandle = 0;
  std::shared_ptr<ProtocolPort> Port;  // the line of the transfer (null: none)

  bool BatchStarted = false;
  bool TimerStarted = false;
  std::atomic<std::uint16_t> ProtocolType{ptNoProtocol};
  std::atomic<std::uint16_t> BlockCheckMethod{bcmNone};
  std::uint16_t HandshakeRetry = 10;
  std::uint16_t HandshakeWait = kDefaultHandshakeWait;
  std::uint16_t HandshakeAttempt = 0;
  std::atomic<std::uint16_t> BlockLength{128};
  std::uint32_t BlockNumber = 0;
  std::uint16_t Options = 0;
  std::uint16_t TransmitTimeout = kDefaultTransmitTimeout;
  std::uint16_t FinishWait = 0;
  std::uint16_t EOFTimeout = 0;
  std::atomic<std::uint16_t> ProtocolStatus{psOK};
  std::uint16_t BlockBytes = 0;
  std::atomic<std::int32_t> LastError{0};
  std::atomic<std::uint32_t> FileSize{0};
  std::uint32_t FileDate = 0;  // packed local date and time (ProtocolTime.h)
  std::uint32_t CheckValue = 0;
  std::atomic<std::uint32_t> InitialPosition{0};
  std::uint8_t* DataBlock = nullptr;  // the engine's block buffer (engine-owned)

  TProtocolMachine StateMachine = nullptr;
  std::recursive_mutex Lock;  // held during every machine call (nested calls re-enter)

  bool ForceStatus = false;
  bool AwaitingFirstByte = false;
  std::atomic<std::uint16_t> InProgress{0};
  std::atomic<std::uint16_t> BlockErrors{0};
  std::atomic<std::uint16_t> TotalErrors{0};
  std::atomic<std::uint32_t> ActualCPS{0};
  std::uint16_t Overhead = 0;
  std::uint16_t TurnDelay = 0;  // milliseconds
  std::uint16_t StatusInterval = 10;
  std::atomic<std::uint32_t> BytesRemaining{0};
  std::atomic<std::uint32_t> BytesTransferred{0};
  std::atomic<std::int32_t> ElapsedTicks{0};
  TickTimer ElapsedTimer;

  // ---- file procedures' state ------------------------------------------------
  bool BufferAtEOF = false;
  std::atomic<bool> FileOpen{false};
  bool LastBlock = false;
  std::uint16_t CollectCount = 0;
  std::uint16_t WriteFailAction = wfWriteRename;
  std::uint32_t BufferStart = 0;
  std::uint32_t BufferEnd = 0;
  std::uint32_t BufferLast = 0;
  std::uint32_t FileOffset = 0;
  std::uint32_t BufferEOF = 0;
  std::unique_ptr<std::uint8_t[]> FileBuffer;  // kFileBufferSize bytes while a file is open
  int WorkFile = -1;                           // file descriptor of the open file
  // The received file now open has all its data: its close may give it the
  // sender's date. A file closed before that is partial.
  bool FileComplete = false;
  // The received file this transfer created (nothing was there before),
  // until it arrived whole; a failed receive deletes it when DiscardFailed
  // is set. A file resumed, appended to or overwritten is never named here.
  std::string CreatedFile;
  bool DiscardFailed = false;

  bool UpcaseFileNames = true;  // upper-cases names as they go on the line, never local paths
  bool FindFirstPending = false;
  std::string PathName;                // the current file's full local name (at most 255)
  // Why a name from the line was refused, with the name made printable;
  // empty once a name was taken.
  std::string RefusedNote;
  std::string SearchMask = "*.*";      // batch send mask (at most 255)
  std::unique_ptr<FileSearch> SearchRec;
  bool SearchOpen = false;

  TProtocolStatusProc StatusProc = nullptr;
  TProtocolLogProc LogProc = nullptr;
  TProtocolNextFileProc NextFileProc = nullptr;
  TProtocolAcceptProc AcceptProc = nullptr;

  TPrepareProc PrepareReadProc = nullptr;
  TReadProc ReadProc = nullptr;
  TFinishProc FinishReadProc = nullptr;
  TPrepareProc PrepareWriteProc = nullptr;
  TWriteProc WriteProc = nullptr;
  TFinishProc FinishWriteProc = nullptr;

  std::string DestDirectory;  // destination of received files (at most 255)
  std::string UploadDirectory;  // the only folder a B+ host may ask to upload from

  // ---- the engine part -------------------------------------------------------
  std::unique_ptr<TEngineData> Engine;
  template <class T>
  T& EngineAs() { return static_cast<T&>(*Engine); }

  // The other side stopped answering: a whole protocol wait passed without a
  // byte from it. Set and cleared by the frame; the status window says so.
  std::atomic<bool> PeerSilent{false};
  bool HeardSinceTimeout = false;

  // ---- frame internals ------------------------------------------------------
  // A cancel that could not take Lock at once (a callback of the machine is
  // waiting for the GUI thread); the frame runs it after the current call.
  std::atomic<bool> CancelPending{false};
  // Exchange of the name callbacks with the GUI thread; a late answer (after
  // the sender gave up) finds another sequence number and is dropped.
  std::mutex ExchangeLock;
  std::uint64_t ExchangeSeq = 0;
  std::string ExchangeName;
  bool ExchangeAnswered = false;
  // Between StartProtocol and FinishProtocol; the GUI thread asks while a
  // port's thread finishes.
  std::atomic<bool> Running{false};
  // Calls of DispatchProtocolMessage under way: the record is not freed
  // while a port's thread is still inside one (it finished the transfer,
  // and the finish event may already have run).
  std::atomic<int> Dispatching{0};
};

// ---- record management ---------------------------------------------------------

// Creates a record with its defaults (and the default file procedures and
// callbacks). Returns 0, or -8 with P left null.
int InitProtocolData(std::unique_ptr<TProtocolData>& P, std::uint16_t PortHandle, std::uint16_t Options);
void DoneProtocolData(std::unique_ptr<TProtocolData>& P);
void SetProtocolWindow(TProtocolData& P, platform::MsgHandle Window);
// Gives the record the dispatcher's port of handle (0: none).
void SetProtocolPort(TProtocolData& P, std::uint16_t PortHandle);
// Gives the record any line (tests, tools).
void SetProtocolPort(TProtocolData& P, std::shared_ptr<ProtocolPort> Port);
// ActualCPS := Baud div the bits per character read back from the port.
void SetActualBPS(TProtocolData& P, std::uint32_t Baud);

// ---- transfer frame --------------------------------------------------------------

void StartProtocol(TProtocolData& P, std::uint16_t ProtocolType, TProtocolPrepare Prepare,
                   TProtocolMachine Machine);
void StopProtocol(TProtocolData& P);
// Every engine calls it exactly once at its end.
void FinishProtocol(TProtocolData& P);

// Called by the port for every trigger message of a running transfer (on
// the dispatch thread), and by the component's cancel: takes Lock, runs the
// machine, then any cancel that was waiting. Returns the machine's result.
std::uint16_t DispatchProtocolMessage(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
// The cancel request of the component (any thread). Never waits on a
// machine that waits for the calling (GUI) thread.
void RequestProtocolCancel(TProtocolData& P);

// Common steps of a machine call.
// The avail message carries a byte count, not a handle: it means AvailTrigger.
inline std::uint16_t FrameTriggerHandle(const TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  return Msg == msgTriggerAvail ? static_cast<std::uint16_t>(P.AvailTrigger) : TriggerHandle;
}
enum class TFrameStop { None, CarrierLost, Cancel };
// Carrier loss (status 17) or a cancel request (status 13; the engine then
// sends its cancel sequence); either sets ForceStatus. The engine then moves
// to its finishing state.
TFrameStop FrameCheckStop(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle);
// The status step: a report with option 0 when the status timer ran out.
void FrameStatus(TProtocolData& P, std::uint16_t TriggerHandle);

void ResetStatus(TProtocolData& P);
void ShowFirstStatus(TProtocolData& P);
void ShowLastStatus(TProtocolData& P);
// Reports Code to the component's error event and stores it in LastError.
int ReportProtocolError(TProtocolData& P, int Code);

std::uint32_t GetBytesTransferred(TProtocolData& P);
std::uint32_t GetBytesRemaining(TProtocolData& P);
std::uint32_t EstimateTransferSecs(const TProtocolData& P, std::uint32_t Bytes);

// ---- default callbacks (reach the component through MsgWindow) ---------------

void DefaultStatusProc(TProtocolData& P, std::uint16_t Options);
void DefaultLogProc(TProtocolData& P, std::uint16_t Log);
bool DefaultNextFileProc(TProtocolData& P, std::string& Name);
bool DefaultAcceptProc(TProtocolData& P, std::string& Name);
// The B+ engine's resume question: the component's chosen action, 0
// (wfWriteNone) when it does not answer in time.
std::uint16_t AskProtocolResume(TProtocolData& P, std::uint16_t Proposed);

// The component's side of the name exchange (GUI thread): the offered name
// for the callback message of sequence Seq, or false when the sender gave up.
bool TakeExchangeName(TProtocolData& P, std::intptr_t Seq, std::string& Name);
void AnswerExchangeName(TProtocolData& P, std::intptr_t Seq, const std::string& Name);

// ---- names -------------------------------------------------------------------------

// The name of the current file as it goes on the line: the name part of
// PathName (with its directory under IncludeDirectory), upper-cased when
// UpcaseFileNames is set. The local path itself is never changed.
std::string LineFileName(const TProtocolData& P);

}  // namespace zc
