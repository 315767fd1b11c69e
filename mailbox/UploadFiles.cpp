#include "mailbox/UploadFiles.h"

#include "mailbox/LineProcs.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"

namespace zc {

namespace {

bool Aborted() { return UserAbortProc ? UserAbortProc() : AbortFlag; }

}  // namespace

TNextFile CollectNextFile(const TLineList& lines, const std::string& area) {
  TNextFile f;
  f.To = area;
  for (const std::string& line : lines) {
    const std::string key = LineKeyword(line);
    const std::string value = LineValue(line);
    if (key == "EOM:") {
      f.Eom = true;
    } else if (key == "NAK:") {
      f.Nak = true;
    } else if (key == "FILE:") {
      f.File = value;
    } else if (key == "DATE:") {
      f.Date = value;
    } else if (key == "LEN:") {
      f.Len = LeadingNumber(value);
      f.LenText = value;
    } else if (key == "TO:") {
      f.To = value;
    }
  }
  return f;
}

std::string DescriptionOf(const std::vector<std::string>& lines) {
  std::string d;
  for (const std::string& l : lines) d += " " + l;
  return d;
}

std::unique_ptr<TLineList> DescriptionRecord(const std::string& to, const std::string& file,
                                             const std::string& description) {
  auto r = NewLineList();
  r->Sorted = false;
  r->AddLine("SAVE:");
  r->AddLine("TO:" + to);
  r->AddLine("FILE:" + file);
  // The window stops at the limit; anything longer would be cut by the mailbox.
  r->AddLine("SUBJ:" + description.substr(0, kMaxDescription));
  return r;
}

bool UploadExchanges(const std::string& modeArea, const TUploadHooks& hooks) {
  std::string area = modeArea;
  auto lines = NewLineList();
  lines->Sorted = false;
  if (!SendRecord("WRITE:0," + area) || !ReceiveRecordMs(*lines, MailboxTimes.ReplySilenceMs)) return false;
  for (const std::string& line : *lines) {
    const std::string key = LineKeyword(line);
    if (key == "NAK:") return false;  // no upload into this area: no EXIT: either
    if (key == "TO:") area = LineValue(line);
  }
  bool result = false;
  const std::string path = hooks.ChooseFile ? hooks.ChooseFile() : std::string();
  if (path.empty()) {
    // Cancelled: nothing to send, the mode ends at once.
  } else if (!UploadFileHandshake(path)) {
    if (MailboxErrorBoxProc) MailboxErrorBoxProc("Upload fehlgeschlagen!");
  } else {
    int idle = 0;
    for (;;) {
      if (SendRecord("NEXTFILE:") && ReceiveRecordMs(*lines, MailboxTimes.ReplySilenceMs)) {
        const TNextFile f = CollectNextFile(*lines, area);
        if (f.Eom) {
          result = true;
          break;
        }
        if (f.Describable()) {
          idle = 0;
          if (hooks.Describe && hooks.Describe(f)) break;
        } else if (f.Nak || ++idle >= kMaxIdleNextFile) {
          // A mailbox that neither offers a file nor ends the list would be
          // asked for ever, with no window to leave by.
          break;
        }
      }
      if (Aborted()) break;
    }
  }
  if (!Aborted()) ExitCommandMode();
  return result;
}

}  // namespace zc
