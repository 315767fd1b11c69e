// The Xmodem receiver: the handshake, the blocks and the end of file; also the
// data of every Ymodem file it takes (run nested).
#include <string>

#include "transfer/ProtocolFiles.h"
#include "transfer/xymodem/XmodemEngine.h"
#include "transfer/xymodem/XmodemInternal.h"
#include "transfer/xymodem/YmodemHeader.h"

namespace zc {

using namespace xmodem_internal;

namespace {

// Takes one file from the line with a state machine that trigger messages drive.
// XmodemPrepareReceive resets the record first; XmodemReceive then asks for the file, collects a
// block into DataBlock, checks it, replies and hands the data to WriteProc, until an EOT, a cancel
// or too many errors ends it. It returns 0 while it waits for another trigger and 1 once the file
// is over. Run nested, it leaves the stop check, the last status and FinishProtocol to its caller,
// and BatchEndSeen tells that caller of a closing header still to be answered.
void ReceiveEnd(TProtocolData& P, bool nested) {
  P.DataBlock = nullptr;
  XData(P).XmodemState = rxDone;
  if (!nested) {
    ShowLastStatus(P);
    FinishProtocol(P);
  }
}

// Ymodem: the batch's closing header (block 0, all zeros, sound) where the
// file's second EOT was awaited. Taken as the file's end only once the first
// EOT came after all the announced bytes.
bool IsClosingHeaderAfterEOT(TProtocolData& P, const std::uint8_t* Block) {
  const TXmodemData& x = XData(P);
  if (!IsYmodemType(P.ProtocolType) || x.EOTCount == 0 || !x.SizeKnown || P.BytesTransferred < x.ExpectedSize ||
      P.BlockLength != 128 || Block[0] != 0)
    return false;
  // Block starts with the number and its complement, so the header text begins at offset 2.
  return CheckXmodemBlock(Block, P.BlockLength, x.CRCMode, 0, false) == TBlockVerdict::Good &&
         ParseYmodemHeader(Block + 2, P.BlockLength).EndOfBatch;
}

}  // namespace

// ---- receiver ----------------------------------------------------------------------------------

void XmodemPrepareReceive(TProtocolData& P) {
  TXmodemData& x = XData(P);
  x.XmodemState = rxInitial;
  P.DataBlock = nullptr;
  ResetStatus(P);
  ShowFirstStatus(P);
  P.ForceStatus = false;
  P.TimerStarted = false;
  // Cleared here, so a size announced by a header has to be set after this call.
  x.SizeKnown = false;
  x.Resync = false;
  x.QuietNak = false;
  x.BatchEndSeen = false;
}

std::uint16_t XmodemReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TXmodemData& x = XData(P);
  if (x.XmodemState == rxDone) return 1;
  const bool nested = Msg == msgProtocolNested;
  std::uint16_t t = FrameTriggerHandle(P, Msg, TriggerHandle);
  if (!nested) {
    const TFrameStop stop = FrameCheckStop(P, Msg, t);
    if (stop == TFrameStop::Cancel) XmodemCancel(P);
    // A stop doesn't return at once: the loop below still runs rxFinished, so FinishWriteProc and
    // the log entry are not skipped.
    if (stop != TFrameStop::None) x.XmodemState = rxFinished;
  }
  for (;;) {
    FrameStatus(P, t);
    // Both are needed: the trigger may be old, its bytes having been read by an earlier pass.
    const bool avail = t == Avail(P) && P.Port->CharReady();
    if (avail) x.QuietNak = false;
    switch (x.XmodemState) {
      case rxInitial: {
        P.DataBlock = x.Block.data();
        if (P.PathName.empty()) {
          ReportProtocolError(P, ecNoFilename);
          ReceiveEnd(P, nested);
          return 1;
        }
        if (P.LogProc) P.LogProc(P, lfReceiveStart);
        std::string name = P.PathName;
        if (P.AcceptProc && !P.AcceptProc(P, name)) {
          XmodemCancel(P);
          P.ProtocolStatus = psFileRejected;
          x.XmodemState = rxFinishedSkip;
          break;
        }
        // AcceptProc may have changed name; the new path must be set before PrepareWriteProc runs.
        if (!name.empty() && name != P.PathName) SetReceivePathName(P, name);
        P.PrepareWriteProc(P);
        if (P.LastError != 0 || P.ProtocolStatus == psCantWriteFile) {
          if (P.ProtocolStatus == psCantWriteFile) P.LastError = ecCantWriteFile;
          XmodemCancel(P);
          x.XmodemState = rxFinishedSkip;
          break;
        }
        P.FileOffset = 0;
        x.QuietNak = false;
        x.BatchEndSeen = false;
        x.XmodemState = rxWaitForHSReply;
        x.ReplyChar = x.GMode ? kStreamStart : x.CRCMode ? kCrcStart : kNAK;
        P.Port->PutChar(x.ReplyChar);
        P.BlockNumber = 1;
        x.EOTCount = 0;
        x.CANCount = 0;
        XmodemArmTimeout(P, P.HandshakeWait);
        // One more with CRC, whose check is two bytes instead of one; the fall back to checksums
        // below takes it from 4 to 3.
        x.CheckBytes = x.CRCMode ? 4 : 3;
        break;
      }
      case rxWaitForHSReply:
        if (avail) {
          // The byte is not read here. The loop goes round again because it is still waiting, and
          // rxWaitForBlockStart takes it.
          x.XmodemState = rxWaitForBlockStart;
        } else if (t == Timeout(P)) {
          if (XmodemCountError(P)) {
            x.XmodemState = rxFinished;
            break;
          }
          // An old sender that knows no CRC: checksums after four tries (not for Ymodem).
          if (x.ReplyChar == kCrcStart && P.BlockErrors > 3 && !IsYmodemType(P.ProtocolType)) {
            // The checksum tries start with a fresh error count. ReplyChar is still kCrcStart only
            // while no block has been answered, so the check method can't change in mid-file.
            P.BlockErrors = 0;
            P.BlockCheckMethod = bcmChecksum;
            x.ReplyChar = kNAK;
            x.CRCMode = false;
            --x.CheckBytes;
            XmodemDeriveType(P);
          }
          // Into a silence that took our NAK already, nothing more: the
          // sender answers it (or its own time-out) when the line moves.
          if (!x.QuietNak) P.Port->PutChar(x.ReplyChar);
          XmodemArmTimeout(P, x.QuietNak ? x.BlockWait : P.HandshakeWait);
        }
        break;
      case rxWaitForBlockStart:
        if (avail) {
          if (!P.TimerStarted) {
            SetTickTimer(P.ElapsedTimer, 1);
            P.TimerStarted = true;
            // A streaming sender doesn't go back for a resend, so no block error can be made good.
            if (x.GMode) x.MaxBlockErrors = 0;
          }
          std::uint8_t c = 0;
          if (!XmodemGetStartChar(P, c)) break;
          // 1 and 2 announce a block, 3 and 4 end the file; for other results the search goes on
          // in this state.
          switch (XmodemProcessStartChar(P, c)) {
            case 1:
            case 2:
              x.XmodemState = rxCollectBlock;
              XmodemArmTimeout(P, x.BlockWait);
              break;
            case 3:
            case 4:
              x.XmodemState = rxFinished;
              break;
            default:
              break;
          }
        } else if (t == Timeout(P)) {
          // An EOT came but nothing followed it: the silence confirms the end, and the ACK lets
          // the sender finish.
          if (x.EOTCount != 0) {
            P.Port->PutChar(kACK);
            P.ProtocolStatus = psEndFile;
            x.XmodemState = rxFinished;
          } else if (!XmodemCountError(P) && x.CANCount == 0) {
            // After a good block the wait asks for the next one with a NAK:
            // the ACK again would count, at a sender that has the first,
            // as the answer to a block that never arrived.
            if (x.ReplyChar == kACK) x.ReplyChar = kNAK;
            if (!x.QuietNak) P.Port->PutChar(x.ReplyChar);
            // Set for a NAK only, so a repeated start request is not held back by it.
            x.QuietNak = x.ReplyChar == kNAK;
            x.XmodemState = rxWaitForHSReply;
            XmodemArmTimeout(P, x.BlockWait);
          } else {
            // A CAN followed by silence counts as a cancel request.
            if (x.CANCount != 0) {
              P.ProtocolStatus = psCancelRequested;
              P.ForceStatus = true;
            }
            x.XmodemState = rxFinished;
          }
        }
        break;
      case rxCollectBlock:
        if (avail) {
          const TCollect got = XmodemCollectBlock(P, P.DataBlock);
          if (got == TCollect::Complete) x.XmodemState = rxProcessBlock;
          else if (got == TCollect::NoBlock) x.XmodemState = rxWaitForBlockStart;
        } else if (t == Timeout(P)) {
          // The block was cut short, so late bytes of it must not be taken for a new one. No error
          // is counted here; if the silence lasts, the time-out in rxWaitForBlockStart counts it.
          x.Resync = true;
          if (!x.QuietNak) P.Port->PutChar(kNAK);
          x.QuietNak = true;
          P.ProtocolStatus = psTimeout;
          x.XmodemState = rxWaitForBlockStart;
          XmodemArmTimeout(P, x.BlockWait);
        }
        break;
      case rxProcessBlock: {
        // Must come before XmodemProcessBlock, since the reply sent after that would answer the
        // header.
        if (IsClosingHeaderAfterEOT(P, P.DataBlock)) {
          // The file ended with its first EOT; the header is the Ymodem
          // machine's to answer.
          x.BatchEndSeen = true;
          P.ProtocolStatus = psEndFile;
          x.XmodemState = rxFinished;
          break;
        }
        std::uint16_t count = 0;
        XmodemProcessBlock(P, P.DataBlock, count, x.ReplyChar);
        // The reply leaves before the data is written, so a failed write can't be turned into a
        // NAK any more; WriteProc returning true cancels the transfer instead.
        if (P.ProtocolStatus != psSequenceError) XmodemSendReply(P, x.ReplyChar);
        if (P.ProtocolStatus == psOK) {
          P.BlockBytes = count;
          if (P.WriteProc(P, P.DataBlock + 2, count)) {
            XmodemCancel(P);
            x.XmodemState = rxFinished;
            break;
          }
          P.FileOffset += count;
          x.XmodemState = rxWaitForBlockStart;
          XmodemArmTimeout(P, x.BlockWait);
        } else if (P.LastError == 0 && !x.GMode) {
          x.XmodemState = rxWaitForHSReply;
          XmodemArmTimeout(P, P.HandshakeWait);
        } else {
          if (P.ProtocolStatus != psSequenceError) XmodemCancel(P);
          x.XmodemState = rxFinished;
        }
        break;
      }
      case rxFinishedSkip:
        P.FinishWriteProc(P);
        if (P.LogProc) P.LogProc(P, lfReceiveSkip);
        ReceiveEnd(P, nested);
        return 1;
      case rxFinished:
        P.FinishWriteProc(P);
        // Cancels, errors and stops arrive here too, so only psEndFile without an error is logged
        // as received.
        if (P.LogProc) P.LogProc(P, P.ProtocolStatus == psEndFile && P.LastError == 0 ? lfReceiveOk : lfReceiveFail);
        ReceiveEnd(P, nested);
        return 1;
      case rxDone:
        return 1;
      default:
        return 0;
    }
    // The first three states need no input and run at once. The waiting states go on only while
    // bytes are left, otherwise the next trigger resumes them.
    switch (x.XmodemState) {
      case rxProcessBlock:
      case rxFinishedSkip:
      case rxFinished:
        break;
      case rxWaitForHSReply:
      case rxWaitForBlockStart:
      case rxCollectBlock:
        if (!P.Port->CharReady()) return 0;
        break;
      default:
        return 0;
    }
    // Later passes count as data received, so the trigger that woke this call, such as a time-out,
    // is acted on only once.
    t = Avail(P);
  }
}

}  // namespace zc
