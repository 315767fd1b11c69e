/*
 * Sends and receives plain text files as a protocol engine, driven by trigger messages. A prepare
 * function sets the first state; after that each message enters AsciiTransmit or AsciiReceive,
 * which runs its state machine until it must wait (returns 0) or has ended (returns 1). The state
 * lives in the engine data behind P.Engine, while the block, counters and errors are reached
 * through the protocol record. The sender reads a block, waits for output room, translates line
 * ends and drains the line at the end; the receiver collects a block, translates it and writes it
 * out until a ^Z or the EOF timeout ends the data.
 */
#include "transfer/ascii/AsciiEngine.h"

#include <chrono>
#include <new>
#include <thread>

#include "platform/Clock.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"

namespace zc {
namespace {

constexpr std::uint8_t kCR = 0x0D, kLF = 0x0A, kCtrlZ = 0x1A;

// Both sets of states are kept in the one field AsciiState and their values overlap: 4 is AtDelay
// for the sender but ArDone for the receiver. The prepare function of the right direction must
// therefore run before the first message.
enum : std::uint8_t { AtStart, AtReadBlock, AtWaitSpace, AtSendBlock, AtDelay, AtDrain, AtFinish, AtDone, AtNoFile };
enum : std::uint8_t { ArStart, ArCollect, ArWriteBlock, ArFinish, ArDone };

TAsciiData& A(TProtocolData& P) { return P.EngineAs<TAsciiData>(); }
// Guards A, which takes the engine data to be TAsciiData: the option functions check this first,
// because they can be called while the record belongs to another protocol.
bool IsAscii(const TProtocolData& P) { return P.ProtocolType == ptAscii && P.Engine; }

// Waits at least ms on the monotonic clock, sleeping (never spinning).
void AsciiDelay(std::uint16_t ms) {
  const std::uint64_t end = platform::MonotonicMs() + ms;
  for (std::uint64_t now = platform::MonotonicMs(); now < end; now = platform::MonotonicMs())
    std::this_thread::sleep_for(std::chrono::milliseconds(end - now));
}

// One timeout trigger serves the wait for room, the pauses, the drain and the end of received
// data; the current state decides what its firing means. A time of 0 becomes 1 tick, so an
// EOFTimeout of 0 still gives a timer.
void ArmTimeout(TProtocolData& P, std::int32_t ticks) {
  P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.TimeoutTrigger), ticks > 0 ? ticks : 1, true);
}

// Output a block needs at most: every byte may become CR LF.
std::uint32_t BlockRoom(const TProtocolData& P) { return 2u * P.BlockLength + 1; }

