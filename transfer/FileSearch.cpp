/*
 * Lists a directory's matching files in one go and then hands the names out one by one. Open takes
 * a sorted snapshot, so later changes on disk don't show in Next, and another Open starts afresh.
 */
#include "transfer/FileSearch.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace zc {

bool FileSearch::Matches(const std::string& pattern, const std::string& name) {
  // fnmatch would want a real dot for "*.*" and miss a name like README.
  if (pattern == "*.*" || pattern == "*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

int FileSearch::Open(const std::string& directory, const std::string& pattern) {
  names_.clear();
  next_ = 0;
  std::string dir = directory.empty() ? "." : directory;
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? -3 : -errno;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!Matches(pattern, name)) continue;
    struct stat st{};
    std::string full = dir + "/" + name;
    // stat follows links, so a link to a regular file is listed.
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names_.push_back(std::move(name));
  }
  closedir(d);
  std::sort(names_.begin(), names_.end());
  return 0;
}

bool FileSearch::Next(std::string& name) {
  if (next_ >= names_.size()) return false;
  name = names_[next_++];
  return true;
}

}  // namespace zc
