#include "transfer/xymodem/XmodemEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/xymodem/YmodemHeader.h"

namespace zc {
namespace {

std::uint16_t Avail(const TProtocolData& P) { return static_cast<std::uint16_t>(P.AvailTrigger); }
std::uint16_t Timeout(const TProtocolData& P) { return static_cast<std::uint16_t>(P.TimeoutTrigger); }

// Relies on the Xmodem and Ymodem type constants forming one unbroken range from ptXmodem to
// ptYmodemG.
bool IsXYType(std::uint16_t type) { return type >= ptXmodem && type <= ptYmodemG; }

void CountBlockError(TProtocolData& P, std::uint16_t status) {
  // BlockErrors is measured against the limit and starts again with each block read; TotalErrors
  // keeps running for the file.
  ++P.BlockErrors;
  ++P.TotalErrors;
  P.ProtocolStatus = status;
  P.ForceStatus = true;
}

// Output room for the block: waits for the trigger unless the room is there.
void WaitFreeSpace(TProtocolData& P) {
  TXmodemData& x = XData(P);
  x.XmodemState = txWaitFreeSpace;
  XmodemArmTimeout(P, P.TransmitTimeout);
  // The 5 extra bytes are the 3 header bytes and a 2-byte CRC, so a 1024-byte block waits for 1029
  // free bytes. With a checksum this asks for one byte more than needed.
  const std::uint32_t room = P.BlockLength + 5u;
  P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger), static_cast<std::uint16_t>(room), true);
  // Room that is there already moves on at once, without counting on the trigger to report it.
  if (P.Port->OutBuffFree() >= room) x.XmodemState = txSendBlock;
}

void SendEOT(TProtocolData& P, bool reset) {
  TXmodemData& x = XData(P);
  P.ProtocolStatus = psOK;
  // The first EOT starts with fresh counters; repeated ones keep them, so that the tries add up to
  // a limit.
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
  // The byte is peeked at first, so a CAN or an unknown byte stays in the buffer for the normal
  // reply handling.
  if (x.StaleAnswers == 0 || P.Port->PeekChar(c, 1) != 0 || (c != kACK && c != kNAK)) return false;
  P.Port->GetChar(c);
  --x.StaleAnswers;
  // Remembered for the time-out branch of XmodemTransmit, which then expects no late answer from
  // the last copy.
  x.StaleTaken = true;
  return true;
}

// A NAK (or a byte changed on the line) that may be the receiver's own
// time-out NAK crossing a resend, or that answers an older copy while a newer
// one is on its way: nothing goes again for it.
bool SkipOlderCopyNak(TProtocolData& P) {
  TXmodemData& x = XData(P);
  std::uint8_t c = 0;
  // With one copy out and no crossing NAK expected, the byte is that copy's answer and is left
  // alone. ACK and CAN are left too: an ACK settles the block whichever copy it answers, and a
  // cancel must not be lost.
  if ((x.Unanswered < 2 && !x.CrossingNak) || P.Port->PeekChar(c, 1) != 0 || c == kACK || c == kCAN) return false;
  P.Port->GetChar(c);
  // Whatever it answers, no late answer of a copy from before the time-out
  // follows it.
  if (x.Unanswered >= 2) --x.Unanswered;
  x.CrossingNak = false;
  return true;
}

// Returns true when the receiver has settled the matter, by ACK or by cancel. False means another
// EOT is due, unless P.LastError was set on the way, which the caller checks.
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
      // A receiver may refuse the first EOT to make sure of it, as XmodemReceive does, so two NAKs
      // just bring another EOT. The third gives up.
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
  // A FinishWait that was set replaces the estimate below.
  if (P.FinishWait != 0) return P.FinishWait;
  const std::uint32_t cps = std::max<std::uint32_t>(P.ActualCPS, 1);
  const std::uint32_t size = P.Port->OutBuffUsed() + P.Port->OutBuffFree();
  // Buffer size over speed gives whole seconds, turned into ticks at 18.2 a second, plus the block
  // wait, all doubled. For 4096 bytes at 1000 a second: 4 * 182 / 10 = 72, plus 91 is 163, so 326
  // ticks. The minimum speed of 1 above prevents a division by zero.
  return static_cast<std::int32_t>((size / cps * 182 / 10 + XData(P).BlockWait) * 2);
}

