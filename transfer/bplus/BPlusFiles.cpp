// The B+ download's file procedures: the file is opened, or a resume is
// offered for what is there already, and a refused resume starts it afresh.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "transfer/bplus/BPlusInternal.h"
#include "transfer/bplus/BPlusPackets.h"
#include "transfer/ProtocolFiles.h"

namespace zc {
namespace {

void Put(TProtocolData& P, std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::uint8_t> v(bytes);
  P.Port->PutBlock(v);
}

}  // namespace

namespace bplus_internal {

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

}  // namespace bplus_internal
}  // namespace zc