// Sends the rest of the current block. False: a pause became a timer (the
// state is AtDelay) or the line refused the bytes (LastError set).
bool AsciiSendBlock(TProtocolData& P) {
  // Can be entered several times for one block: SendIndex keeps the place, so after a pause by
  // timer the loop goes on with the next byte.
  TAsciiData& a = A(P);
  // Each byte read puts at most two into this buffer, so it holds the output of a block of up to
  // 1025 bytes even if nothing is flushed on the way. A longer block would need a larger buffer.
  std::uint8_t out[2 * 1024 + 2];
  std::size_t n = 0;
  unsigned busy = 0;
  auto flush = [&]() {
    if (n == 0) return true;
    int r = P.Port->PutBlock({out, n});
    if (r < 0) {
      ReportProtocolError(P, r);
      return false;
    }
    P.BytesTransferred += static_cast<std::uint32_t>(n);
    std::uint32_t left = P.BytesRemaining;
    // The count is of bytes after translation, so added CRs or LFs can exceed what the file still
    // had: 10 left and 12 sent gives 0 instead of wrapping around.
    P.BytesRemaining = left > n ? left - static_cast<std::uint32_t>(n) : 0;
    n = 0;
    return true;
  };
  // A pause after the byte just taken: in this call, or as a timer.
  auto pause = [&](std::uint16_t ms, std::uint16_t ticks) {
    if (ms == 0) return true;
    // The bytes gathered so far must reach the port before the wait, or the pause would come ahead
    // of the byte it belongs to. Without a delay nothing is flushed here and the block goes out in
    // one piece.
    if (!flush()) return false;
    // Short pauses sleep in this call until their sum would reach MaxBusyWait; from then on a
    // timer takes over and the message loop stays free. If MaxBusyWait were 100 and the delay 30
    // ms, three bytes would sleep (90 ms) and the fourth would arm the timer.
    if (busy + ms < a.MaxBusyWait) {
      AsciiDelay(ms);
      busy += ms;
      return true;
    }
    ArmTimeout(P, ticks);
    a.AsciiState = AtDelay;
    return false;
  };
  while (a.SendIndex < P.BlockBytes) {
    std::uint8_t b = P.DataBlock[a.SendIndex++];
    if (b == kLF) {
      if (a.LFTranslation == aetAddCRBefore) {
        out[n++] = kCR;
        out[n++] = kLF;
      } else if (a.LFTranslation != aetStrip) {
        out[n++] = kLF;
      }
    } else if (b == kCR) {
      out[n++] = kCR;
      // The CR is already in the buffer, so stripping takes it back out.
      if (a.CRTranslation == aetAddLFAfter) out[n++] = kLF;
      else if (a.CRTranslation == aetStrip) --n;
    } else if (b == kCtrlZ) {
      if (FlagIsSet(P.Options, poAsciiSuppressCtrlZ)) {
        // The file ends at its ^Z: nothing behind it goes out.
        a.EndAtCtrlZ = true;
        // Marks the whole block as used, so a later entry cannot send what follows the ^Z;
        // EndAtCtrlZ then keeps the state machine from reading another block.
        a.SendIndex = P.BlockBytes;
        break;
      }
    } else {
      out[n++] = b;
    }
    // When the line pause becomes a timer, the character pause for the same byte is left out,
    // since the block resumes behind that byte.
    if (b == a.EOLChar && !pause(a.LineDelay, a.LineDelayTicks)) return false;
    if (!pause(a.CharDelay, a.CharDelayTicks)) return false;
  }
  return flush();
}

// Stops the transfer after a cancel or carrier loss; ASCII has no cancel sequence.
bool CheckStop(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger, std::uint8_t finish) {
  // Callers ignore the result, because the new state alone leads their loop to the finish step.
  // Pending output is dropped so that the end does not wait for it.
  if (FrameCheckStop(P, msg, trigger) == TFrameStop::None) return false;
  P.Port->FlushOutBuffer();
  P.ForceStatus = false;
  A(P).AsciiState = finish;
  return true;
}

bool Failed(const TProtocolData& P) {
  // These outcomes count as failures even when LastError is 0; with any other status LastError
  // decides.
  switch (P.ProtocolStatus) {
    case psFileRejected:
    case psCantWriteFile:
    case psCancelRequested:
    case psAbortNoCarrier:
    case psTimeout:
      return true;
    default:
      return P.LastError != 0;
  }
}

int AsciiInit(TProtocolData& P, std::uint16_t) { return AsciiReinit(P); }

int AsciiSetOption(TProtocolData& P, TEngineOption option, std::uint32_t value) {
  if (!IsAscii(P)) return ecBadProtocolFunction;
  TAsciiData& a = A(P);
  // Only the low 16 bits are used, so a value of 65536 arrives as 0.
  auto v16 = static_cast<std::uint16_t>(value);
  switch (option) {
    // The setters work on pairs, so the partner's present value is passed along to keep it
    // unchanged.
    case eoAsciiCharDelay: return AsciiSetDelays(P, v16, a.LineDelay);
    case eoAsciiLineDelay: return AsciiSetDelays(P, a.CharDelay, v16);
    case eoAsciiEOLChar: return AsciiSetEOLChar(P, static_cast<std::uint8_t>(value));
    case eoAsciiCRTranslation: return AsciiSetEOLTranslation(P, v16, a.LFTranslation);
    case eoAsciiLFTranslation: return AsciiSetEOLTranslation(P, a.CRTranslation, v16);
    case eoAsciiEOFTimeout: return AsciiSetEOFTimeout(P, v16);
    // Options of other engines are accepted and ignored, whereas AsciiGetOption answers false for
    // them.
    default: return 0;
  }
}

