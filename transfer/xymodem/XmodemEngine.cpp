#include "transfer/xymodem/XmodemEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/xymodem/XmodemInternal.h"

namespace zc {

using namespace xmodem_internal;

namespace {

bool IsXYType(std::uint16_t type) { return type >= ptXmodem && type <= ptYmodemG; }

// ---- engine table entry ----------------------------------------------------------------

int XmodemInit(TProtocolData& P, std::uint16_t type) {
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
  if (!P.Engine) {
    std::unique_ptr<TXmodemData> x(new (std::nothrow) TXmodemData);
    if (!x) return ecOutOfMemory;
    P.Engine = std::move(x);
  }
  if (!IsYmodemType(P.ProtocolType)) P.ProtocolType = ptXmodem;
  XmodemSetCRC(P, CRC);
  XmodemSet1K(P, OneK);
  XmodemSetG(P, G);
  TXmodemData& x = XData(P);
  x.BlockWait = 91;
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
  if (!x) return ecOutOfMemory;
  P.Engine = std::move(x);
  P.ProtocolType = ptXmodem;
  return InitXmodemData(P, CRC, OneK, G);
}

int XmodemSetCRC(TProtocolData& P, bool On) {
  if (!IsXYType(P.ProtocolType)) return ecBadProtocolFunction;
  TXmodemData& x = XData(P);
  const std::uint16_t t = P.ProtocolType;
  x.CRCMode = (t == ptXmodem || t == ptXmodemCRC) ? On : true;
  if (x.OneKMode) x.CRCMode = true;
  P.BlockCheckMethod = x.CRCMode ? bcmCrc16 : bcmChecksum;
  XmodemDeriveType(P);
  return 0;
}

int XmodemSet1K(TProtocolData& P, bool On) {
  if (!IsXYType(P.ProtocolType)) return ecBadProtocolFunction;
  TXmodemData& x = XData(P);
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
  P.Port->FlushOutBuffer();
  P.Port->PutBlock(kCancel);
  P.ForceStatus = true;
}

void XmodemArmTimeout(TProtocolData& P, std::int32_t ticks) {
  P.Port->SetTimerTrigger(Timeout(P), std::max<std::int32_t>(ticks, 1), true);
}

bool XmodemArmDrained(TProtocolData& P) {
  P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffUsedTrigger), 0, true);
  return P.Port->OutBuffUsed() == 0;
}

bool XmodemHandshakeStep(TProtocolData& P) {
  if (++P.HandshakeAttempt > P.HandshakeRetry) {
    ReportProtocolError(P, ecTimeout);
    return false;
  }
  XmodemArmTimeout(P, P.HandshakeWait);
  if (P.HandshakeAttempt > 1) {
    ++P.BlockErrors;
    ++P.TotalErrors;
    P.ForceStatus = true;
  }
  return true;
}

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
  x.StartLook = false;
  std::uint8_t first = 0;
  if (P.Port->PeekChar(first, 1) != 0) return false;
  bool requests = first == kCrcStart || first == kNAK || first == kStreamStart;
  std::uint32_t n = 1;
  for (std::uint8_t c = 0; requests && P.Port->PeekChar(c, n + 1) == 0; ++n) requests = c == first;
  if (!requests) {
    P.Port->FlushInBuffer();
    return false;
  }
  for (std::uint8_t c = 0; n > 1; --n) P.Port->GetChar(c);
  return true;
}

bool XmodemTransmitBlock(TProtocolData& P, const std::uint8_t* Block) {
  TXmodemData& x = XData(P);
  if (P.BlockErrors > x.MaxBlockErrors) {
    if (x.OneKMode && P.BlockLength == 1024) {
      P.BlockLength = 128;
      x.StartChar = kSOH;
      P.BlockErrors = 0;
    } else {
      XmodemCancel(P);
      ReportProtocolError(P, ecTooManyErrors);
      return false;
    }
  }
  const std::size_t n = BuildXmodemBlock(x.Wire.data(), static_cast<std::uint8_t>(P.BlockNumber), Block,
                                         P.BlockLength, x.CRCMode);
  const int r = P.Port->PutBlock({x.Wire.data(), n});
  if (r < 0) {
    ReportProtocolError(P, r);
    return false;
  }
  return true;
}