void TransmitFinished(TProtocolData& P, bool nested) {
  TXmodemData& x = XData(P);
  // After a failure the leftover input is dropped. After a good end it is kept, as it may already
  // belong to what comes next.
  if (!(P.ProtocolStatus == psEndFile && P.LastError == 0)) P.Port->FlushInBuffer();
  P.FinishReadProc(P);
  if (P.LogProc) P.LogProc(P, P.ProtocolStatus == psEndFile && P.LastError == 0 ? lfTransmitOk : lfTransmitFail);
  P.DataBlock = nullptr;
  x.XmodemState = txDone;
  // A nested transfer reports an intermediate status and leaves the last status and the end of the
  // protocol to its caller.
  if (nested) {
    if (P.StatusProc) P.StatusProc(P, soMiddle);
  } else {
    ShowLastStatus(P);
    FinishProtocol(P);
  }
}

// Ends the receive side without touching the file: the states that got as far as opening one call
// FinishWriteProc before they come here.
void ReceiveEnd(TProtocolData& P, bool nested) {
  P.DataBlock = nullptr;
  XData(P).XmodemState = rxDone;
  if (!nested) {
    ShowLastStatus(P);
    FinishProtocol(P);
  }
}

// ---- engine table entry ----------------------------------------------------------------

int XmodemInit(TProtocolData& P, std::uint16_t type) {
  // Turns the type into mode flags: ptXmodem means checksum and short blocks, ptXmodem1KG means
  // CRC, 1K and G. The type itself is then worked out again from the flags by XmodemDeriveType.
  return XmodemReinit(P, type != ptXmodem, type == ptXmodem1K || type == ptXmodem1KG, type == ptXmodem1KG);
}

const TProtocolEngine kXmodemEngine = {
    "xmodem",      ptXmodem,       ptXmodem1KG,           XmodemInit,     nullptr,         XmodemPrepareReceive,
    XmodemReceive, XmodemPrepareTransmit, XmodemTransmit, XYmodemSetOption, XYmodemGetOption};

}  // namespace

ZC_PROTOCOL_ENGINE(xmodem, kXmodemEngine);

// ---- settings ------------------------------------------------------------------------------

int XYmodemSetOption(TProtocolData& P, TEngineOption option, std::uint32_t value) {
  if (!P.Engine || !IsXYType(P.ProtocolType)) return ecBadProtocolFunction;
  switch (option) {
    case eoXYmodemBlockWait:
      XData(P).BlockWait = static_cast<std::uint16_t>(value);
      return 0;
    case eoBlockCheckMethod:
      if (value == bcmCrc16) return XmodemSetCRC(P, true);
      if (value == bcmChecksum) return XmodemSetCRC(P, false);
      // Other check methods are ignored without an error.
      return 0;
    default:
      return 0;
  }
}

bool XYmodemGetOption(TProtocolData& P, TEngineOption option, std::uint32_t& value) {
  if (!P.Engine || !IsXYType(P.ProtocolType) || option != eoXYmodemBlockWait) return false;
  value = XData(P).BlockWait;
  return true;
}


bool IsYmodemType(std::uint16_t type) { return type == ptYmodem || type == ptYmodemG; }

// Tests the flags from the simplest mode upwards, so 1K counts just with CRC, and G just with
// both. CRC and 1K without G give ptYmodem for a Ymodem type and ptXmodem1K otherwise. The family
// is read from the old type, so that must happen before it is overwritten.
void XmodemDeriveType(TProtocolData& P) {
  const TXmodemData& x = XData(P);
  const bool ymodem = IsYmodemType(P.ProtocolType);
  std::uint16_t type;
  if (!x.CRCMode) type = ptXmodem;
  else if (!x.OneKMode) type = ptXmodemCRC;
  else if (!x.GMode) type = ymodem ? ptYmodem : ptXmodem1K;
  else type = ymodem ? ptYmodemG : ptXmodem1KG;
  P.ProtocolType = type;
}

