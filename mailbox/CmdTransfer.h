// The file step of a command: the session's protocol component runs one
// Zmodem transfer for the mailbox exchange and reports its end through
// FCmdTransferDone. The link is looked up at each transfer, like the line
// procedures; the program binds it to the session, tests to their own.
#pragma once

#include <functional>
#include <string>

#include "transfer/ZcProtocol.h"

namespace zc {

struct TCmdTransferLink {
  TZcCustomProtocol* Protocol = nullptr;
  bool* CmdTransfer = nullptr;      // set while a handshake runs
  bool* CmdTransferDone = nullptr;  // set by the session's finish handler
  int* FinishCode = nullptr;        // of the transfer just finished; 0 = success
  const bool* Closing = nullptr;    // the user has left the program
};

extern std::function<TCmdTransferLink()> CmdTransferLinkProc;

// FCmdTransfer from the first record of a handshake to its end, on every path.
class TCmdTransferScope {
 public:
  TCmdTransferScope();
  ~TCmdTransferScope();
  TCmdTransferScope(const TCmdTransferScope&) = delete;
  TCmdTransferScope& operator=(const TCmdTransferScope&) = delete;

 private:
  bool* flag_ = nullptr;
};

// Runs one Zmodem transfer: sends exactly the file at path (sending), or
// receives into dir, and waits until the session reports the end or the
// protocol no longer runs. True when the transfer succeeded; a start that
// fails counts as a failed transfer. Once the user has left the program no
// transfer starts, and one that runs is cancelled. The session's next-file
// handler is detached meanwhile and bound again on every path.
bool RunCmdZmodem(bool sending, const std::string& pathOrDir);

// The user gave up the command that waits for a transfer (closed its
// window): the transfer that runs for it is cancelled, so its handshake
// ends with a refusal the mailbox understands. Nothing else is stopped.
void CancelCmdTransfer();

}  // namespace zc