bool AsciiGetOption(TProtocolData& P, TEngineOption option, std::uint32_t& value) {
  if (!IsAscii(P)) return false;
  TAsciiData& a = A(P);
  switch (option) {
    case eoAsciiCharDelay: value = a.CharDelay; return true;
    case eoAsciiLineDelay: value = a.LineDelay; return true;
    case eoAsciiEOLChar: value = a.EOLChar; return true;
    case eoAsciiCRTranslation: value = a.CRTranslation; return true;
    case eoAsciiLFTranslation: value = a.LFTranslation; return true;
    case eoAsciiEOFTimeout: value = P.EOFTimeout; return true;
    default: return false;
  }
}

}  // namespace

std::uint16_t AsciiMsToTicks(std::uint16_t ms) {
  // Rounds up, so that a pause by timer is not set shorter than asked: one millisecond over a
  // whole tick adds a tick, and 0 stays 0.
  return static_cast<std::uint16_t>(ms / MsPerTick + (ms % MsPerTick != 0 ? 1 : 0));
}

int AsciiReinit(TProtocolData& P) {
  // Built in full before the record changes, so a lack of memory leaves P as it was. On success
  // the new data replaces the old engine, and earlier delays and translations are gone.
  std::unique_ptr<TAsciiData> a(new (std::nothrow) TAsciiData);
  if (!a) return ecOutOfMemory;
  P.Engine = std::move(a);
  // DataBlock points into memory owned by the engine and is valid only as long as P.Engine holds
  // this object, which is why AsciiDone clears it first.
  P.DataBlock = A(P).Block.data();
  P.EOFTimeout = kAsciiEOFTimeout;
  P.BlockLength = 60;
  P.BlockCheckMethod = bcmNone;
  P.ProtocolType = ptAscii;
  SetDefaultFileProcs(P);
  return 0;
}

void AsciiDone(TProtocolData& P) {
  P.DataBlock = nullptr;
  P.Engine.reset();
}

int AsciiSetDelays(TProtocolData& P, std::uint16_t CharDelay, std::uint16_t LineDelay) {
  if (!IsAscii(P)) return ecBadProtocolFunction;
  TAsciiData& a = A(P);
  a.CharDelay = CharDelay;
  a.LineDelay = LineDelay;
  // Both units are kept: milliseconds for sleeping in the call, ticks for the timer that replaces
  // a long pause.
  a.CharDelayTicks = AsciiMsToTicks(CharDelay);
  a.LineDelayTicks = AsciiMsToTicks(LineDelay);
  return 0;
}

int AsciiSetEOLChar(TProtocolData& P, std::uint8_t C) {
  if (!IsAscii(P)) return ecBadProtocolFunction;
  A(P).EOLChar = C;
  return 0;
}

int AsciiSetEOLTranslation(TProtocolData& P, std::uint16_t CRTranslation, std::uint16_t LFTranslation) {
  if (!IsAscii(P)) return ecBadProtocolFunction;
  A(P).CRTranslation = CRTranslation;
  A(P).LFTranslation = LFTranslation;
  return 0;
}

int AsciiSetEOFTimeout(TProtocolData& P, std::uint16_t Ticks) {
  if (!IsAscii(P)) return ecBadProtocolFunction;
  // Kept in the protocol record and not in the engine data; AsciiReinit sets it back to its
  // default.
  P.EOFTimeout = Ticks;
  return 0;
}

// ---- sender ---------------------------------------------------------------------------

void AsciiPrepareTransmit(TProtocolData& P) {
  TAsciiData& a = A(P);
  // Set before NextFileProc is called, which is asked for one name only: this engine ends the
  // transfer after a single file.
  P.FindFirstPending = true;
  ResetStatus(P);
  ShowFirstStatus(P);
  std::string name;
  if (P.NextFileProc && P.NextFileProc(P, name)) {
    P.PathName = name;
    a.CtrlZFound = false;
    a.EndAtCtrlZ = false;
    P.BlockNumber = 0;
    P.ForceStatus = true;
    a.AsciiState = AtStart;
    P.LastError = 0;
    P.LastBlock = false;
  } else {
    // Nothing to send: the first run ends the transfer.
    ShowLastStatus(P);
    a.AsciiState = AtNoFile;
  }
}

