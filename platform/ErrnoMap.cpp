#include "platform/ErrnoMap.h"

#include <cerrno>
#include <cstring>

namespace zc::platform {

int MapErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: case ENODEV: case ENXIO: return 2;      // file (device) not found
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;  // path not found
    case EMFILE: case ENFILE: return 4;                  // too many open files
    case EBUSY: case EACCES: case EPERM: case EAGAIN: case EEXIST: case EISDIR: case ETXTBSY:
      return 5;                                          // access denied / in use
    case EBADF: return 6;                                // invalid handle
    case ENOMEM: return 8;                               // insufficient memory
    case ENOSPC: case EDQUOT: case EFBIG: return 101;    // disk full
    case EROFS: return 150;                              // write-protected
    default: return 162;                                 // general failure
  }
}

std::string ErrnoText(int err) {
  if (err == EACCES || err == EPERM)
    return "Permission denied (the user must be a member of the dialout group)";
  if (err == EBUSY || err == EAGAIN) return "Device is in use by another program";
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace zc::platform
