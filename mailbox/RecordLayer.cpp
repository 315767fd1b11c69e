/*
 * Exchanges records of text lines with the mailbox and takes their lines apart. SendLines writes
 * the lines and a CRC-32 trailer; ReceiveRecordMs gathers characters into lines until a CRC: line
 * closes the record. Both report failure through AbortFlag as well as their result, so one failed
 * exchange makes the following ones fail at once. Waiting runs window messages, so flags and the
 * port can change during a pause and are read again afterwards.
 */
#include "mailbox/RecordLayer.h"

#include <chrono>
#include <limits>
#include <thread>

#include "mailbox/LineProcs.h"
#include "mailbox/MailTimer.h"
#include "mailbox/Progress.h"
#include "mailbox/RecordCrc.h"
#include "mailbox/strings/StringRoutines.h"
#include "platform/Clock.h"
#include "platform/Messages.h"

namespace zc {

bool AbortFlag = false;
bool EscAborts = true;
bool AnimateProgress = false;

// Whole ticks only: 5 s gives 91 ticks, or 5096 ms.
int SilenceMs(std::int32_t secs) { return SecondsToTicks(secs) * kMailTickMs; }

TMailboxTimes::TMailboxTimes()
    : LoginFirstSilenceMs(SilenceMs(20)),
      LoginReplySilenceMs(SilenceMs(10)),
      ReplySilenceMs(SilenceMs(10)),
      SaveReplySilenceMs(SilenceMs(30)),
      UplAckSilenceMs(SilenceMs(5)),
      DrainLimitMs(SilenceMs(10)) {}

TMailboxTimes MailboxTimes;

void RecordLayerInit() {
  AbortFlag = false;
  EscAborts = true;
  AnimateProgress = false;
}

namespace {

constexpr char kEsc = 27;

void WaitStep() {
  platform::ProcessMessages();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool UserAborts() { return UserAbortProc ? UserAbortProc() : AbortFlag; }

}  // namespace

bool SendRecord(std::string_view line1, std::string_view line2, std::string_view line3, std::string_view line4) {
  auto lines = NewLineList();
  for (std::string_view l : {line1, line2, line3, line4})
    if (!l.empty()) lines->AddLine(l);
  return SendLines(*lines);
}

bool SendLines(TLineList& lines) {
  DelayMs(MailboxTimes.SendPauseMs);
  // Only here, before sending: what the mailbox answers after our CRC line
  // must stay in the input for the receive that follows.
  if (FlushInProc) FlushInProc();
  // Tested after the delay, whose message handling may have set the flag.
  if (AbortFlag) return false;
  const std::int32_t n = lines.Count();
  const bool shown = n > 5;
  if (shown) ShowTransferProgress();
  std::int32_t crc = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    // The step is an integer: 7 lines move the bar by 14 each, up to 98.
    if (shown) SetProgress((100 / n) * i);
    std::string line = lines.Line(i);
    if (line.empty()) continue;
    // Stripped before the CRC is taken, so the checksum covers the bytes as sent, less the line
    // feeds.
    std::erase_if(line, [](char c) { return c == kEsc || c == '\r' || c == '\n'; });
    // The register runs on from line to line, so the trailer depends on their order.
    crc = TextCrc32(line, crc);
    line += '\n';
    if (!PutStringProc || !PutStringProc(line)) {
      // A record missing a line is no record: the mode ends here.
      AbortFlag = true;
      break;
    }
  }
  if (shown) HideProgress();
  if (!AbortFlag) AbortFlag = !(PutStringProc && PutStringProc(CrcLine(crc) + "\n"));
  return !AbortFlag;
}

bool ReceiveRecord(TLineList& lines, std::int32_t timeoutSecs) {
  return ReceiveRecordMs(lines, SecondsToTicks(timeoutSecs) * kMailTickMs);
}

bool ReceiveRecordMs(TLineList& lines, int silenceMs) {
  // Returns before the list is cleared, so it still holds the previous record's lines after this
  // failure.
  if (AbortFlag) return false;
  lines.Clear();
  int counter = 0;
  bool shown = false;
  bool complete = false;
  int received = 0;
  TMsTickTimer total;
  // Runs over the whole record, while the silence timer below restarts for each character; a peer
  // that keeps trickling characters is stopped by this one.
  StartTimerMs(total, MailboxTimes.MaxRecordMs);
  do {
    std::string line;
    bool lineFeed = false;
    ++counter;
    // The bar appears at the fourth line and from then on cycles from 10 to 100.
    if (counter > 3 && !shown) {
      ShowTransferProgress();
      counter = 1;
      shown = true;
    }
    if (shown) {
      SetProgress(counter * 10);
      if (counter >= 10) counter = 0;
    }
    bool silent = false;
    do {
      TMsTickTimer animation, character;
      StartTickTimer(animation, 9);
      StartTimerMs(character, silenceMs);
      while (OnlineProc() && !CharReadyProc() && !TickTimerExpired(character) && !TickTimerExpired(total) &&
             !UserAborts()) {
        if (AnimateProgress && TickTimerExpired(animation)) {
          StartTickTimer(animation, 9);
          StepProgress();
        }
        WaitStep();
      }
      // An expired timer wins even over a character that has just arrived.
      if (TickTimerExpired(character) || TickTimerExpired(total)) {
        silent = true;
        break;
      }
      // Leaves without a line feed, so the branch after the loop sets AbortFlag and the receive
      // fails.
      if (UserAborts()) break;
      const char c = GetCharProc();
      // While EscAborts is off, ESC is taken like any other character of the line.
      if (EscAborts && c == kEsc) AbortFlag = true;
      // Characters past 255 are read but dropped, so an overlong line still ends at its own line
      // feed.
      if (c == '\n')
        lineFeed = true;
      else if (line.size() < 255)
        line += c;
    } while (!lineFeed && !UserAborts());
    if (lineFeed && !silent) {
      // The trailer ends the record and is not added to the list.
      if (LineKeyword(line) == "CRC:") {
        complete = true;
      } else {
        lines.AddLine(line);
        // Counts lines as received, because a sorted list merges equal ones and its Count() could
        // stay small.
        if (++received > MailboxTimes.MaxRecordLines) AbortFlag = true;
      }
    } else {
      AbortFlag = true;
    }
  } while (!complete && !UserAborts() && !AbortFlag);
  if (shown) HideProgress();
  return !AbortFlag;
}

std::string LineKeyword(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return {};
  return UpperStr(s.substr(0, colon + 1));
}

// Later colons belong to the value: "DATE: 12:30" gives "12:30".
std::string LineValue(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return {};
  return TrimStr(s.substr(colon + 1));
}

std::int32_t LeadingNumber(std::string_view s) {
  const auto dot = s.find('.');
  // A dot in first place is not cut: ".5" yields 0 for want of leading digits, while "12.345"
  // yields 12.
  if (dot != std::string_view::npos && dot > 0) s = s.substr(0, dot);
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t value = 0;
  // One above the largest 32-bit value, so that -2147483648 can be reached; a positive result is
  // brought down to 2147483647 at the end.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > kLimit) value = kLimit;  // a long run of digits saturates
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

std::uint8_t MessageTypeOf(std::string_view s) {
  const std::string u = UpperStr(s);
  if (u == "PM") return 1;
  if (u == "BIN") return 2;
  if (u == "TEXT") return 3;
  return 0;
}

void OemToAnsiGerman(std::string& s) {
  // The text must still be in the DOS code page: a Windows-1252 0xE1 (á) would turn into 0xDF (ß).
  for (char& c : s) {
    switch (static_cast<unsigned char>(c)) {
      case 0x81: c = static_cast<char>(0xFC); break;
      case 0x84: c = static_cast<char>(0xE4); break;
      case 0x8E: c = static_cast<char>(0xC4); break;
      case 0x94: c = static_cast<char>(0xF6); break;
      case 0x99: c = static_cast<char>(0xD6); break;
      case 0x9A: c = static_cast<char>(0xDC); break;
      case 0xE1: c = static_cast<char>(0xDF); break;
      case 0xFE: c = '#'; break;
      default: break;
    }
  }
}

void DelayMs(std::int32_t ms) {
  if (ms < 1) return;
  const std::uint64_t start = platform::MonotonicMs();
  do {
    // Ten steps of at least 1 ms run before the clock is read, so even a delay of 1 takes 10 ms or
    // more.
    for (int i = 0; i < 10; ++i) WaitStep();
  } while (platform::MonotonicMs() - start <= static_cast<std::uint64_t>(ms));
}

void PauseMs(std::int32_t ms) { DelayMs(ms); }

}  // namespace zc
