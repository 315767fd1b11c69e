// The Zmodem receiver: a state machine on the transfer's triggers that takes
// files from the sender through the record's file procedures.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "connection/ZcErrors.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ProtocolTime.h"
#include "transfer/zmodem/ZmodemEngine.h"

namespace zc {
namespace {

// The receiver asks for no acknowledgements: no buffer limit, full duplex,
// overlapped I/O, breaks, CRC-32.
constexpr std::uint8_t kRxFlags = CANFDX | CANOVIO | CANBRK | CANFC32;
constexpr std::int32_t kPauseTicks = 9;
// A ZRQINIT that left the sender before our ZRINIT reached it comes within
// a round trip: both headers' time on the line and a modem pair's delay.
// A later one means the sender threw our header away and waits for another.
constexpr std::int32_t kRoundTripTicks = 4;
// The window when the line's speed is not known.
constexpr std::int32_t kRepeatTicks = 18;
// Times the sender is asked for its CRC of the part on disk before the part
// is taken as unrelated.
constexpr std::uint16_t kPrefixAsks = 3;

std::int32_t CrossingTicks(const TProtocolData& P) {
  const std::uint32_t cps = P.ActualCPS;
  if (cps == 0) return kRepeatTicks;
  const std::uint64_t lineMs = std::uint64_t{2} * ZHexHeaderMax * 1000 / cps;
  return kRoundTripTicks + static_cast<std::int32_t>((lineMs * 182 + 9999) / 10000);
}

bool IsTimeout(const TProtocolData& P, std::uint16_t trig) {
  return P.TimeoutTrigger > 0 && trig == P.TimeoutTrigger;
}

std::uint32_t FreeBytes(const TProtocolData& P) {
  struct statvfs vfs{};
  std::string dir = P.DestDirectory.empty() ? std::string(".") : P.DestDirectory;
  if (::statvfs(dir.c_str(), &vfs) != 0) return 0;
  unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return free > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(free);
}

// Name, size and date of the ZFILE subpacket.
void ParseFileInfo(TProtocolData& P, TZmodemData& Z, bool& nameOk) {
  const char* d = reinterpret_cast<const char*>(Z.Block.get());
  std::size_t count = Z.Dec.DataCount;
  std::size_t i = 0;
  std::string name;
  while (i < count && d[i] != 0 && name.size() < 254) name += d[i++];
  while (i < count && d[i] != 0) ++i;  // the rest of an over-long name
  ++i;
  auto field = [&](std::size_t max) {
    std::string f;
    while (i < count && d[i] == ' ') ++i;
    while (i < count && d[i] != ' ' && d[i] != 0 && f.size() < max) f += d[i++];
    return f;
  };
  std::string size = field(255);
  std::string date = field(255);

  nameOk = SetReceivedFileName(P, name) == 0;
  char* end = nullptr;
  unsigned long long n = size.empty() ? 0 : std::strtoull(size.c_str(), &end, 10);
  if (size.empty() || (end && *end != 0) || n > 0xFFFFFFFFull) n = 0;
  P.FileSize = static_cast<std::uint32_t>(n);
  P.BytesRemaining = P.FileSize.load();
  P.BytesTransferred = 0;
  std::uint64_t secs = OctalToLong(date);
  Z.IncomingSecs = secs == 0 ? CurrentUnixSecs() : static_cast<std::int64_t>(secs);
  P.FileDate = UnixSecsToFileDate(Z.IncomingSecs);
}

void WriteBlock(TProtocolData& P, TZmodemData& Z, bool& failed) {
  std::uint16_t n = Z.Dec.DataCount;
  P.FileOffset = Z.AppendBase + Z.FilePos;
  if (P.WriteProc && P.WriteProc(P, Z.Block.get(), n)) {
    ZCancel(P, Z);
    failed = true;
    return;
  }
  Z.FilePos += n;
  P.BytesTransferred += n;
  std::uint32_t left = P.BytesRemaining;
  P.BytesRemaining = left > n ? left - n : 0;
}

void Skip(TProtocolData& P, TZmodemData& Z, std::uint16_t status = psSkipFile, std::uint16_t log = lfReceiveSkip) {
  Z.ReplyType = ZSKIP;
  P.ProtocolStatus = status;
  if (P.LogProc) P.LogProc(P, log);
  P.ForceStatus = true;
  Z.ReplyAtOnce = true;
  Z.State = RxPause;
}

void EndFile(TProtocolData& P, TZmodemData& Z) {
  P.FileComplete = true;
  if (P.FinishWriteProc) P.FinishWriteProc(P);
  if (P.LogProc) P.LogProc(P, P.LastError == 0 ? lfReceiveOk : lfReceiveFail);
  Z.ReplyAtOnce = true;
  Z.State = RxPause;
}

// A frame or position that is not what we wait for: ask again from where we are.
void Resync(TProtocolData& P, TZmodemData& Z) {
  ZAddErrors(P);
  if (P.BlockErrors > kZmodemDataErrors) {
    ZCancel(P, Z);
    ReportProtocolError(P, ecTooManyErrors);
    Z.State = RxError;
    return;
  }
  ZSendAttention(P, Z);
  Z.State = RxSendPos;
}

// Sends a hex header and waits for the answer from a fresh hunt.
void SendAndWait(TProtocolData& P, TZmodemData& Z, std::uint8_t type, TZmodemState next) {
  if (next == RxWaitHeader) Z.ReplyTick = CurrentTick();
  ZPutHexHeader(P, Z, type);
  Z.Dec.ResetHunt();
  ZSetTimer(P, P.HandshakeWait);
  Z.State = next;
}

// Asks the sender for its CRC-32 of the part of the file we have.
void AskPrefixCrc(TProtocolData& P, TZmodemData& Z) {
  ++Z.PrefixAsks;
  Z.TxHeader = ZPosHeader(Z.PrefixLength);
  SendAndWait(P, Z, ZCRC, RxWaitCrc);
}

// Prepares the file for writing and goes on by what that found.
void PrepareFile(TProtocolData& P, TZmodemData& Z) {
  if (P.PrepareWriteProc) P.PrepareWriteProc(P);
  if (P.LastError == 0 && Z.Prefix == TZmodemData::TPrefix::Asked && !P.FileOpen) {
    Z.PrefixAsks = 0;
    AskPrefixCrc(P, Z);
    return;
  }
  if (P.LastError != 0) {
    // Not one byte could go into the file: still a failed file, in the history.
    if (P.LogProc) P.LogProc(P, lfReceiveFail);
    ZCancel(P, Z);
    Z.State = RxError;
    return;
  }
  if (P.ProtocolStatus == psFileDoesntExist || P.ProtocolStatus == psCantWriteFile) return Skip(P, Z);
  if (!P.FileOpen) {
    ZCancel(P, Z);
    Z.State = RxError;
    return;
  }
  SetTickTimer(P.ElapsedTimer, 0);
  P.TimerStarted = true;
  P.ForceStatus = true;
  Z.State = RxSendPos;
}

void OpenFile(TProtocolData& P, TZmodemData& Z) {
  bool nameOk = false;
  ParseFileInfo(P, Z, nameOk);
  P.ProtocolStatus = psOK;
  Z.Prefix = TZmodemData::TPrefix::Unasked;
  if (P.LogProc) P.LogProc(P, lfReceiveStart);
  // A name that cannot be made safe is skipped like a file the user refused,
  // but shown as refused and kept in the history under the name it came with.
  if (!nameOk) return Skip(P, Z, psFileRejected, lfReceiveFail);
  std::string name = P.PathName;
  if (P.AcceptProc && !P.AcceptProc(P, name)) return Skip(P, Z);
  // The user may have chosen another local name.
  if (!name.empty() && name != P.PathName) SetReceivePathName(P, name);
  PrepareFile(P, Z);
}

// The sender's answer: resume when its first bytes are the ones on disk.
void TakePrefixCrc(TProtocolData& P, TZmodemData& Z, std::uint32_t theirs) {
  const std::uint32_t ours = ~FileCrc32(P, P.PathName, Z.PrefixLength);
  if (P.LastError != 0) {
    ZCancel(P, Z);
    Z.State = RxError;
    return;
  }
  Z.Prefix = ours == theirs ? TZmodemData::TPrefix::Matches : TZmodemData::TPrefix::Differs;
  PrepareFile(P, Z);
}

// A bad subpacket or a data time-out: ask again from where we are, until
// the errors run out; then cancel with code.
void DataError(TProtocolData& P, TZmodemData& Z, int code) {
  ZAddErrors(P);
  if (P.BlockErrors < kZmodemDataErrors) {
    ZSendAttention(P, Z);
    Z.State = RxSendPos;
    return;
  }
  ZCancel(P, Z);
  ReportProtocolError(P, code);
  Z.State = RxError;
}

bool IsDataState(TZmodemState s) {
  switch (s) {
    case RxWaitHeader: case RxFileInfo: case RxSkipTrailer: case RxGetSendInit: case RxWaitCrc: case RxWaitData: case RxData:
    case RxWaitEof: case RxWaitOO: case RxSendReply:
      return true;
    default: return false;
  }
}

bool IsGoOnState(TZmodemState s) {
  switch (s) {
    case RxPause: case RxAckSendInit: case RxSendPos: case RxOpenFile: case RxEndOfFile: case RxSendFin:
    case RxError: case RxCleanup:
      return true;
    default: return false;
  }
}

}  // namespace

// ---- file procedures --------------------------------------------------------------------

void ZmodemPrepareWriting(TProtocolData& P) {
  TZmodemData& Z = ZData(P);
  P.LastError = 0;
  P.FileBuffer.reset(new (std::nothrow) std::uint8_t[kFileBufferSize]);
  if (!P.FileBuffer) {
    ReportProtocolError(P, ecOutOfMemory);
    if (P.StatusProc) P.StatusProc(P, soMiddle);
    return;
  }
  bool skipAbsent = (Z.Management & ZMSKNOLOC) != 0;
  unsigned option = Z.Management & 7u;
  if (Z.Recover) Z.Conversion |= 3;

  // Anything but a plain file under the name is skipped like a refused file.
  TReceiveTarget target;
  if (ProbeReceiveFile(P, target) != 0) {
    P.FileBuffer.reset();
    return;
  }
  const bool exists = target.Exists;
  const auto size = static_cast<std::uint32_t>(target.Size);
  const std::int64_t date = target.ModSecs;

  bool resume = exists && P.FileSize > size && (Z.Conversion & 3) == 3;
  if (resume && size > 0 && Z.Prefix != TZmodemData::TPrefix::Matches) {
    if (Z.Prefix == TZmodemData::TPrefix::Unasked) {
      // The sender is asked first; the machine prepares again with the answer.
      Z.Prefix = TZmodemData::TPrefix::Asked;
      Z.PrefixLength = size;
      P.FileBuffer.reset();
      return;
    }
    // What is on disk is no start of this file: a file of the same name.
    resume = false;
  }
  const bool unrelated = exists && Z.Prefix == TZmodemData::TPrefix::Differs;
  bool append = false;
  Z.FilePos = 0;
  Z.AppendBase = 0;
  P.InitialPosition = 0;
  if (resume) {
    Z.FilePos = size;
    P.InitialPosition = size;
  } else {
    if (skipAbsent && !exists) {
      P.ProtocolStatus = psFileDoesntExist;
      P.FileBuffer.reset();
      return;
    }
    bool write = true;
    if (unrelated) {
      // The file was to be resumed, but what is on disk is no start of it:
      // an unrelated file of the same name, a name conflict settled by the
      // user's setting for one: refused, renamed around, or overwritten.
      if (P.WriteFailAction == wfWriteFail) {
        write = false;
      } else if (P.WriteFailAction == wfWriteRename) {
        std::string other = DollarFileName(P.PathName);
        write = !other.empty();
        if (write) P.PathName = std::move(other);
      }
    } else if (exists) {
      switch (option) {
        case zfoWriteNewerLonger: write = Z.IncomingSecs > date || P.FileSize > size; break;
        case zfoWriteCrc:
        case zfoWriteNewer: write = Z.IncomingSecs > date; break;
        case zfoWriteAppend: append = true; break;
        case zfoWriteDifferent: write = Z.IncomingSecs != date || P.FileSize != size; break;
        case zfoWriteProtect: write = false; break;
        default: break;
      }
    }
    if (!write) {
      P.ProtocolStatus = psCantWriteFile;
      P.FileBuffer.reset();
      return;
    }
  }
  // An appended file takes the data after what it holds; a retry goes to
  // the position asked for within the appended part.
  const std::uint32_t base = append ? size : 0;
  if (resume || append ? !OpenReceiveFileAt(P, base + Z.FilePos) : !CreateReceiveFile(P, false)) return;
  Z.AppendBase = base;
  P.FileOffset = P.BufferStart;
}

void ZmodemFinishWriting(TProtocolData& P) {
  if (!P.FileOpen) return;
  TZmodemData& Z = ZData(P);
  std::string path = P.PathName;
  // Closed at its end of file, or partial (a cancel, a lost line, the
  // program closing): a partial file never looks like the sender's.
  const bool whole = P.FileComplete;
  P.FileComplete = false;
  FinishWriting(P);
  if (!whole || P.LastError != 0) {
    DiscardFailedFile(P);
    return;
  }
  P.CreatedFile.clear();
  // The sender's date, to the second.
  if (Z.IncomingSecs > 0) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(Z.IncomingSecs);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// What waits when the receive starts. A sender that started first has sent
// its ZRQINIT and waits for the answer: flushing it would cost the start
// pause and then the sender's own retry wait, so a good ZRQINIT among the
// waiting bytes (text in front of it, such as the sender's "rz" line, is
// what the hunt passes over anyway) is answered at once. Text alone, or
// text and the start of a header, is taken off but the device is not
// flushed: the sender's request may be on its way (a slow line, or the
// auto-start's trigger seen before its request arrived), and the pause
// ends when it comes. Anything else (another header, a damaged one, a
// cancel) is left from before and is flushed.
enum class TWaiting { Nothing, InitRequest, Flushed };

// More than a screenful before a request is no sender that just started.
constexpr std::size_t kStartLookLimit = 4096;

TWaiting TakeWaitingInput(TProtocolData& P, TZmodemData& Z) {
  ZmodemDecoder look;
  bool request = false, other = false;
  std::size_t seen = 0;
  while (!other) {
    auto in = ZInput(P, Z);
    if (in.empty()) break;
    std::uint16_t status = zsHunting;
    const std::size_t n = look.HuntHeader(in, status);
    ZConsume(Z, n);
    seen += n;
    if (status == zsGotHeader)
      (look.RxHeader[0] == ZRQINIT ? request : other) = true;
    else if (status != zsHunting)
      other = true;
    if (seen > kStartLookLimit) other = true;
  }
  if (other) {
    ZFlushInput(P, Z);
    return TWaiting::Flushed;
  }
  // The rest of a request (its line end), or the text, goes with it.
  Z.InPos = Z.InLen = 0;
  return request ? TWaiting::InitRequest : TWaiting::Nothing;
}

// ---- the machine ----------------------------------------------------------------------

void ZmodemPrepareReceive(TProtocolData& P) {
  TZmodemData& Z = ZData(P);
  ResetStatus(P);
  ShowFirstStatus(P);
  if (P.Port && P.StatusTrigger > 0)
    P.Port->SetTimerTrigger(static_cast<std::uint16_t>(P.StatusTrigger), P.StatusInterval, true);
  P.TimerStarted = false;
  const TWaiting waiting = TakeWaitingInput(P, Z);
  Z.ReplyType = ZRINIT;
  Z.State = RxPause;
  Z.ReplyAtOnce = waiting == TWaiting::InitRequest;
  Z.RecheckInit = false;  // a cancelled transfer may have left it set
  Z.EndedByOO = false;
  Z.Dec.ResetHunt();
  Z.Dec.ResetSubpacket();
  Z.Dec.CanCount = 0;
  Z.Dec.MaxSubpacket = kZmodemMaxReceive;
  Z.Enc = ZmodemEncoder{};
  Z.Attention.fill(0);
  Z.FilePos = 0;
  P.LastError = 0;
}

std::uint16_t ZmodemReceive(TProtocolData& P, std::uint32_t Msg, std::uint16_t TriggerHandle) {
  TZmodemData& Z = ZData(P);
  if (Z.State == RxDone) return 1;
  std::uint16_t trig = FrameTriggerHandle(P, Msg, TriggerHandle);

  for (;;) {
    if (!ZFramePass(P, Z, Msg, trig, RxError)) break;
    const bool data = P.AvailTrigger > 0 && trig == P.AvailTrigger;
    const bool timeout = IsTimeout(P, trig);
    std::uint16_t status = zsHunting;
    if (Z.State == RxWaitHeader || Z.State == RxWaitCrc || Z.State == RxWaitData || Z.State == RxWaitEof)
      status = ZWaitStatus(P, Z, trig, RxError);
    const std::uint8_t type = Z.Dec.RxHeader[0];
    const bool header = status == zsGotHeader;
    const bool failed = status == psTimeout || status == zsBadCrc;

    switch (Z.State) {
      case RxPause:
        Z.Dec.CanCount = 0;
        Z.TxHeader = {0, 0, 0, kRxFlags};
        if (Z.ReplyAtOnce) {
          // After a file, or with its request waiting at the start, the
          // sender waits for us; answer at once.
          Z.ReplyAtOnce = false;
          SendAndWait(P, Z, Z.ReplyType, RxWaitHeader);
        } else {
          ZSetTimer(P, kPauseTicks);
          Z.State = RxSendReply;
        }
        break;

      case RxSendReply:
        if (Msg == 0 && trig == 0) break;  // the first run only arms the pause
        SendAndWait(P, Z, Z.ReplyType, RxWaitHeader);
        break;

      case RxWaitHeader:
        if (Z.RecheckInit && status == psTimeout) {
          // The crossed ZRQINIT was the sender's first look at the line (it
          // threw our answer away): answer it now, and count no error.
          Z.RecheckInit = false;
          Z.ReplyAtOnce = true;
          Z.State = RxPause;
          break;
        }
        if (failed) {
          ZCountError(P, Z, RxPause, RxCleanup, P.HandshakeRetry);
          break;
        }
        if (!header) break;
        Z.RecheckInit = false;
        if (type == ZRINIT) {
          // Our own init header coming back: a line that echoes (a shell
          // that showed "rz"), with no sender behind it.
          ZCountError(P, Z, RxPause, RxCleanup, P.HandshakeRetry);
          break;
        }
        ZSetTimer(P, P.HandshakeWait);
        switch (type) {
          case ZRQINIT: {
            // One sent before our init header reached the sender needs no
            // second answer: that would cross the sender's file header. But
            // a sender that starts after our header went out may have thrown
            // it away, so answer after all when no file header follows soon.
            const std::int32_t window = CrossingTicks(P);
            if (CurrentTick() - Z.ReplyTick >= window) {
              // The sender asks and waits: no pause before the answer.
              Z.ReplyAtOnce = true;
              Z.State = RxPause;
            } else {
              // Waited for until the window after our header closes, not
              // a whole window from now.
              Z.RecheckInit = true;
              ZSetTimer(P, std::max<std::int32_t>(1, window - (CurrentTick() - Z.ReplyTick)));
            }
            break;
          }
          case ZSINIT:
            P.BlockErrors = 0;
            Z.Dec.ResetSubpacket();
            Z.TrailerCount = 0;
            Z.State = Z.Dec.LastHeaderHex ? RxSkipTrailer : RxGetSendInit;
            break;
          case ZFILE:
            Z.Conversion = Z.Dec.RxHeader[1 + ZF0];
            Z.Transport = Z.Dec.RxHeader[1 + ZF2];
            if (!Z.OptionOverride) Z.Management = Z.Dec.RxHeader[1 + ZF1];
            if (Z.Management == 0) Z.Management = zfoWriteProtect;
            // A skip answers the file that was refused, not the next one.
            Z.ReplyType = ZRINIT;
            P.BlockErrors = 0;
            P.TotalErrors = 0;
            Z.Dec.ResetSubpacket();
            Z.State = RxFileInfo;
            break;
          case ZFIN:
          case ZCOMPL:
            P.BlockErrors = 0;
            Z.State = RxSendFin;
            break;
          case ZFREECNT:
            Z.TxHeader = ZPosHeader(FreeBytes(P));
            ZPutHexHeader(P, Z, ZACK);
            break;
          case ZCOMMAND: ZPutHexHeader(P, Z, ZNAK); break;
          default: break;
        }
        break;

      case RxFileInfo:
      case RxGetSendInit:
        if (data) {
          bool complete = false;
          auto in = ZInput(P, Z);
          ZConsume(Z, Z.Dec.GetSubpacket(in, Z.Block.get(), status, complete));
          if (complete) {
            if (status == zsBadCrc || status == zsBlockTooLong) {
              ZAddErrors(P);
              Z.State = RxPause;
            } else {
              Z.State = Z.State == RxFileInfo ? RxOpenFile : RxAckSendInit;
            }
          } else if (status == zsCancel) {
            P.ProtocolStatus = psCancelRequested;
            Z.State = RxError;
          }
        } else if (timeout) {
          ZAddErrors(P);
          if (P.BlockErrors < P.HandshakeRetry) {
            ZPutHexHeader(P, Z, ZNAK);
            ZSetTimer(P, P.HandshakeWait);
            if (Z.State == RxGetSendInit) {
              Z.Dec.ResetHunt();
              Z.State = RxWaitHeader;
            }
          } else {
            Z.State = RxCleanup;
          }
        }
        break;

      case RxAckSendInit: {
        // At most 31 characters, so the string always ends in a NUL.
        std::size_t n = std::min<std::size_t>(Z.Dec.DataCount, Z.Attention.size() - 1);
        Z.Attention.fill(0);
        for (std::size_t i = 0; i < n && Z.Block[i] != 0; ++i) Z.Attention[i] = Z.Block[i];
        Z.Enc.EscapeAll = (Z.Dec.RxHeader[1 + ZF0] & ESCCTL) != 0;
        ZPutHexHeader(P, Z, ZACK);
        ZSetTimer(P, P.HandshakeWait);
        Z.Dec.ResetHunt();
        Z.State = RxWaitHeader;
        break;
      }

      case RxSkipTrailer:
        if (data) {
          auto in = ZInput(P, Z);
          while (!in.empty() && Z.TrailerCount < 2) {
            ZConsume(Z, 1);
            in = in.subspan(1);
            ++Z.TrailerCount;
          }
          if (Z.TrailerCount >= 2) {
            Z.Dec.ResetSubpacket();
            Z.State = RxGetSendInit;
          }
        } else if (timeout) {
          ZAddErrors(P);
          Z.State = P.TotalErrors < P.HandshakeRetry ? RxPause : RxCleanup;
        }
        break;

      case RxOpenFile: OpenFile(P, Z); break;

      case RxWaitCrc:
        if (header && type == ZCRC) {
          TakePrefixCrc(P, Z, ZHeaderPos(&Z.Dec.RxHeader[1]));
        } else if (status == psTimeout || (header && type == ZFILE)) {
          // No answer, or the sender offers the file again (it never got
          // the question): ask again, and after a few tries take the part
          // on disk as unrelated.
          if (Z.PrefixAsks < kPrefixAsks) {
            ZAddErrors(P);
            AskPrefixCrc(P, Z);
          } else {
            Z.Prefix = TZmodemData::TPrefix::Differs;
            PrepareFile(P, Z);
          }
        }
        break;

      case RxSendPos:
        ZFlushInput(P, Z);
        Z.TxHeader = ZPosHeader(Z.FilePos);
        P.BytesRemaining = P.FileSize > Z.FilePos ? P.FileSize - Z.FilePos : 0;
        P.BytesTransferred = Z.FilePos;
        // Block errors are not cleared here but by data that arrive well, so
        // a sender that stopped answering runs out of retries.
        SendAndWait(P, Z, ZRPOS, RxWaitData);
        break;

      case RxWaitData:
        if (failed) {
          ZCountError(P, Z, RxSendPos, RxError, P.HandshakeRetry);
          break;
        }
        if (!header) break;
        if (type == ZDATA && Z.Dec.HeaderPos == Z.FilePos) {
          Z.Dec.ResetSubpacket();
          ZSetTimer(P, P.HandshakeWait);
          Z.State = RxData;
        } else if (type == ZFILE) {
          Z.State = RxSendPos;
        } else if (type == ZNAK) {
          ZAddErrors(P);
          if (P.BlockErrors > kZmodemDataErrors) {
            ZCancel(P, Z);
            ReportProtocolError(P, ecTooManyErrors);
            Z.State = RxError;
          } else {
            Z.State = RxSendPos;
          }
        } else if (type == ZEOF) {
          P.ProtocolStatus = psEndFile;
          Z.State = RxEndOfFile;
        } else {
          Resync(P, Z);
        }
        break;

      case RxData:
        if (data) {
          ZSetTimer(P, P.HandshakeWait);
          bool complete = false;
          auto in = ZInput(P, Z);
          ZConsume(Z, Z.Dec.GetSubpacket(in, Z.Block.get(), status, complete));
          if (!complete) {
            if (status == zsCancel) {
              P.ProtocolStatus = psCancelRequested;
              Z.State = RxError;
            }
            break;
          }
          bool writeFailed = false;
          switch (status) {
            case zsGotCrcE:
              WriteBlock(P, Z, writeFailed);
              Z.Dec.ResetHunt();
              P.BlockErrors = 0;
              Z.State = RxWaitEof;
              break;
            case zsGotCrcG: WriteBlock(P, Z, writeFailed); break;
            case zsGotCrcW:
              WriteBlock(P, Z, writeFailed);
              Z.TxHeader = ZPosHeader(Z.FilePos);
              if (!writeFailed) ZPutHexHeader(P, Z, ZACK);
              Z.Dec.ResetHunt();
              Z.State = RxWaitData;
              break;
            case zsGotCrcQ:
              WriteBlock(P, Z, writeFailed);
              Z.TxHeader = ZPosHeader(Z.FilePos);
              if (!writeFailed) ZPutHexHeader(P, Z, ZACK);
              break;
            default:
              // A bad CRC or an over-long subpacket.
              DataError(P, Z, ecTooManyErrors);
              break;
          }
          if (writeFailed) Z.State = RxError;
          else if (status >= zsGotCrcE && status <= zsGotCrcQ) P.BlockErrors = 0;
          if (status >= zsGotCrcE && status <= zsGotCrcQ) {
            P.ForceStatus = true;
            Z.Dec.ResetSubpacket();
          }
        } else if (timeout) {
          // The line went quiet: in the end say so, not "cancel requested".
          DataError(P, Z, ecTimeout);
        }
        break;

      case RxWaitEof:
        if (failed) {
          ZCountError(P, Z, RxSendPos, RxError, P.HandshakeRetry);
          break;
        }
        if (!header) break;
        // An end of file elsewhere than where we stand means data went missing.
        if (type == ZEOF && Z.Dec.HeaderPos == Z.FilePos) {
          P.ProtocolStatus = psEndFile;
          if (P.StatusProc) P.StatusProc(P, soMiddle);
          EndFile(P, Z);
        } else {
          Resync(P, Z);
        }
        break;

      case RxEndOfFile:
        if (Z.FilePos == Z.Dec.HeaderPos) EndFile(P, Z);
        else Z.State = RxSendPos;
        break;

      case RxSendFin:
        Z.TxHeader = ZPosHeader(Z.FilePos);
        ZPutHexHeader(P, Z, ZFIN);
        // Without a finish wait there is nothing to wait for: a timer of 0
        // ticks would keep the last time-out armed, and "OO" is a courtesy
        // that senders may throw away unsent.
        if (P.FinishWait <= 0) {
          Z.State = RxCleanup;
          break;
        }
        ZSetTimer(P, P.FinishWait);
        Z.OCount = 0;
        Z.State = RxWaitOO;
        break;

      case RxWaitOO:
        if (data) {
          // One byte at a time off the port: once the sender has gone the
          // mailbox goes on (its menu, often in the same read as the "OO"),
          // and that stays on the line for the terminal.
          std::uint8_t c = 0;
          bool got = false;
          if (Z.InPos < Z.InLen) {
            c = Z.In[Z.InPos];
            ZConsume(Z, 1);
            got = true;
          } else if (P.Port) {
            got = P.Port->GetChar(c) >= 0;
          }
          if (got && c == 'O' && ++Z.OCount >= 2) {
            Z.EndedByOO = true;
            Z.State = RxCleanup;
          }
        } else if (timeout) {
          ZAddErrors(P);
          Z.State = P.BlockErrors < Z.FinishRetry ? RxSendFin : RxCleanup;
        }
        break;

      case RxError:
        if (P.FileOpen) {
          if (P.FinishWriteProc) P.FinishWriteProc(P);
          if (P.LogProc) P.LogProc(P, lfReceiveFail);
        }
        if (P.Port && P.Port->OutBuffUsed() > 0) {
          ZSetTimer(P, P.TransmitTimeout);
          if (P.OutBuffUsedTrigger > 0)
            P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffUsedTrigger), 0, true);
          Z.State = RxDrain;
        } else {
          Z.State = RxCleanup;
        }
        break;

      case RxDrain:
        if (Msg != 0 || trig != 0) Z.State = RxCleanup;
        break;

      case RxCleanup:
        ShowLastStatus(P);
        // After a clean end nothing of the sender's is left to throw away.
        if (Z.EndedByOO)
          Z.InPos = Z.InLen = 0;
        else
          ZFlushInput(P, Z);
        Z.State = RxDone;
        FinishProtocol(P);
        return 1;

      default:
        Z.State = RxCleanup;
        break;
    }

    if (Z.State == RxDone) return 1;
    bool again = IsGoOnState(Z.State) || (IsDataState(Z.State) && ZInputWaiting(P, Z));
    if (Z.State == RxSendReply && !ZInputWaiting(P, Z)) again = false;
    if (!again) break;
    trig = P.AvailTrigger > 0 ? static_cast<std::uint16_t>(P.AvailTrigger) : 0;
    Msg = msgTriggerAvail;
  }
  return Z.State == RxDone ? 1 : 0;
}

}  // namespace zc
