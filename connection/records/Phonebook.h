// TZcPhonebook: the phone book of mailbox numbers with login data, an INI
// record database of Name (the key), Number, User and Pw. Passwords are
// stored protected; callers only ever see them in clear.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "connection/records/IniDatabaseComponent.h"
#include "connection/records/PasswordProtector.h"
#include "connection/ShortString.h"

namespace zc {

#pragma pack(push, 1)
struct TPhonebookRecord {
  ShortString<41> Name;
  ShortString<21> Number;
  ShortString<40> User;
  ShortString<30> Pw;
};
#pragma pack(pop)
static_assert(sizeof(TPhonebookRecord) == 136);

class TZcPhonebook : public TZcCustomIniDBase {
 public:
  explicit TZcPhonebook(TZcComponent* owner = nullptr);

  using TZcCustomIniDBase::AddRecord;
  using TZcCustomIniDBase::GetRecord;
  using TZcCustomIniDBase::UpdRecord;
  void AddRecord(const TPhonebookRecord& record) { AddRecord(static_cast<const void*>(&record)); }
  void UpdRecord(const std::string& key, const TPhonebookRecord& record) {
    UpdRecord(key, static_cast<const void*>(&record));
  }
  void GetRecord(const std::string& key, TPhonebookRecord& record) { GetRecord(key, static_cast<void*>(&record)); }

  // The protector in use (the program's default unless set).
  void SetPasswordProtector(std::shared_ptr<TPasswordProtector> protector) { protector_ = std::move(protector); }
  // Told the name of an entry whose password cannot be unprotected (it
  // reads as empty). Without a handler a warning is printed.
  std::function<void(const std::string& entryName)> OnPasswordUnreadable;

 protected:
  std::uint16_t StoredSize(const TDBFieldInfo& f) const override;
  unsigned NewFileMode() const override { return 0600; }
  void AfterOpen() override;
  void RecordToBuffer(const void* record, char* buffer) override;
  void BufferToRecord(const char* buffer, void* record) override;

 private:
  TPasswordProtector& Protector();
  std::shared_ptr<TPasswordProtector> protector_;
};

}  // namespace zc
