// Whatever the line brings, ReceiveRecord ends, keeps lines within a short
// string, never stores a line feed or the trailer, and succeeds only after
// a CRC line; the field routines, the upload mode's NEXTFILE: answer and
// the write mode's proposal take every stored line apart, and a message
// quoting that proposal goes out in short strings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/RecordLine.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/UploadFiles.h"
#include "mailbox/WriteMessage.h"

using namespace zc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartCoreApplication("fuzz_mailboxrecord");

  // The first byte picks the flags, so both ESC rules are fuzzed.
  RecordLayerInit();
  EscAborts = size > 0 && (data[0] & 1);
  MailboxTimes.MaxRecordLines = 1000;
  MailboxTimes.MaxRecordMs = 2000;
  fuzz::RecordLine line(std::string(reinterpret_cast<const char*>(data), size));
  const std::string& input = line.Input();

  TLineList lines;
  const bool ok = ReceiveRecordMs(lines, 0);
  if (ok && input.find(":") == std::string::npos) std::abort();
  std::string previous;
  for (std::int32_t i = 1; i <= lines.Count(); ++i) {
    std::string l = lines.Line(i);
    if (l.size() > 255 || l.find('\n') != std::string::npos) std::abort();
    if (LineKeyword(l) == "CRC:") std::abort();
    if (i > 1 && !(previous < l)) std::abort();  // a sorted set
    previous = l;
    (void)LineValue(l);
    (void)LeadingNumber(l);
    (void)MessageTypeOf(LineValue(l));
    OemToAnsiGerman(l);
  }
  (void)CollectNextFile(lines, "1");
  const TWriteProposal proposal = CollectProposal(lines, "");
  if (proposal.To.find(" (") != std::string::npos || proposal.To == "-1") std::abort();
  TLineList record;
  BuildMessageRecord({proposal.Text, "", proposal.To, proposal.Subj, proposal.Subj}, record);
  std::string text;
  for (const std::string& l : record) {
    if (l.size() > 255) std::abort();
    if (l.rfind("TEXT:|", 0) == 0) text += l.substr(6);
  }
  std::string quoted;
  for (const std::string& t : proposal.Text) quoted += t;
  if (text != quoted) std::abort();  // nothing of the text lost or added
  return 0;
}
