// Any baud rate on a tty, also those termios has no constant for.
#pragma once

#include <cstdint>

namespace zc::detail {

// Sets both speeds; false when the driver refuses.
bool SetTtyBaud(int fd, std::uint32_t baud);
// The output speed in bits per second; 0 when unknown.
std::uint32_t GetTtyBaud(int fd);

}  // namespace zc::detail
