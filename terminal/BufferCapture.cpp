// The capture file: every byte the buffer writes, through an 8192-byte
// buffer. A write error switches the capture off and tells the owner.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "connection/ZcErrors.h"
#include "platform/ErrnoMap.h"
#include "terminal/TBuffer.h"

namespace zc {

namespace {
// Reported when write takes no bytes without failing, as errno then holds nothing useful.
constexpr int ShortWriteError = 101;
}

// While a capture is on, any call ends it, even with on set, so changing files takes two calls.
// Returns 0, ecOutOfMemory or a negated mapped errno.
int TBuffer::bSetCapture(bool on, bool append, const std::string& fileName) {
  if (CaptureOn()) {
    bFlushCapture();
    int result = 0;
    // The flush may have failed and closed the file itself; the owner has then been told and the
    // result stays 0.
    if (captureFd_ >= 0) {
      if (::close(captureFd_) != 0) result = -platform::MapErrno(errno);
      captureFd_ = -1;
    }
    std::vector<std::uint8_t>().swap(captureBuf_);
    captureCount_ = 0;
    return result;
  }
  if (!on) return 0;
  try {
    captureBuf_.assign(CaptureSize, 0);
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
  captureName_ = fileName.empty() ? std::string("CAPTURE.CAP") : fileName;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(captureName_.c_str(), flags, 0644);
  if (fd < 0) {
    int err = errno;
    std::vector<std::uint8_t>().swap(captureBuf_);
    return -platform::MapErrno(err);
  }
  captureFd_ = fd;
  captureCount_ = 0;
  return 0;
}

void TBuffer::bAddToCapture(std::uint8_t ch) {
  if (captureFd_ < 0) return;
  captureBuf_[captureCount_++] = ch;
  // Emptying the buffer as soon as it is full keeps the next index inside it.
  if (captureCount_ == CaptureSize) bFlushCapture();
}

void TBuffer::bFlushCapture() {
  if (captureFd_ < 0 || captureCount_ == 0) return;
  std::size_t done = 0;
  int error = 0;
  while (done < captureCount_) {
    ssize_t n = ::write(captureFd_, captureBuf_.data() + done, captureCount_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = platform::MapErrno(errno);
      break;
    }
    if (n == 0) {
      error = ShortWriteError;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Bytes that could not be written are dropped as well, not kept for another try.
  captureCount_ = 0;
  if (error == 0) return;
  ::close(captureFd_);
  captureFd_ = -1;
  std::vector<std::uint8_t>().swap(captureBuf_);
  // Told last, when the file is closed and the buffer freed.
  if (owner_) owner_->BufferError(error);
}

}  // namespace zc
