/*
 * Builds the list of COM ports a user can choose from by joining the [Devices] settings, the ports
 * libserialport reports and a live probe of the paths. ListComPorts passes the results of both
 * readers, with ProbeDevice, to BuildComEntries, which opens devices only through the probe it is
 * given. ComEntryText and PortAccessText then turn an entry or a failed access into user text.
 * Nothing is kept between calls, so a new listing probes afresh.
 */
#include "connection/port/SerialDevices.h"

#include <fcntl.h>
#include <grp.h>
#include <libserialport.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "connection/port/DeviceLayer.h"
#include "connection/port/DeviceMap.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

namespace zc {

namespace {

// The device nodes count from zero, so COM1 is /dev/ttyS0.
std::string DefaultPath(int n) { return "/dev/ttyS" + std::to_string(n - 1); }

// Names in [Devices] may be links (/dev/serial/by-id/...): compare targets.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves links and also accepts a path that does not exist; with the error
  // code it reports failure without throwing, and the path is then compared as written.
  auto p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

std::vector<TComEntry> BuildComEntries(const std::map<int, std::string>& mapped,
                                       const std::vector<TSerialDevice>& found,
                                       const std::function<TPortAccess(const std::string&)>& probe) {
  std::vector<TComEntry> entries;
  for (int n = 1; n <= kMaxComNumber; ++n) {
    auto it = mapped.find(n);
    TComEntry e;
    e.ComNumber = n;
    e.Path = it != mapped.end() ? it->second : DefaultPath(n);
    e.Access = probe(e.Path);
    if (e.Access != TPortAccess::Absent) entries.push_back(e);
  }
  std::set<int> taken;
  // A mapped number stays reserved even when its device is absent and was not listed above. With
  // COM1 mapped to an unplugged adapter and no /dev/ttyS1, a newly found device becomes COM2 and
  // COM1 is still the adapter's.
  for (const auto& [n, path] : mapped) taken.insert(n);
  for (const auto& e : entries) taken.insert(e.ComNumber);
  for (const TSerialDevice& d : found) {
    const std::string target = Canonical(d.Path);
    // The search also covers entries appended by earlier turns of this loop, so a device reported
    // twice gets only one number.
    auto named = std::find_if(entries.begin(), entries.end(),
                              [&](const TComEntry& e) { return Canonical(e.Path) == target; });
    if (named != entries.end()) {
      if (named->Description.empty()) named->Description = d.Description;
      continue;
    }
    int n = 1;
    while (n <= kMaxComNumber && taken.count(n)) ++n;
    if (n > kMaxComNumber) break;
    taken.insert(n);
    TComEntry e;
    e.ComNumber = n;
    e.Path = d.Path;
    e.Description = d.Description;
    e.Access = probe(d.Path);
    e.New = true;
    entries.push_back(e);
  }
  // New entries were appended last, though their numbers may fill a gap between listed ones.
  std::sort(entries.begin(), entries.end(),
            [](const TComEntry& a, const TComEntry& b) { return a.ComNumber < b.ComNumber; });
  return entries;
}

std::vector<TSerialDevice> FindSerialDevices() {
  std::vector<TSerialDevice> devices;
  sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK || !ports) return devices;
  for (sp_port** p = ports; *p; ++p) {
    TSerialDevice d;
    d.Path = Text(sp_get_port_name(*p));
    if (d.Path.empty()) continue;
    if (sp_get_port_transport(*p) == SP_TRANSPORT_USB) {
      const std::string product = Text(sp_get_port_usb_product(*p));
      const std::string maker = Text(sp_get_port_usb_manufacturer(*p));
      // Product "Adapter" and maker "Acme" give "Adapter, Acme"; if one is missing, the other
      // stands alone.
      d.Description = product.empty() ? maker : maker.empty() ? product : product + ", " + maker;
    }
    if (d.Description.empty()) d.Description = Text(sp_get_port_description(*p));
    // A description that only repeats the path, such as "ttyS0" for /dev/ttyS0, tells the user
    // nothing.
    if (d.Description == d.Path || "/dev/" + d.Description == d.Path) d.Description.clear();
    devices.push_back(std::move(d));
  }
  // The names and descriptions belong to this list; Text has copied them, so the result outlives
  // it.
  sp_free_port_list(ports);
  return devices;
}

std::map<int, std::string> ReadDeviceSection() {
  std::map<int, std::string> mapped;
  const std::string file = platform::SettingsFile("ZUBTERM.INI");
  for (const std::string& key : platform::GetPrivateProfileKeys("Devices", file)) {
    const int n = ComNumberFromName(key);
    if (n < 1 || n > kMaxComNumber) continue;
    std::string path = platform::GetPrivateProfileString("Devices", key, "", file);
    // An empty value leaves the number unmapped, so its /dev/ttyS default applies; of two keys
    // with the same number, the later wins.
    if (!path.empty()) mapped[n] = std::move(path);
  }
  return mapped;
}

TPortAccess ProbeDevice(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return TPortAccess::Absent;
  // Ours: the dialog closes it before it opens the choice, so it is no one else's.
  if (DeviceOpenHere(path)) return TPortAccess::Usable;
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case EACCES: case EPERM: return TPortAccess::Denied;
      case EBUSY: case EAGAIN: return TPortAccess::Busy;
      default: return TPortAccess::Absent;
    }
  }
  termios t{};
  TPortAccess access = TPortAccess::Usable;
  // The lock is only a test for another holder: closing the descriptor releases it again.
  if (::tcgetattr(fd, &t) != 0)
    access = TPortAccess::Absent;  // a /dev/ttyS node without a UART behind it
  else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    access = TPortAccess::Busy;
  ::close(fd);
  return access;
}

std::vector<TComEntry> ListComPorts() { return BuildComEntries(ReadDeviceSection(), FindSerialDevices(), ProbeDevice); }

std::string ComEntryText(const TComEntry& e) {
  std::string text = "Direct to COM" + std::to_string(e.ComNumber) + " – " + e.Path;
  if (!e.Description.empty()) text += " (" + e.Description + ")";
  switch (e.Access) {
    case TPortAccess::Busy: text += " [belegt]"; break;
    case TPortAccess::Denied: text += " [keine Berechtigung]"; break;
    default: break;
  }
  if (e.New) text += " [neu]";
  return text;
}

namespace {

// The group that may open the device, "dialout" where its mode names none.
std::string DeviceGroup(const std::string& path) {
  struct stat st {};
  // The group must have both read and write, as the probe opens for both: mode 0660 yields the
  // device's group, 0600 the fallback. Root's group is not suggested.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0) {
    if (const group* g = ::getgrgid(st.st_gid); g && g->gr_name && *g->gr_name) return g->gr_name;
  }
  return "dialout";
}

}  // namespace

std::string PortAccessText(int comNumber, const std::string& path, TPortAccess access) {
  const std::string port = "COM" + std::to_string(comNumber) + " (" + path + ")";
  switch (access) {
    case TPortAccess::Denied: {
      const std::string group = DeviceGroup(path);
      return "Keine Berechtigung für " + port + ". Ihr Benutzer muss zur Gruppe \"" + group +
             "\" gehören: \"sudo usermod -aG " + group + " $USER\", danach neu anmelden.";
    }
    case TPortAccess::Busy: return port + " wird von einem anderen Programm benutzt.";
    case TPortAccess::Absent: return port + " ist nicht vorhanden.";
    // The probe found no obstacle, so only the general text below fits.
    case TPortAccess::Usable: break;
  }
  return port + " lässt sich nicht öffnen.";
}

}  // namespace zc
