/*
 * Resolves the settings, program and data folders and finds files in them without regard to letter
 * case. The settings and data folders are created when asked for, while the program's folder is
 * only looked up. Writing beside the program moves to the data folder when the program's own
 * folder refuses writes, and a file missing there is first copied over. The two overrides share
 * one mutex, held only while a string is copied or assigned.
 */
#include "platform/Folders.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace zc::platform {

namespace {

std::mutex gMutex;
std::string gSettingsOverride;
std::string gProgramOverride;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset; otherwise the folder would end up directly
  // under the root.
  return (v && *v) ? std::string(v) : fallback;
}

std::string Home() {
  const char* h = std::getenv("HOME");
  return (h && *h) ? std::string(h) : std::string("/tmp");
}

// mkdir -p; errors are left for the caller's open to report.
void MakePath(const std::string& path) {
  if (path.empty()) return;
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // The end of the path closes the last component, and i > 0 skips the root slash: "/a/b" makes
    // "/a", then "/a/b".
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      part = path.substr(0, i);
      ::mkdir(part.c_str(), 0700);
    }
  }
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string DataFolder() {
  std::string f = EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/zubterm";
  MakePath(f);
  return f;
}

}  // namespace

std::string SettingsFolder() {
  std::string f;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    f = gSettingsOverride;
  }
  if (f.empty()) f = EnvOr("XDG_CONFIG_HOME", Home() + "/.config") + "/zubterm";
  MakePath(f);
  return f;
}

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gProgramOverride.empty()) return gProgramOverride;
  }
  char buf[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<std::size_t>(n));
  auto slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string WritableProgramFolder() {
  std::string p = ProgramFolder();
  if (::access(p.c_str(), W_OK) == 0) return p;
  return DataFolder();
}

std::string WritableProgramFile(const std::string& name) {
  std::string prog = ProgramFolder();
  if (::access(prog.c_str(), W_OK) == 0) return FindFileNoCase(prog, name);
  std::string data = DataFolder();
  std::string target = FindFileNoCase(data, name);
  // Only a missing target is seeded, so later changes to the copy survive.
  if (!Exists(target)) {
    std::string seed = FindFileNoCase(prog, name);
    if (Exists(seed) && !IsDir(seed)) {
      std::ifstream in(seed, std::ios::binary);
      std::ofstream out(target, std::ios::binary);
      out << in.rdbuf();
    }
  }
  return target;
}

std::string SettingsFile(const std::string& name) { return FindFileNoCase(SettingsFolder(), name); }

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  std::string exact = Join(folder, name);
  // The exact spelling wins; the folder is scanned only without it, and the first match readdir
  // yields is taken.
  if (Exists(exact)) return exact;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return exact;
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found.empty() ? exact : Join(folder, found);
}

void SetSettingsFolderOverride(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSettingsOverride = folder;
}

void SetProgramFolderOverride(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gMutex);
  gProgramOverride = folder;
}

}  // namespace zc::platform