int InitXmodemData(TProtocolData& P, bool CRC, bool OneK, bool G) {
  // An engine part that exists already is kept, with its other fields untouched; XmodemReinit is
  // the way to get a fresh one.
  if (!P.Engine) {
    std::unique_ptr<TXmodemData> x(new (std::nothrow) TXmodemData);
    if (!x) return ecOutOfMemory;
    P.Engine = std::move(x);
  }
  // A Ymodem type survives. Anything else becomes ptXmodem, since the setters below refuse types
  // outside the family.
  if (!IsYmodemType(P.ProtocolType)) P.ProtocolType = ptXmodem;
  // CRC goes first because XmodemSetCRC honours a request for checksums just while the type is a
  // plain one; 1K and G then switch CRC on again if they need it.
  XmodemSetCRC(P, CRC);
  XmodemSet1K(P, OneK);
  XmodemSetG(P, G);
  TXmodemData& x = XData(P);
  // 91 ticks are 5 seconds at 18.2 ticks a second.
  x.BlockWait = 91;
  // G mode gets its limit of 0 later, when the transfer starts moving, so the handshake can still
  // be retried.
  if (!x.GMode) x.MaxBlockErrors = 5;
  P.Overhead = 5;
  P.TurnDelay = x.GMode ? 0 : 1000;
  P.FinishWait = 0;
  SetDefaultFileProcs(P);
  return 0;
}

int XmodemReinit(TProtocolData& P, bool CRC, bool OneK, bool G) {
  // A fresh engine part: the Xmodem fields alone.
  std::unique_ptr<TXmodemData> x(new (std::nothrow) TXmodemData);
  // The old engine part is still in place when the memory runs out.
  if (!x) return ecOutOfMemory;
  P.Engine = std::move(x);
  // Clears a Ymodem type, which InitXmodemData would otherwise keep.
  P.ProtocolType = ptXmodem;
  return InitXmodemData(P, CRC, OneK, G);
}

int XmodemSetCRC(TProtocolData& P, bool On) {
  if (!IsXYType(P.ProtocolType)) return ecBadProtocolFunction;
  TXmodemData& x = XData(P);
  const std::uint16_t t = P.ProtocolType;
  // Checksums are possible with the two plain types alone. For the others a request to turn CRC
  // off still returns 0, but CRC stays on.
  x.CRCMode = (t == ptXmodem || t == ptXmodemCRC) ? On : true;
  if (x.OneKMode) x.CRCMode = true;
  P.BlockCheckMethod = x.CRCMode ? bcmCrc16 : bcmChecksum;
  XmodemDeriveType(P);
  return 0;
}

int XmodemSet1K(TProtocolData& P, bool On) {
  if (!IsXYType(P.ProtocolType)) return ecBadProtocolFunction;
  TXmodemData& x = XData(P);
  // Turning 1K on brings CRC with it; turning it off goes back to 128-byte blocks and leaves the
  // CRC setting as it was.
  x.OneKMode = On;
  if (On) {
    P.BlockLength = 1024;
    x.StartChar = kSTX;
    x.CRCMode = true;
    P.BlockCheckMethod = bcmCrc16;
  } else {
    P.BlockLength = 128;
    x.StartChar = kSOH;
  }
  XmodemDeriveType(P);
  return 0;
}

// Turning G on forces 1K blocks and so CRC. Turning it off keeps both, so ptXmodem1KG becomes
// ptXmodem1K, and restores the error limit that a running G transfer sets to 0.
int XmodemSetG(TProtocolData& P, bool On) {
  if (!IsXYType(P.ProtocolType)) return ecBadProtocolFunction;
  TXmodemData& x = XData(P);
  x.GMode = On;
  if (On) {
    XmodemSet1K(P, true);
    P.TurnDelay = 0;
  } else {
    P.TurnDelay = 1000;
    x.MaxBlockErrors = 5;
  }
  XmodemDeriveType(P);
  return 0;
}

