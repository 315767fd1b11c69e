#include "transfer/bplus/BPlus.h"

#include <cstring>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "transfer/bplus/BPlusInternal.h"
#include "transfer/bplus/BPlusPackets.h"
#include "transfer/ProtocolEngine.h"
#include "transfer/ProtocolFiles.h"
#include "transfer/ReceivedName.h"

namespace zc {

using namespace bplus_internal;

namespace {

bool IsBPlus(const TProtocolData& P) { return P.ProtocolType == ptBPlus && P.Engine; }

std::uint8_t BlockSizeForSpeed(std::uint32_t cps) {
  if (cps == 0) return 8;
  if (cps < 31) return 1;
  if (cps <= 120) return 4;
  return 16;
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

}  // namespace

// ---- the machines ---------------------------------------------------------------------------------

namespace bplus_internal {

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

// Either machine's last step: the last status, what is left on the line
// thrown away.
std::uint16_t EndMachine(TProtocolData& P, std::uint8_t done) {
  ShowLastStatus(P);
  P.Port->FlushInBuffer();
  BPlus(P).BState = done;
  FinishProtocol(P);
  return 1;
}

}  // namespace bplus_internal

namespace {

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
