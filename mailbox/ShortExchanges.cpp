#include "mailbox/ShortExchanges.h"

#include "mailbox/CmdTransfer.h"
#include "mailbox/LineList.h"
#include "mailbox/LineProcs.h"
#include "mailbox/MailTimer.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/Progress.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/Windows1252.h"
#include "mailbox/strings/StringRoutines.h"

namespace zc {

namespace {

bool Holds(const TLineList& lines, const std::string& key) {
  for (const auto& l : lines)
    if (LineKeyword(l) == key) return true;
  return false;
}

bool Aborted() { return UserAbortProc ? UserAbortProc() : AbortFlag; }

// One record out, its reply in; true when the reply holds key.
bool Exchange(const std::string& request, const std::string& key) {
  auto reply = NewLineList();
  return SendRecord(request) && ReceiveRecordMs(*reply, MailboxTimes.ReplySilenceMs) && Holds(*reply, key);
}

}  // namespace

bool UploadFileHandshake(const std::string& fileName) {
  TCmdTransferScope scope;
  if (!Exchange("UPL:", "ACK:")) return false;
  PauseMs(MailboxTimes.UploadPauseMs);
  const bool sent = RunCmdZmodem(true, fileName);
  ShowProgress(kUploadProgressCaption);
  SetProgress(10);
  AnimateProgress = true;
  bool result = false;
  auto reply = NewLineList();
  for (int tries = 0; tries < 5; ++tries) {
    if (SendRecord("UPLACK:")) {
      // No flush here: the mailbox's answer may already be on its way.
      if (ReceiveRecordMs(*reply, MailboxTimes.UplAckSilenceMs)) {
        result = Holds(*reply, "ACK:");
        break;
      }
      AbortFlag = false;  // a silent try; the next one may be answered
    }
    if (Aborted()) break;
  }
  AnimateProgress = false;
  HideProgress();
  // A transfer that failed (or never started) is no upload, whatever the
  // mailbox says about what it got.
  return result && sent;
}

bool DownloadFileHandshake(const std::string& directory, const std::string& name, std::int32_t nr) {
  TCmdTransferScope scope;
  std::string request = "DOWN:" + NumToStr(nr);
  if (!name.empty()) request += "," + Utf8ToWin1252(name);
  if (!Exchange(request, "ACK:")) return false;
  const bool received = RunCmdZmodem(false, directory);
  ShowProgress(kDownloadProgressCaption);
  SetProgress(10);
  for (int i = 0; i < 8; ++i) {
    PauseMs(MailboxTimes.DownloadSettleStepMs);
    StepProgress();
  }
  // What is left of the transfer on the line must not be read as a record.
  TMsTickTimer drain;
  StartTimerMs(drain, MailboxTimes.DrainLimitMs);
  while (CharReadyProc && CharReadyProc() && !TickTimerExpired(drain)) {
    if (FlushInProc) FlushInProc();
    PauseMs(MailboxTimes.DrainStepMs);
    StepProgress();
    PauseMs(MailboxTimes.DrainStepMs);
    StepProgress();
  }
  auto confirmation = NewLineList();
  if (!ReceiveRecordMs(*confirmation, MailboxTimes.ReplySilenceMs)) {
    HideProgress();
    return false;
  }
  StepProgress();
  bool result = false;
  for (const auto& l : *confirmation) {
    if (LineKeyword(l) != "DOWNACK:") continue;
    // The mailbox unmarks what we acknowledge: only what arrived.
    result = SendRecord(received ? "ACK:" : "NAK:") && received;
  }
  HideProgress();
  return result;
}

bool SaveMessageRecord(TLineList& record) {
  if (!Exchange("SAVEMSG:", "ACK:") || !SendLines(record)) return false;
  AnimateProgress = true;
  ShowProgress(kSaveProgressCaption);
  SetProgress(10);
  auto reply = NewLineList();
  const bool received = ReceiveRecordMs(*reply, MailboxTimes.SaveReplySilenceMs);
  HideProgress();
  AnimateProgress = false;
  return received && Holds(*reply, "ACK:");
}

bool MarkEntry(const std::string& area, std::int32_t nr, bool marked) {
  // The area is the mailbox's own, as its record brought it: sent back as
  // those bytes, never converted again.
  return Exchange("MARK:" + NumToStr(nr) + "," + area + (marked ? ",ON" : ",OFF"), "ACK:");
}

bool ShowMailboxMessages() {
  auto reply = NewLineList();
  if (!SendRecord("MSG:") || !ReceiveRecordMs(*reply, MailboxTimes.ReplySilenceMs)) return false;
  bool shown = false;
  for (const auto& l : *reply) {
    if (LineKeyword(l) != "MSG:") continue;
    std::string text = LineValue(l);
    OemToAnsiGerman(text);
    if (MailboxInfoBoxProc) MailboxInfoBoxProc(Win1252ToUtf8(text));
    shown = true;
  }
  return shown;
}

bool ExitCommandMode() { return Exchange("EXIT:", "EXIT:"); }

}  // namespace zc
