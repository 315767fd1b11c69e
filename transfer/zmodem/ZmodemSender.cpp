// The Zmodem sender: a state machine on the transfer's triggers that offers
// the files of the next-file callback one by one and streams their data.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "connection/ZcErrors.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ProtocolTime.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc {
namespace {

// Room kept free beside an escaped block before it is queued.
constexpr std::uint32_t kHeadroom = 30;
// A ZRINIT this long after our ZFILE means the receiver never saw it.
constexpr std::int32_t kReofferTicks = 36;

std::uint16_t FullBlock(const TZmodemData& Z) { return Z.Use8K ? kZmodemBlock8K : kZmodemBlock; }

bool Is(const TProtocolData&, std::int32_t trigger, std::uint16_t trig) { return trigger > 0 && trig == trigger; }

// The name as it goes on the line: the file-name part, or with
// IncludeDirectory the path below the folder being sent (never the local
// folders above it); lower case, '/' separated.
std::string LineName(const TProtocolData& P) {
  std::string path = ExpandPath(P.PathName);
  std::string name;
  if (FlagIsSet(P.Options, poIncludeDirectory)) {
    std::string folder = ExtractPath(P.SearchMask);
    folder = folder.empty() ? ExpandPath(".") : ExpandPath(folder);
    folder = AppendBackslashZ(folder);
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) name = path.substr(folder.size());
  }
  if (name.empty()) name = ExtractFileNameZ(path);
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\\') c = '/';
  }
  return name;
}

// Name, NUL, size, and the date when the file has one; always closed by a NUL.
void BuildFileInfo(TProtocolData& P, TZmodemData& Z) {
  std::uint8_t* d = Z.Block.get();
  std::memset(d, 0, kZmodemBlock);
  std::string name = LineName(P).substr(0, kMaxPathName);
  std::string info = name;
  info += '\0';
  info += std::to_string(P.FileSize.load());
  struct stat st{};
  if (P.WorkFile >= 0 && ::fstat(P.WorkFile, &st) == 0 && st.st_mtime > 0) {
    info += ' ';
    info += LongToOctal(static_cast<std::uint64_t>(st.st_mtime));
  }
  info += '\0';
  std::memcpy(d, info.data(), info.size());
  Z.DataCount = static_cast<std::uint16_t>(info.size());
  P.BytesRemaining = P.FileSize.load();
  P.BytesTransferred = 0;
  P.ForceStatus = true;
}

// Escapes the data block (DataCount bytes) as a subpacket ending in FrameEnd.
void EscapeBlock(TProtocolData&, TZmodemData& Z) {
  Z.EscapedLength = static_cast<std::uint32_t>(
      Z.Enc.Subpacket(Z.WorkBuffer.get(), {Z.Block.get(), Z.DataCount}, Z.FrameEnd, Z.Crc32Allowed));
}

void PutSubpacket(TProtocolData& P, TZmodemData& Z, bool advance) {
  if (P.Port) P.Port->PutBlock({Z.WorkBuffer.get(), Z.EscapedLength});
  if (!advance) return;
  Z.FilePos += Z.DataCount;
  P.BytesTransferred += Z.DataCount;
  std::uint32_t left = P.BytesRemaining;
  P.BytesRemaining = left > Z.DataCount ? left - Z.DataCount : 0;
  P.ForceStatus = true;
}

void SendFileHeader(TProtocolData& P, TZmodemData& Z) {
  Z.FileSentTick = CurrentTick();
  ZPutBinHeader(P, Z, ZFILE);
  Z.FrameEnd = ZCRCW;
  EscapeBlock(P, Z);
  PutSubpacket(P, Z, false);
}

void TakeZrinit(TProtocolData& P, TZmodemData& Z) {
  const auto& h = Z.Dec.RxHeader;
  Z.RxBufferSize = static_cast<std::uint16_t>(h[1 + ZP0] | (h[1 + ZP1] << 8));
  Z.Crc32Allowed = (h[1 + ZF0] & CANFC32) != 0;
  P.BlockCheckMethod = Z.Crc32Allowed ? bcmCrc32 : bcmCrc16;
  Z.Enc.EscapeAll = (h[1 + ZF0] & ESCCTL) != 0;
}

