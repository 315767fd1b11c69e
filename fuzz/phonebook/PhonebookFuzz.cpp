// A phone book file of any content: opening it (which protects passwords
// found in clear), reading every entry and changing one raise nothing but
// the database's own exceptions, and every field read stays inside its size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "connection/ZcExceptions.h"
#include "connection/records/Phonebook.h"
#include "fuzz/support/FixedKeyStore.h"
#include "fuzz/support/InputFile.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

void CheckRecord(const zc::TPhonebookRecord& r) {
  Require(r.Name.len <= 41 && r.Number.len <= 21 && r.User.len <= 40 && r.Pw.len <= 30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = zc::fuzz::InputFile("phonebook", data, size);
  std::vector<std::unique_ptr<zc::TKeyStore>> stores;
  stores.push_back(std::make_unique<zc::fuzz::FixedKeyStore>());
  zc::TZcPhonebook book;
  book.SetPasswordProtector(std::make_shared<zc::TPasswordProtector>(std::move(stores)));
  book.OnPasswordUnreadable = [](const std::string&) {};
  book.SetFileName(path);
  try {
    const std::vector<std::string> keys = book.GetIndexList();
    for (const std::string& key : keys) {
      zc::TPhonebookRecord r;
      try {
        book.GetRecord(key, r);
        CheckRecord(r);
      } catch (const zc::EZcException&) {
      }
    }
    // Writes go through fsync: only for a file that looks like a phone book.
    if (keys.empty() && (size == 0 || data[0] != '[')) return 0;
    zc::TPhonebookRecord r;
    r.Name = "Fuzz Box";
    r.Number = "0201-555";
    r.User = "anna";
    r.Pw = "geheim";
    try {
      book.AddRecord(r);
      book.GetRecord("fuzz box", r);
      CheckRecord(r);
      if (r.Pw.str() != "geheim") std::abort();
    } catch (const zc::EZcException&) {
    }
    if (!keys.empty()) {
      try {
        book.GetRecord(keys.front(), r);
        book.UpdRecord(keys.front(), r);
        book.DelRecord(r.Name.str());
      } catch (const zc::EZcException&) {
      }
    }
  } catch (const zc::EZcException&) {
  }
  return 0;
}
