/*
 * Appends one line of text per finished file to the history file. UpdateLog takes the values from
 * the linked protocol and AppendLine takes them from its caller; both format them with HistoryLine
 * and hand the text to WriteLine. The file is opened and closed within each write, so no
 * descriptor is held between transfers.
 */
#include "transfer/ZcProtocolLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "connection/ZcExceptions.h"
#include "connection/ZcUtil.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

// Pads but never cuts: 1234567 in a width of 6 keeps its seven digits and shifts the columns
// behind it.
std::string LeftPad(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string Num(std::uint64_t v, std::size_t width) { return LeftPad(std::to_string(v), width); }

}  // namespace

void TZcProtocolLog::SetProtocol(TZcCustomProtocol* protocol) { Link(protocol_, protocol); }

void TZcProtocolLog::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  Unlink(protocol_, component, operation);
}

std::string TZcProtocolLog::HistoryLine(const TLogValues& v) {
  static constexpr char kReceived[] = "NRRRRRRZKAB";
  static constexpr char kSent[] = "nsssssszkab";
  char letter;
  // Types from 11 up share entry 0, so a received file of type 12 gets N, while a sent one of type
  // 8 gets k.
  std::size_t type = v.ProtocolType < 11 ? v.ProtocolType : 0;
  switch (v.Log) {
    case lfReceiveOk: letter = kReceived[type]; break;
    case lfTransmitOk: letter = kSent[type]; break;
    case lfReceiveFail: letter = 'L'; break;
    case lfTransmitFail: letter = 'l'; break;
    default: return {};
  }
  // Wider than 16 bits: a fast line must not wrap the figure.
  std::uint32_t cps =
      v.ElapsedTicks < 18 ? v.FileSize : v.FileSize / static_cast<std::uint32_t>(TicksToSecs(v.ElapsedTicks));
  // Below 18 ticks, about a second, the size itself serves as the rate: 500 bytes in 10 ticks give
  // 500 cps, and no division takes place.
  std::string line(1, letter);
  line += ' ' + Num(v.FileSize, 6) + ' ' + Num(v.Baud, 5) + " bps " + Num(cps, 4) + " cps " +
          Num(v.TotalErrors, 3) + " errors     0 " + Num(v.BlockLength, 4) + ' ' + v.FileName + " -1";
  return line;
}

void TZcProtocolLog::UpdateLog(std::uint16_t Log) {
  if (historyName_.empty()) return;
  std::string line;
  if (protocol_) {
    TLogValues v{Log,
                 protocol_->ProtocolType(),
                 protocol_->FileLength(),
                 protocol_->PortBaud(),
                 protocol_->ElapsedTicks(),
                 protocol_->TotalErrors(),
                 protocol_->BlockLength(),
                 protocol_->FileName()};
    line = HistoryLine(v);
  }
  // An empty line still goes through WriteLine, so the history file is created, or a failure to
  // open it raised, even when there is nothing to append.
  WriteLine(line);
}

void TZcProtocolLog::AppendLine(const TLogValues& v) {
  if (historyName_.empty()) return;
  WriteLine(HistoryLine(v));
}

void TZcProtocolLog::WriteLine(std::string line) {
  int fd = ::open(historyName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    throw EInOutError(std::string("History file ") + historyName_ + ": " + std::strerror(err), err);
  }
  int err = 0;
  if (!line.empty()) {
    line += "\r\n";
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that takes no bytes sets no errno; counting it as a full disk also ends the
        // loop.
        err = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  // Raised only after the close, so that a failed write does not leak the descriptor.
  if (err != 0) throw EInOutError(std::string("History file ") + historyName_ + ": " + std::strerror(err), err);
}

}  // namespace zc
