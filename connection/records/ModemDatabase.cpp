/*
 * Opens a modem database on demand and hands out its names and records, with no method here that
 * changes a stored modem. The name list is cached until the file, the sort setting or the open
 * state changes. Modem data passes through one work record, on its way from the database as well
 * as to or from a section of another file.
 */
#include "connection/records/ModemDatabase.h"

#include <algorithm>
#include <strings.h>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/records/IniDatabase.h"
#include "connection/ZcUtil.h"

namespace zc {

TZcCustomModemDBase::TZcCustomModemDBase(TZcComponent* owner) : TZcComponent(owner) {}

TZcCustomModemDBase::~TZcCustomModemDBase() { CloseModemDatabase(db_); }

void TZcCustomModemDBase::SetFileName(const std::string& name) {
  // A name of blanks alone is ignored; trimming serves this test only, and the name is stored as
  // given.
  if (TrimTrailingBlanks(name).empty()) return;
  fileName_ = name;
  stale_ = true;  // another file has other names
  if (open_) SetOpen(true);
}

void TZcCustomModemDBase::SetSortedIndex(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  // Sorting overwrites the file order in the cached list, so going back to unsorted takes a new
  // read.
  stale_ = true;
}

void TZcCustomModemDBase::SetOpen(bool open) {
  if (IsDesigning() || IsLoading()) return;
  CloseModemDatabase(db_);
  open_ = false;
  if (!open) return;
  const int rc = OpenModemDatabase(db_, fileName_);
  if (rc == ecIniRead && IniFileUnreadable(fileName_)) throw EIniRead(IniFileUnreadableText(fileName_));
  CheckException(this, rc);
  // CheckException may return instead of throwing, so the open state follows the pointer.
  open_ = db_ != nullptr;
  stale_ = true;
}

void TZcCustomModemDBase::EnsureOpen() {
  if (!open_) SetOpen(true);
}

const std::vector<std::string>& TZcCustomModemDBase::GetModemList() {
  EnsureOpen();
  if (!stale_) return names_;
  names_.clear();
  // Skipped at a count of 0, which GetIniKeyList would report as an error code.
  if (db_ && IniRecordCount(*db_) > 0) CheckException(this, GetIniKeyList(*db_, names_));
  if (sorted_)
    std::stable_sort(names_.begin(), names_.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  stale_ = false;
  return names_;
}

int TZcCustomModemDBase::NumModems() {
  EnsureOpen();
  return db_ ? IniRecordCount(*db_) : 0;
}

void TZcCustomModemDBase::GetModem(const std::string& name, TModemData& data) {
  EnsureOpen();
  // Still null when EnsureOpen could not open during design or loading; data is then left
  // unchanged.
  if (!db_) return;
  if (CheckException(this, GetModemRecord(*db_, name, work_)) < 0) return;
  RecordToModem(work_, data);
}

void TZcCustomModemDBase::WriteModemToIni(const TModemData& data, const std::string& section,
                                          const std::string& fileName) {
  // Needed even though the target is another file, because the write takes the open database as an
  // argument.
  EnsureOpen();
  if (!db_) return;
  ModemToRecord(data, work_);
  CheckException(this, WriteModemRecordToIni(*db_, work_, section, fileName));
}

void TZcCustomModemDBase::ReadModemFromIni(TModemData& data, const std::string& section,
                                           const std::string& fileName) {
  EnsureOpen();
  if (!db_) return;
  if (CheckException(this, ReadModemRecordFromIni(*db_, work_, section, fileName)) < 0) return;
  RecordToModem(work_, data);
}

}  // namespace zc
