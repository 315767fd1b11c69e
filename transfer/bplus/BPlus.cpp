#include "transfer/bplus/BPlus.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "transfer/bplus/BPlusPackets.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ReceivedName.h"

namespace zc {
namespace {

bool IsBPlus(const TProtocolData& P) { return P.ProtocolType == ptBPlus && P.Engine; }

std::uint8_t BlockSizeForSpeed(std::uint32_t cps) {
  if (cps == 0) return 8;
  if (cps < 31) return 1;
  if (cps <= 120) return 4;
  return 16;
}

void Put(TProtocolData& P, std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::uint8_t> v(bytes);
  P.Port->PutBlock(v);
}

// ---- parameters --------------------------------------------------------------------------

void BSendParams(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BOurMask = kBPlusDefaultMask;
  // The answer itself goes out with every control character quoted.
  std::array<std::uint8_t, 8> all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  BPlusBuildQuoteTable(b.BQuoteTable, all);
  TBPlusSlot& s = b.BSlots[b.BNext];
  const std::uint8_t ours[17] = {1, 2, b.BOurBlockSize, 1, 1, 0, b.BOurMask[0], b.BOurMask[1], b.BOurMask[2],
                                 b.BOurMask[3], b.BOurMask[4], b.BOurMask[5], b.BOurMask[6], b.BOurMask[7],
                                 1, 0, 1};
  std::memcpy(s.Buffer.data(), ours, sizeof ours);
  BSendPacket(P, '+', sizeof ours);
}

void BTakeParams(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  const auto& h = b.BHostParams;
  const std::uint32_t n = b.BHostParamCount;
  b.BSendAhead = n > 0 ? std::min<std::uint8_t>(h[0], 2) : 0;
  b.BRingSize = b.BSendAhead != 0 ? 2 : 1;
  std::uint8_t size = n > 2 ? h[2] : 0;
  if (size == 0) size = 4;
  b.BBlockSize = std::min(size, b.BOurBlockSize);
  P.BlockLength = static_cast<std::uint16_t>(b.BBlockSize * 128);
  b.BCrc = n > 3 && h[3] != 0;
  P.BlockCheckMethod = b.BCrc ? bcmCrc16 : bcmChecksum;
  b.BDownloadResume = n > 14 ? std::min<std::uint8_t>(h[14], 1) : 0;
  BPlusBuildQuoteTable(b.BQuoteTable, b.BOurMask);
  if (n >= 14) {
    std::array<std::uint8_t, 8> hostMask{};
    std::memcpy(hostMask.data(), &h[6], 8);
    BPlusAddQuoteMask(b.BQuoteTable, hostMask);
  }
  b.BNegotiated = true;
}

// ---- the host's transfer request -----------------------------------------------------------

// The file of an upload must lie in the upload folder: the host names it,
// so only its last component counts, and what that names must be a plain
// file whose real place is in the folder (a link in there may lead anywhere).
int UploadPathName(TProtocolData& P, const std::string& name) {
  std::string safe;
  if (P.UploadDirectory.empty() || !SafeReceivedName(name, safe)) return ecFileNotFound;
  P.PathName = AppendBackslashZ(P.UploadDirectory) + safe;
  std::unique_ptr<char, decltype(&std::free)> dir(::realpath(P.UploadDirectory.c_str(), nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> file(::realpath(P.PathName.c_str(), nullptr), &std::free);
  struct stat st{};
  if (!dir || !file || ::stat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ecFileNotFound;
  const std::string inside = AppendBackslashZ(dir.get());
  if (std::string_view(file.get()).substr(0, inside.size()) != inside) return ecFileNotFound;
  return 0;
}

void BPlusPrepareWriting(TProtocolData& P);

int BTakeTransfer(TProtocolData& P, bool& start, bool& upload) {
  TBPlusData& b = BPlus(P);
  const TBPlusSlot& rx = b.BSlots[0];
  start = upload = false;
  if (rx.Length < 1 || (rx.Buffer[0] != 'D' && rx.Buffer[0] != 'U')) {
    BSendFailure(P, "NUnimplemented Transfer Function");
    return ReportProtocolError(P, ecProtocolError);
  }
  if (rx.Length < 2 || (rx.Buffer[1] != 'A' && rx.Buffer[1] != 'B')) {
    BSendFailure(P, "NUnimplemented File Type");
    return ReportProtocolError(P, ecProtocolError);
  }
  b.BDownload = rx.Buffer[0] == 'D';
  SetTickTimer(P.ElapsedTimer, 0);
  P.TimerStarted = true;
  std::string name;
  for (std::size_t i = 2; i < rx.Length && rx.Buffer[i] != 0 && name.size() < kMaxPathName; ++i)
    name += static_cast<char>(rx.Buffer[i]);
  ResetStatus(P);
  if (!b.BDownload) {
    if (P.LogProc) P.LogProc(P, lfTransmitStart);
    P.LastError = 0;
    int r = UploadPathName(P, name);
    if (r == 0) {
      P.PrepareReadProc(P);
      r = P.LastError;
    } else {
      ReportProtocolError(P, r);
    }
    if (r != 0) {
      BSendFailure(P, "AFile Error");
      if (P.LogProc) P.LogProc(P, lfTransmitFail);
      return r;
    }
    P.FileOffset = 0;
    start = upload = true;
    return 0;
  }
  if (P.LogProc) P.LogProc(P, lfReceiveStart);
  if (const int refused = SetReceivedFileName(P, name); refused != 0) {
    BSendFailure(P, "AFile rejected");
    P.ProtocolStatus = psFileRejected;
    ReportProtocolError(P, refused);
    if (P.LogProc) P.LogProc(P, lfReceiveFail);
    return refused;
  }
  std::string path = P.PathName;
  if (P.AcceptProc && !P.AcceptProc(P, path)) {
    P.ProtocolStatus = psFileRejected;
    BSendFailure(P, "AFile rejected");
    return ecFileRejected;
  }
  P.PathName = path.substr(0, kMaxPathName);
  P.LastError = 0;
  BPlusPrepareWriting(P);
  if (P.LastError != 0 || P.ProtocolStatus == psCantWriteFile) {
    BSendFailure(P, "AAborted by user");
    if (P.LogProc) P.LogProc(P, lfReceiveFail);
    return P.LastError != 0 ? static_cast<int>(P.LastError) : ecCantWriteFile;
  }
  start = true;
  return 0;
}

// ---- download preparation and resume ---------------------------------------------------------

void BPlusPrepareWriting(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BResuming = false;
  TReceiveTarget target;
  if (int r = ProbeReceiveFile(P, target); r != 0) {
    if (r == ecCantWriteFile) ReportProtocolError(P, r);
    return;
  }
  const bool exists = target.Exists;
  std::uint16_t action = wfWriteAnyway;
  if (exists) {
    action = AskProtocolResume(P, P.WriteFailAction);
    P.WriteFailAction = action;
  }
  bool exclusive = false;
  switch (action) {
    case wfWriteFail:
      P.ProtocolStatus = psCantWriteFile;
      P.LastError = ecCantWriteFile;
      return;
    case wfWriteResume:
      if (target.Size <= UINT32_MAX) {
        b.BResuming = true;
        break;
      }
      [[fallthrough]];
    case wfWriteNone:
    case wfWriteRename:
      if (exists) {
        std::string renamed = DollarFileName(P.PathName);
        if (renamed.empty()) {
          P.ProtocolStatus = psCantWriteFile;
          P.LastError = ecCantWriteFile;
          return;
        }
        P.PathName = renamed;
        P.ProtocolStatus = psFileRenamed;
        exclusive = true;
      }
      break;
    default:
      break;
  }
  if (!b.BResuming) {
    if (P.StatusProc) P.StatusProc(P, soMiddle);
    if (!CreateReceiveFile(P, exclusive)) return;
    BSendAck(P);
    P.InitialPosition = 0;
    P.BytesTransferred = 0;
    P.BytesRemaining = 0;
    P.FileOffset = 0;
    return;
  }
  // Resume: the check of the part already here goes to the host.
  P.ProtocolStatus = psTryResume;
  if (P.StatusProc) P.StatusProc(P, soMiddle);
  const bool crc = b.BCrc && b.BNegotiated;
  std::uint16_t check = 0xFFFF;
  auto size = static_cast<std::uint32_t>(target.Size);
  int fd = OpenPlainFile(P.PathName, O_RDONLY);
  if (fd < 0) {
    ReportProtocolError(P, fd);
    return;
  }
  TickTimer wait;
  SetTickTimer(wait, SecsToTicks(9));
  std::vector<std::uint8_t> buf(kFileBufferSize);
  std::uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buf.data(), std::min<std::size_t>(buf.size(), size - done));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) check = BPlusUpdateCheck(check, buf[static_cast<std::size_t>(i)], crc);
    done += static_cast<std::uint32_t>(n);
    if (TickTimerDone(wait)) {
      // The host is told to wait while a large file is checked.
      Put(P, {kBpDLE, ';'});
      SetTickTimer(wait, SecsToTicks(9));
      P.ProtocolStatus = psTryResume;
      if (P.StatusProc) P.StatusProc(P, soMiddle);
    }
  }
  ::close(fd);
  size = done;
  char text[64];
  int len = std::snprintf(text, sizeof text, "r%u %u ", size, static_cast<unsigned>(check));
  std::memcpy(b.BSlots[b.BNext].Buffer.data(), text, static_cast<std::size_t>(len));
  BSendPacket(P, 'T', static_cast<std::uint16_t>(len));
  P.ProtocolStatus = psHostResume;
  if (P.StatusProc) P.StatusProc(P, soMiddle);
  P.BytesTransferred = size;
  P.InitialPosition = size;
  P.BytesRemaining = P.FileSize > size ? P.FileSize - size : 0;
  OpenReceiveFileAt(P, size);
}

void BPlusRestartWriting(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  if (P.FileOpen) {
    ::close(P.WorkFile);
    P.WorkFile = -1;
    P.FileOpen = false;
  }
  bool exclusive = false;
  if (P.WriteFailAction == wfWriteRename) {
    std::string renamed = DollarFileName(P.PathName);
    if (!renamed.empty()) {
      P.PathName = renamed;
      P.ProtocolStatus = psFileRenamed;
      exclusive = true;
    }
  }
  if (!CreateReceiveFile(P, exclusive)) {
    if (P.StatusProc) P.StatusProc(P, soMiddle);
    BSendFailure(P, "CCannot create file");
    return;
  }
  P.BytesTransferred = 0;
  P.ProtocolStatus = psResumeBad;
  if (P.StatusProc) P.StatusProc(P, soMiddle);
  b.BResuming = false;
  BSendAck(P);
  SetTickTimer(P.ElapsedTimer, 0);
  P.FileOffset = 0;
  P.InitialPosition = 0;
}

// ---- the machines ---------------------------------------------------------------------------------

enum : std::uint8_t {
  BtStart, BtReadBlock, BtWaitSpace, BtSendData, BtWaitAck, BtSendEof, BtWaitEofAck, BtError, BtWaitErrorAck,
  BtFinish, BtDone
};
enum : std::uint8_t {
  BrStart, BrWaitDle, BrWaitB, BrGetPacket, BrGotPacket, BrTimeout, BrError, BrWaitErrorAck, BrFinish, BrDone
};

void ArmTimer(TProtocolData& P, std::int32_t ticks) {
  P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.TimeoutTrigger), ticks > 0 ? ticks : 1, true);
}

