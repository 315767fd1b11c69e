// TZcProtocolLog: the history of finished transfers, one line per file sent
// or received, appended to the history file.
#pragma once

#include <cstdint>
#include <string>

#include "connection/ZcComponent.h"

namespace zc {

class TZcCustomProtocol;

enum class TDeleteFailed { dfNever, dfAlways, dfNonRecoverable };

class TZcProtocolLog : public TZcComponent {
 public:
  explicit TZcProtocolLog(TZcComponent* owner = nullptr) : TZcComponent(owner) {}

  TDeleteFailed DeleteFailed() const { return deleteFailed_; }
  void SetDeleteFailed(TDeleteFailed v) { deleteFailed_ = v; }
  const std::string& HistoryName() const { return historyName_; }
  // Empty switches the log off; at most 255 characters are kept.
  void SetHistoryName(const std::string& name) { historyName_ = name.substr(0, 255); }
  TZcCustomProtocol* Protocol() const { return protocol_; }
  void SetProtocol(TZcCustomProtocol* protocol);

  // Appends the line of a finished file (log codes 1, 2, 5, 6); other codes
  // write nothing. A history file that cannot be written raises EInOutError.
  virtual void UpdateLog(std::uint16_t Log);

  // The history line of one file, without its line end.
  struct TLogValues {
    std::uint16_t Log;
    std::uint16_t ProtocolType;
    std::uint32_t FileSize;
    std::uint32_t Baud;
    std::int32_t ElapsedTicks;
    std::uint16_t TotalErrors;
    std::uint16_t BlockLength;
    std::string FileName;
  };
  // Empty for the log codes that write nothing.
  static std::string HistoryLine(const TLogValues& v);
  // Appends the line of v, as UpdateLog does for the linked protocol's file:
  // the program's own verdict on a file the engine did not log as received.
  void AppendLine(const TLogValues& v);

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;

 private:
  // Opens the history (made when missing) and appends line, if any, with CR LF.
  void WriteLine(std::string line);

  TDeleteFailed deleteFailed_ = TDeleteFailed::dfNonRecoverable;
  std::string historyName_ = "ZCOM.HIS";
  TZcCustomProtocol* protocol_ = nullptr;
};

}  // namespace zc
