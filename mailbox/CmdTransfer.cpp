#include "mailbox/CmdTransfer.h"

#include "mailbox/RecordLayer.h"
#include "transfer/ProtocolCodes.h"

namespace zc {

std::function<TCmdTransferLink()> CmdTransferLinkProc;

TCmdTransferScope::TCmdTransferScope() {
  if (!CmdTransferLinkProc) return;
  flag_ = CmdTransferLinkProc().CmdTransfer;
  if (flag_) *flag_ = true;
}

TCmdTransferScope::~TCmdTransferScope() {
  if (flag_) *flag_ = false;
}

namespace {

// Puts the session's next-file handler back however the transfer ends.
class NextFileRestore {
 public:
  NextFileRestore(TZcCustomProtocol& p, TProtocolNextFileEvent normal) : p_(p), normal_(std::move(normal)) {}
  ~NextFileRestore() { p_.OnProtocolNextFile = normal_; }

 private:
  TZcCustomProtocol& p_;
  TProtocolNextFileEvent normal_;
};

}  // namespace

bool RunCmdZmodem(bool sending, const std::string& pathOrDir) {
  if (!CmdTransferLinkProc) return false;
  TCmdTransferLink link = CmdTransferLinkProc();
  if (!link.Protocol || !link.CmdTransferDone) return false;
  // The window's close cancels only a transfer that already runs; the mode
  // goes on after it, and a send to a silent mailbox would outlast the
  // program by many minutes.
  const auto leaving = [&link] { return link.Closing && *link.Closing; };
  if (leaving()) return false;
  TZcCustomProtocol& p = *link.Protocol;
  *link.CmdTransferDone = false;
  if (link.FinishCode) *link.FinishCode = 0;
  NextFileRestore restore(p, p.OnProtocolNextFile);
  try {
    p.SetProtocolType(ptZmodem);
    if (sending) {
      // The one file, by name: a "*" or "?" in it is no mask.
      const auto offered = std::make_shared<bool>(false);
      p.SetFileMask(pathOrDir);
      p.OnProtocolNextFile = [offered, pathOrDir](TZcCustomProtocol&, std::string& name) {
        name = *offered ? std::string() : pathOrDir;
        *offered = true;
      };
      p.StartTransmit();
    } else {
      p.SetDestinationDirectory(pathOrDir);
      p.OnProtocolNextFile = nullptr;
      p.StartReceive();
    }
  } catch (...) {
    return false;
  }
  // The finish event may never come (a transfer stopped without it): once
  // the protocol no longer runs, its queued finish gets a moment, no more.
  int grace = 0;
  while (!*link.CmdTransferDone && grace < 20) {
    if (!p.Running()) ++grace;
    else if (leaving()) p.CancelProtocol();
    PauseMs(MailboxTimes.TransferPollMs);
  }
  if (!*link.CmdTransferDone) return false;
  return !link.FinishCode || *link.FinishCode == 0;
}

void CancelCmdTransfer() {
  if (!CmdTransferLinkProc) return;
  const TCmdTransferLink link = CmdTransferLinkProc();
  if (link.Protocol && link.CmdTransfer && *link.CmdTransfer && link.Protocol->Running())
    link.Protocol->CancelProtocol();
}

}  // namespace zc
