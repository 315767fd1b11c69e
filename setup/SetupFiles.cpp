#include "setup/SetupFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "setup/SetupLog.h"

namespace zc::setup {

namespace {

thread_local int gDosError = 0;

}  // namespace

int DosLastError() { return gDosError; }

void ReportDosError(const std::string& routine, const std::string& name) {
  LogMessage("ZUB_DOS",
             routine.substr(0, 80) + ": I/O-Error Nr.: " + std::to_string(gDosError) + " - File:" + name.substr(0, 80),
             routine, 43, 2);
}

bool FileExist(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExist(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(const std::string& path) {
  // "/opt/zt//" becomes "/opt/zt/", while "/" stays as it is and an empty path turns into "/".
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::uint64_t DriveFree(const std::string& path) {
  std::string p = path;
  // Climbs one level per pass: if just "/opt" exists, "/opt/zt/new" is tried, then "/opt/zt", then
  // "/opt". A relative path with no existing folder runs out of slashes and gives 0.
  while (!p.empty()) {
    struct statvfs vfs {};
    if (DirExist(p) && ::statvfs(p.c_str(), &vfs) == 0)
      return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") break;
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return 0;
}

bool MakeDir(const std::string& path) {
  gDosError = 0;
  if (path.empty()) {
    gDosError = ENOENT;
    ReportDosError("MakeDir", path);
    return false;
  }
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string level = path.substr(0, i);
      if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
        gDosError = errno;
        ReportDosError("MakeDir", level);
        return false;
      }
    }
  }
  if (DirExist(path)) return true;
  gDosError = ENOTDIR;
  ReportDosError("MakeDir", path);
  return false;
}

bool CopyFileTo(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  std::string temp = target + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // Replaces the X characters in name with the ones chosen, which is why temp is read back from it
  // afterwards.
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  temp = name.data();
  bool ok = true;
  char buffer[32768];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take fewer bytes than asked for, so the rest is sent again from done.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // The temporary file is created for its owner alone, so the source's permission bits are set
  // here. The data is synced before the rename, so the new name does not appear ahead of its
  // content.
  ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
  // The close stands first so that it runs even after an earlier failure.
  ok = ::close(out) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool DeleteFiles(const std::string& mask) {
  if (mask.empty() || mask[0] != '/') return false;
  const std::size_t slash = mask.rfind('/');
  const std::string folder = slash == 0 ? "/" : mask.substr(0, slash);
  const std::string pattern = mask.substr(slash + 1);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    // With FNM_PERIOD a mask such as "*" leaves names with a leading dot alone.
    if (::fnmatch(pattern.c_str(), e->d_name, FNM_PERIOD) != 0) continue;
    const std::string full = WithSlash(folder) + e->d_name;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is skipped and not deleted. A file that
    // cannot be deleted makes the result false, but the others are still tried.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(full.c_str()) != 0) ok = false;
  }
  ::closedir(d);
  return ok;
}

bool ChangeDir(const std::string& pathIn) {
  const std::string path = !pathIn.empty() && pathIn[0] == '@' ? pathIn.substr(1) : pathIn;
  const std::size_t slash = path.rfind('/');
  gDosError = 0;
  if (slash == std::string::npos) {
    gDosError = ENOENT;
    ReportDosError("ChDir", path);
    return false;
  }
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (::chdir(folder.c_str()) == 0) return true;
  gDosError = errno;
  ReportDosError("ChDir", folder);
  return false;
}

int Dos_FindFirst(const std::string& mask, std::uint8_t attributes, TDosSearch& search) {
  Dos_FindClose(search);
  const std::size_t slash = mask.rfind('/');
  search.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : mask.substr(0, slash));
  search.pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  search.wanted = attributes;
  DIR* d = ::opendir(search.folder.c_str());
  if (!d) return gDosError = errno;
  search.handle = d;
  return Dos_FindNext(search);
}

int Dos_FindNext(TDosSearch& search) {
  auto* d = static_cast<DIR*>(search.handle);
  if (!d) return gDosError = EBADF;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(search.pattern.c_str(), name.c_str(), 0) != 0) continue;
    struct stat st {};
    if (::stat((WithSlash(search.folder) + name).c_str(), &st) != 0) continue;
    std::uint8_t attr = 0;
    if (name[0] == '.') attr |= faHidden;
    if (S_ISDIR(st.st_mode)) attr |= faDirectory;
    if ((attr & ~search.wanted) != 0) continue;
    search.name = name;
    search.size = static_cast<std::uint64_t>(st.st_size);
    search.time = st.st_mtime;
    search.attributes = attr;
    return gDosError = 0;
  }
  return gDosError = ENOENT;
}

void Dos_FindClose(TDosSearch& search) {
  if (search.handle) ::closedir(static_cast<DIR*>(search.handle));
  // Cleared so that a second call does nothing and Dos_FindNext answers EBADF.
  search.handle = nullptr;
}

}  // namespace zc::setup
