// For fuzz targets of the command mode: the record layer's six line
// procedures reading the input, unbound again when the run ends. As bound
// here the line is online while input is left (so an empty input ends a wait
// at once), the user aborts by the abort flag alone and every send goes out;
// a target binds its own over these after construction.
#pragma once

#include <QCoreApplication>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"

namespace zc::fuzz {

// The record layer waits through Qt's event loop: one application a run,
// named by the first call.
inline void StartCoreApplication(const char* name) {
  static int argc = 1;
  static std::string first = name;
  static char* argv[] = {first.data(), nullptr};
  static QCoreApplication app(argc, argv);
}

// Times a run can afford: no pauses, and a silent mailbox given up on soon.
inline void ShortMailboxTimes() {
  MailboxTimes.SendPauseMs = 0;
  MailboxTimes.IdentPauseMs = 0;
  MailboxTimes.UploadPauseMs = 0;
  MailboxTimes.DownloadSettleStepMs = 0;
  MailboxTimes.DrainLimitMs = 0;
  MailboxTimes.DrainStepMs = 0;
  MailboxTimes.TransferPollMs = 0;
  MailboxTimes.LoginFirstSilenceMs = MailboxTimes.LoginReplySilenceMs = 50;
  MailboxTimes.ReplySilenceMs = MailboxTimes.UplAckSilenceMs = 50;
  MailboxTimes.MaxRecordLines = 1000;
  MailboxTimes.MaxRecordMs = 5000;
}

class RecordLine {
 public:
  explicit RecordLine(std::string input) : input_(std::move(input)) {
    GetCharProc = [this]() -> char { return More() ? input_[pos_++] : '\0'; };
    CharReadyProc = [this] { return More(); };
    OnlineProc = [this] { return More(); };
    UserAbortProc = [] { return AbortFlag; };
    FlushInProc = [] {};
    PutStringProc = [](std::string_view) { return true; };
  }
  ~RecordLine() {
    GetCharProc = nullptr;
    CharReadyProc = nullptr;
    OnlineProc = nullptr;
    UserAbortProc = nullptr;
    FlushInProc = nullptr;
    PutStringProc = nullptr;
  }
  RecordLine(const RecordLine&) = delete;
  RecordLine& operator=(const RecordLine&) = delete;

  // Input is left to read.
  bool More() const { return pos_ < input_.size(); }
  const std::string& Input() const { return input_; }

 private:
  std::string input_;
  std::size_t pos_ = 0;
};

}  // namespace zc::fuzz