// After a failure packet: keep the error while the host's acknowledgement
// is awaited (at most FinishWait).
// A silent host acknowledges nothing: then the kept error is the
// transfer's at once and false is returned.
bool BeginErrorWait(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  if (P.LastError != 0) b.BSavedError = P.LastError;
  else b.BSavedError = P.ProtocolStatus == psCancelRequested ? ecCancelRequested : ecProtocolError;
  if (P.PeerSilent) {
    P.LastError = b.BSavedError;
    P.ForceStatus = true;
    return false;
  }
  BResetAck(P);
  SetTickTimer(b.BAckTimer, P.FinishWait);
  ArmTimer(P, P.FinishWait);
  return true;
}

// True when the wait is over; the kept error is the transfer's.
bool ErrorAckDone(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  if (BGetAck(P) == TBPlusResult::More) {
    ArmTimer(P, P.FinishWait);
    return false;
  }
  P.LastError = b.BSavedError;
  P.ForceStatus = true;
  return true;
}

// Common start of a machine call: cancel, carrier and the status report.
void Frame(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger, std::uint8_t waitErrorAck,
           std::uint8_t finish, std::uint8_t error) {
  TBPlusData& b = BPlus(P);
  std::uint16_t before = P.ProtocolStatus;
  TFrameStop stop = FrameCheckStop(P, msg, trigger);
  if (stop == TFrameStop::Cancel) {
    if (before == psFileRejected || before == psCancelRequested || b.BState == waitErrorAck) {
      b.BState = finish;
    } else {
      BSendFailure(P, "AAborted by user");
      b.BState = error;
    }
  } else if (stop == TFrameStop::CarrierLost) {
    b.BState = finish;
  }
  if (trigger == P.StatusTrigger || P.ForceStatus) {
    if (b.BSavedError != 0) P.LastError = b.BSavedError;
    if (P.TimerStarted) P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
    FrameStatus(P, trigger);
  }
}