// ---- shared steps -------------------------------------------------------------------------

void XmodemCancel(TProtocolData& P) {
  static const std::uint8_t kCancel[] = {kCAN, kCAN, kCAN, kBS, kBS, kBS};
  // Waiting output is thrown away first, or the other side would get the rest of a block before
  // the cancel. Three CANs are what XmodemProcessStartChar needs to accept one.
  P.Port->FlushOutBuffer();
  P.Port->PutBlock(kCancel);
  P.ForceStatus = true;
}

void XmodemArmTimeout(TProtocolData& P, std::int32_t ticks) {
  // A wait of 0 or less becomes one tick, so a time-out is still armed.
  P.Port->SetTimerTrigger(Timeout(P), std::max<std::int32_t>(ticks, 1), true);
}

// Sets the trigger for an empty output buffer and returns true when it is empty already. The
// caller then moves on itself instead of waiting for the trigger.
bool XmodemArmDrained(TProtocolData& P) {
  P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffUsedTrigger), 0, true);
  return P.Port->OutBuffUsed() == 0;
}

bool XmodemHandshakeStep(TProtocolData& P) {
  // With a HandshakeRetry of 10, calls 1 to 10 arm the timer and the 11th reports the time-out.
  // Both silence and wrong bytes use up a try.
  if (++P.HandshakeAttempt > P.HandshakeRetry) {
    ReportProtocolError(P, ecTimeout);
    return false;
  }
  XmodemArmTimeout(P, P.HandshakeWait);
  // The first call opens the handshake and is no error; each later one means that a try failed.
  if (P.HandshakeAttempt > 1) {
    ++P.BlockErrors;
    ++P.TotalErrors;
    P.ForceStatus = true;
  }
  return true;
}

// Lets the receiver's request choose the check method and streaming. On false, psCancelRequested
// in ProtocolStatus ends the transfer, while other values cost the caller one handshake try.
bool XmodemGetHandshake(TProtocolData& P) {
  TXmodemData& x = XData(P);
  std::uint8_t c = 0;
  if (P.Port->GetChar(c) < 0) return false;
  P.ProtocolStatus = psOK;
  switch (c) {
    case kNAK:
      // Ymodem always carries CRCs: a NAK here is no handshake.
      if (IsYmodemType(P.ProtocolType)) {
        P.ProtocolStatus = psProtocolError;
        P.ForceStatus = true;
        break;
      }
      P.BlockCheckMethod = bcmChecksum;
      x.CRCMode = false;
      if (x.GMode) XmodemSetG(P, false);
      break;
    case kCrcStart:
      P.BlockCheckMethod = bcmCrc16;
      x.CRCMode = true;
      // A receiver that asks for "C" acknowledges every block: no streaming.
      if (x.GMode) XmodemSetG(P, false);
      break;
    case kStreamStart:
      P.BlockCheckMethod = bcmCrc16;
      x.CRCMode = true;
      // Set directly, as XmodemSetG would force 1K blocks: a sender set to 128 bytes keeps that
      // length while streaming.
      x.GMode = true;
      P.TurnDelay = 0;
      break;
    case kCAN:
      P.ProtocolStatus = psCancelRequested;
      P.ForceStatus = true;
      break;
    default:
      P.ProtocolStatus = psProtocolError;
      P.ForceStatus = true;
      break;
  }
  if (P.ProtocolStatus != psOK) return false;
  // The request may have changed the flags, so the type has to follow.
  XmodemDeriveType(P);
  return true;
}

