/*
 * Lists the entries of a zip archive from its central directory and refuses the whole archive if
 * one entry is unfit to unpack. ReadZipDirectory finds the end record from the back, checks that
 * the directory it points to lies in front of it, and then walks the entries. Each offset is
 * tested against the bounds before it is read, because Get16 and Get32 do not check. Nothing is
 * decompressed here.
 */
#include "setup/ZipDirectory.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace zc::setup {

namespace {

// Zip numbers are stored low byte first: the bytes 50 4b give 0x4b50. The caller must make sure
// that both bytes exist.
std::uint32_t Get16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8;
}
std::uint32_t Get32(std::span<const std::uint8_t> d, std::size_t at) {
  return Get16(d, at) | Get16(d, at + 2) << 16;
}

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEntrySig = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::uint32_t kUnixHost = 3;

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "leerer Name";
  if (name[0] == '/') return "absoluter Pfad";
  for (unsigned char c : name)
    if (c < 32 || c == 127 || c == '\\') return "unzulässiges Zeichen";
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    // Only a whole part counts, so "a..b" passes. A trailing "/", which marks a folder, ends the
    // loop without an empty part.
    if (name.compare(start, end - start, "..") == 0) return "\"..\" im Pfad";
    start = end + 1;
  }
  return {};
}

TZipDirectory Fail(TZipDirectory& d, std::string text) {
  d.ok = false;
  d.error = std::move(text);
  // Drops the entries gathered so far, so a refused archive never returns a partial list.
  d.entries.clear();
  return d;
}

}  // namespace

TZipDirectory ReadZipDirectory(std::span<const std::uint8_t> a) {
  TZipDirectory d;
  if (a.size() < kEndSize) return Fail(d, "kein Zip-Archiv");
  // The end record lies within the last 64 KiB (its comment) of the archive.
  std::size_t end = std::string::npos;
  const std::size_t lowest = a.size() > kEndSize + 0xFFFF ? a.size() - kEndSize - 0xFFFF : 0;
  // Starts one too high because the condition lowers at before the body runs; this way position 0
  // is still tried and the unsigned counter does not wrap inside the loop.
  for (std::size_t at = a.size() - kEndSize + 1; at-- > lowest;) {
    // The comment must end exactly at the end of the data, so a signature that merely occurs
    // inside a comment is normally passed over. Without a comment, a 100-byte archive has its
    // record at 78.
    if (Get32(a, at) == kEndSig && at + kEndSize + Get16(a, at + 20) == a.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return Fail(d, "kein Zip-Archiv");
  const std::uint32_t count = Get16(a, end + 10);
  const std::uint32_t size = Get32(a, end + 12);
  const std::uint32_t offset = Get32(a, end + 16);
  if (Get16(a, end + 4) != 0 || Get16(a, end + 6) != 0 || Get16(a, end + 8) != count)
    return Fail(d, "mehrteiliges Archiv");
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) return Fail(d, "Zip64-Archiv");
  // Added in 64 bits, since two large 32-bit values could wrap and pass the test.
  if (static_cast<std::uint64_t>(offset) + size > end) return Fail(d, "Verzeichnis des Archivs beschädigt");
  std::size_t at = offset;
  const std::size_t stop = static_cast<std::size_t>(offset) + size;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + kEntrySize > stop || Get32(a, at) != kEntrySig) return Fail(d, "Verzeichnis des Archivs beschädigt");
    const std::uint32_t madeBy = Get16(a, at + 4);
    const std::size_t nameLen = Get16(a, at + 28);
    const std::size_t extraLen = Get16(a, at + 30);
    const std::size_t commentLen = Get16(a, at + 32);
    const std::uint32_t external = Get32(a, at + 38);
    if (at + kEntrySize + nameLen + extraLen + commentLen > stop)
      return Fail(d, "Verzeichnis des Archivs beschädigt");
    TZipEntry e;
    e.name.assign(reinterpret_cast<const char*>(a.data() + at + kEntrySize), nameLen);
    e.directory = !e.name.empty() && e.name.back() == '/';
    // The upper half of the external attributes is a Unix mode only if the high byte of "made by"
    // names Unix.
    if ((madeBy >> 8) == kUnixHost) e.mode = external >> 16;
    const std::string problem = NameProblem(e.name);
    if (!problem.empty()) return Fail(d, "unzulässiger Eintrag \"" + e.name + "\": " + problem);
    const std::uint32_t type = e.mode & S_IFMT;
    if (type == S_IFLNK) return Fail(d, "unzulässiger Eintrag \"" + e.name + "\": Verknüpfung");
    // Type 0 means that the mode carries no file type, and such an entry is accepted.
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
      return Fail(d, "unzulässiger Eintrag \"" + e.name + "\": keine gewöhnliche Datei");
    if (type == S_IFDIR) e.directory = true;
    d.entries.push_back(std::move(e));
    at += kEntrySize + nameLen + extraLen + commentLen;
  }
  d.ok = true;
  return d;
}

TZipDirectory ReadZipDirectoryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    TZipDirectory d;
    d.error = "Archiv nicht lesbar";
    return d;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadZipDirectory(bytes);
}

}  // namespace zc::setup
