#include "connection/records/PasswordProtector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <qt6keychain/keychain.h>

#include "platform/Folders.h"

namespace zc {

namespace {

constexpr const char* kPrefix = "zcpw1:";
constexpr std::size_t kPrefixLen = 6;
constexpr std::size_t kPadBlock = 32;  // every password up to 31 bytes looks the same length
constexpr const char* kService = "ZubTerm";
constexpr const char* kKeyName = "phonebook-key";
constexpr int kKeyringTimeoutMs = 10000;

bool SodiumReady() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string Base64(const unsigned char* data, std::size_t len) {
  std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  if (text.empty()) return true;
  out.assign(text.size(), 0);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(len);
  return true;
}

// Runs a keychain job to its end in a local event loop.
bool RunJob(QKeychain::Job& job) {
  if (!QCoreApplication::instance()) return false;
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a plain settings file
  QEventLoop loop;
  bool done = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
  job.start();
  if (!done) loop.exec();
  return done && job.error() == QKeychain::NoError;
}

std::mutex gDefaultMutex;
std::shared_ptr<TPasswordProtector> gDefault;

}  // namespace

std::optional<std::string> TKeyringKeyStore::LoadKey() {
  QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
  job.setKey(QString::fromLatin1(kKeyName));
  if (!RunJob(job)) return std::nullopt;
  QByteArray data = job.binaryData();
  if (data.size() != static_cast<qsizetype>(crypto_secretbox_KEYBYTES)) return std::nullopt;
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

bool TKeyringKeyStore::StoreKey(const std::string& key) {
  if (LoadKey()) return false;
  QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
  job.setKey(QString::fromLatin1(kKeyName));
  job.setBinaryData(QByteArray(key.data(), static_cast<qsizetype>(key.size())));
  return RunJob(job);
}

std::optional<std::string> TKeyFileKeyStore::LoadKey() {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES) &&
            ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!ok) return std::nullopt;
  return key;
}

bool TKeyFileKeyStore::StoreKey(const std::string& key) {
  // Written whole beside the target, then linked into place: link never
  // replaces a key another process made in the meantime.
  std::string tmp = path_ + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::link(tmp.c_str(), path_.c_str()) == 0;
  ::unlink(tmp.c_str());
  return ok;
}

TPasswordProtector::TPasswordProtector(std::vector<std::unique_ptr<TKeyStore>> stores) : stores_(std::move(stores)) {}

bool TPasswordProtector::IsProtected(const std::string& stored) { return stored.compare(0, kPrefixLen, kPrefix) == 0; }

// Keys are read once and kept: the keyring is a round trip per read.
std::vector<std::string> TPasswordProtector::KnownKeys() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.empty())
    for (auto& s : stores_)
      if (auto k = s->LoadKey()) keys_.push_back(std::move(*k));
  return keys_;
}

std::optional<std::string> TPasswordProtector::PrimaryKey() {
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
  std::vector<unsigned char> plain(clear.size() + kPadBlock, 0);
  std::memcpy(plain.data(), clear.data(), clear.size());
  if (sodium_pad(&padded, plain.data(), clear.size(), kPadBlock, plain.size()) != 0) return std::nullopt;
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + padded);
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
  if (!SodiumReady() || !FromBase64(stored.substr(kPrefixLen), box) || box.size() <= kOverhead)
    return Result::Unreadable;
  std::vector<unsigned char> plain(box.size() - kOverhead);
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

std::shared_ptr<TPasswordProtector> DefaultPasswordProtector() {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  if (!gDefault) {
    std::vector<std::unique_ptr<TKeyStore>> stores;
    stores.push_back(std::make_unique<TKeyringKeyStore>());
    stores.push_back(std::make_unique<TKeyFileKeyStore>(platform::SettingsFile("ZUBTERM.KEY")));
    gDefault = std::make_shared<TPasswordProtector>(std::move(stores));
  }
  return gDefault;
}

void SetDefaultPasswordProtector(std::shared_ptr<TPasswordProtector> protector) {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  gDefault = std::move(protector);
}

}  // namespace zc
