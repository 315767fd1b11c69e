// For fuzz targets that unprotect passwords: a key store that always has
// the same key and never stores one.
#pragma once

#include <optional>
#include <string>

#include "connection/records/PasswordProtector.h"

namespace zc::fuzz {

class FixedKeyStore : public TKeyStore {
 public:
  std::optional<std::string> LoadKey() override { return std::string(32, 'k'); }
  bool StoreKey(const std::string&) override { return false; }
};

}  // namespace zc::fuzz