// The host's answer to what was sent: while it is awaited the time-out is
// armed again; when it never came right the host is told so and the sender
// goes to its error state.
TBPlusResult AwaitAck(TProtocolData& P) {
  const TBPlusResult r = BGetAck(P);
  if (r == TBPlusResult::More) {
    ArmTimer(P, P.HandshakeWait);
  } else if (r == TBPlusResult::Failed) {
    BSendFailure(P, "EToo many errors");
    BPlus(P).BState = BtError;
  }
  return r;
}

// Either machine's last step: the last status, what is left on the line
// thrown away.
std::uint16_t EndMachine(TProtocolData& P, std::uint8_t done) {
  ShowLastStatus(P);
  P.Port->FlushInBuffer();
  BPlus(P).BState = done;
  FinishProtocol(P);
  return 1;
}

std::uint16_t BPlusTransmit(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger) {
  TBPlusData& b = BPlus(P);
  if (b.BState == BtDone) return 1;
  trigger = FrameTriggerHandle(P, msg, trigger);
  Frame(P, msg, trigger, BtWaitErrorAck, BtFinish, BtError);
  for (;;) {
    switch (b.BState) {
      case BtStart:
        if (P.StatusProc) P.StatusProc(P, soFirst);
        ++P.InProgress;
        ArmTimer(P, P.HandshakeWait);
        b.BEndOfFile = false;
        b.BState = BtReadBlock;
        break;
      case BtReadBlock: {
        if (b.BEndOfFile) {
          b.BState = BtSendEof;
          break;
        }
        TBPlusSlot& s = b.BSlots[b.BNext];
        std::uint16_t length = FlagIsSet(P.Options, poBP2KTransmit) ? P.BlockLength.load() : 1024;
        if (length > kBPlusSlotSize) length = kBPlusSlotSize;
        b.BEndOfFile = P.ReadProc(P, s.Buffer.data(), length);
        s.Length = length;
        if (P.LastError != 0) {
          BSendFailure(P, "EFile read failure");
          b.BState = BtError;
          break;
        }
        P.FileOffset += length;
        if (length == 0) {
          b.BState = BtSendEof;
          break;
        }
        if (P.Port->OutBuffFree() >= 2u * length + 10) {
          b.BState = BtSendData;
          break;
        }
        ArmTimer(P, P.TransmitTimeout);
        P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger),
                                 static_cast<std::uint16_t>(2 * length + 10), true);
        b.BState = BtWaitSpace;
        return 0;
      }
      case BtWaitSpace:
        if (trigger == P.OutBuffFreeTrigger || P.Port->OutBuffFree() >= 2u * b.BSlots[b.BNext].Length + 10) {
          b.BState = BtSendData;
          break;
        }
        if (trigger == P.TimeoutTrigger) {
          BSendFailure(P, "ETimeout waiting for output buffer space");
          b.BState = BtError;
          break;
        }
        if (P.Port->CharReady() && BGetAck(P) == TBPlusResult::Failed) {
          BSendFailure(P, "EToo many errors");
          b.BState = BtError;
          break;
        }
        return 0;
      case BtSendData:
        BSendPacket(P, 'N', b.BSlots[b.BNext].Length);
        P.ForceStatus = true;
        ArmTimer(P, P.HandshakeWait);
        BResetAck(P);
        b.BState = BtWaitAck;
        break;
      case BtWaitAck: {
        if (b.BOutstanding < b.BRingSize && !P.Port->CharReady()) {
          b.BState = BtReadBlock;
          break;
        }
        const TBPlusResult r = AwaitAck(P);
        if (r == TBPlusResult::More) return 0;
        if (r == TBPlusResult::Failed) break;
        P.BytesTransferred += b.BLastAcked;
        std::uint32_t left = P.BytesRemaining;
        P.BytesRemaining = left > b.BLastAcked ? left - b.BLastAcked : 0;
        P.BlockErrors = 0;
        b.BState = b.BOutstanding > 0 && b.BEndOfFile ? BtWaitAck : BtReadBlock;
        break;
      }
      case BtSendEof:
        if (b.BOutstanding > 0) {
          b.BState = BtWaitAck;  // the last data packets first
          break;
        }
        b.BSlots[b.BNext].Buffer[0] = 'C';
        BSendPacket(P, 'T', 1);
        ArmTimer(P, P.HandshakeWait);
        BResetAck(P);
        b.BState = BtWaitEofAck;
        break;
      case BtWaitEofAck: {
        const TBPlusResult r = AwaitAck(P);
        if (r == TBPlusResult::More) return 0;
        if (r == TBPlusResult::Failed) break;
        P.ForceStatus = true;
        P.ProtocolStatus = psEndFile;
        b.BState = BtFinish;
        break;
      }
      case BtError:
        b.BState = BeginErrorWait(P) ? BtWaitErrorAck : BtFinish;
        break;
      case BtWaitErrorAck:
        if (!ErrorAckDone(P)) return 0;
        b.BState = BtFinish;
        break;
      case BtFinish:
        P.FinishReadProc(P);
        if (P.LogProc) P.LogProc(P, P.LastError == 0 ? lfTransmitOk : lfTransmitFail);
        return EndMachine(P, BtDone);
      default:
        return 1;
    }
  }
}

