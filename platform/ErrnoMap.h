// The one place where errno values become the error numbers the system expects.
#pragma once

#include <string>

namespace zc::platform {

// Positive platform error number: ENOENT/ENODEV/ENXIO -> 2, EBUSY/EACCES/EPERM -> 5, ...
int MapErrno(int err);
// A short English text for err; a permission error names the dialout group.
std::string ErrnoText(int err);

}  // namespace zc::platform