// A ZRPOS during or after the data: go back there with shorter blocks. A
// position past the end of the file is taken as the end.
void TakeZrpos(TProtocolData& P, TZmodemData& Z) {
  // Errors count from the last position the receiver got past, so a dead
  // receiver ends the session while a noisy line that makes progress does not.
  if (Z.Dec.HeaderPos > Z.LastRpos) P.BlockErrors = 0;
  Z.LastRpos = Z.Dec.HeaderPos;
  ZAddErrors(P);
  std::uint32_t size = P.FileSize;
  Z.FilePos = std::min(Z.Dec.HeaderPos, size);
  P.BytesTransferred = Z.FilePos;
  P.BytesRemaining = size - Z.FilePos;
  if (P.BlockLength > 256) P.BlockLength = static_cast<std::uint16_t>(P.BlockLength / 2);
  Z.Reduced = true;
  Z.GoodBlocks = 0;
  if (P.Port) P.Port->FlushOutBuffer();
  Z.State = TxStartData;
}

void CancelSession(TProtocolData& P, TZmodemData& Z) {
  P.ProtocolStatus = psCancelRequested;
  P.ForceStatus = true;
  Z.State = TxError;
}

// The receiver's cancel, a position to go back to, or a header that has no
// place here (refused).
void OtherDataHeader(TProtocolData& P, TZmodemData& Z) {
  switch (Z.Dec.RxHeader[0]) {
    case ZABORT:
    case ZCAN: CancelSession(P, Z); break;
    case ZRPOS: TakeZrpos(P, Z); break;
    default:
      Z.TxHeader = {};
      ZPutBinHeader(P, Z, ZNAK);
      break;
  }
}

// A header (or a time-out, or a bad header) while data go out.
void CheckDataHeader(TProtocolData& P, TZmodemData& Z, std::uint16_t status) {
  if (status == psTimeout || status == zsBadCrc) {
    ZCountError(P, Z, TxStartData, TxError, kZmodemDataErrors);
    return;
  }
  if (Z.Dec.RxHeader[0] == ZACK) {
    P.BlockErrors = 0;
    Z.State = TxStartData;
    return;
  }
  OtherDataHeader(P, Z);
}

// Headers after ZEOF: the receiver's next ZRINIT (or ZSKIP) ends the file.
void EofReply(TProtocolData& P, TZmodemData& Z) {
  switch (Z.Dec.RxHeader[0]) {
    case ZRINIT:
    case ZSKIP:
      if (P.FinishReadProc) P.FinishReadProc(P);
      if (P.LogProc) P.LogProc(P, lfTransmitOk);
      Z.State = TxNextFile;
      break;
    case ZACK: break;
    default: OtherDataHeader(P, Z); break;
  }
}

void ReadBlock(TProtocolData& P, TZmodemData& Z) {
  if (Z.Reduced && ++Z.GoodBlocks > 4) {
    Z.Reduced = false;
    P.BlockLength = FullBlock(Z);
  }
  std::uint16_t count = P.BlockLength;
  P.FileOffset = Z.FilePos;
  P.LastError = 0;
  Z.AtEof = P.ReadProc ? P.ReadProc(P, Z.Block.get(), count) : true;
  if (P.LastError != 0) {
    ZCancel(P, Z);
    Z.State = TxError;
    return;
  }
  Z.DataCount = count;
  if (Z.RxBufferSize != 0) Z.WindowCount += count;
  if (Z.AtEof) Z.FrameEnd = ZCRCE;
  else if (Z.RxBufferSize != 0 && Z.WindowCount >= Z.RxBufferSize) Z.FrameEnd = ZCRCW;
  else Z.FrameEnd = ZCRCG;
  EscapeBlock(P, Z);
  ZSetTimer(P, P.TransmitTimeout);
  Z.State = TxSendBlock;
}

// Room for the escaped block, else the output-free trigger is armed: at
// half the ring (at least the block), so that one wake-up refills many blocks.
bool RoomForBlock(TProtocolData& P, TZmodemData& Z) {
  if (!P.Port) return false;
  std::uint32_t need = Z.EscapedLength + kHeadroom;
  std::uint32_t free = P.Port->OutBuffFree();
  if (free >= need) return true;
  std::uint32_t level = std::max(need, (free + P.Port->OutBuffUsed()) / 2);
  if (P.OutBuffFreeTrigger > 0)
    P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger),
                             static_cast<std::uint16_t>(std::min<std::uint32_t>(level, 0xFFFF)), true);
  return false;
}

