/*
 * Turns a port name into a device path. ResolveDeviceName has ComNumberFromName parse the name; a
 * nonzero number goes to DevicePathForPort, which prefers the stored path over a computed one, and
 * 0 passes the name through unchanged. Nothing is cached here, so a path stored by
 * SetDevicePathForPort goes through the profile routines to reach later lookups.
 */
#include "connection/port/DeviceMap.h"

#include <cctype>

#include "platform/Folders.h"
#include "platform/Profile.h"

namespace zc {

namespace {
constexpr const char* kIniName = "ZUBTERM.INI";
constexpr const char* kSection = "Devices";

std::string KeyFor(int n) { return "COM" + std::to_string(n); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
}  // namespace

std::string DevicePathForPort(int n) {
  if (n < 1) return {};
  std::string path =
      platform::GetPrivateProfileString(kSection, KeyFor(n), "", platform::SettingsFile(kIniName));
  // A key with an empty value counts as no key.
  if (!path.empty()) return path;
  return "/dev/ttyS" + std::to_string(n - 1);
}

bool SetDevicePathForPort(int n, const std::string& path) {
  if (n < 1) return false;
  std::optional<std::string> value;
  if (!path.empty()) value = path;
  return platform::WritePrivateProfileString(kSection, KeyFor(n), value, platform::SettingsFile(kIniName));
}

int ComNumberFromName(std::string_view name) {
  if (StartsWithNoCase(name, "\\\\.\\")) name.remove_prefix(4);
  if (!StartsWithNoCase(name, "COM")) return 0;
  name.remove_prefix(3);
  // Three digits at most, so n cannot overflow: "COM007" gives 7, "COM0007" gives 0.
  if (name.empty() || name.size() > 3) return 0;
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 255 ? n : 0;
}

std::string ResolveDeviceName(std::string_view name) {
  int n = ComNumberFromName(name);
  return n ? DevicePathForPort(n) : std::string(name);
}

}  // namespace zc
