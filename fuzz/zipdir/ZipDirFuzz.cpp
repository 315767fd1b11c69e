// Any bytes as an archive: an archive that passes names only plain files and
// folders that stay below the folder they are unpacked into.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/ZipDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zc::setup::TZipDirectory d = zc::setup::ReadZipDirectory({data, size});
  if (!d.ok) {
    if (d.error.empty() || !d.entries.empty()) std::abort();
    return 0;
  }
  for (const auto& e : d.entries) {
    if (e.name.empty() || e.name[0] == '/') std::abort();
    if (("/" + e.name + "/").find("/../") != std::string::npos) std::abort();
    const std::uint32_t type = e.mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) std::abort();
  }
  return 0;
}