void DrainTimeout(TProtocolData& P) {
  std::uint32_t cps = P.ActualCPS;
  if (cps == 0 || !P.Port) {
    ZSetTimer(P, P.TransmitTimeout);
    return;
  }
  std::int32_t secs = static_cast<std::int32_t>(2 * (P.Port->OutBuffUsed() / cps));
  ZSetTimer(P, SecsToTicks(std::max(secs, 10)));
}

bool IsHuntState(TZmodemState s) {
  switch (s) {
    case TxWaitInit: case TxWaitPos: case TxSendBlock: case TxWaitAck: case TxDrainEof: case TxWaitEofReply:
    case TxWaitFin:
      return true;
    default: return false;
  }
}

bool IsGoOnState(TZmodemState s) {
  switch (s) {
    case TxStart: case TxNextFile: case TxSendFile: case TxStartData: case TxReadBlock: case TxSendEof:
    case TxSendFin: case TxError: case TxCleanup:
      return true;
    default: return false;
  }
}

}  // namespace

void ZmodemPrepareTransmit(TProtocolData& P) {
  TZmodemData& Z = ZData(P);
  Z.Use8K = FlagIsSet(P.Options, poZmodem8K);
  P.BlockLength = FullBlock(Z);
  std::uint32_t size = P.Port ? P.Port->OutBuffFree() + P.Port->OutBuffUsed() : 0;
  if (size < (Z.Use8K ? kZmodemMinOutBuffer8K : kZmodemMinOutBuffer)) {
    P.LastError = ecOutputBufferTooSmall;
    return;
  }
  ResetStatus(P);
  ShowFirstStatus(P);
  if (P.Port && P.StatusTrigger > 0)
    P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.StatusTrigger), P.StatusInterval, true);
  P.TimerStarted = false;
  Z.Dec.ResetHunt();
  Z.Dec.ResetSubpacket();
  Z.Dec.CanCount = 0;
  Z.Enc = ZmodemEncoder{};
  Z.Crc32Allowed = true;
  Z.RxBufferSize = 0;
  Z.WindowCount = 0;
  Z.Reduced = false;
  Z.GoodBlocks = 0;
  Z.FileStarted = false;
  Z.FilePos = 0;
  Z.InPos = Z.InLen = 0;
  P.ForceStatus = false;
  Z.State = TxStart;
  P.LastError = 0;
}

