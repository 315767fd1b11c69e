// A hostile mailbox through the command mode's exchanges: the input is what
// the line brings, one record after the other, to the login, the list and
// the read mode's records (as their windows take them apart), the mailbox's
// messages, a mark, the download and upload handshakes and the exit. The
// first byte picks the login values. Every exchange must end, and what the
// windows are given stays within its fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/RecordLine.h"
#include "mailbox/LineProcs.h"
#include "mailbox/ListEntries.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/ReadMessage.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"
#include "mailbox/Windows1252.h"

using namespace zc;

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// What the list window does with a LIST: or LISTMORE: reply.
void ListRecord(std::uint8_t& type) {
  auto lines = NewLineList();
  lines->Sorted = false;
  AbortFlag = false;
  if (!ReceiveRecordMs(*lines, 50)) return;
  for (const std::string& line : *lines) {
    const std::string key = LineKeyword(line).substr(0, 20);
    const std::string value = LineValue(line);
    if (key == "TYP:") {
      type = MessageTypeOf(value);
    } else if (key == "ENTRYS:") {
      (void)LeadingNumber(value);
    } else if (key == "FROM:") {
      Win1252ToUtf8(value.substr(0, 64));
    } else if (key == "LIST:") {
      TListRow row = ListRowOf(value, type);
      Require(row.Text.size() <= 255);
      SetRowMark(row, !row.Marked);
      Require(Utf8ToWin1252(Win1252ToUtf8(row.Area)) == row.Area);
      Win1252ToUtf8(row.Text);
    }
  }
}

// What the read window does with a READ: and a READMORE: reply.
void ReadRecords() {
  auto lines = NewLineList();
  AbortFlag = false;
  if (!ReceiveRecordMs(*lines, 50)) return;
  TReadMessage m = CollectMessage(*lines);
  Require(m.From.size() <= 64 && m.Subj.size() <= 64 && m.To.size() <= 64 && m.Date.size() <= 10 &&
          m.File.size() <= 80);
  if (m.Complete()) Require(m.Len >= 0 && m.Nr >= 0 && !m.Nak);
  for (const auto& t : m.Text) Win1252ToUtf8(t);
  AbortFlag = false;
  if (!ReceiveRecordMs(*lines, 50)) return;
  AppendMoreText(*lines, m.Text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartCoreApplication("fuzz_mailboxmodes");
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];

  RecordLayerInit();
  fuzz::ShortMailboxTimes();
  // The mailbox answers with what comes next; once the input is used up the
  // user gives up, so no wait runs into its silence.
  fuzz::RecordLine line(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  OnlineProc = [] { return true; };
  UserAbortProc = [&line] { return AbortFlag || !line.More(); };
  PutStringProc = [](std::string_view s) { return s.find('\n') == s.size() - 1; };
  ShowLoginDialogProc = [mode](TLoginValues& v, bool guest) {
    if (mode & 1) return false;
    v.UserName = guest ? "GAST" : "Müller";
    v.Password = "geheim";
    v.GuestName = std::string(60, 'n');
    v.GuestPhone = "0123";
    return true;
  };
  MailboxErrorBoxProc = [](const std::string& text) { Require(!text.empty()); };
  MailboxInfoBoxProc = [](const std::string&) {};

  MailboxLogin((mode & 2) ? "GAST" : "", (mode & 4) ? "pw" : "");
  std::uint8_t listType = 0;
  ListRecord(listType);
  ListRecord(listType);
  ReadRecords();
  AbortFlag = false;
  ShowMailboxMessages();
  AbortFlag = false;
  MarkEntry("Bret\xE4", 12, (mode & 8) != 0);
  AbortFlag = false;
  DownloadFileHandshake("/nonexistent-zc-fuzz", "", -1);
  AbortFlag = false;
  UploadFileHandshake("/nonexistent-zc-fuzz/f");
  AbortFlag = false;
  ExitCommandMode();

  ShowLoginDialogProc = nullptr;
  MailboxErrorBoxProc = nullptr;
  MailboxInfoBoxProc = nullptr;
  return 0;
}