std::uint16_t BPlusReceive(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger) {
  TBPlusData& b = BPlus(P);
  if (b.BState == BrDone) return 1;
  trigger = FrameTriggerHandle(P, msg, trigger);
  Frame(P, msg, trigger, BrWaitErrorAck, BrFinish, BrError);
  const bool timedOut = trigger == P.TimeoutTrigger && msg == msgTriggerTimer;
  for (;;) {
    switch (b.BState) {
      case BrStart:
        P.BlockNumber = 0;
        P.ElapsedTicks = 0;
        P.BlockErrors = 0;
        P.TotalErrors = 0;
        if (P.StatusProc) P.StatusProc(P, soFirst);
        ++P.InProgress;
        ArmTimer(P, P.HandshakeWait);
        b.BSavedError = 0;
        b.BState = BrWaitDle;
        return 0;
      case BrWaitDle: {
        std::uint8_t c = 0;
        if (P.Port->GetChar(c) == 0) {
          if (c == kBpDLE) b.BState = BrWaitB;
          // The host did not hear our acknowledgement and asks for it again.
          else if (c == kBpENQ) BSendAck(P);
          break;
        }
        if (timedOut) {
          b.BState = BrTimeout;
          break;
        }
        return 0;
      }
      case BrWaitB: {
        std::uint8_t c = 0;
        if (P.Port->GetChar(c) == 0) {
          if (c == 'B') {
            b.BNakSent = false;
            b.BExpected = BPlusIncSeq(b.BSeq);
            P.BlockErrors = 0;
            b.BPacketStep = 2;
            b.BState = BrGetPacket;
          } else {
            // DLE and a digit is the host's acknowledgement of our resume
            // request; DLE and anything else is a quoted byte of a packet
            // already refused (the rest of a damaged one): no new error, the
            // next DLE "B" starts its repeat.
            b.BState = BrWaitDle;
          }
          break;
        }
        if (timedOut) {
          b.BState = BrTimeout;
          break;
        }
        return 0;
      }
      case BrGetPacket: {
        TBPlusResult r = BGetPacket(P);
        if (r == TBPlusResult::Done) {
          P.BlockErrors = 0;
          P.ForceStatus = true;
          b.BState = BrGotPacket;
          break;
        }
        if (r == TBPlusResult::Failed || timedOut) {
          ArmTimer(P, P.HandshakeWait);
          b.BState = BrTimeout;
          break;
        }
        if (b.BPacketStep == 0) b.BState = BrWaitDle;  // a bad packet: wait for its repeat
        else return 0;
        break;
      }
      case BrGotPacket: {
        const TBPlusSlot& rx = b.BSlots[0];
        if (b.BRxType == 'F') {
          P.ProtocolStatus = psCancelRequested;
          P.ForceStatus = true;
          BSendAck(P);
          b.BState = BrFinish;
        } else if (b.BRxType == 'N') {
          if (!P.WriteProc(P, rx.Buffer.data(), rx.Length)) {
            P.FileOffset += rx.Length;
            P.BytesTransferred += rx.Length;
            std::uint32_t left = P.BytesRemaining;
            P.BytesRemaining = left > rx.Length ? left - rx.Length : 0;
            P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
            BSendAck(P);
            ArmTimer(P, P.HandshakeWait);
            b.BState = BrWaitDle;
          } else {
            BSendFailure(P, "EWrite failure");
            b.BState = BrError;
          }
        } else if (b.BRxType == 'T' && rx.Length >= 1 && rx.Buffer[0] == 'C') {
          P.FinishWriteProc(P);
          BSendAck(P);
          P.ProtocolStatus = psEndFile;
          b.BState = BrFinish;
        } else if (b.BRxType == 'T' && rx.Length >= 1 && rx.Buffer[0] == 'I') {
          BSendAck(P);
          std::uint32_t size = 0;
          bool digits = false;
          for (std::size_t i = 3; i < rx.Length && rx.Buffer[i] >= '0' && rx.Buffer[i] <= '9'; ++i) {
            size = size * 10 + static_cast<std::uint32_t>(rx.Buffer[i] - '0');
            digits = true;
          }
          P.FileSize = digits ? size : 0;
          std::uint32_t done = P.BytesTransferred;
          P.BytesRemaining = P.FileSize > done ? P.FileSize - done : 0;
          b.BState = BrWaitDle;
        } else if (b.BRxType == 'T' && rx.Length >= 1 && rx.Buffer[0] == 'f') {
          BPlusRestartWriting(P);
          b.BState = BrWaitDle;
        } else if (b.BRxType == 'T') {
          ReportProtocolError(P, ecProtocolError);
          BSendFailure(P, "NInvalid T Packet");
          b.BState = BrError;
        } else {
          ReportProtocolError(P, ecProtocolError);
          BSendFailure(P, "NUnknown packet type");
          b.BState = BrError;
        }
        break;
      }
      case BrTimeout:
        P.ProtocolStatus = psTimeout;
        ++P.BlockErrors;
        ++P.TotalErrors;
        P.ForceStatus = true;
        if (P.BlockErrors < 11) {
          ArmTimer(P, P.HandshakeWait);
          b.BState = BrWaitDle;
          return 0;
        }
        ReportProtocolError(P, ecTimeout);
        BSendFailure(P, "ATimeout");
        b.BState = BrError;
        break;
      case BrError:
        b.BState = BeginErrorWait(P) ? BrWaitErrorAck : BrFinish;
        break;
      case BrWaitErrorAck:
        if (!ErrorAckDone(P)) return 0;
        b.BState = BrFinish;
        break;
      case BrFinish: {
        std::uint32_t size = P.FileSize;
        P.FinishWriteProc(P);
        if (size != 0) P.FileSize = size;
        bool failed = P.LastError != 0 || P.ProtocolStatus == psCancelRequested ||
                      P.ProtocolStatus == psAbortNoCarrier;
        if (P.LogProc) P.LogProc(P, failed ? lfReceiveFail : lfReceiveOk);
        return EndMachine(P, BrDone);
      }
      default:
        return 1;
    }
  }
}