std::uint16_t AsciiTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TAsciiData& a = A(P);
  // Tested before anything else, so a message that arrives late cannot close the file or report
  // the end a second time.
  if (a.AsciiState == AtDone) return 1;
  std::uint16_t trigger = FrameTriggerHandle(P, Msg, TriggerHandle);
  CheckStop(P, Msg, trigger, AtFinish);
  if (trigger == P.StatusTrigger || P.ForceStatus) {
    P.TimerStarted = true;  // the sender's clock runs from its start
    FrameStatus(P, trigger);
  }
  for (;;) {
    switch (a.AsciiState) {
      // No file was opened, so this end skips FinishReadProc and the log.
      case AtNoFile:
        FinishProtocol(P);
        a.AsciiState = AtDone;
        return 1;
      case AtStart:
        if (P.LogProc) P.LogProc(P, lfTransmitStart);
        P.PrepareReadProc(P);
        SetTickTimer(P.ElapsedTimer, 1);
        P.TimerStarted = true;
        if (P.LastError == 0) {
          ArmTimeout(P, P.TransmitTimeout);
          a.AsciiState = AtReadBlock;
        } else {
          a.AsciiState = AtFinish;
        }
        break;
      case AtReadBlock: {
        std::uint16_t count = P.BlockLength;
        // count goes in as the room in the block and comes back as the bytes read. A count of 0,
        // as from an empty file, goes straight to the finish without the drain.
        P.LastBlock = P.ReadProc(P, P.DataBlock, count);
        P.BlockBytes = count;
        if (P.LastError != 0 || count == 0) {
          a.AsciiState = AtFinish;
          break;
        }
        a.SendIndex = 0;
        // Room for the worst case is required before any byte is sent, 121 bytes for the default
        // block of 60. A larger BlockLength raises this demand on the output buffer.
        if (P.Port->OutBuffFree() >= BlockRoom(P)) {
          a.AsciiState = AtSendBlock;
          break;
        }
        ArmTimeout(P, P.TransmitTimeout);
        P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger),
                                 static_cast<std::uint16_t>(BlockRoom(P)), true);
        a.AsciiState = AtWaitSpace;
        return 0;
      }
      case AtWaitSpace:
        if (trigger == P.OutBuffFreeTrigger) {
          a.AsciiState = AtSendBlock;
        } else if (trigger == P.TimeoutTrigger) {
          ReportProtocolError(P, ecTimeout);
          a.AsciiState = AtFinish;
        } else {
          return 0;
        }
        break;
      case AtDelay:
        // Status and data triggers also arrive during a pause; only the timer may end it.
        if (trigger != P.TimeoutTrigger) return 0;
        a.AsciiState = AtSendBlock;
        break;
      case AtSendBlock:
        if (!AsciiSendBlock(P)) {
          if (P.LastError != 0) {
            a.AsciiState = AtFinish;
            break;
          }
          return 0;  // AtDelay: the pause's timer runs
        }
        ++P.BlockNumber;
        P.FileOffset += P.BlockLength;
        P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
        // The status is not shown here but on the next message, as the loop may send further
        // blocks before it returns.
        P.ForceStatus = true;
        if (!P.LastBlock && !a.EndAtCtrlZ) {
          ArmTimeout(P, P.TransmitTimeout);
          a.AsciiState = AtReadBlock;
          trigger = 0;
          break;
        }
        // The file counts as sent only when the output buffer is empty. Otherwise the trigger for
        // 0 bytes used is set, and the timeout limits the wait for a line that has stopped.
        if (P.Port->OutBuffUsed() == 0) {
          P.ProtocolStatus = psEndFile;
          a.AsciiState = AtFinish;
          break;
        }
        ArmTimeout(P, P.TransmitTimeout);
        P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffUsedTrigger), 0, true);
        a.AsciiState = AtDrain;
        return 0;
      case AtDrain:
        if (trigger == P.OutBuffUsedTrigger) {
          P.ProtocolStatus = psEndFile;
          a.AsciiState = AtFinish;
        } else if (trigger == P.TimeoutTrigger) {
          ReportProtocolError(P, ecTimeout);
          a.AsciiState = AtFinish;
        } else {
          return 0;
        }
        break;
      case AtFinish:
        if (P.LastError != 0) P.Port->FlushInBuffer();
        // Also reached when PrepareReadProc failed or the transfer was stopped. It runs before the
        // log entry, so an error it leaves in LastError turns the entry into a failure.
        P.FinishReadProc(P);
        if (P.LogProc) P.LogProc(P, Failed(P) ? lfTransmitFail : lfTransmitOk);
        ShowLastStatus(P);
        FinishProtocol(P);
        a.AsciiState = AtDone;
        return 1;
      default:
        return 1;
    }
  }
}