bool XmodemTakeWaitingRequest(TProtocolData& P) {
  // A receiver repeats its request while it waits, so one that started
  // first has requests waiting: the last one is answered at once (the
  // others would read as the first block's answers). Anything else, or
  // requests mixed with other bytes, is left from before (a screen, an
  // earlier transfer) and could pick the wrong mode: dropped, as the next
  // request is sure to come.
  TXmodemData& x = XData(P);
  // The look happens once; later requests go straight to XmodemGetHandshake.
  x.StartLook = false;
  std::uint8_t first = 0;
  if (P.Port->PeekChar(first, 1) != 0) return false;
  bool requests = first == kCrcStart || first == kNAK || first == kStreamStart;
  std::uint32_t n = 1;
  // PeekChar counts from 1, so this looks at the second byte and onwards until none is left or one
  // differs. Three waiting "C" end with n at 3.
  for (std::uint8_t c = 0; requests && P.Port->PeekChar(c, n + 1) == 0; ++n) requests = c == first;
  if (!requests) {
    P.Port->FlushInBuffer();
    return false;
  }
  // Leaves exactly one request in the buffer for XmodemGetHandshake to read.
  for (std::uint8_t c = 0; n > 1; --n) P.Port->GetChar(c);
  return true;
}

bool XmodemTransmitBlock(TProtocolData& P, const std::uint8_t* Block) {
  TXmodemData& x = XData(P);
  // The test is "more than", so with a limit of 5 the sixth failure of a block gets here.
  if (P.BlockErrors > x.MaxBlockErrors) {
    if (x.OneKMode && P.BlockLength == 1024) {
      // Long blocks may be too much for a noisy line, so the sender drops to 128 bytes with a
      // fresh error count before it gives up. This sends the first 128 bytes of the data already
      // read. FileOffset then grows by 128 and stays below BlockEnd, so FileSent keeps the rest of
      // the data from being lost even if this was the last read.
      P.BlockLength = 128;
      x.StartChar = kSOH;
      P.BlockErrors = 0;
    } else {
      XmodemCancel(P);
      ReportProtocolError(P, ecTooManyErrors);
      return false;
    }
  }
  // The number on the wire is the low byte: block 256 goes out as 0.
  const std::size_t n = BuildXmodemBlock(x.Wire.data(), static_cast<std::uint8_t>(P.BlockNumber), Block,
                                         P.BlockLength, x.CRCMode);
  const int r = P.Port->PutBlock({x.Wire.data(), n});
  if (r < 0) {
    ReportProtocolError(P, r);
    return false;
  }
  return true;
}

// Settles the block just sent: on true the counters and FileOffset have moved past it, on false
// they are unchanged and ProtocolStatus gives the reason if a byte was read.
bool XmodemProcessReply(TProtocolData& P) {
  TXmodemData& x = XData(P);
  if (x.GMode) {
    std::uint8_t c = 0;
    // Streaming waits for no answer. No byte, or a byte other than CAN and NAK, lets the block
    // count as accepted; a NAK ends the transfer because nothing is sent twice in this mode.
    if (P.Port->CharReady() && P.Port->GetChar(c) == 0 && (c == kCAN || c == kNAK)) {
      P.ProtocolStatus = psCancelRequested;
      P.ForceStatus = true;
      return false;
    }
  } else {
    std::uint8_t c = 0;
    if (P.Port->GetChar(c) < 0) return false;
    if (c == kCAN) {
      P.ProtocolStatus = psCancelRequested;
      P.ForceStatus = true;
      return false;
    }
    if (c != kACK) {
      // An unknown byte is handled like a NAK, as it may be an answer damaged on the line; just
      // the reported status differs.
      CountBlockError(P, c == kNAK ? psBlockCheckError : psProtocolError);
      return false;
    }
  }
  // Counted as sent: the file's bytes of the block, not its padding.
  const std::uint32_t len = P.BlockLength;
  std::uint32_t data = len;
  // With FileOffset 2048, BlockEnd 2148 and 1024-byte blocks, 100 bytes are counted, while
  // FileOffset still moves on by the full 1024.
  if (P.FileOffset < x.BlockEnd) data = std::min(len, x.BlockEnd - P.FileOffset);
  P.ProtocolStatus = psOK;
  P.BytesTransferred += data;
  const std::uint32_t left = P.BytesRemaining;
  // Stops at 0, since an unsigned value would wrap if the file grew beyond the announced size.
  P.BytesRemaining = left > data ? left - data : 0;
  ++P.BlockNumber;
  P.FileOffset += len;
  return true;
}

