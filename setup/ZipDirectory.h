// The central directory of a zip archive, read before the unpacker runs so
// that an archive with an entry that could write outside its folder (an
// absolute name, "..", a link, a device) is refused as a whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zc::setup {

struct TZipEntry {
  std::string name;
  bool directory = false;
  std::uint32_t mode = 0;  // Unix mode bits when the archive carries them, else 0
};

struct TZipDirectory {
  bool ok = false;
  std::string error;  // German, names the entry
  std::vector<TZipEntry> entries;
};

// Parses the archive's bytes; ok only when every entry is a plain file or
// folder whose name stays below the folder it is unpacked into.
TZipDirectory ReadZipDirectory(std::span<const std::uint8_t> archive);
TZipDirectory ReadZipDirectoryFile(const std::string& path);

}  // namespace zc::setup
