// The [Devices] map: which device path a port number COMn names, read from
// ZUBTERM.INI in the settings folder (key COMn); without a key COMn is
// /dev/ttyS<n-1>.
#pragma once

#include <string>
#include <string_view>

namespace zc {

// The device path of COMn (n >= 1); empty for n < 1.
std::string DevicePathForPort(int n);
// Stores the path of COMn in [Devices]; an empty path removes the key.
bool SetDevicePathForPort(int n, const std::string& path);
// n for "COMn" or "\\.\COMn" (any case, n 1..255), else 0.
int ComNumberFromName(std::string_view name);
// A COMn name through the map; any other name is taken as a path.
std::string ResolveDeviceName(std::string_view name);

}  // namespace zc
