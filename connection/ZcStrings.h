// The program's compiled-in string table (error texts by id), and
// TZcStringResource: named id-to-text resources read through a small cache.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zc {

// The string-table text of id; empty when the table has none.
std::string LoadZcString(unsigned id);

// Raised when a string resource cannot be found or read.
class EZcStringResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resource records: a 16-bit little-endian id, then the text NUL-terminated;
// a record with an empty text ends the resource.
std::string MakeStringResource(const std::vector<std::pair<std::uint16_t, std::string>>& records);
// Makes a named resource known to TZcStringResource ("ZCSTRES_STRINGS" is built in).
void RegisterStringResource(const std::string& name, std::string data);

class TZcStringResource {
 public:
  static constexpr std::size_t kCacheCapacity = 50;
  static constexpr std::size_t kCacheKeep = 44;  // left when a full cache makes room

  // An empty name gives an instance that loads nothing.
  explicit TZcStringResource(const std::string& resourceName);
  // The text of id; empty when the resource has none.
  std::string GetString(std::uint16_t id);
  std::size_t CacheCount() const;

 private:
  std::string name_;
  std::string data_;
  bool loaded_ = false;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint16_t, std::string>> cache_;  // oldest first
};

// The instance for "ZCSTRES_STRINGS", the texts of the resource errors.
TZcStringResource& ZcStringResourceStrings();

}  // namespace zc