// ---- receiver -----------------------------------------------------------------------------

void AsciiPrepareReceive(TProtocolData& P) {
  TAsciiData& a = A(P);
  a.AsciiState = ArStart;
  a.CtrlZFound = false;
  ResetStatus(P);
  ShowFirstStatus(P);
  P.LastError = 0;
  P.ForceStatus = false;
  P.TimerStarted = false;
}

namespace {

// Collects received bytes into the block; true when it is full.
bool AsciiCollect(TProtocolData& P) {
  // Works on what the port holds now and returns false when that runs out; CollectCount carries
  // the partly filled block over to the next message.
  TAsciiData& a = A(P);
  std::uint8_t in[1024];
  bool full = false;
  while (!full && P.Port->CharReady()) {
    if (P.AwaitingFirstByte) {
      P.AwaitingFirstByte = false;
      // The clock starts at the first byte, so the wait for the sender does not lower the transfer
      // rate.
      SetTickTimer(P.ElapsedTimer, 0);
    }
    // One stored byte at most per byte read, two for an added line end;
    // reading no more than the block lacks keeps the block within its buffer.
    std::size_t want = std::min<std::size_t>(sizeof in, P.BlockLength - std::min<std::uint16_t>(P.CollectCount, P.BlockLength));
    // The block can end up longer than BlockLength: with 60 and 50 bytes collected, 10 are read,
    // and if all are LFs that gain a CR the count becomes 70. From an empty block it can reach
    // 120, so the buffer needs room for twice the block length.
    std::size_t got = P.Port->GetBlock({in, want > 0 ? want : 1});
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      std::uint8_t b = in[i];
      auto store = [&](std::uint8_t c) { P.DataBlock[P.CollectCount++] = c; };
      if (b == kLF) {
        if (a.LFTranslation == aetAddCRBefore) store(kCR);
        if (a.LFTranslation != aetStrip) store(kLF);
      } else if (b == kCR) {
        if (a.CRTranslation != aetStrip) store(kCR);
        if (a.CRTranslation == aetAddLFAfter) store(kLF);
      } else if (b == kCtrlZ) {
        // With the option set the ^Z is left out of the file and collecting goes on.
        if (!FlagIsSet(P.Options, poAsciiSuppressCtrlZ)) {
          // The data ends here: the block goes out at once, the rest is dropped.
          store(b);
          return true;
        }
      } else {
        store(b);
      }
    }
    full = P.CollectCount >= P.BlockLength;
  }
  return full;
}

// A ^Z ends the data: it stays as the block's last byte, the rest goes.
void AsciiScanCtrlZ(TProtocolData& P, std::uint16_t& count) {
  TAsciiData& a = A(P);
  if (!FlagIsSet(P.Options, poAsciiSuppressCtrlZ)) {
    for (std::uint16_t i = 0; i < count; ++i) {
      if (P.DataBlock[i] == kCtrlZ) {
        count = static_cast<std::uint16_t>(i + 1);
        a.CtrlZFound = true;
        break;
      }
    }
  }
  // Counts bytes as stored, after translation and up to the ^Z, so the figure can differ from what
  // came over the line.
  P.BytesTransferred += count;
  P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
}

}  // namespace

