// The key stores of PasswordProtector.h and the program's protector: kept
// apart from the cipher, so a program that brings its own key store does not
// need the keyring.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "connection/records/PasswordProtector.h"
#include "platform/Folders.h"

namespace zc {

namespace {

constexpr const char* kService = "ZubTerm";
constexpr const char* kKeyName = "phonebook-key";
constexpr int kKeyringTimeoutMs = 10000;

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
