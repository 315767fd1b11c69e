// Protects the phone book's passwords: libsodium secretbox with a random
// per-user key from a key store (the desktop keyring, else a 0600 key file
// in the settings folder). A protected value carries a prefix, so a password
// in clear (a phone book brought from elsewhere, or edited by hand) is still
// read, and rewritten protected.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zc {

// Where the key lives. Load gives nullopt when the store holds no key or
// cannot be reached.
class TKeyStore {
 public:
  virtual ~TKeyStore() = default;
  virtual std::optional<std::string> LoadKey() = 0;
  // Stores a new key unless one is there already; false when it cannot.
  virtual bool StoreKey(const std::string& key) = 0;
};

// The desktop keyring through QtKeychain (needs a running Qt application).
class TKeyringKeyStore : public TKeyStore {
 public:
  std::optional<std::string> LoadKey() override;
  bool StoreKey(const std::string& key) override;
};

// A key file of mode 0600, created without replacing an existing one.
class TKeyFileKeyStore : public TKeyStore {
 public:
  explicit TKeyFileKeyStore(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> LoadKey() override;
  bool StoreKey(const std::string& key) override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class TPasswordProtector {
 public:
  // Stores in order of preference; a new key goes to the first that takes it.
  explicit TPasswordProtector(std::vector<std::unique_ptr<TKeyStore>> stores);

  static bool IsProtected(const std::string& stored);
  // The protected text of a password; nullopt when no key can be had.
  std::optional<std::string> Protect(const std::string& clear);
  enum class Result { Clear, Unprotected, Unreadable };
  // A protected value gives its password (Unprotected) or, when it cannot be
  // opened with any known key, an empty one (Unreadable); any other value is
  // a password stored in clear.
  Result Unprotect(const std::string& stored, std::string& clear);

 private:
  std::vector<std::string> KnownKeys();
  std::optional<std::string> PrimaryKey();

  std::vector<std::unique_ptr<TKeyStore>> stores_;
  std::mutex mutex_;
  std::vector<std::string> keys_;  // loaded keys, the primary first
};

// The program's protector: the keyring, then ZUBTERM.KEY in the settings folder.
std::shared_ptr<TPasswordProtector> DefaultPasswordProtector();
// Tests replace it; null restores the default.
void SetDefaultPasswordProtector(std::shared_ptr<TPasswordProtector> protector);

}  // namespace zc
