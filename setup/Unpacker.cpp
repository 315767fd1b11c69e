/*
 * Installs one zip archive in stages, so that nothing reaches the target before it has been
 * checked. UnpackArchive reads the archive's directory, runs unzip into a temporary folder inside
 * the target, has CheckTree inspect the result and then has MoveTree rename it into place. The
 * tree walks work on open folder descriptors and refuse links below them, so a path is not
 * resolved anew at each step. Once the staging folder exists, every outcome passes through its
 * removal.
 */
#include "setup/Unpacker.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "mailbox/strings/StringRoutines.h"
#include "setup/ChildProcess.h"
#include "setup/SetupFiles.h"
#include "setup/ZipDirectory.h"

namespace zc::setup {

namespace {

// Returns the full list before the caller acts, so MoveTree can rename entries away without
// disturbing a running readdir. fdopendir takes over its descriptor, hence the dup; the copy
// shares the read position with the original, hence the rewind, without which a second listing
// would come back empty.
std::vector<std::string> Names(int dirfd) {
  std::vector<std::string> out;
  const int copy = ::dup(dirfd);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// A case-sensitive file system can hold "ZubTerm.ini" beside "ZUBTERM.INI", so a lookup by exact
// name is not enough and the folder is scanned.
bool HasNameNoCase(int dirfd, const std::string& name) {
  const std::string upper = UpperStr(name);
  for (const std::string& n : Names(dirfd))
    if (UpperStr(n) == upper) return true;
  return false;
}

// Everything unzip made must be a plain file or folder.
std::string CheckTree(int dirfd, const std::string& shown) {
  // Goes depth first and stops at the first problem; an empty result means none. shown carries the
  // path from the staging folder for the message, such as "bin/" in front of a name.
  for (const std::string& name : Names(dirfd)) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "nicht lesbar: " + shown + name;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return "nicht lesbar: " + shown + name;
      std::string problem = CheckTree(sub, shown + name + "/");
      ::close(sub);
      if (!problem.empty()) return problem;
    } else if (!S_ISREG(st.st_mode)) {
      return "keine gewöhnliche Datei: " + shown + name;
    }
  }
  return {};
}

// Moves the staging folder's contents into the target, level by level.
std::string MoveTree(int fromfd, int tofd, const std::string& shown) {
  for (const std::string& name : Names(fromfd)) {
    struct stat st {};
    if (::fstatat(fromfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "nicht lesbar: " + shown + name;
    if (S_ISDIR(st.st_mode)) {
      // An existing folder is merged into, so EEXIST is no error here; whether it really is a
      // folder shows in the openat that follows.
      if (::mkdirat(tofd, name.c_str(), 0755) != 0 && errno != EEXIST) return "Ordner nicht angelegt: " + shown + name;
      // A link where a folder should be is not followed.
      const int to = ::openat(tofd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (to < 0) return "kein Ordner: " + shown + name;
      const int from = ::openat(fromfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      std::string problem = from < 0 ? "nicht lesbar: " + shown + name : MoveTree(from, to, shown + name + "/");
      if (from >= 0) ::close(from);
      ::close(to);
      if (!problem.empty()) return problem;
      continue;
    }
    // Settings files are found whatever their case, so any spelling counts.
    if (IsUserFile(name) && HasNameNoCase(tofd, name)) continue;
    struct stat old {};
    if (::fstatat(tofd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode))
      return "Ordner im Weg: " + shown + name;
    // rename replaces an existing file in one step, so no half-written file appears under the
    // final name. It works only within one file system, which is why staging lies inside the
    // target. Files moved before a failure stay in the target.
    if (::renameat(fromfd, name.c_str(), tofd, name.c_str()) != 0)
      return "nicht eingesetzt: " + shown + name + " (" + std::strerror(errno) + ")";
  }
  return {};
}

int RemoveEntry(const char* path, const struct stat*, int type, FTW*) {
  // With FTW_DEPTH a folder is reported after its contents, as FTW_DP, so rmdir finds it empty.
  // FTW_PHYS reports a link itself, and unlink removes the link and not what it points to. A
  // nonzero result ends the walk.
  return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

}  // namespace

bool IsUserFile(const std::string& name) {
  const std::string upper = UpperStr(name);
  for (const char* keep : {"ZUBTERM.INI", "TAPI.INI", "ZUBTERM.KEY", "ZUBTERM.PB", "ZUBTERM.HIS"})
    if (upper == keep) return true;
  return false;
}

bool RemoveTree(const std::string& path) {
  return ::nftw(path.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

TUnpackResult UnpackArchive(const TUnpackRequest& q) {
  TUnpackResult r;
  const TZipDirectory dir = ReadZipDirectoryFile(q.archive);
  if (!dir.ok) {
    r.error = dir.error;
    return r;
  }
  if (!MakeDir(q.target)) {
    r.error = "Ordner nicht angelegt: " + q.target;
    return r;
  }
  const int tofd = ::open(q.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tofd < 0) {
    r.error = "Ordner nicht lesbar: " + q.target;
    return r;
  }
  std::string staging = WithSlash(q.target) + ".zubterm-unpack-XXXXXX";
  // mkdtemp writes the generated name over the six X, so it needs a writable buffer that ends in a
  // zero byte.
  std::vector<char> name(staging.begin(), staging.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    ::close(tofd);
    r.error = "Ordner nicht angelegt: " + staging;
    return r;
  }
  staging = name.data();

  // Each element reaches unzip as one argument, so blanks in a path need no quoting. -o keeps
  // unzip from stopping to ask when a name occurs twice.
  std::vector<std::string> argv{"unzip", "-o", q.archive};
  if (!q.argument.empty()) argv.push_back(q.argument);
  argv.insert(argv.end(), {"-d", staging});
  const TChildResult run = RunAndWait(argv, q.timeout, q.idle);
  if (!run.started) {
    r.started = false;
    r.error = "unzip nicht gestartet: " + run.error;
  } else if (run.timedOut) {
    r.error = "unzip nach der Wartezeit beendet";
  } else if (!run.exited) {
    r.error = "unzip durch Signal " + std::to_string(run.status) + " beendet";
  } else if (run.status != 0) {
    r.error = "unzip endete mit Status " + std::to_string(run.status);
  } else {
    const int fromfd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fromfd < 0) {
      r.error = "Ordner nicht lesbar: " + staging;
    } else {
      r.error = CheckTree(fromfd, "");
      if (r.error.empty()) r.error = MoveTree(fromfd, tofd, "");
      ::close(fromfd);
    }
    // The only place where ok becomes true; the other branches leave it at its default of false.
    r.ok = r.error.empty();
  }
  RemoveTree(staging);
  ::close(tofd);
  return r;
}

}  // namespace zc::setup
