// Kept apart: the kernel's termios2 header clashes with <termios.h>.
#include "connection/port/BaudRate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

// Sets and reads a tty's speed as a plain number through termios2, so the rate need not match a
// termios constant.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zc::detail {

bool SetTtyBaud(int fd, std::uint32_t baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Input and output rate codes are cleared first, because BOTHER is OR-ed into both fields.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
}

std::uint32_t GetTtyBaud(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

}  // namespace zc::detail