bool XmodemProcessReply(TProtocolData& P) {
  TXmodemData& x = XData(P);
  if (x.GMode) {
    std::uint8_t c = 0;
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
      CountBlockError(P, c == kNAK ? psBlockCheckError : psProtocolError);
      return false;
    }
  }
  // Counted as sent: the file's bytes of the block, not its padding.
  const std::uint32_t len = P.BlockLength;
  std::uint32_t data = len;
  if (P.FileOffset < x.BlockEnd) data = std::min(len, x.BlockEnd - P.FileOffset);
  P.ProtocolStatus = psOK;
  P.BytesTransferred += data;
  const std::uint32_t left = P.BytesRemaining;
  P.BytesRemaining = left > data ? left - data : 0;
  ++P.BlockNumber;
  P.FileOffset += len;
  return true;
}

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
  if (C == kACK && XData(P).GMode) return;
  P.Port->PutChar(C);
}

bool XmodemGetStartChar(TProtocolData& P, std::uint8_t& C) {
  TXmodemData& x = XData(P);
  P.ProtocolStatus = psOK;
  P.BlockErrors = 0;
  std::uint8_t c = 0;
  while (P.Port->GetChar(c) == 0) {
    if (c == kSOH || c == kSTX || c == kEOT || c == kCAN) {
      C = c;
      return true;
    }
    P.ProtocolStatus = psProtocolError;
    P.ForceStatus = true;
    x.EOTCount = 0;
    x.CANCount = 0;
  }
  return false;
}

int XmodemProcessStartChar(TProtocolData& P, std::uint8_t C) {
  TXmodemData& x = XData(P);
  switch (C) {
    case kSOH:
    case kSTX:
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

// A block that may follow: the one expected, or the one before (a repeat).
bool HeaderFits(const TProtocolData& P, const std::uint8_t* Block) {
  const auto n = Block[0];
  if (Block[1] != static_cast<std::uint8_t>(255 - n)) return false;
  const auto expected = static_cast<std::uint8_t>(P.BlockNumber);
  return n == expected || (P.BlockNumber != 0 && n == static_cast<std::uint8_t>(expected - 1));
}

}  // namespace

TCollect XmodemCollectBlock(TProtocolData& P, std::uint8_t* Block) {
  TXmodemData& x = XData(P);
  x.ReplyChar = kNAK;
  for (;;) {
    const std::uint16_t want = static_cast<std::uint16_t>(P.BlockLength + x.CheckBytes);
    if (P.CollectCount < want) {
      const std::size_t got =
          P.Port->GetBlock({Block + P.CollectCount, static_cast<std::size_t>(want - P.CollectCount)});
      P.CollectCount = static_cast<std::uint16_t>(P.CollectCount + got);
    }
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
    P.BlockLength = *next == kSOH ? 128 : 1024;
    P.CollectCount = static_cast<std::uint16_t>(end - next - 1);
    std::memmove(Block, next + 1, P.CollectCount);
    XmodemArmTimeout(P, x.BlockWait);
  }
}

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
      P.Port->FlushInBuffer();
      P.ProtocolStatus = psBlockCheckError;
      P.ForceStatus = true;
      return;
    case TBlockVerdict::Repeated:
      x.Resync = false;
      Reply = kACK;
      P.BlockErrors = 0;
      P.ProtocolStatus = psDuplicateBlock;
      P.ForceStatus = true;
      return;
    case TBlockVerdict::OutOfSequence:
      ++P.BlockErrors;
      ++P.TotalErrors;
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
  P.BytesTransferred += P.BlockLength;
  const std::uint32_t left = P.BytesRemaining;
  P.BytesRemaining = left > P.BlockLength ? left - P.BlockLength : 0;
  P.BlockErrors = 0;
  P.LastError = 0;
  P.ProtocolStatus = psOK;
  P.ForceStatus = true;
  Count = P.BlockLength;
}

}  // namespace zc
