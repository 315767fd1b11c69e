// The mailbox product's list of watched ports, read from ZUB32.INI [Ports]
// in the settings folder at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zc::setup {

struct TWatchPort {
  std::uint8_t port = 0;
  bool icon = false;
};

// WatchPort1 .. WatchPort68 of 1 or more, with their WatchPortIcon flags.
std::vector<TWatchPort> LoadWatchPorts(const std::string& file = "ZUB32.INI");

}  // namespace zc::setup