// Counts a failed wait on the receiving side; true means that the limit is passed and the caller
// has to end the transfer.
bool XmodemCountError(TProtocolData& P) {
  ++P.BlockErrors;
  ++P.TotalErrors;
  if (P.BlockErrors > XData(P).MaxBlockErrors) {
    ReportProtocolError(P, ecTooManyErrors);
    P.ProtocolStatus = psProtocolError;
    P.ForceStatus = true;
    return true;
  }
  return false;
}

void XmodemSendReply(TProtocolData& P, std::uint8_t C) {
  // In G mode the sender streams on without ACKs, so they are swallowed here; other replies still
  // go out.
  if (C == kACK && XData(P).GMode) return;
  P.Port->PutChar(C);
}

bool XmodemGetStartChar(TProtocolData& P, std::uint8_t& C) {
  TXmodemData& x = XData(P);
  P.ProtocolStatus = psOK;
  P.BlockErrors = 0;
  std::uint8_t c = 0;
  // Skips bytes until one can start a block, an end or a cancel. False means that the input ran
  // dry, and the caller stays in its state.
  while (P.Port->GetChar(c) == 0) {
    if (c == kSOH || c == kSTX || c == kEOT || c == kCAN) {
      C = c;
      return true;
    }
    P.ProtocolStatus = psProtocolError;
    P.ForceStatus = true;
    // Noise in between breaks a series: EOT and CAN have to be counted again from the start.
    x.EOTCount = 0;
    x.CANCount = 0;
  }
  return false;
}

// Returns 1 or 2 when a block of 128 or 1024 bytes begins, 3 for a cancel, 4 for the end of the
// file and 0 to keep waiting. XmodemReceive picks its next state by these numbers.
int XmodemProcessStartChar(TProtocolData& P, std::uint8_t C) {
  TXmodemData& x = XData(P);
  switch (C) {
    case kSOH:
    case kSTX:
      // The start character sets the length for each block, so the sender may switch between long
      // and short ones.
      P.BlockLength = C == kSOH ? 128 : 1024;
      P.CollectCount = 0;
      return C == kSOH ? 1 : 2;
    case kEOT:
      // A sender's EOT comes alone, and not before the size it announced:
      // one inside a burst of bytes is noise and must not end the file.
      if (P.Port->CharReady() || (x.SizeKnown && P.BytesTransferred < x.ExpectedSize)) {
        P.ProtocolStatus = psProtocolError;
        P.ForceStatus = true;
        x.EOTCount = 0;
        return 0;
      }
      x.CANCount = 0;
      // The first EOT is refused and just its repeat is accepted, so a single stray byte cannot
      // end the file. If no repeat comes, the time-out in XmodemReceive accepts the first one
      // after all.
      if (++x.EOTCount == 1) {
        P.Port->PutChar(kNAK);
        XmodemArmTimeout(P, x.BlockWait);
        return 0;
      }
      P.ProtocolStatus = psEndFile;
      P.Port->PutChar(kACK);
      return 4;
    case kCAN:
      x.EOTCount = 0;
      // Three CANs are needed, as one or two could be line noise.
      if (++x.CANCount >= 3) {
        XmodemCancel(P);
        P.ProtocolStatus = psCancelRequested;
        return 3;
      }
      return 0;
    default:
      return 0;
  }
}

