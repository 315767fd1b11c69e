/*
 * Runs batches of files through two state machines, one sending and one receiving, which handle
 * the header blocks themselves and hand each file's data to the nested Xmodem machine. A trigger
 * drives each call: the loop steps on until a state must wait and returns 0, or returns 1 once the
 * batch is over. Both machines keep their state in the TYmodemData owned by P.Engine, so
 * YmodemReinit comes first, then the matching prepare call, then the transmit or receive calls.
 * The Saved fields carry a file's particulars from the header phase into the data phase, because
 * the fields of P are reused in between.
 */
#include "transfer/xymodem/YmodemEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "connection/ZcUtil.h"
#include "platform/ErrnoMap.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ReceivedName.h"
#include "transfer/xymodem/YmodemHeader.h"

namespace zc {
namespace {

// Needs P.Engine to hold a TYmodemData, so it is usable from YmodemReinit until YmodemDone.
TYmodemData& Y(TProtocolData& P) { return P.EngineAs<TYmodemData>(); }
std::uint16_t Avail(const TProtocolData& P) { return static_cast<std::uint16_t>(P.AvailTrigger); }
std::uint16_t Timeout(const TProtocolData& P) { return static_cast<std::uint16_t>(P.TimeoutTrigger); }

// The name that goes into the header: lower case, '/' between folders.
std::string HeaderName(const TProtocolData& P) {
  // With poIncludeDirectory the whole path goes out, so "Docs\Read.TXT" becomes "docs/read.txt";
  // otherwise just the file name part is used.
  std::string name = FlagIsSet(P.Options, poIncludeDirectory) ? P.PathName : ExtractFileNameZ(P.PathName);
  for (char& c : name) {
    if (c == '\\') c = '/';
    // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
    // above 0x7F have where char is signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// The file's modification time to the second (the packed date keeps only
// even seconds).
std::int64_t FileUnixDate(const TProtocolData& P) {
  // Reads the date from the open descriptor, so PrepareReadProc must have run before. With no open
  // file or a failed fstat the result is 0, which makes the header carry no date.
  struct stat st{};
  if (P.WorkFile >= 0 && ::fstat(P.WorkFile, &st) == 0) return st.st_mtime;
  return 0;
}

// The end-of-batch header goes out at most this often while no answer comes.
constexpr std::uint8_t kClosingHeaderSends = 3;

// Sends block 0 with 128 zero bytes. It serves the first sending and the repeats alike, so it sets
// the block form anew each time: the last file has left it at 1024-byte data blocks.
void SendEndOfBatch(TProtocolData& P) {
  TYmodemData& y = Y(P);
  ++y.ClosingSends;
  y.OneKMode = false;
  y.StartChar = kSOH;
  P.BlockLength = 128;
  P.BlockNumber = 0;
  std::memset(y.HeaderBlock.data(), 0, 128);
  // Saved and put back around the sending, so that the error count tested in tyFinishReply adds up
  // over all repeats.
  const std::uint16_t errors = P.BlockErrors;
  P.BlockErrors = 0;  // the closing header goes out even after a failed file
  XmodemTransmitBlock(P, y.HeaderBlock.data());
  P.BlockErrors = errors;
  // Armed before the output has drained, so a line that takes no more bytes still ends in a
  // time-out. A FinishWait of 0 falls back to BlockWait.
  XmodemArmTimeout(P, P.FinishWait != 0 ? P.FinishWait : y.BlockWait);
  y.YmodemState = tyFinishDrain;
  XmodemArmDrained(P);
}

void TransmitDone(TProtocolData& P) {
  // Set before the closing calls, so that a YmodemTransmit made from inside them returns 1 at once
  // instead of running the machine again.
  Y(P).YmodemState = tyDone;
  ShowLastStatus(P);
  FinishProtocol(P);
}

// A received file is cut back to its announced size (only the padding of
// its last block: never more than a block, never longer) and gets its date.
void FinishReceivedFile(TProtocolData& P) {
  TYmodemData& y = Y(P);
  // There is no O_CREAT: a file that has gone meanwhile is reported as an error, not made again
  // empty.
  const int fd = ::open(P.PathName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link where the file was written is no file of ours.
    ReportProtocolError(P, errno == ELOOP ? ecCantWriteFile : -platform::MapErrno(errno));
    return;
  }
  struct stat st{};
  int err = ::fstat(fd, &st) == 0 ? 0 : -platform::MapErrno(errno);
  // With 1500 bytes announced and two 1024-byte blocks written, the file has 2048 bytes; the
  // surplus of 548 is below 1024, so it is cut to 1500. With 100 announced, the surplus would be
  // 1948 and the file stays as it is.
  if (err == 0 && y.SavedSizeKnown && static_cast<std::uint64_t>(st.st_size) > y.SavedSize &&
      static_cast<std::uint64_t>(st.st_size) - y.SavedSize < 1024 &&
      ::ftruncate(fd, static_cast<off_t>(y.SavedSize)) != 0)
    err = -platform::MapErrno(errno);
  // The date comes after the cut, since ftruncate itself sets a new modification time. A SavedDate
  // of 0 leaves the time of writing in place.
  if (err == 0 && y.SavedDate > 0) {
    const timespec times[2] = {{y.SavedDate, 0}, {y.SavedDate, 0}};
    if (::futimens(fd, times) != 0) err = -platform::MapErrno(errno);
  }
  ::close(fd);
  if (err != 0) ReportProtocolError(P, err);
  struct stat now{};
  // Taken from the disk again, so that the size shown afterwards reflects the cut.
  if (::stat(P.PathName.c_str(), &now) == 0) P.FileSize = static_cast<std::uint32_t>(now.st_size);
}

// A header arrived whole and sound: take its name, size and date.
void TakeHeader(TProtocolData& P, const TYmodemHeader& h) {
  // Leaves the machine in one of two states: ryFinished when the name is refused, or ryPrepXmodem
  // with the Saved fields filled for the data phase.
  TYmodemData& y = Y(P);
  if (const int refused = YmodemReceivedPath(P, h.Name); refused != 0) {
    // Refused like a file the user refused, and kept in the history under
    // the name it came with.
    XmodemCancel(P);
    P.FileSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(h.SizeKnown ? h.Size : 0, UINT32_MAX));
    // Set after XmodemCancel, so that a status set by the cancel does not stand in place of the
    // rejection.
    P.ProtocolStatus = psFileRejected;
    P.ForceStatus = true;
    ReportProtocolError(P, refused);
    if (P.LogProc) {
      // Both entries are written here because the nested receive, and with it the file itself,
      // never starts for a refused name.
      P.LogProc(P, lfReceiveStart);
      P.LogProc(P, lfReceiveFail);
    }
    y.YmodemState = ryFinished;
    return;
  }
  y.SavedSizeKnown = h.SizeKnown;
  y.SavedSize = h.SizeKnown ? h.Size : 0;
  // SavedSize keeps the full 64 bits for the final cut, while the 32-bit display fields stop at
  // their maximum: a 5 GiB file shows as 4294967295.
  const std::uint32_t shown = static_cast<std::uint32_t>(std::min<std::uint64_t>(y.SavedSize, UINT32_MAX));
  P.FileSize = shown;
  P.BytesRemaining = shown;
  y.SavedDate = 0;
  if (h.DateGiven) {
    // Limited before the cast, since a larger unsigned value would turn negative.
    y.SavedDate = static_cast<std::int64_t>(std::min<std::uint64_t>(h.Date, INT64_MAX));
    // A date field that reads as 0 is only reported. The file is still received, but gets no date
    // of its own.
    if (y.SavedDate == 0) {
      P.ProtocolStatus = psInvalidDate;
      if (P.StatusProc) P.StatusProc(P, soMiddle);
    }
  }
  P.BytesTransferred = 0;
  P.ElapsedTicks = 0;
  // The header may have come as a short block; the data phase starts out from 1024-byte blocks
  // with CRC-16 whatever the header used.
  y.OneKMode = true;
  P.BlockCheckMethod = bcmCrc16;
  P.BlockLength = 1024;
  y.YmodemState = ryPrepXmodem;
}

int YmodemInit(TProtocolData& P, std::uint16_t type) { return YmodemReinit(P, true, type == ptYmodemG); }

const TProtocolEngine kYmodemEngine = {"ymodem",         ptYmodem,          ptYmodemG,         YmodemInit,
                                       YmodemDone,       YmodemPrepareReceive, YmodemReceive, YmodemPrepareTransmit,
                                       YmodemTransmit,   XYmodemSetOption,  XYmodemGetOption};

}  // namespace

ZC_PROTOCOL_ENGINE(ymodem, kYmodemEngine);

int YmodemReceivedPath(TProtocolData& P, const std::string& lineName) {
  if (!FlagIsSet(P.Options, poHonorDirectory)) return SetReceivedFileName(P, lineName);
  // Folders of the name are kept below DestDirectory only when every part
  // is safe as it stands; they are then made as every protocol makes them.
  bool any = false;
  std::size_t start = 0;
  // Splits at either slash, so "docs/a.txt" is tested as "docs" and then "a.txt". After the last
  // part start is size + 1, which ends the loop.
  while (start <= lineName.size()) {
    std::size_t end = lineName.find_first_of("/\\", start);
    if (end == std::string::npos) end = lineName.size();
    const std::string part = lineName.substr(start, end - start);
    // Empty parts, as between doubled slashes, are passed over. A name with nothing but slashes
    // leaves any false and is refused below.
    if (!part.empty()) {
      std::string safe;
      if (!SafeReceivedName(part, safe) || safe != part)
        return RefuseReceivedName(P, lineName, "name refused as unsafe");
      any = true;
    }
    start = end + 1;
  }
  if (!any) return RefuseReceivedName(P, lineName, "name refused as unsafe");
  return SetReceivedFileName(P, lineName);
}

int YmodemReinit(TProtocolData& P, bool OneK, bool G) {
  std::unique_ptr<TYmodemData> y(new (std::nothrow) TYmodemData);
  if (!y) return ecOutOfMemory;
  // Replaces and frees an earlier engine. It must be in place before InitYmodemData fills it; when
  // the allocation fails, the earlier engine is left untouched.
  P.Engine = std::move(y);
  return InitYmodemData(P, OneK, G);
}

int InitYmodemData(TProtocolData& P, bool OneK, bool G) {
  P.ProtocolType = G ? ptYmodemG : ptYmodem;
  return InitXmodemData(P, true, OneK, G);
}

void YmodemDone(TProtocolData& P) {
  P.DataBlock = nullptr;
  P.Engine.reset();
}

// ---- sender ----------------------------------------------------------------------------

void YmodemPrepareTransmit(TProtocolData& P) {
  // Also what makes a finished engine usable again: without the return to tyInitial,
  // YmodemTransmit would answer 1 from tyDone for good.
  TYmodemData& y = Y(P);
  ResetStatus(P);
  P.ProtocolStatus = psProtocolHandshake;
  ShowFirstStatus(P);
  P.ForceStatus = false;
  P.TimerStarted = false;
  y.YmodemState = tyInitial;
  y.AwaitEndAck = false;
  // Looked at with the first byte instead of flushed (XmodemTakeWaitingRequest).
  y.StartLook = true;
}

std::uint16_t YmodemTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  // The first switch does the work of the current state; the second looks at the state that
  // results and either goes round again or returns 0 to wait for a trigger.
  TYmodemData& y = Y(P);
  if (y.YmodemState == tyDone) return 1;
  std::uint16_t t = FrameTriggerHandle(P, Msg, TriggerHandle);
  const TFrameStop stop = FrameCheckStop(P, Msg, t);
  if (stop == TFrameStop::CarrierLost && y.AwaitEndAck &&
      (y.YmodemState == tyFinishDrain || y.YmodemState == tyFinishReply)) {
    // Every file was acknowledged; the receiver left with the closing header.
    P.ProtocolStatus = psOK;
    TransmitDone(P);
    return 1;
  }
  if (stop != TFrameStop::None) {
    if (stop == TFrameStop::Cancel) XmodemCancel(P);
    if (P.LogProc) P.LogProc(P, lfTransmitFail);
    P.ForceStatus = false;
    // The loop runs tyFinished within this same call, so the file is closed and the protocol
    // finished without another trigger.
    y.YmodemState = tyFinished;
  }
  for (;;) {
    if (y.YmodemState != tySendData) FrameStatus(P, t);
    // The port is asked as well because t keeps its value over several turns: the trigger can
    // still say "data" after its bytes have been taken.
    const bool avail = t == Avail(P) && P.Port->CharReady();
    switch (y.YmodemState) {
      case tyInitial:
        // Entered before each file and once more after the last one, since the receiver asks for
        // the closing header just as it does for a file's header.
        y.YmodemState = tyHandshake;
        P.HandshakeAttempt = 0;
        if (!XmodemHandshakeStep(P)) y.YmodemState = tyFinished;
        break;
      case tyHandshake:
        if (avail) {
          if (y.StartLook && !XmodemTakeWaitingRequest(P)) break;
          if (XmodemGetHandshake(P)) {
            P.TimerStarted = true;
            SetTickTimer(P.ElapsedTimer, 1);
            P.BlockErrors = 0;
            y.YmodemState = tyGetFileName;
            // A streamed block cannot be asked for again, so no error is tolerated from here on.
            if (y.GMode) y.MaxBlockErrors = 0;
          } else if (P.ProtocolStatus == psCancelRequested || !XmodemHandshakeStep(P)) {
            y.YmodemState = tyFinished;
          }
        } else if (t == Timeout(P)) {
          y.StartLook = false;
          if (!XmodemHandshakeStep(P)) y.YmodemState = tyFinished;
        }
        break;
      case tyGetFileName: {
        std::string name;
        // No callback, a false result or an empty name all mean that there are no more files.
        // tyFinished then sends the closing header if a file header went out before.
        if (!P.NextFileProc || !P.NextFileProc(P, name) || name.empty()) {
          y.YmodemState = tyFinished;
          break;
        }
        P.PathName = name;
        P.PrepareReadProc(P);
        if (P.LastError != 0) {
          y.YmodemState = tyFinished;
          break;
        }
        y.SavedName = P.PathName;
        // Must be saved before FileSize is overwritten with the header's length a few lines down.
        y.SavedSize = P.FileSize;
        const std::size_t len = BuildYmodemHeader(y.HeaderBlock.data(), HeaderName(P), y.SavedSize, FileUnixDate(P));
        // A header that does not fit 128 bytes, as with a long path, goes out as one 1024-byte
        // block, which the receiver tells by its STX.
        y.OneKMode = len == 1024;
        y.StartChar = len == 1024 ? kSTX : kSOH;
        P.BlockLength = static_cast<std::uint16_t>(len);
        // While the header is under way the progress fields describe the header block.
        // tyPrepXmodem puts the file's own size back.
        P.FileSize = static_cast<std::uint32_t>(len);
        P.BytesRemaining = static_cast<std::uint32_t>(len);
        P.BytesTransferred = 0;
        P.ElapsedTicks = 0;
        P.BlockErrors = 0;
        y.YmodemState = tySendFileName;
        break;
      }
      case tySendFileName:
        // Repeats of the header come back to this state, so the number is set to 0 for each
        // sending.
        P.BlockNumber = 0;
        if (!XmodemTransmitBlock(P, y.HeaderBlock.data())) {
          y.YmodemState = tyFinished;
          break;
        }
        // From here on the receiver is owed a closing header, even if the file fails; tyFinished
        // tests this.
        P.BatchStarted = true;
        y.YmodemState = tyDraining;
        XmodemArmTimeout(P, kSentBlockDrainWait);
        // When this returns true the drain test below runs at once instead of waiting for a
        // trigger.
        if (!XmodemArmDrained(P)) break;
        [[fallthrough]];
      case tyDraining:
        if (t == P.OutBuffUsedTrigger || t == Timeout(P) || P.Port->OutBuffUsed() == 0) {
          // The wait for the reply starts once the block has left the buffer, so a slow line does
          // not use up BlockWait. The drain time-out leads here too.
          XmodemArmTimeout(P, y.BlockWait);
          y.YmodemState = tyReplyPending;
        }
        break;
      case tyReplyPending:
        if (avail) {
          // When streaming, the byte is not read here but left for the nested machine, and it
          // alone is enough to move on to the data.
          if (y.GMode || XmodemProcessReply(P)) {
            y.YmodemState = tyPrepXmodem;
          } else if (P.ProtocolStatus == psCancelRequested) {
            y.YmodemState = tyFinished;
          } else if (P.BlockErrors > y.MaxBlockErrors) {
            ReportProtocolError(P, ecTooManyErrors);
            P.ProtocolStatus = psProtocolError;
            y.YmodemState = tyFinished;
          } else {
            y.YmodemState = tySendFileName;
          }
        } else if (t == Timeout(P)) {
          // Silence counts as an error; below the limit the same header, still in HeaderBlock, is
          // sent again.
          y.YmodemState = XmodemCountError(P) ? tyFinished : tySendFileName;
        }
        break;
      case tyPrepXmodem:
        P.BytesTransferred = 0;
        P.ElapsedTicks = 0;
        // Undoes what the header phase did to the shared fields. Without this the data would go
        // out under the header's size and block length.
        P.PathName = y.SavedName;
        P.FileSize = static_cast<std::uint32_t>(y.SavedSize);
        P.BytesRemaining = static_cast<std::uint32_t>(y.SavedSize);
        y.OneKMode = true;
        y.StartChar = kSTX;
        P.BlockLength = 1024;
        P.BlockCheckMethod = bcmCrc16;
        P.ForceStatus = true;
        // Makes the nested machine begin afresh for this file rather than go on where the last one
        // ended.
        y.XmodemState = txInitial;
        P.DataBlock = nullptr;
        y.YmodemState = tySendData;
        break;
      case tySendData:
        // Anything but 1 means the nested transfer is still waiting, so this call waits with it
        // and the next trigger goes straight back in.
        if (XmodemTransmit(P, msgProtocolNested, t) != 1) return 0;
        // A file sent whole leads back to tyInitial for the next one; any other ending closes the
        // batch.
        y.YmodemState = P.ProtocolStatus == psEndFile && P.LastError == 0 ? tyInitial : tyFinished;
        break;
      case tyFinished:
        // Runs on every way through this state, so a file left open by a stop or an error is
        // closed here.
        P.FinishReadProc(P);
        // A line that is gone takes no closing header.
        if (!P.BatchStarted || P.ProtocolStatus == psCancelRequested || P.ProtocolStatus == psAbortNoCarrier) {
          TransmitDone(P);
          return 1;
        }
        // A batch that went well waits for the ACK of its closing header.
        y.AwaitEndAck = P.LastError == 0 && P.ProtocolStatus != psAbortNoCarrier;
        // The closing header gets a full error allowance of its own, whatever the last file used
        // up.
        if (y.AwaitEndAck) P.BlockErrors = 0;
        y.ClosingSends = 0;
        SendEndOfBatch(P);
        if (P.Port->OutBuffUsed() != 0) break;
        [[fallthrough]];
      case tyFinishDrain:
        if (t == P.OutBuffUsedTrigger || t == Timeout(P) || P.Port->OutBuffUsed() == 0) {
          // After a failed batch the header is sent as a courtesy, and no answer is waited for.
          if (!y.AwaitEndAck) {
            TransmitDone(P);
            return 1;
          }
          XmodemArmTimeout(P, y.BlockWait);
          y.YmodemState = tyFinishReply;
        }
        break;
      case tyFinishReply: {
        std::uint8_t c = 0;
        if (avail && P.Port->GetChar(c) == 0) {
          // A CAN ends the batch as cancelled. Any other byte but ACK falls through to the error
          // count and has the header sent again.
          if (c == kACK || c == kCAN) {
            if (c == kCAN) P.ProtocolStatus = psCancelRequested;
            TransmitDone(P);
            return 1;
          }
        } else if (t != Timeout(P)) {
          break;
        } else if (y.GMode || y.ClosingSends >= kClosingHeaderSends) {
          // A streaming receiver need not answer the closing header; and
          // once every file was acknowledged, silence after it is no
          // failure: a receiver that exits may flush its line, answer and
          // all.
          TransmitDone(P);
          return 1;
        }
        if (XmodemCountError(P)) {
          TransmitDone(P);
          return 1;
        }
        SendEndOfBatch(P);
        break;
      }
      case tyDone:
        return 1;
      default:
        return 0;
    }
    // The states listed first can act without new input. The drain states fall to the default and
    // wait for their trigger.
    switch (y.YmodemState) {
      case tyInitial:
      case tyGetFileName:
      case tySendFileName:
      case tyPrepXmodem:
      case tySendData:
      case tyFinished:
        break;
      case tyHandshake:
      case tyReplyPending:
      case tyFinishReply:
        if (!P.Port->CharReady()) return 0;
        break;
      default:
        return 0;
    }
    // Bytes that arrived along with some other trigger are handled in this call, not left until
    // the next one.
    t = P.Port->CharReady() ? Avail(P) : t;
  }
}

// ---- receiver ----------------------------------------------------------------------------

void YmodemPrepareReceive(TProtocolData& P) {
  TYmodemData& y = Y(P);
  ResetStatus(P);
  P.LastError = 0;
  ShowFirstStatus(P);
  P.ForceStatus = false;
  P.TimerStarted = false;
  y.Resync = false;
  // Has to start out false for each batch: it is what allows a streaming receive to take silence
  // as the end.
  y.FileReceived = false;
  y.YmodemState = ryInitial;
}

std::uint16_t YmodemReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TYmodemData& y = Y(P);
  if (y.YmodemState == ryDone) return 1;
  std::uint16_t t = FrameTriggerHandle(P, Msg, TriggerHandle);
  const TFrameStop stop = FrameCheckStop(P, Msg, t);
  if (stop != TFrameStop::None) {
    if (stop == TFrameStop::Cancel) XmodemCancel(P);
    if (P.LogProc) P.LogProc(P, lfReceiveFail);
    P.ForceStatus = false;
    y.YmodemState = ryFinished;
  }
  for (;;) {
    if (y.YmodemState != ryReceiveFile) FrameStatus(P, t);
    const bool avail = t == Avail(P) && P.Port->CharReady();
    switch (y.YmodemState) {
      // Reached for each file and again after a header timed out, so everything taken from an
      // earlier header is cleared.
      case ryInitial:
        P.FileSize = 0;
        P.BytesRemaining = 0;
        P.BytesTransferred = 0;
        P.ElapsedTicks = 0;
        P.BlockNumber = 0;
        P.PathName.clear();
        y.HeaderBlock.fill(0);
        y.OneKMode = false;
        y.CRCMode = true;
        P.BlockCheckMethod = bcmCrc16;
        y.CheckBytes = 4;
        y.SizeKnown = false;
        // A short pause before the request goes out, in which ryDelay deals with bytes still
        // coming from the last file.
        XmodemArmTimeout(P, 9);
        y.YmodemState = ryDelay;
        break;
      case ryDelay:
        if (avail) {
          // Left over from the last file: a repeated EOT (our ACK was lost) is
          // answered, anything else dropped.
          std::uint8_t c = 0;
          // However many EOTs are found in the leftovers, they get a single ACK.
          bool eot = false;
          while (P.Port->GetChar(c) == 0) eot = eot || c == kEOT;
          if (eot) P.Port->PutChar(kACK);
        } else if (t == Timeout(P)) {
          y.ReplyChar = y.GMode ? kStreamStart : kCrcStart;
          P.Port->PutChar(y.ReplyChar);
          y.EOTCount = 0;
          y.CANCount = 0;
          y.YmodemState = ryWaitForHSReply;
          XmodemArmTimeout(P, P.HandshakeWait);
        }
        break;
      case ryWaitForHSReply:
        if (avail) {
          // The byte is not read here; the loop goes on to ryWaitForBlockStart in the same call,
          // which takes it.
          y.YmodemState = ryWaitForBlockStart;
          if (y.GMode) y.MaxBlockErrors = 0;
          P.TimerStarted = false;
        } else if (t == Timeout(P)) {
          // A streaming sender does not wait for the closing header's ACK and may
          // flush its line right after it (sb on a pty), losing the header. Total
          // silence after a whole file is then the end of the batch.
          if (y.GMode && y.FileReceived) {
            P.ProtocolStatus = psOK;
            y.YmodemState = ryFinished;
            break;
          }
          if (XmodemCountError(P)) {
            y.YmodemState = ryFinished;
            break;
          }
          P.Port->PutChar(y.ReplyChar);
          XmodemArmTimeout(P, P.HandshakeWait);
        }
        break;
      case ryWaitForBlockStart:
        if (avail) {
          std::uint8_t c = 0;
          if (!XmodemGetStartChar(P, c)) break;
          if (c == kEOT) {
            // The last file's EOT again (our ACK was lost): answer it once more.
            P.Port->PutChar(kACK);
            break;
          }
          switch (XmodemProcessStartChar(P, c)) {
            case 1:
            case 2:
              // Started by the first block start, so the wait for the sender does not count as
              // transfer time.
              if (!P.TimerStarted) {
                SetTickTimer(P.ElapsedTimer, 1);
                P.TimerStarted = true;
              }
              y.YmodemState = ryCollectBlock;
              XmodemArmTimeout(P, y.BlockWait);
              break;
            case 3:
              y.YmodemState = ryFinished;
              break;
            default:
              break;
          }
        } else if (t == Timeout(P)) {
          // Below the error limit a header that stalls is given up, and ryInitial begins again
          // with the pause and a new request.
          y.YmodemState = XmodemCountError(P) ? ryFinished : ryInitial;
        }
        break;
      case ryCollectBlock:
        if (avail) {
          // Any result besides the two below leaves the state alone: the block is still incomplete
          // and grows with the next bytes.
          const TCollect got = XmodemCollectBlock(P, y.HeaderBlock.data());
          if (got == TCollect::Complete) y.YmodemState = ryProcessBlock;
          else if (got == TCollect::NoBlock) y.YmodemState = ryWaitForBlockStart;
        } else if (t == Timeout(P)) {
          y.YmodemState = XmodemCountError(P) ? ryFinished : ryInitial;
        }
        break;
      case ryProcessBlock: {
        std::uint16_t count = 0;
        XmodemProcessBlock(P, y.HeaderBlock.data(), count, y.ReplyChar);
        const bool good = P.ProtocolStatus == psOK && P.LastError == 0;
        TYmodemHeader h;
        // The data begins after the two block number bytes, hence the offset. For a bad block h
        // keeps its defaults and is not used.
        if (good) h = ParseYmodemHeader(y.HeaderBlock.data() + 2, P.BlockLength);
        // The closing header is answered even when streaming: the sender waits for it.
        if (P.ProtocolStatus != psSequenceError) {
          if (good && h.EndOfBatch) P.Port->PutChar(kACK);
          else XmodemSendReply(P, y.ReplyChar);
        }
        if (good) {
          if (h.EndOfBatch) {
            P.ProtocolStatus = psOK;
            y.YmodemState = ryFinished;
          } else {
            TakeHeader(P, h);
          }
        } else if (P.LastError == 0 && !y.GMode) {
          y.YmodemState = ryWaitForHSReply;
          XmodemArmTimeout(P, P.HandshakeWait);
        } else {
          if (P.ProtocolStatus != psSequenceError) XmodemCancel(P);
          y.YmodemState = ryFinished;
        }
        break;
      }
      case ryPrepXmodem:
        y.XmodemState = rxInitial;
        P.DataBlock = nullptr;
        ResetStatus(P);
        P.ProtocolStatus = psProtocolHandshake;
        P.FileSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(y.SavedSize, UINT32_MAX));
        // Hands the announced size to the nested machine; the Saved fields stay as they are for
        // FinishReceivedFile.
        y.SizeKnown = y.SavedSizeKnown;
        y.ExpectedSize = y.SavedSize;
        y.YmodemState = ryReceiveFile;
        break;
      case ryReceiveFile:
        if (XmodemReceive(P, msgProtocolNested, t) != 1) return 0;
        y.SizeKnown = false;
        // Only a file that arrived whole is cut and dated; a broken one stays on disk as it was
        // written.
        if (P.LastError == 0 && P.ProtocolStatus == psEndFile) {
          FinishReceivedFile(P);
          if (P.LastError != 0) {
            y.YmodemState = ryFinished;
            break;
          }
          y.FileReceived = true;
          y.YmodemState = ryInitial;
          P.ForceStatus = true;
          if (y.BatchEndSeen) {
            // The closing header came in the EOT's place: answered, and the batch is over.
            y.BatchEndSeen = false;
            P.Port->PutChar(kACK);
            P.ProtocolStatus = psOK;
            y.YmodemState = ryFinished;
          }
        } else {
          y.YmodemState = ryFinished;
        }
        break;
      case ryFinished:
        // Still open when a stop or an error broke the nested receive off in the middle of a file.
        if (P.FileOpen) P.FinishWriteProc(P);
        y.YmodemState = ryDone;
        ShowLastStatus(P);
        FinishProtocol(P);
        return 1;
      case ryDone:
        return 1;
      default:
        return 0;
    }
    // ryDelay is not listed, so it returns after each step and lets its timer run out before the
    // request is sent.
    switch (y.YmodemState) {
      case ryInitial:
      case ryProcessBlock:
      case ryPrepXmodem:
      case ryReceiveFile:
      case ryFinished:
        break;
      case ryWaitForHSReply:
      case ryWaitForBlockStart:
      case ryCollectBlock:
        if (!P.Port->CharReady()) return 0;
        break;
      default:
        return 0;
    }
    t = P.Port->CharReady() ? Avail(P) : t;
  }
}

}  // namespace zc