void BPlusPrepareTransmit(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BState = BtStart;
  P.LastError = 0;
  b.BSavedError = 0;
  P.BlockErrors = 0;
  P.TotalErrors = 0;
  P.InProgress = 0;
  b.BAborting = false;
  b.BOldest = b.BNext = 1;
  b.BOutstanding = 0;
}

void BPlusPrepareReceive(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BState = BrStart;
  P.LastError = 0;
  b.BSavedError = 0;
  P.InProgress = 0;
  b.BAborting = false;
}

int BPlusInit(TProtocolData& P, std::uint16_t) {
  std::unique_ptr<TBPlusData> b(new (std::nothrow) TBPlusData);
  if (!b) return ecOutOfMemory;
  P.Engine = std::move(b);
  TBPlusData& d = BPlus(P);
  P.ProtocolType = ptBPlus;
  P.BlockCheckMethod = bcmChecksum;
  d.BOurBlockSize = BlockSizeForSpeed(P.ActualCPS);
  P.FinishWait = 273;
  P.HandshakeWait = 546;
  P.TurnDelay = 0;
  P.Overhead = 20;
  SetDefaultFileProcs(P);
  BPlusReset(P);
  return 0;
}

void BPlusDone(TProtocolData& P) { P.Engine.reset(); }

const TProtocolEngine kBPlusEngine = {"bplus",       ptBPlus,       ptBPlus,        BPlusInit,
                                      BPlusDone,     BPlusPrepareReceive, BPlusReceive, BPlusPrepareTransmit,
                                      BPlusTransmit, nullptr,       nullptr};

