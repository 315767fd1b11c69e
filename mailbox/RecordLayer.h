// The mailbox's keyword records: lines "KEY:value", each ended by a line
// feed, closed by a "CRC:" line. Sending, receiving and taking lines apart,
// all through the six line procedures (LineProcs.h). GUI thread only: the
// waits keep the windows alive by running pending messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailbox/LineList.h"

namespace zc {

// Sticky: once set, every send and receive fails at once until cleared
// (the main window clears it before each mode).
extern bool AbortFlag;
// ESC from the line aborts a receive (cleared while the login waits).
extern bool EscAborts;
// The bar moves during long pauses of a receive.
extern bool AnimateProgress;

// The waits and silences of the exchanges, in milliseconds, and the bounds
// of one received record. Tests make them small.
struct TMailboxTimes {
  int SendPauseMs = 200;
  int IdentPauseMs = 500;
  int LoginFirstSilenceMs;
  int LoginReplySilenceMs;
  int ReplySilenceMs;
  int SaveReplySilenceMs;  // the mailbox storing a message
  int UplAckSilenceMs;
  int UploadPauseMs = 2000;
  int DownloadSettleStepMs = 500;
  int DrainLimitMs;
  int DrainStepMs = 500;
  int TransferPollMs = 100;
  // A peer that never ends its record (a screen redrawn over and over, an
  // endless line) is given up as a time-out after these.
  int MaxRecordLines = 20000;
  int MaxRecordMs = 600000;
  TMailboxTimes();
};
extern TMailboxTimes MailboxTimes;

// The character timer of a silence given in seconds (56 ms ticks).
int SilenceMs(std::int32_t secs);

// Flags to their start values.
void RecordLayerInit();

// One record of up to four lines, sent in byte order, each distinct line
// once, empty ones not at all. True when it went out and no abort is pending.
bool SendRecord(std::string_view line1, std::string_view line2 = {}, std::string_view line3 = {},
                std::string_view line4 = {});
// Every line of the list in list order, then the CRC line. ESC, CR and LF
// are never sent (a value must not break into a second line).
bool SendLines(TLineList& lines);
// Clears the list and fills it with the data lines of the next record;
// the longest silence between two characters is timeoutSecs.
bool ReceiveRecord(TLineList& lines, std::int32_t timeoutSecs);
bool ReceiveRecordMs(TLineList& lines, int silenceMs);

// Up to and including the first colon, a-z upper-cased; empty without one.
std::string LineKeyword(std::string_view s);
// After the first colon, trimmed of code 32 and below; empty without one.
std::string LineValue(std::string_view s);
// The signed decimal before the first "." (blanks first allowed; the digits
// read before any other character; saturated at the 32-bit range).
std::int32_t LeadingNumber(std::string_view s);
// "PM" 1, "BIN" 2, "TEXT" 3, in any case; else 0.
std::uint8_t MessageTypeOf(std::string_view s);
// The mailbox's DOS umlauts (and its "#") to Windows-1252, in place.
void OemToAnsiGerman(std::string& s);

// Waits that keep the user interface alive; below 1 returns at once.
void DelayMs(std::int32_t ms);
void PauseMs(std::int32_t ms);

}  // namespace zc
