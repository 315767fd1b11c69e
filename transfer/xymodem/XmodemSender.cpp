// The Xmodem sender: the handshake, the blocks and the end of file; also the
// data of every Ymodem file it sends (run nested).
#include <algorithm>
#include <cstring>
#include <string>

#include "transfer/ProtocolFiles.h"
#include "transfer/xymodem/XmodemEngine.h"
#include "transfer/xymodem/XmodemInternal.h"

namespace zc {

using namespace xmodem_internal;

namespace {

// Output room for the block: waits for the trigger unless the room is there.
void WaitFreeSpace(TProtocolData& P) {
  TXmodemData& x = XData(P);
  x.XmodemState = txWaitFreeSpace;
  XmodemArmTimeout(P, P.TransmitTimeout);
  const std::uint32_t room = P.BlockLength + 5u;
  P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger), static_cast<std::uint16_t>(room), true);
  if (P.Port->OutBuffFree() >= room) x.XmodemState = txSendBlock;
}

void SendEOT(TProtocolData& P, bool reset) {
  TXmodemData& x = XData(P);
  P.ProtocolStatus = psOK;
  if (reset) {
    P.BlockErrors = 0;
    x.EOTNakCount = 0;
  }
  P.Port->PutChar(kEOT);
}

// An ACK or NAK still due for an extra copy of an acknowledged block is
// taken and dropped: it answers nothing that is waiting now.
bool SkipStaleAnswer(TProtocolData& P) {
  TXmodemData& x = XData(P);
  std::uint8_t c = 0;
  if (x.StaleAnswers == 0 || P.Port->PeekChar(c, 1) != 0 || (c != kACK && c != kNAK)) return false;
  P.Port->GetChar(c);
  --x.StaleAnswers;
  x.StaleTaken = true;
  return true;
}

// A NAK (or a byte changed on the line) that may be the receiver's own
// time-out NAK crossing a resend, or that answers an older copy while a newer
// one is on its way: nothing goes again for it.
bool SkipOlderCopyNak(TProtocolData& P) {
  TXmodemData& x = XData(P);
  std::uint8_t c = 0;
  if ((x.Unanswered < 2 && !x.CrossingNak) || P.Port->PeekChar(c, 1) != 0 || c == kACK || c == kCAN) return false;
  P.Port->GetChar(c);
  // Whatever it answers, no late answer of a copy from before the time-out
  // follows it.
  if (x.Unanswered >= 2) --x.Unanswered;
  x.CrossingNak = false;
  return true;
}

bool ProcessEOTReply(TProtocolData& P) {
  TXmodemData& x = XData(P);
  std::uint8_t c = 0;
  if (P.Port->GetChar(c) < 0) return false;
  switch (c) {
    case kACK:
      P.ProtocolStatus = psEndFile;
      return true;
    case kCAN:
      P.ProtocolStatus = psCancelRequested;
      P.ForceStatus = true;
      return true;
    case kNAK:
      if (++x.EOTNakCount >= 3) {
        XmodemCancel(P);
        ReportProtocolError(P, ecTooManyErrors);
      }
      return false;
    default:
      CountBlockError(P, psProtocolError);
      return false;
  }
}

// The file is sent once the acknowledged block reached the end of what the
// last read gave.
bool FileSent(TProtocolData& P) { return P.LastBlock && P.FileOffset >= XData(P).BlockEnd; }

void AfterBlockSent(TProtocolData& P) {
  XData(P).XmodemState = FileSent(P) ? txFirstEndOfFile : txGetBlock;
}

// G mode: the wait after the last block covers the whole output buffer.
std::int32_t EndDrainTicks(TProtocolData& P) {
  if (P.FinishWait != 0) return P.FinishWait;
  const std::uint32_t cps = std::max<std::uint32_t>(P.ActualCPS, 1);
  const std::uint32_t size = P.Port->OutBuffUsed() + P.Port->OutBuffFree();
  return static_cast<std::int32_t>((size / cps * 182 / 10 + XData(P).BlockWait) * 2);
}

void TransmitFinished(TProtocolData& P, bool nested) {
  TXmodemData& x = XData(P);
  if (!(P.ProtocolStatus == psEndFile && P.LastError == 0)) P.Port->FlushInBuffer();
  P.FinishReadProc(P);
  if (P.LogProc) P.LogProc(P, P.ProtocolStatus == psEndFile && P.LastError == 0 ? lfTransmitOk : lfTransmitFail);
  P.DataBlock = nullptr;
  x.XmodemState = txDone;
  if (nested) {
    if (P.StatusProc) P.StatusProc(P, soMiddle);
  } else {
    ShowLastStatus(P);
    FinishProtocol(P);
  }
}

}  // namespace

