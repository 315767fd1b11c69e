// Writes zip archives of stored (uncompressed) entries with any name and any
// Unix mode, so tests can build the archives a hostile medium would carry.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zc::test {

struct ZipItem {
  std::string name;
  std::string data;  // a link's target for S_IFLNK
  std::uint32_t mode = S_IFREG | 0644;
};

// CRC-32 worked out bit by bit, low bit first. The factor 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is mixed in without a branch. Empty data gives
// 0.
inline std::uint32_t ZipCrc(const std::string& s) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Local entries grow in out while their directory records grow in central, joined at the end.
// Names and modes go in unchecked, so "../x", duplicates and links come out just as given.
inline std::string ZipBytes(const std::vector<ZipItem>& items) {
  std::string out, central;
  auto put16 = [](std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  for (const ZipItem& i : items) {
    // Taken before the local header is appended, because the directory record has to point at that
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = ZipCrc(i.data);
    const auto size = static_cast<std::uint32_t>(i.data.size());
    put32(out, 0x04034b50);
    put16(out, 10);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put16(out, 0);
    put16(out, 0x21);  // time, date
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(i.name.size()));
    put16(out, 0);
    out += i.name;
    out += i.data;
    put32(central, 0x02014b50);
    // The host system in the high byte tells readers to look for a Unix mode in the external
    // attributes below.
    put16(central, (3u << 8) | 30u);  // made on Unix
    put16(central, 10);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(i.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The mode fills the upper half: 0100644 is 0x81A4 and is written as 0x81A40000.
    put32(central, i.mode << 16);
    put32(central, offset);
    central += i.name;
  }
  // Must be read before central is appended, while out still ends where the directory begins.
  const auto cdOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(items.size()));
  put16(out, static_cast<std::uint32_t>(items.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cdOffset);
  put16(out, 0);
  return out;
}

inline void WriteZip(const std::string& path, const std::vector<ZipItem>& items) {
  // The temporary stream closes at the end of this statement, so the archive is on disk when the
  // call returns.
  std::ofstream(path, std::ios::binary) << ZipBytes(items);
}

}  // namespace zc::test
