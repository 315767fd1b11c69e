// The simulators' line: a pseudo-terminal pair whose slave side is raw from
// the start (nothing the far end sends early is cooked or echoed) and whose
// master does not block. Neither end is inherited by programs started later.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <string>

namespace zc::tools {

// The slave's descriptor (or -1); master and the slave's path are filled in.
// The caller keeps the slave open, so the master sees no hang-up when the
// program on the line closes it and opens it again.
inline int OpenRawPty(int& master, std::string& path) {
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return -1;
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  path = name;
  return slave;
}

}  // namespace zc::tools
