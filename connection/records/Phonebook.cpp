#include "connection/records/Phonebook.h"

#include <QtGlobal>
#include <cstring>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "platform/Profile.h"

namespace zc {

namespace {

// The position of Pw in the field list set by the constructor; both must change together.
constexpr std::size_t kPwField = 3;
// The protected text of a 30-byte password is about a hundred characters.
constexpr std::uint16_t kStoredPwSize = 127;

}  // namespace

TZcPhonebook::TZcPhonebook(TZcComponent* owner) : TZcCustomIniDBase(owner) {
  SetFieldList({{"Name", 41}, {"Number", 21}, {"User", 40}, {"Pw", 30}});
  SetIndexField("Name");
}

TPasswordProtector& TZcPhonebook::Protector() {
  if (!protector_) protector_ = DefaultPasswordProtector();
  return *protector_;
}

// Widens Pw in the file only: 30 bytes are padded to 32, and nonce and tag make 72, which is 96
// Base64 characters and 102 with the prefix.
std::uint16_t TZcPhonebook::StoredSize(const TDBFieldInfo& f) const {
  return f.Name == "Pw" ? kStoredPwSize : f.Size;
}

void TZcPhonebook::RecordToBuffer(const void* record, char* buffer) {
  TZcCustomIniDBase::RecordToBuffer(record, buffer);
  char* pw = buffer + BufferOffset(kPwField);
  if (*pw == '\0') return;  // an empty password has no key
  auto sealed = Protector().Protect(pw);
  // Wiped before the check, so the clear password is gone from the buffer even when the exception
  // is thrown.
  std::memset(pw, 0, kStoredPwSize + 1u);
  // Never stored in clear: without a key the record is not written.
  if (!sealed || sealed->size() > kStoredPwSize) throw EIniWrite(ecIniWrite);
  std::memcpy(pw, sealed->data(), sealed->size());
}

void TZcPhonebook::BufferToRecord(const char* buffer, void* record) {
  TZcCustomIniDBase::BufferToRecord(buffer, record);
  auto* rec = static_cast<TPhonebookRecord*>(record);
  std::string stored(buffer + BufferOffset(kPwField), strnlen(buffer + BufferOffset(kPwField), kStoredPwSize));
  std::string clear;
  if (Protector().Unprotect(stored, clear) == TPasswordProtector::Result::Unreadable) {
    std::string name = rec->Name.str();
    if (OnPasswordUnreadable)
      OnPasswordUnreadable(name);
    else
      qWarning("Phonebook: the password of entry \"%s\" cannot be read; it is taken as empty", name.c_str());
  }
  // After an unreadable value clear is empty, so the sealed text never reaches the caller as a
  // password.
  rec->Pw = clear;
}

// Passwords that older versions stored in clear are protected on opening.
void TZcPhonebook::AfterOpen() {
  if (IniRecordCount(*Database()) == 0) return;
  std::vector<std::string> keys;
  if (GetIniKeyList(*Database(), keys) < 0) return;
  const std::string& file = Database()->fileName;
  for (const std::string& key : keys) {
    std::string pw = platform::GetPrivateProfileString(key, "Pw", "", file);
    if (pw.empty() || pw == "#" || TPasswordProtector::IsProtected(pw)) continue;
    auto sealed = Protector().Protect(pw);
    if (!sealed) {
      qWarning("Phonebook: no key store is available; passwords stay as they are");
      return;
    }
    // The clear one is replaced only by what reads back as the same: a long
    // hand-written password seals into more than the field keeps.
    std::string back;
    if (sealed->size() > kStoredPwSize || Protector().Unprotect(*sealed, back) != TPasswordProtector::Result::Unprotected ||
        back != pw) {
      qWarning("Phonebook: the password of entry \"%s\" is too long to be protected; it stays as written",
               key.c_str());
      continue;
    }
    platform::WritePrivateProfileString(key, "Pw", *sealed, file);
  }
}

}  // namespace zc
