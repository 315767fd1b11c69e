// The file search of a batch send: the regular files of one directory whose
// names match a mask ("*" and "?"; letters of either case; "*.*" matches
// every name), in name order.
#pragma once

#include <string>
#include <vector>

namespace zc {

class FileSearch {
 public:
  // 0 and the search open, -3 when the directory is missing, or another
  // negated errno.
  int Open(const std::string& directory, const std::string& pattern);
  // True and the next matching name (without its directory).
  bool Next(std::string& name);
  bool Empty() const { return names_.empty(); }

  static bool Matches(const std::string& pattern, const std::string& name);

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

}  // namespace zc
