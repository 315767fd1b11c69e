// A record-database file of any content: opening it, listing and reading
// every record, and taking a value as a protected password never fail
// beyond a code, and every text read stays inside its field.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/records/IniDatabase.h"
#include "connection/records/ModemRecords.h"
#include "connection/records/PasswordProtector.h"

namespace {

class FixedKey : public zc::TKeyStore {
 public:
  std::optional<std::string> LoadKey() override { return std::string(32, 'k'); }
  bool StoreKey(const std::string&) override { return false; }
};

char gPath[] = "/tmp/zc-fuzz-inidb-XXXXXX";

std::string TempFile() {
  static const bool made = [] {
    int fd = mkstemp(gPath);
    if (fd >= 0) close(fd);
    std::atexit([] { unlink(gPath); });
    return true;
  }();
  (void)made;
  return gPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string path = TempFile();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::unique_ptr<zc::IniDatabase> db;
  if (zc::OpenModemDatabase(db, path) == 0) {
    std::vector<std::string> keys;
    zc::GetIniKeyList(*db, keys);
    for (const auto& key : keys) {
      zc::TModemRecord r;
      if (zc::GetModemRecord(*db, key, r) != 0) std::abort();
      if (r.NumErrors > 5 || r.NumComps > 5 || r.Name[sizeof r.Name - 1] != 0) std::abort();
      zc::TModemData d;
      zc::RecordToModem(r, d);
    }
    zc::TModemRecord section;
    zc::ReadModemRecordFromIni(*db, section, "Modem", path);
  }
  std::vector<std::unique_ptr<zc::TKeyStore>> stores;
  stores.push_back(std::make_unique<FixedKey>());
  zc::TPasswordProtector protector(std::move(stores));
  std::string clear;
  protector.Unprotect(text, clear);
  protector.Unprotect("zcpw1:" + text, clear);
  return 0;
}
