/*
 * Encrypts passwords into printable text and decrypts them again with libsodium. The stored form
 * is the prefix followed by Base64 of nonce, authentication tag and padded ciphertext. Protect
 * uses the first known key and creates one if no store has any, while Unprotect tries each known
 * key in turn. Loaded keys are shared through keys_, guarded by mutex_.
 */
#include "connection/records/PasswordProtector.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace zc {

namespace {

constexpr const char* kPrefix = "zcpw1:";
constexpr std::size_t kPrefixLen = 6;
constexpr std::size_t kPadBlock = 32;  // every password up to 31 bytes looks the same length

// The static is initialised once, even with several threads. sodium_init gives 1 when the library
// was already set up, so only a negative value is a failure.
bool SodiumReady() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string Base64(const unsigned char* data, std::size_t len) {
  std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length includes the terminating NUL, which is cut off here.
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  if (text.empty()) return true;
  // Decoding yields at most three bytes for four characters, so the text's own length is always
  // enough room; 8 characters give 6 bytes.
  out.assign(text.size(), 0);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(len);
  return true;
}

}  // namespace

TPasswordProtector::TPasswordProtector(std::vector<std::unique_ptr<TKeyStore>> stores) : stores_(std::move(stores)) {}

bool TPasswordProtector::IsProtected(const std::string& stored) { return stored.compare(0, kPrefixLen, kPrefix) == 0; }

// Keys are read once and kept: the keyring is a round trip per read.
std::vector<std::string> TPasswordProtector::KnownKeys() {
  // While no key has been found, every call asks the stores again.
  std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.empty())
    for (auto& s : stores_)
      if (auto k = s->LoadKey()) keys_.push_back(std::move(*k));
  return keys_;
}

std::optional<std::string> TPasswordProtector::PrimaryKey() {
  // KnownKeys locks and releases mutex_ itself. It must run before the lock below, because
  // std::mutex cannot be locked twice by one thread.
  auto known = KnownKeys();
  if (!known.empty()) return known.front();
  std::lock_guard<std::mutex> lock(mutex_);
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  for (auto& s : stores_) {
    if (s->StoreKey(key)) {
      keys_.push_back(key);
      return key;
    }
    if (auto k = s->LoadKey()) {  // another process was first
      keys_.push_back(*k);
      return k;
    }
  }
  return std::nullopt;
}

std::optional<std::string> TPasswordProtector::Protect(const std::string& clear) {
  if (!SodiumReady()) return std::nullopt;
  auto key = PrimaryKey();
  if (!key) return std::nullopt;
  std::size_t padded = 0;
  // Padding adds at least one byte: 31 bytes become 32, but 32 become 64. A spare block of 32
  // covers both cases.
  std::vector<unsigned char> plain(clear.size() + kPadBlock, 0);
  std::memcpy(plain.data(), clear.data(), clear.size());
  if (sodium_pad(&padded, plain.data(), clear.size(), kPadBlock, plain.size()) != 0) return std::nullopt;
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + padded);
  // A new nonce for each call makes the same password give a different text each time. It is
  // stored in front, as decryption needs it.
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, plain.data(), padded, box.data(),
                        reinterpret_cast<const unsigned char*>(key->data()));
  sodium_memzero(plain.data(), plain.size());
  sodium_memzero(key->data(), key->size());
  return kPrefix + Base64(box.data(), box.size());
}

TPasswordProtector::Result TPasswordProtector::Unprotect(const std::string& stored, std::string& clear) {
  clear.clear();
  if (!IsProtected(stored)) {
    clear = stored;
    return Result::Clear;
  }
  std::vector<unsigned char> box;
  constexpr std::size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // A box no longer than nonce and tag holds no padded text, and a shorter one would make the
  // subtraction below wrap around.
  if (!SodiumReady() || !FromBase64(stored.substr(kPrefixLen), box) || box.size() <= kOverhead)
    return Result::Unreadable;
  std::vector<unsigned char> plain(box.size() - kOverhead);
  // These are copies, so wiping a key after use leaves keys_ intact. A wrong key fails
  // authentication and the next one is tried.
  for (std::string& key : KnownKeys()) {
    bool opened = crypto_secretbox_open_easy(plain.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                             box.size() - crypto_secretbox_NONCEBYTES, box.data(),
                                             reinterpret_cast<const unsigned char*>(key.data())) == 0;
    sodium_memzero(key.data(), key.size());
    std::size_t len = 0;
    if (opened && sodium_unpad(&len, plain.data(), plain.size(), kPadBlock) == 0) {
      clear.assign(reinterpret_cast<const char*>(plain.data()), len);
      sodium_memzero(plain.data(), plain.size());
      return Result::Unprotected;
    }
  }
  return Result::Unreadable;
}

}  // namespace zc