namespace {

// Ymodem: the batch's closing header (block 0, all zeros, sound) where the
// file's second EOT was awaited. Taken as the file's end only once the first
// EOT came after all the announced bytes.
bool IsClosingHeaderAfterEOT(TProtocolData& P, const std::uint8_t* Block) {
  const TXmodemData& x = XData(P);
  if (!IsYmodemType(P.ProtocolType) || x.EOTCount == 0 || !x.SizeKnown || P.BytesTransferred < x.ExpectedSize ||
      P.BlockLength != 128 || Block[0] != 0)
    return false;
  return CheckXmodemBlock(Block, P.BlockLength, x.CRCMode, 0, false) == TBlockVerdict::Good &&
         ParseYmodemHeader(Block + 2, P.BlockLength).EndOfBatch;
}

// A block that may follow: the one expected, or the one before (a repeat).
bool HeaderFits(const TProtocolData& P, const std::uint8_t* Block) {
  const auto n = Block[0];
  if (Block[1] != static_cast<std::uint8_t>(255 - n)) return false;
  const auto expected = static_cast<std::uint8_t>(P.BlockNumber);
  // With block 5 expected, the pairs 5/250 and 4/251 fit. Block 0 at the very start has no block
  // before it.
  return n == expected || (P.BlockNumber != 0 && n == static_cast<std::uint8_t>(expected - 1));
}

}  // namespace

TCollect XmodemCollectBlock(TProtocolData& P, std::uint8_t* Block) {
  TXmodemData& x = XData(P);
  x.ReplyChar = kNAK;
  for (;;) {
    // CheckBytes includes the number and its complement: a 128-byte block with CRC needs 128 + 4 =
    // 132 bytes after the start character.
    const std::uint16_t want = static_cast<std::uint16_t>(P.BlockLength + x.CheckBytes);
    if (P.CollectCount < want) {
      const std::size_t got =
          P.Port->GetBlock({Block + P.CollectCount, static_cast<std::size_t>(want - P.CollectCount)});
      P.CollectCount = static_cast<std::uint16_t>(P.CollectCount + got);
    }
    // Until both number and complement are in, a block cannot be judged and simply collects on.
    if (!x.Resync || P.CollectCount < 2 || HeaderFits(P, Block))
      return P.CollectCount >= want ? TCollect::Complete : TCollect::More;
    // After a damaged block the tail of its resend may still come in, and
    // its data holds start bytes. Answering those false blocks with NAKs
    // would have the sender send the block again for each of them, so a
    // start byte is taken only with a fitting number after it.
    const std::uint8_t* end = Block + P.CollectCount;
    const std::uint8_t* next = std::find_if(static_cast<const std::uint8_t*>(Block), end, [](std::uint8_t c) { return c == kSOH || c == kSTX; });
    if (next == end) {
      P.CollectCount = 0;
      return TCollect::NoBlock;
    }
    // The start byte found may announce the other length, so the wanted size is worked out again
    // in the next pass. Each pass drops at least this start byte.
    P.BlockLength = *next == kSOH ? 128 : 1024;
    P.CollectCount = static_cast<std::uint16_t>(end - next - 1);
    // Source and target overlap, which memcpy would not allow.
    std::memmove(Block, next + 1, P.CollectCount);
    XmodemArmTimeout(P, x.BlockWait);
  }
}

