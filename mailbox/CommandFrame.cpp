#include "mailbox/CommandFrame.h"

#include "app/Session.h"
#include "app/Settings.h"
#include "connection/ZcComPort.h"
#include "mailbox/CmdTransfer.h"
#include "mailbox/LineProcs.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"

namespace zc {

void InstallCommandMode(TSession& session) {
  RecordLayerInit();
  InstallPortHooks([] { return Session ? static_cast<TZcCustomComPort*>(Session->ComPort) : nullptr; });
  // Once the user has left the program every wait for the mailbox ends at
  // once: on a silent or dropped line the program would otherwise end only
  // after the silence of each exchange left in the mode or the login.
  UserAbortProc = [] { return AbortFlag || (Session && Session->FClosing); };
  CmdTransferLinkProc = [] {
    if (!Session) return TCmdTransferLink{};
    return TCmdTransferLink{Session->Protocol, &Session->FCmdTransfer, &Session->FCmdTransferDone,
                            &Session->FFinishCode, &Session->FClosing};
  };
  session.OnCommandTrigger = [&session](TTriggerAction action) { RunCommandTrigger(session, action); };
}

namespace {

// The terminal gives the line to the mode and takes it back on every path.
class ModeFrame {
 public:
  explicit ModeFrame(TSession& s) : s_(s) {
    s_.FCmdModeRunning = true;
    s_.Window().EnableBPlus(false);
    s_.Window().SetTerminalActive(false);
  }
  ~ModeFrame() {
    s_.FCmdModeRunning = false;
    if (!s_.ComPort || !s_.ComPort->Open()) return;
    s_.Window().SetTerminalActive(true);
    if (termcfg::BPlusEnabled) s_.Window().EnableBPlus(true);
  }
  ModeFrame(const ModeFrame&) = delete;
  ModeFrame& operator=(const ModeFrame&) = delete;

 private:
  TSession& s_;
};

}  // namespace

void RunCommandTrigger(TSession& session, TTriggerAction action) {
  if (session.FCmdModeRunning) return;
  ModeFrame frame(session);
  AbortFlag = false;
  switch (action) {
    case TTriggerAction::Write:
      if (ModeEntries.RunWriteMode) ModeEntries.RunWriteMode("", "", -1, false);
      break;
    case TTriggerAction::List:
      if (ModeEntries.RunListMode) ModeEntries.RunListMode("");
      break;
    case TTriggerAction::Read:
      if (ModeEntries.RunReadMode) ModeEntries.RunReadMode("", -1);
      break;
    case TTriggerAction::Msg:
      ShowMailboxMessages();
      break;
    case TTriggerAction::Upload:
      if (ModeEntries.RunUploadMode) ModeEntries.RunUploadMode("");
      break;
    case TTriggerAction::Login:
      MailboxLogin(session.FUserName, session.FPassword);
      break;
    default:
      break;
  }
}

}  // namespace zc