std::uint16_t ZmodemTransmit(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TZmodemData& Z = ZData(P);
  if (Z.State == TxDone) return 1;
  Z.CallTick = CurrentTick();
  std::uint16_t trig = FrameTriggerHandle(P, Msg, TriggerHandle);

  for (;;) {
    if (!ZFramePass(P, Z, Msg, trig, TxError)) break;
    const bool timeout = Is(P, P.TimeoutTrigger, trig);
    std::uint16_t status = IsHuntState(Z.State) ? ZWaitStatus(P, Z, trig, TxError) : zsHunting;
    const bool header = status == zsGotHeader;
    const bool failed = status == psTimeout || status == zsBadCrc;
    const std::uint8_t type = Z.Dec.RxHeader[0];

    switch (Z.State) {
      case TxStart:
        Z.Dec.CanCount = 0;
        if (P.Port) P.Port->PutBlock(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("rz\r"), 3));
        Z.TxHeader = {};
        ZPutHexHeader(P, Z, ZRQINIT);
        P.BlockErrors = 0;
        P.TotalErrors = 0;
        ZSetTimer(P, P.HandshakeWait);
        Z.Dec.ResetHunt();
        Z.State = TxWaitInit;
        break;

      case TxWaitInit:
        if (failed) {
          if (!ZCountError(P, Z, TxWaitInit, TxError, P.HandshakeRetry)) {
            Z.TxHeader = {};
            ZPutHexHeader(P, Z, ZRQINIT);
            ZSetTimer(P, P.HandshakeWait);
          }
          break;
        }
        if (!header) break;
        if (type == ZRINIT) {
          TakeZrinit(P, Z);
          Z.State = TxNextFile;
        } else if (type == ZCHALLENGE) {
          for (int i = 0; i < 4; ++i) Z.TxHeader[i] = Z.Dec.RxHeader[1 + i];
          ZPutHexHeader(P, Z, ZACK);
        } else if (type != ZRQINIT) {
          Z.TxHeader = {};
          ZPutHexHeader(P, Z, ZNAK);
        }
        break;

      case TxNextFile: {
        std::string name;
        if (!P.NextFileProc || !P.NextFileProc(P, name)) {
          Z.FinRepeats = 0;
          Z.State = TxSendFin;
          break;
        }
        Z.FileStarted = true;
        P.PathName = name.substr(0, kMaxPathName);
        P.BytesTransferred = 0;
        P.BytesRemaining = 0;
        if (P.LogProc) P.LogProc(P, lfTransmitStart);
        if (P.PrepareReadProc) P.PrepareReadProc(P);
        if (P.LastError != 0 || !P.FileOpen) {
          ZCancel(P, Z);
          Z.State = TxError;
          break;
        }
        SetTickTimer(P.ElapsedTimer, 0);
        P.TimerStarted = true;
        Z.TxHeader = {0, 0, static_cast<std::uint8_t>(Z.Management), static_cast<std::uint8_t>(Z.Recover ? ZCRESUM : 0)};
        Z.FilePos = 0;
        BuildFileInfo(P, Z);
        Z.State = TxSendFile;
        break;
      }

      case TxSendFile:
        SendFileHeader(P, Z);
        P.BytesTransferred = 0;
        P.BlockErrors = 0;
        ZSetTimer(P, P.HandshakeWait);
        Z.Dec.ResetHunt();
        Z.State = TxWaitPos;
        break;

      case TxWaitPos:
        if (failed) {
          if (!ZCountError(P, Z, TxWaitPos, TxError, P.HandshakeRetry)) {
            BuildFileInfo(P, Z);
            SendFileHeader(P, Z);
            ZSetTimer(P, P.HandshakeWait);
          }
          break;
        }
        if (!header) break;
        if (type == ZSKIP) {
          P.ProtocolStatus = psSkipFile;
          if (P.StatusProc) P.StatusProc(P, soMiddle);
          if (P.FinishReadProc) P.FinishReadProc(P);
          if (P.LogProc) P.LogProc(P, lfTransmitSkip);
          Z.State = TxNextFile;
        } else if (type == ZRPOS) {
          std::uint32_t size = P.FileSize;
          Z.FilePos = std::min(Z.Dec.HeaderPos, size);
          P.BytesTransferred = Z.FilePos;
          P.InitialPosition = Z.FilePos;
          P.BytesRemaining = size - Z.FilePos;
          Z.LastRpos = Z.FilePos;
          Z.State = TxStartData;
        } else if (type == ZCRC) {
          // The receiver compares our CRC-32 of the first N bytes (0: all)
          // with its copy's.
          std::uint32_t crc = FileCrc32(P, P.PathName, ZHeaderPos(&Z.Dec.RxHeader[1]));
          if (P.LastError != 0) {
            ZCancel(P, Z);
            Z.State = TxError;
            break;
          }
          Z.TxHeader = ZPosHeader(~crc);
          ZPutHexHeader(P, Z, ZCRC);
        } else if (type == ZRINIT && CurrentTick() - Z.FileSentTick >= kReofferTicks) {
          // The receiver timed out waiting: our file header went missing, so
          // offer the file again. A ZRINIT that comes at once is only the
          // answer to our ZRQINIT crossing its first one.
          BuildFileInfo(P, Z);
          SendFileHeader(P, Z);
          ZSetTimer(P, P.HandshakeWait);
        }
        break;

      case TxStartData:
        ZFlushInput(P, Z);
        if (P.Port) P.Port->FlushOutBuffer();
        Z.WindowCount = 0;
        Z.TxHeader = ZPosHeader(Z.FilePos);
        ZPutBinHeader(P, Z, ZDATA);
        Z.State = TxReadBlock;
        break;

      case TxReadBlock: ReadBlock(P, Z); break;

      case TxSendBlock:
        if (header || (timeout && status == psTimeout)) {
          CheckDataHeader(P, Z, status);
          break;
        }
        if (!RoomForBlock(P, Z)) break;
        PutSubpacket(P, Z, true);
        if (Z.FrameEnd == ZCRCE) {
          P.BlockErrors = 0;
          Z.State = TxSendEof;
        } else if (Z.FrameEnd == ZCRCW) {
          ZSetTimer(P, P.TransmitTimeout);
          Z.State = TxWaitAck;
        } else {
          Z.State = TxReadBlock;
        }
        break;

      case TxWaitAck:
        if (header || failed) CheckDataHeader(P, Z, status);
        break;

      case TxSendEof:
        Z.TxHeader = ZPosHeader(Z.FilePos);
        ZPutBinHeader(P, Z, ZEOF);
        if (P.Port && P.OutBuffUsedTrigger > 0)
          P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffUsedTrigger), 0, true);
        DrainTimeout(P);
        Z.State = TxDrainEof;
        break;

      case TxDrainEof:
        if (status == zsBadCrc) {
          ZCountError(P, Z, TxStartData, TxError, kZmodemDataErrors);
        } else if (header) {
          EofReply(P, Z);
        } else if (Is(P, P.OutBuffUsedTrigger, trig) && Msg == msgTriggerStatus) {
          ZSetTimer(P, P.FinishWait);
          Z.State = TxWaitEofReply;
        } else if (timeout) {
          ReportProtocolError(P, ecTimeout);
          Z.State = TxError;
        }
        break;

      case TxWaitEofReply:
        if (failed) {
          ZCountError(P, Z, TxSendEof, TxError, kZmodemDataErrors);
        } else if (header) {
          EofReply(P, Z);
        }
        break;

      case TxSendFin:
        Z.TxHeader = ZPosHeader(Z.FilePos);
        ZPutHexHeader(P, Z, ZFIN);
        ZSetTimer(P, P.FinishWait);
        P.BlockErrors = 0;
        Z.Dec.ResetHunt();
        Z.State = TxWaitFin;
        break;

      case TxWaitFin:
        if (header && type == ZFIN) {
          if (P.Port) P.Port->PutBlock(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("OO"), 2));
          Z.State = TxCleanup;
        } else if (header && type == ZRINIT && Z.FinRepeats < kZmodemFinRepeats) {
          // The receiver is still waiting for the end: our ZFIN did not reach
          // it, and leaving now would keep it waiting through its time-outs.
          ++Z.FinRepeats;
          Z.State = TxSendFin;
        } else if (header || failed) {
          // The files are across; a missing last answer is no failure.
          P.LastError = 0;
          Z.State = TxCleanup;
        }
        break;

      case TxError:
        // Only a file in progress failed; one already logged as sent did not.
        if (Z.FileStarted && P.FileOpen) {
          if (P.FinishReadProc) P.FinishReadProc(P);
          if (P.LogProc) P.LogProc(P, lfTransmitFail);
        }
        if (P.ProtocolStatus != psCancelRequested && P.Port) P.Port->FlushOutBuffer();
        Z.State = TxCleanup;
        break;

      case TxCleanup:
        ZFlushInput(P, Z);
        ShowLastStatus(P);
        if (P.LastError == 0 && !Z.FileStarted && P.ProtocolStatus != psCancelRequested &&
            P.ProtocolStatus != psAbortNoCarrier)
          P.LastError = ecNoMatchingFiles;
        Z.State = TxDone;
        FinishProtocol(P);
        return 1;

      default:
        Z.State = TxCleanup;
        break;
    }

    if (Z.State == TxDone) return 1;
    bool again = IsGoOnState(Z.State) || (IsHuntState(Z.State) && ZInputWaiting(P, Z));
    if (Z.State == TxSendBlock && !again) {
      // Burst: the next block goes out at once while the ring has room and
      // the tick has not moved; otherwise the output-free trigger wakes us.
      // (RoomForBlock arms the trigger when there is no room.)
      const bool room = RoomForBlock(P, Z);
      if (room && CurrentTick() == Z.CallTick) {
        trig = static_cast<std::uint16_t>(P.OutBuffFreeTrigger);
        Msg = msgTriggerStatus;
        continue;
      }
      if (room && P.Port && P.OutBuffFreeTrigger > 0)
        P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger),
                                 static_cast<std::uint16_t>(Z.EscapedLength + kHeadroom), true);
    }
    if (!again) break;
    trig = P.AvailTrigger > 0 ? static_cast<std::uint16_t>(P.AvailTrigger) : 0;
    Msg = msgTriggerAvail;
  }
  return Z.State == TxDone ? 1 : 0;
}

}  // namespace zc
