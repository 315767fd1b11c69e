// The lines of TAPI.INI: [Lines], one key per line, "name|device|init
// string". A line without a device is no line; a missing name is the key.
#pragma once

#include <string>
#include <vector>

namespace zc::tapi {

struct LineDef {
  std::string name;
  std::string device;
  std::string init;
};

std::vector<LineDef> ReadLineTable(const std::string& file);

}  // namespace zc::tapi
