/*
 * Puts an archive's files into the target and reports failures as German sentences for the user.
 * UnpackArchive takes its steps in a fixed order, and a failing step ends the run with its own
 * text in r.error. CheckTree sees the whole staging tree before MoveTree moves the first entry, so
 * a refused archive leaves the target's files as they were. Both walks hand open folder
 * descriptors down, which ties each entry to the folder already opened instead of to a path. They
 * return an empty string for success and the cause otherwise. A move that fails halfway leaves the
 * files already moved in place.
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

// What an errno means for the user, in German.
std::string Cause(int err) {
  switch (err) {
    case EACCES: case EPERM: return "keine Berechtigung";
    case EROFS: return "der Datenträger ist schreibgeschützt";
    case ENOSPC: case EDQUOT: return "der Datenträger ist voll";
    case ENOENT: return "nicht vorhanden";
    case ENOTDIR: return "ein Teil des Pfads ist kein Ordner";
    case EEXIST: return "ein Eintrag dieses Namens ist im Weg";
    case ENAMETOOLONG: return "der Name ist zu lang";
    default: return "Systemfehler " + std::to_string(err);
  }
}

// The order of the tests picks the advice: a full disk is named as such, missing rights or a
// read-only medium ask for another folder, and the rest get the bare cause. EROFS, for example,
// gives "Keine Berechtigung ..." with "der Datenträger ist schreibgeschützt" in parentheses.
std::string FolderFailure(const std::string& folder, int err) {
  if (err == ENOSPC || err == EDQUOT) return "Der Datenträger ist voll: im Ordner " + folder + " ist kein Platz mehr frei.";
  if (err == EACCES || err == EPERM || err == EROFS)
    return "Keine Berechtigung, in den Ordner " + folder + " zu schreiben (" + Cause(err) +
           "). Bitte wählen Sie einen Ordner, in den Sie schreiben dürfen.";
  return "Der Ordner " + folder + " lässt sich nicht anlegen: " + Cause(err) + ".";
}

std::string Damaged(const std::string& archive, const std::string& detail) {
  return "Das Archiv \"" + archive + "\" ist beschädigt oder unvollständig (" + detail +
         "). Bitte kopieren Sie das Installationsmedium neu.";
}

// unzip's exit status, by its documented meaning.
std::string UnzipFailure(const std::string& archive, int status) {
  // Reached for nonzero statuses only. Status 9 therefore means that the archive vanished after
  // UnpackArchive had already read it.
  switch (status) {
    case 2: case 3: case 51: return Damaged(archive, "Fehler " + std::to_string(status) + " beim Entpacken");
    case 50: return "Der Datenträger ist voll: beim Entpacken von \"" + archive + "\" war kein Platz mehr frei.";
    case 4: case 5: case 6: case 7: case 8:
      return "Nicht genug Arbeitsspeicher, um \"" + archive + "\" zu entpacken.";
    case 9: return "Das Archiv \"" + archive + "\" ist nicht vorhanden.";
    case 11: return "Das Archiv \"" + archive + "\" enthält keine der verlangten Dateien.";
    case 80: return "Das Entpacken von \"" + archive + "\" wurde abgebrochen.";
    case 81: case 82:
      return "Das Archiv \"" + archive + "\" ist verschlüsselt oder anders gepackt, als unzip es kann.";
    default:
      return "\"" + archive + "\" ließ sich nicht entpacken (unzip meldet Fehler " + std::to_string(status) + ").";
  }
}

// Returns the complete list before the caller acts on it, so MoveTree can rename entries away
// without disturbing a running readdir. The descriptor is duplicated because closedir closes the
// one it was given, and the caller still needs its own. A duplicate shares the read position,
// hence the rewind: without it a second listing of the same folder would start at the end and come
// back empty.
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

// Compares upper-case forms, so "ZubTerm.ini" in the target counts as present when the archive
// brings "ZUBTERM.INI". A plain lookup on a case-sensitive file system would miss it.
bool HasNameNoCase(int dirfd, const std::string& name) {
  const std::string upper = UpperStr(name);
  for (const std::string& n : Names(dirfd))
    if (UpperStr(n) == upper) return true;
  return false;
}

// Everything unzip made must be a plain file or folder.
std::string CheckTree(int dirfd, const std::string& shown) {
  for (const std::string& name : Names(dirfd)) {
    struct stat st {};
    // Looks at the entry itself: a link shows up as a link, fails both type tests and is refused,
    // even if it points to a plain file.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "nicht lesbar: " + shown + name;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return "nicht lesbar: " + shown + name;
      // The shown path grows with the depth, so a link X in folder BIN is reported as "BIN/X". The
      // first problem found ends the walk.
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
      // A folder that already exists is merged into, as an update needs; EEXIST also covers a file
      // or link of that name, which the openat below then rejects.
      if (::mkdirat(tofd, name.c_str(), 0755) != 0 && errno != EEXIST) return "Ordner nicht angelegt: " + shown + name;
      // A link where a folder should be is not followed.
      const int to = ::openat(tofd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (to < 0) return "kein Ordner: " + shown + name;
      const int from = ::openat(fromfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The result is kept in a variable so that both descriptors are closed before a problem is
      // passed up; returning at once would leak two per level.
      std::string problem = from < 0 ? "nicht lesbar: " + shown + name : MoveTree(from, to, shown + name + "/");
      if (from >= 0) ::close(from);
      ::close(to);
      if (!problem.empty()) return problem;
      continue;
    }
    // Settings files are found whatever their case, so any spelling counts.
    if (IsUserFile(name) && HasNameNoCase(tofd, name)) continue;
    struct stat old {};
    // rename cannot put a file over a folder, so this case gets its own message. An existing file
    // passes and is replaced by the rename in one step; an existing link is replaced itself, not
    // the file it points to.
    if (::fstatat(tofd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode))
      return "Ordner im Weg: " + shown + name;
    if (::renameat(fromfd, name.c_str(), tofd, name.c_str()) != 0)
      return "nicht eingesetzt: " + shown + name + " (" + Cause(errno) + ")";
  }
  return {};
}

// With FTW_DEPTH a folder comes as FTW_DP after its contents, when rmdir can succeed. FTW_PHYS
// reports links as links, so unlink takes the link and leaves its destination alone. A nonzero
// return stops the walk and makes RemoveTree false.
int RemoveEntry(const char* path, const struct stat*, int type, FTW*) {
  return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

}  // namespace

// Takes the bare name without a folder, in any case: "tapi.ini" is kept, "ZUBTERM.EXE" is not.
// MoveTree asks at each level, so the rule holds in subfolders too.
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
  const std::size_t slash = q.archive.rfind('/');
  // Messages show the file name alone: "/media/cd/PROG.ZIP" becomes "PROG.ZIP".
  const std::string shown = slash == std::string::npos ? q.archive : q.archive.substr(slash + 1);
  if (::access(q.archive.c_str(), R_OK) != 0) {
    r.error = errno == EACCES || errno == EPERM
                  ? "Keine Berechtigung, das Archiv \"" + shown + "\" zu lesen."
                  : "Das Archiv \"" + shown + "\" lässt sich nicht lesen: " + Cause(errno) + ".";
    return r;
  }
  const TZipDirectory dir = ReadZipDirectoryFile(q.archive);
  if (!dir.ok) {
    // The reader's error text decides the wording: a forbidden entry means an intact archive that
    // is refused, anything else is reported as damage with the advice to copy the medium again.
    // Changing those texts in the reader changes the choice here.
    r.error = dir.error.rfind("unzulässiger Eintrag", 0) == 0
                  ? "Das Archiv \"" + shown + "\" wird nicht entpackt: " + dir.error + "."
                  : Damaged(shown, dir.error == "kein Zip-Archiv" ? "das Verzeichnis am Ende des Archivs fehlt"
                                                                  : dir.error);
    return r;
  }
  if (!MakeDir(q.target)) {
    r.error = FolderFailure(q.target, DosLastError());
    return r;
  }
  // Opened once and used for the cleanup and the moves. The target itself may be a link to a
  // folder; the ban on links starts below it.
  const int tofd = ::open(q.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tofd < 0) {
    r.error = FolderFailure(q.target, errno);
    return r;
  }
  // What a run that was killed or lost its machine left behind.
  for (const std::string& n : Names(tofd)) {
    struct stat st {};
    // Needs both the prefix and a real folder, so a file or link that merely carries the prefix
    // stays.
    if (n.rfind(kStagingPrefix, 0) == 0 && ::fstatat(tofd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      RemoveTree(WithSlash(q.target) + n);
  }
  // The staging folder lies inside the target because rename works only within one file system; a
  // folder under /tmp could make each move fail.
  std::string staging = WithSlash(q.target) + kStagingPrefix + "XXXXXX";
  // mkdtemp overwrites the six X in place, so it needs a writable buffer ending in NUL; the final
  // name is read back from it afterwards.
  std::vector<char> name(staging.begin(), staging.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    r.error = FolderFailure(q.target, errno);
    ::close(tofd);
    return r;
  }
  staging = name.data();

  // "-o" overwrites without asking, since a prompt from unzip would wait for an answer until the
  // timeout. The argument follows the archive, where unzip expects the names of the members to
  // extract.
  std::vector<std::string> argv{"unzip", "-o", q.archive};
  if (!q.argument.empty()) argv.push_back(q.argument);
  argv.insert(argv.end(), {"-d", staging});
  const TChildResult run = RunAndWait(argv, q.timeout, q.idle);
  if (!run.started) {
    r.started = false;
    r.error = run.startError == ENOENT
                  ? "Fehler bei Programmausführung! Das Entpackprogramm \"unzip\" fehlt: bitte installieren Sie das "
                    "Paket unzip und starten Sie das Setup noch einmal."
                  : "Fehler bei Programmausführung! Das Entpackprogramm \"unzip\" lässt sich nicht starten: " +
                        Cause(run.startError) + ".";
  } else if (run.timedOut) {
    r.error = "Das Entpacken von \"" + shown + "\" dauerte zu lange und wurde abgebrochen.";
  } else if (!run.exited) {
    r.error = "Das Entpacken von \"" + shown + "\" wurde abgebrochen (Signal " + std::to_string(run.status) + ").";
  } else if (run.status != 0) {
    r.error = UnzipFailure(shown, run.status);
  } else {
    const int fromfd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fromfd < 0) {
      r.error = FolderFailure(q.target, errno);
    } else {
      // Checked as a whole first, so an odd entry found late cannot leave half the archive in the
      // target.
      std::string problem = CheckTree(fromfd, "");
      if (problem.empty()) problem = MoveTree(fromfd, tofd, "");
      if (!problem.empty())
        r.error = "Die Dateien aus \"" + shown + "\" ließen sich nicht nach " + q.target + " bringen: " + problem + ".";
      ::close(fromfd);
    }
    r.ok = r.error.empty();
  }
  // Runs for every outcome once the folder exists. It also discards the user files that MoveTree
  // skipped because the target had its own.
  RemoveTree(staging);
  ::close(tofd);
  return r;
}

}  // namespace zc::setup
