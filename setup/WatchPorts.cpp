/*
 * Collects the configured port entries into a list, reading each numbered key pair from the INI
 * file.
 */
#include "setup/WatchPorts.h"

#include "mailbox/strings/StringRoutines.h"
#include "platform/Profile.h"

namespace zc::setup {

std::vector<TWatchPort> LoadWatchPorts(const std::string& file) {
  std::vector<TWatchPort> ports;
  for (int n = 1; n <= 68 && ports.size() < 69; ++n) {
    const int port = platform::GetPrivateProfileInt("Ports", "WatchPort" + std::to_string(n), -1, file);
    // A missing key gives -1 and is skipped like 0. Gaps do not end the list, so WatchPort1 and
    // WatchPort5 alone give two entries.
    if (port < 1) continue;
    const std::string icon = UpperStr(platform::GetPrivateProfileString("Ports", "WatchPortIcon" + std::to_string(n), "FALSE", file));
    ports.push_back({static_cast<std::uint8_t>(port), icon == "TRUE" || icon == "YES" || icon == "1"});
  }
  return ports;
}

}  // namespace zc::setup