std::uint16_t AsciiReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TAsciiData& a = A(P);
  if (a.AsciiState == ArDone) return 1;
  std::uint16_t trigger = FrameTriggerHandle(P, Msg, TriggerHandle);
  CheckStop(P, Msg, trigger, ArFinish);
  FrameStatus(P, trigger);
  for (;;) {
    switch (a.AsciiState) {
      case ArStart: {
        // ASCII carries no file name, so it must be set before the start. Without one the transfer
        // ends here, before the start entry is logged and without the finish step, as no file has
        // been opened.
        if (P.PathName.empty()) {
          ReportProtocolError(P, ecNoFilename);
          ShowLastStatus(P);
          FinishProtocol(P);
          a.AsciiState = ArDone;
          return 1;
        }
        if (P.LogProc) P.LogProc(P, lfReceiveStart);
        std::string name = P.PathName;
        // AcceptProc may change the name as well as refuse it; the changed name, cut to
        // kMaxPathName, is the one opened.
        if (P.AcceptProc && !P.AcceptProc(P, name)) {
          P.Port->FlushOutBuffer();
          P.ProtocolStatus = psFileRejected;
          a.AsciiState = ArFinish;
          break;
        }
        P.PathName = name.substr(0, kMaxPathName);
        P.PrepareWriteProc(P);
        if (P.LastError != 0 || P.ProtocolStatus == psCantWriteFile) {
          // Turns the status into an error code, so that LastError also tells of the failure.
          if (P.ProtocolStatus == psCantWriteFile) P.LastError = ecCantWriteFile;
          P.Port->FlushOutBuffer();
          a.AsciiState = ArFinish;
          break;
        }
        P.FileOffset = 0;
        P.BlockNumber = 1;
        P.CollectCount = 0;
        P.ForceStatus = true;
        ArmTimeout(P, P.EOFTimeout);
        P.AwaitingFirstByte = true;
        a.AsciiState = ArCollect;
        return 0;
      }
      case ArCollect:
        // The EOF timeout is the normal end of a file and reports no error. Bytes still waiting at
        // the port are collected first, and the last branch then closes the file behind them. If
        // they fill the block, it is written and receiving goes on.
        if (trigger == P.TimeoutTrigger && !P.Port->CharReady()) {
          a.CtrlZFound = true;
          a.AsciiState = ArWriteBlock;
        } else if (AsciiCollect(P)) {
          a.AsciiState = ArWriteBlock;
        } else if (trigger == P.TimeoutTrigger) {
          a.CtrlZFound = true;
          a.AsciiState = ArWriteBlock;
        } else {
          return 0;
        }
        break;
      case ArWriteBlock: {
        std::uint16_t count = P.CollectCount;
        AsciiScanCtrlZ(P, count);
        // The count can be 0 when the timeout comes with nothing collected.
        P.WriteProc(P, P.DataBlock, count);
        if (P.LastError != 0) {
          a.AsciiState = ArFinish;
          break;
        }
        P.FileOffset += count;
        ArmTimeout(P, P.EOFTimeout);
        P.ForceStatus = true;
        P.CollectCount = 0;
        a.AsciiState = a.CtrlZFound ? ArFinish : ArCollect;
        // The trigger has been dealt with. Left in place, a timeout that came along with a full
        // block would end the file on the next pass through ArCollect.
        trigger = 0;
        break;
      }
      case ArFinish:
        // Also runs after a refusal, when PrepareWriteProc was never called, so it must cope with
        // a file that was not opened. The log comes after it so that an error in closing counts.
        P.FinishWriteProc(P);
        if (P.LogProc)
          P.LogProc(P, P.ProtocolStatus == psFileRejected ? lfReceiveSkip : Failed(P) ? lfReceiveFail : lfReceiveOk);
        ShowLastStatus(P);
        FinishProtocol(P);
        a.AsciiState = ArDone;
        return 1;
      default:
        return 1;
    }
  }
}

namespace {
// The entries go by position, so their order must match the fields of TProtocolEngine.
const TProtocolEngine kAsciiEngine = {"ascii",          ptAscii,       ptAscii,      AsciiInit,
                                      AsciiDone,        AsciiPrepareReceive, AsciiReceive, AsciiPrepareTransmit,
                                      AsciiTransmit,    AsciiSetOption, AsciiGetOption};
}  // namespace

}  // namespace zc

ZC_PROTOCOL_ENGINE(ascii, zc::kAsciiEngine);