// ---- sender -----------------------------------------------------------------------------------

void XmodemPrepareTransmit(TProtocolData& P) {
  TXmodemData& x = XData(P);
  ResetStatus(P);
  ShowFirstStatus(P);
  std::string name;
  if (P.NextFileProc && P.NextFileProc(P, name) && !name.empty()) {
    P.PathName = name;
    P.TimerStarted = false;
    P.ForceStatus = true;
    x.XmodemState = txInitial;
    P.DataBlock = nullptr;
    // Looked at with the first byte instead of flushed: the receiver's
    // request may be waiting already.
    x.StartLook = true;
    return;
  }
  // Nothing to send: the transfer ends at once (StartProtocol finishes it).
  ShowLastStatus(P);
  if (P.LastError == 0) ReportProtocolError(P, ecFileNotFound);
  x.XmodemState = txDone;
}

std::uint16_t XmodemTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TXmodemData& x = XData(P);
  if (x.XmodemState == txDone) return 1;
  const bool nested = Msg == msgProtocolNested;
  std::uint16_t t = FrameTriggerHandle(P, Msg, TriggerHandle);
  if (!nested) {
    const TFrameStop stop = FrameCheckStop(P, Msg, t);
    if (stop == TFrameStop::Cancel) XmodemCancel(P);
    if (stop != TFrameStop::None) x.XmodemState = txFinished;
  }
  for (;;) {
    FrameStatus(P, t);
    const bool avail = t == Avail(P) && P.Port->CharReady();
    switch (x.XmodemState) {
      case txInitial:
        P.DataBlock = x.Block.data();
        if (P.LogProc) P.LogProc(P, lfTransmitStart);
        P.ProtocolStatus = psProtocolHandshake;
        P.ForceStatus = true;
        P.PrepareReadProc(P);
        x.Unanswered = 0;
        x.StaleAnswers = 0;
        x.StaleTaken = false;
        x.CrossingNak = false;
        if (P.LastError == 0) {
          P.BlockNumber = 1;
          x.XmodemState = txHandshake;
          P.HandshakeAttempt = 0;
          if (!XmodemHandshakeStep(P)) x.XmodemState = txFinished;
        } else {
          x.XmodemState = txFinished;
        }
        break;
      case txHandshake:
        if (avail) {
          if (x.StartLook && !XmodemTakeWaitingRequest(P)) break;
          if (XmodemGetHandshake(P)) {
            SetTickTimer(P.ElapsedTimer, 1);
            P.TimerStarted = true;
            x.XmodemState = txGetBlock;
            P.FileOffset = 0;
            P.BlockErrors = 0;
            P.TotalErrors = 0;
            if (x.GMode) x.MaxBlockErrors = 0;
            P.ProtocolStatus = psOK;
          } else if (P.ProtocolStatus == psCancelRequested) {
            x.XmodemState = txFinished;
          } else if (!XmodemHandshakeStep(P)) {
            x.XmodemState = txFinished;
          }
        } else if (t == Timeout(P)) {
          x.StartLook = false;
          if (!XmodemHandshakeStep(P)) x.XmodemState = txFinished;
        }
        break;
      case txGetBlock: {
        P.BlockBytes = P.BlockLength;
        P.BlockErrors = 0;
        const std::uint32_t at = P.FileOffset;
        P.LastBlock = P.ReadProc(P, P.DataBlock, P.BlockBytes);
        if (P.LastError != 0) {
          XmodemCancel(P);
          x.XmodemState = txFinished;
          break;
        }
        if (P.BlockBytes < P.BlockLength)
          std::memset(P.DataBlock + P.BlockBytes, kCpmEof, P.BlockLength - P.BlockBytes);
        x.BlockEnd = at + P.BlockBytes;
        WaitFreeSpace(P);
        break;
      }
      case txWaitFreeSpace:
        if (t == P.OutBuffFreeTrigger || P.Port->OutBuffFree() >= P.BlockLength + 5u) {
          x.XmodemState = txSendBlock;
        } else if (t == Timeout(P)) {
          ReportProtocolError(P, ecTimeout);
          x.XmodemState = txFinished;
        } else if (avail && x.GMode) {
          std::uint8_t c = 0;
          while (P.Port->GetChar(c) == 0) {
            if (c == kCAN) {
              P.ProtocolStatus = psCancelRequested;
              P.ForceStatus = true;
              x.XmodemState = txFinished;
              break;
            }
          }
        }
        break;
      case txSendBlock:
        P.ForceStatus = true;
        if (P.BlockBytes == 0) {
          x.XmodemState = txFirstEndOfFile;
        } else if (!XmodemTransmitBlock(P, P.DataBlock)) {
          P.Port->FlushOutBuffer();
          x.XmodemState = txFinished;
        } else if (!x.GMode) {
          ++x.Unanswered;
          x.StaleTaken = false;
          x.XmodemState = txDraining;
          XmodemArmTimeout(P, kSentBlockDrainWait);
          if (XmodemArmDrained(P)) {
            x.XmodemState = txReplyPending;
            XmodemArmTimeout(P, x.BlockWait);
          }
        } else if (!XmodemProcessReply(P)) {
          P.Port->FlushOutBuffer();
          x.XmodemState = txFinished;
        } else if (!FileSent(P)) {
          x.XmodemState = txGetBlock;
        } else {
          x.XmodemState = txEndDrain;
          XmodemArmTimeout(P, EndDrainTicks(P));
          if (XmodemArmDrained(P)) x.XmodemState = txFirstEndOfFile;
        }
        break;
      case txDraining:
        if (t == P.OutBuffUsedTrigger || t == Timeout(P) || P.Port->OutBuffUsed() == 0) {
          x.XmodemState = txReplyPending;
          XmodemArmTimeout(P, x.BlockWait);
        }
        break;
      case txReplyPending:
        if (avail) {
          if (SkipStaleAnswer(P) || SkipOlderCopyNak(P)) break;
          if (XmodemProcessReply(P)) {
            // The copies sent besides the one acknowledged are still to be
            // answered (ACK as a repeat, or NAK): none of that is the next
            // block's answer.
            x.StaleAnswers = static_cast<std::uint16_t>(x.Unanswered > 0 ? x.Unanswered - 1 : 0);
            x.Unanswered = 0;
            x.CrossingNak = false;
            AfterBlockSent(P);
          } else if (P.ProtocolStatus == psCancelRequested) {
            P.Port->FlushOutBuffer();
            x.XmodemState = txFinished;
          } else {
            x.Unanswered = 0;
            x.CrossingNak = false;
            WaitFreeSpace(P);
          }
        } else if (t == Timeout(P)) {
          // No answer: the block goes again, and counts towards giving up.
          // Before the answer to the copy sent now, one more may come that
          // crossed it: the NAK of the receiver's own time-out, or a late
          // answer to the copy that went unanswered, counted as a copy. When
          // an answer was taken as stale since that copy, it was most likely
          // that copy's own, and no late one is counted. Taking too little
          // for an answer costs a time-out; too much, a block.
          CountBlockError(P, psTimeout);
          x.Unanswered = x.StaleTaken ? 0 : 1;
          x.CrossingNak = true;
          x.StaleAnswers = 0;
          WaitFreeSpace(P);
        }
        break;
      case txEndDrain:
        if (t == P.OutBuffUsedTrigger || t == Timeout(P) || P.Port->OutBuffUsed() == 0)
          x.XmodemState = txFirstEndOfFile;
        break;
      case txFirstEndOfFile:
        SendEOT(P, true);
        XmodemArmTimeout(P, P.TransmitTimeout);
        x.XmodemState = txEndOfFileReply;
        break;
      case txRestEndOfFile:
        SendEOT(P, false);
        XmodemArmTimeout(P, x.BlockWait);
        if (P.BlockErrors > x.MaxBlockErrors) {
          ReportProtocolError(P, ecTooManyErrors);
          x.XmodemState = txFinished;
        } else {
          x.XmodemState = txEndOfFileReply;
        }
        break;
      case txEndOfFileReply:
        if (avail) {
          if (SkipStaleAnswer(P)) break;
          if (ProcessEOTReply(P) || P.LastError != 0) x.XmodemState = txFinished;
          else x.XmodemState = txRestEndOfFile;
        } else if (t == Timeout(P)) {
          CountBlockError(P, psTimeout);
          x.StaleAnswers = 0;
          x.XmodemState = txRestEndOfFile;
        }
        break;
      case txFinished:
        TransmitFinished(P, nested);
        return 1;
      case txDone:
        return 1;
      default:
        return 0;
    }
    // Go on at once, or while bytes wait in a state that reads them.
    switch (x.XmodemState) {
      case txGetBlock:
      case txSendBlock:
      case txFirstEndOfFile:
      case txRestEndOfFile:
      case txFinished:
        break;
      case txHandshake:
      case txReplyPending:
      case txEndOfFileReply:
        if (!P.Port->CharReady()) return 0;
        break;
      default:
        return 0;
    }
    t = Avail(P);
  }
}

}  // namespace zc