// ---- entry handler -----------------------------------------------------------------------------

void EndEntry(TProtocolData& P, bool& done) {
  TBPlusData& b = BPlus(P);
  done = true;
  if (b.BPacketTimer != 0) P.Port->RemoveTrigger(b.BPacketTimer);
  b.BPacketTimer = 0;
  P.Port->SetProtocolActive(false);
}

}  // namespace

int BPlusReplyENQ(TProtocolData& P) {
  if (!IsBPlus(P) || !P.Port) return ecBadProtocolFunction;
  BPlusReset(P);
  std::vector<std::uint8_t> answer = {kBpDLE, '+', '+', kBpDLE, '0'};
  return P.Port->PutBlock(answer);
}

int BPlusReplyESCI(TProtocolData& P, std::uint8_t Columns, std::uint8_t Rows) {
  if (!IsBPlus(P) || !P.Port) return ecBadProtocolFunction;
  std::string id = "#IB1,SSxx,GF,PB,DT";
  if (id.find(",+") == std::string::npos) id += ",+";
  std::size_t ss = id.find("SS") + 2;
  id[ss] = static_cast<char>(Rows + 31);
  id[ss + 1] = static_cast<char>(Columns + 31);
  unsigned sum = 0;
  for (unsigned char c : id) sum += c;
  id += std::to_string(sum % 256);
  id += '\r';
  return P.Port->PutBlock({reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
}

int BPlusStartPacket(TProtocolData& P, std::uint16_t& TimerHandle) {
  if (!IsBPlus(P) || !P.Port) return ecBadProtocolFunction;
  TBPlusData& b = BPlus(P);
  P.ProtocolStatus = psOK;
  P.LastError = 0;
  b.BEntryStep = 0;
  P.Port->SetProtocolActive(true);
  if (b.BPacketTimer != 0) P.Port->RemoveTrigger(b.BPacketTimer);
  int t = P.Port->AddTimerTrigger();
  b.BPacketTimer = t > 0 ? static_cast<std::uint16_t>(t) : 0;
  if (b.BPacketTimer) P.Port->SetTimerTrigger(b.BPacketTimer, P.HandshakeWait, true);
  TimerHandle = b.BPacketTimer;
  return 0;
}

int BPlusHandleData(TProtocolData& P, bool DataArrived, bool& Done, bool& Start, bool& Upload) {
  Done = Start = Upload = false;
  if (!IsBPlus(P) || !P.Port) return ecBadProtocolFunction;
  TBPlusData& b = BPlus(P);
  if (!DataArrived) {
    EndEntry(P, Done);
    return 0;
  }
  auto armPacketTimer = [&] {
    if (b.BPacketTimer) P.Port->SetTimerTrigger(b.BPacketTimer, P.HandshakeWait, true);
  };
  for (;;) {
    std::uint8_t c = 0;
    switch (b.BEntryStep) {
      case 0:
        if (P.Port->GetChar(c) != 0) return 0;
        if (c == kBpDLE) break;
        if (c != 'B') {
          EndEntry(P, Done);
          return 0;
        }
        armPacketTimer();
        b.BEntryStep = 1;
        break;
      case 1:
        if (P.Port->GetChar(c) != 0) return 0;
        armPacketTimer();
        b.BRxSeq = static_cast<std::uint32_t>(c - '0');
        // Hand the rest of the packet to the packet receiver from its sequence step.
        b.BEntryStep = 2;
        break;
      case 2: {
        // The sequence digit was taken; peek at the type to choose the path.
        std::uint8_t type = 0;
        if (P.Port->PeekChar(type, 1) != 0) return 0;
        if (type != '+' && type != 'T') {
          EndEntry(P, Done);
          return 0;
        }
        if (type == '+') {
          b.BOldest = b.BNext = 1;
          b.BOutstanding = 0;
          b.BRingSize = 1;
        }
        b.BExpected = BPlusIncSeq(b.BSeq);
        // The packet receiver restarts its check with the digit already taken.
        const bool crc = b.BCrc && b.BNegotiated;
        b.BCheck = BPlusUpdateCheck(crc ? 0xFFFF : 0, static_cast<std::uint8_t>('0' + b.BRxSeq), crc);
        b.BPacketStep = 3;
        b.BNakSent = false;
        b.BEntryStep = type == '+' ? 3 : 5;
        break;
      }
      case 3:
      case 5: {
        armPacketTimer();
        TBPlusResult r = BGetPacket(P);
        if (r == TBPlusResult::More) return 0;  // a refused packet comes again whole
        if (r == TBPlusResult::Failed) {
          EndEntry(P, Done);
          return 0;
        }
        if (b.BEntryStep == 3) {
          const TBPlusSlot& rx = b.BSlots[0];
          b.BHostParamCount = std::min<std::uint32_t>(rx.Length, 17);
          b.BHostParams.fill(0);
          std::memcpy(b.BHostParams.data(), rx.Buffer.data(), b.BHostParamCount);
          BSendParams(P);
          BResetAck(P);
          b.BEntryStep = 4;
          break;
        }
        int err = BTakeTransfer(P, Start, Upload);
        EndEntry(P, Done);
        if (err != 0) Start = Upload = false;
        return 0;
      }
      case 4: {
        TBPlusResult r = BGetAck(P);
        if (r == TBPlusResult::More) {
          armPacketTimer();
          return 0;
        }
        BTakeParams(P);
        EndEntry(P, Done);
        return 0;
      }
      default:
        EndEntry(P, Done);
        return 0;
    }
  }
}

}  // namespace zc

ZC_PROTOCOL_ENGINE(bplus, zc::kBPlusEngine);