// Turns the verdict on a collected block into a reply and a status. Count stays 0 unless the block
// is new and sound, and just then does ProtocolStatus become psOK, which is the caller's sign to
// write the data.
void XmodemProcessBlock(TProtocolData& P, const std::uint8_t* Block, std::uint16_t& Count, std::uint8_t& Reply) {
  TXmodemData& x = XData(P);
  Count = 0;
  Reply = kNAK;
  const TBlockVerdict v = CheckXmodemBlock(Block, P.BlockLength, x.CRCMode, static_cast<std::uint8_t>(P.BlockNumber),
                                           P.BlockNumber != 0);
  switch (v) {
    case TBlockVerdict::BadComplement:
    case TBlockVerdict::BadCheck:
      // Damaged on the line: NAK and take the block again.
      x.Resync = true;
      ++P.BlockErrors;
      ++P.TotalErrors;
      // What is left of the damaged block would otherwise be searched for start characters.
      P.Port->FlushInBuffer();
      P.ProtocolStatus = psBlockCheckError;
      P.ForceStatus = true;
      return;
    case TBlockVerdict::Repeated:
      x.Resync = false;
      // The sender missed the first ACK and must get another, or it would repeat the block until
      // it gives up. The data is not written again.
      Reply = kACK;
      P.BlockErrors = 0;
      P.ProtocolStatus = psDuplicateBlock;
      P.ForceStatus = true;
      return;
    case TBlockVerdict::OutOfSequence:
      ++P.BlockErrors;
      ++P.TotalErrors;
      // A resend cannot close a gap in the numbers, so the transfer is cancelled. The caller sends
      // no reply after this status.
      XmodemCancel(P);
      P.ProtocolStatus = psSequenceError;
      ReportProtocolError(P, ecSequenceError);
      return;
    case TBlockVerdict::Good:
      break;
  }
  x.Resync = false;
  Reply = kACK;
  ++P.BlockNumber;
  // Whole blocks are counted, padding included. For an announced size of 1000, the eighth 128-byte
  // block brings this to 1024, and from then on XmodemProcessStartChar accepts an EOT.
  P.BytesTransferred += P.BlockLength;
  const std::uint32_t left = P.BytesRemaining;
  P.BytesRemaining = left > P.BlockLength ? left - P.BlockLength : 0;
  P.BlockErrors = 0;
  P.LastError = 0;
  P.ProtocolStatus = psOK;
  P.ForceStatus = true;
  Count = P.BlockLength;
}

// ---- sender -----------------------------------------------------------------------------------

void XmodemPrepareTransmit(TProtocolData& P) {
  TXmodemData& x = XData(P);
  ResetStatus(P);
  ShowFirstStatus(P);
  std::string name;
  // Both a refusal and an empty name mean that there is no file to send.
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
  // An error already reported by the file selection is kept.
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

// ---- receiver ----------------------------------------------------------------------------------

void XmodemPrepareReceive(TProtocolData& P) {
  TXmodemData& x = XData(P);
  x.XmodemState = rxInitial;
  P.DataBlock = nullptr;
  ResetStatus(P);
  ShowFirstStatus(P);
  P.ForceStatus = false;
  P.TimerStarted = false;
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
    if (stop != TFrameStop::None) x.XmodemState = rxFinished;
  }
  for (;;) {
    FrameStatus(P, t);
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
        x.CheckBytes = x.CRCMode ? 4 : 3;
        break;
      }
      case rxWaitForHSReply:
        if (avail) {
          x.XmodemState = rxWaitForBlockStart;
        } else if (t == Timeout(P)) {
          if (XmodemCountError(P)) {
            x.XmodemState = rxFinished;
            break;
          }
          // An old sender that knows no CRC: checksums after four tries (not for Ymodem).
          if (x.ReplyChar == kCrcStart && P.BlockErrors > 3 && !IsYmodemType(P.ProtocolType)) {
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
            if (x.GMode) x.MaxBlockErrors = 0;
          }
          std::uint8_t c = 0;
          if (!XmodemGetStartChar(P, c)) break;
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
            x.QuietNak = x.ReplyChar == kNAK;
            x.XmodemState = rxWaitForHSReply;
            XmodemArmTimeout(P, x.BlockWait);
          } else {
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
          x.Resync = true;
          if (!x.QuietNak) P.Port->PutChar(kNAK);
          x.QuietNak = true;
          P.ProtocolStatus = psTimeout;
          x.XmodemState = rxWaitForBlockStart;
          XmodemArmTimeout(P, x.BlockWait);
        }
        break;
      case rxProcessBlock: {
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
        if (P.LogProc) P.LogProc(P, P.ProtocolStatus == psEndFile && P.LastError == 0 ? lfReceiveOk : lfReceiveFail);
        ReceiveEnd(P, nested);
        return 1;
      case rxDone:
        return 1;
      default:
        return 0;
    }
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
    t = Avail(P);
  }
}

}  // namespace zc
