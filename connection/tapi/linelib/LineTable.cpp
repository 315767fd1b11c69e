/*
 * Turns each entry of the section into a LineDef, keeping the order of the file, which
 * lineInitialize makes the device ids.
 */
#include "connection/tapi/linelib/LineTable.h"

#include "platform/Profile.h"

namespace zc::tapi {

std::vector<LineDef> ReadLineTable(const std::string& file) {
  std::vector<LineDef> out;
  for (const std::string& entry : zc::platform::GetPrivateProfileSection("Lines", file)) {
    auto eq = entry.find('=');
    std::string key = entry.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    LineDef d;
    auto bar1 = value.find('|');
    d.name = value.substr(0, bar1);
    if (bar1 != std::string::npos) {
      auto bar2 = value.find('|', bar1 + 1);
      d.device = value.substr(bar1 + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar1 - 1);
      // Only the first two bars separate fields: "A|/dev/x|AT|Z" gives the init string "AT|Z".
      // Without a second bar it stays empty and no init command is sent.
      if (bar2 != std::string::npos) d.init = value.substr(bar2 + 1);
    }
    if (d.name.empty()) d.name = key;
    if (!d.device.empty()) out.push_back(d);
  }
  return out;
}

}  // namespace zc::tapi
