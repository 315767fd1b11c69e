// The serial devices a user can pick: every COMn that names a device (through
// [Devices], or its /dev/ttyS default) and every device the system lists that
// no COMn names yet, offered under the next free number.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zc {

// What an open of the device would meet.
enum class TPortAccess { Usable, Busy, Denied, Absent };

// A device as the system lists it.
struct TSerialDevice {
  std::string Path;
  std::string Description;  // USB product and maker, or the driver's text
};

struct TComEntry {
  int ComNumber = 0;
  std::string Path;
  std::string Description;
  TPortAccess Access = TPortAccess::Usable;
  bool New = false;  // no COMn names it yet: written to [Devices] when chosen
};

constexpr int kMaxComNumber = 99;

// The rule: mapped[n] is the [Devices] entry of COMn. A mapped COMn is listed
// unless its device is absent; an unmapped COMn only when its /dev/ttyS<n-1>
// is there. A found device no listed COMn names gets the lowest number with
// neither a [Devices] entry nor a listed device. Sorted by number.
std::vector<TComEntry> BuildComEntries(const std::map<int, std::string>& mapped,
                                       const std::vector<TSerialDevice>& found,
                                       const std::function<TPortAccess(const std::string&)>& probe);

// The serial ports libserialport knows of (empty when it knows none).
std::vector<TSerialDevice> FindSerialDevices();
// The COMn keys of [Devices].
std::map<int, std::string> ReadDeviceSection();
// Tries the device the way the port opens it, and closes it again.
TPortAccess ProbeDevice(const std::string& path);
// The list of this machine, from the three above.
std::vector<TComEntry> ListComPorts();

// "Direct to COMn" with the device and its description, as the port dialog
// lists it; the number stands right after the 13 characters of the prefix.
std::string ComEntryText(const TComEntry& entry);
// Why COMn (the device path) cannot be opened, for the user, in German.
std::string PortAccessText(int comNumber, const std::string& path, TPortAccess access);

}  // namespace zc
