// A record-database file of any content: opening it, listing and reading
// every record, and taking a value as a protected password never fail
// beyond a code, and every text read stays inside its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/records/IniDatabase.h"
#include "connection/records/ModemRecords.h"
#include "connection/records/PasswordProtector.h"
#include "fuzz/support/FixedKeyStore.h"
#include "fuzz/support/InputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string path = zc::fuzz::InputFile("inidb", data, size);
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
  stores.push_back(std::make_unique<zc::fuzz::FixedKeyStore>());
  zc::TPasswordProtector protector(std::move(stores));
  std::string clear;
  protector.Unprotect(text, clear);
  protector.Unprotect("zcpw1:" + text, clear);
  return 0;
}
