// For fuzz targets of file readers: the input as a file. One temporary file
// a run, rewritten for every input and removed at exit.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zc::fuzz {

// The path of the file that now holds exactly the input. tag names the file
// (/tmp/zc-fuzz-<tag>-XXXXXX); the first call's tag is the one used.
inline std::string InputFile(const char* tag, const std::uint8_t* data, std::size_t size) {
  // Never destroyed, so the clean-up at exit can still read it.
  static const std::string& path = *new std::string([tag] {
    std::string name = std::string("/tmp/zc-fuzz-") + tag + "-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    std::atexit([] { unlink(path.c_str()); });
    return name;
  }());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace zc::fuzz
