/*
 * Puts a component with exceptions over the record database. The file name, field list and index
 * name live in the component, and opening builds a new database object from them, so changing one
 * while open reopens it. Record calls open on demand, convert between the caller's layout and a
 * shared buffer, and pass result codes through Check. The key list is cached and marked stale by
 * opening and by each call that changes records.
 */
#include "connection/records/IniDatabaseComponent.h"

#include <algorithm>
#include <cstring>

#include "connection/ShortString.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/ZcUtil.h"

namespace zc {

namespace {

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Tells whether a field can serve as index: a string of at most 41 characters.
bool Usable(const TDBFieldInfo& f) { return f.IsString && f.Size <= kIniMaxIndexLength; }

}  // namespace

TZcCustomIniDBase::TZcCustomIniDBase(TZcComponent* owner) : TZcComponent(owner) {
  // The initial list has one field, whose name matches the initial index name, so the component
  // can open without further setup.
  fields_.emplace_back("Default", 20);
}

TZcCustomIniDBase::~TZcCustomIniDBase() { CloseDatabase(); }

int TZcCustomIniDBase::Check(int code) const {
  // The bad-key code has no class of its own; it keeps its code and text.
  if (code == ecBadIndexKey && !IsLoading()) throw EINI(code);
  return CheckException(this, code);
}

void TZcCustomIniDBase::SetFileName(const std::string& name) {
  std::string trimmed = TrimTrailingBlanks(name);
  if (trimmed.empty()) return;
  fileName_ = trimmed;
  if (open_) SetOpen(true);
}

void TZcCustomIniDBase::SetFieldList(const TDBFieldList& list) {
  if (IsDesigning() || IsLoading()) return;
  // Checked before anything is closed, so a refused list leaves an open database as it was.
  if (list.empty() || std::none_of(list.begin(), list.end(), Usable)) throw EBadFieldList(ecBadFieldList);
  bool wasOpen = open_;
  // With the database closed, SetIndexField below does not reopen it, and it opens just once, at
  // the end.
  SetOpen(false);
  fields_ = list;
  SetIndexField(std::find_if(fields_.begin(), fields_.end(), Usable)->Name);
  if (wasOpen) SetOpen(true);
}

void TZcCustomIniDBase::SetIndexField(const std::string& name) {
  std::string cut = name.substr(0, kIniMaxFieldName);
  if (IsDesigning() || IsLoading()) {
    indexName_ = cut;
    return;
  }
  // The search uses the full name without regard to ASCII case; only the stored name is cut to 21
  // bytes.
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const TDBFieldInfo& f) { return Usable(f) && Upper(f.Name) == Upper(name); });
  if (it == fields_.end()) throw EBadFieldForIndex(ecBadFieldForIndex);
  indexName_ = cut;
  if (open_) SetOpen(true);
}

void TZcCustomIniDBase::CloseDatabase() {
  FreeIniDatabase(db_);
  buffer_.clear();
  open_ = false;
}

void TZcCustomIniDBase::SetOpen(bool open) {
  if (IsDesigning() || IsLoading()) return;
  // Closing first makes SetOpen(true) on an open database a reopen, which the setters rely on.
  CloseDatabase();
  if (!open) return;
  Check(CreateIniDatabase(db_, fileName_));
  try {
    // Has to be set before iPrepareIniDatabase, which creates a missing file with this mode.
    db_->newFileMode = NewFileMode();
    std::string index = Upper(indexName_).substr(0, kIniMaxFieldName);
    for (const TDBFieldInfo& f : fields_) {
      if (f.IsString)
        Check(AddIniDBStringField(*db_, f.Name, StoredSize(f), Upper(f.Name) == index));
      else
        Check(AddIniDBIntField(*db_, f.Name));
    }
    if (int rc = iPrepareIniDatabase(*db_, nullptr); rc == ecIniRead && IniFileUnreadable(fileName_))
      throw EIniRead(IniFileUnreadableText(fileName_));
    else
      Check(rc);
    buffer_.assign(static_cast<std::size_t>(db_->recordSize), 0);
    indexStale_ = true;
    // Set before AfterOpen, so a descendant can call the record methods there without opening a
    // second time. If AfterOpen throws, everything is closed again.
    open_ = true;
    AfterOpen();
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

// During design and loading SetOpen does nothing, so db_ can still be null afterwards; hence the
// tests in the callers.
void TZcCustomIniDBase::EnsureOpen() {
  if (!open_) SetOpen(true);
}

const std::vector<std::string>& TZcCustomIniDBase::GetIndexList() {
  EnsureOpen();
  if (!indexStale_) return indexList_;
  indexList_.clear();
  // An empty database is left out, as GetIniKeyList reports it as an error code.
  if (db_ && IniRecordCount(*db_) > 0) Check(GetIniKeyList(*db_, indexList_));
  // Reached only if Check did not throw, so after an exception the next call reads the list again.
  indexStale_ = false;
  return indexList_;
}

int TZcCustomIniDBase::NumRecords() {
  EnsureOpen();
  return db_ ? IniRecordCount(*db_) : 0;
}

bool TZcCustomIniDBase::KeyExists(const std::string& key) {
  EnsureOpen();
  return db_ && IniKeyExists(*db_, key);
}

void TZcCustomIniDBase::AddRecord(const void* record) {
  EnsureOpen();
  if (!db_) return;
  RecordToBuffer(record, buffer_.data());
  // Marked before the call, because Check may throw after the file has already been changed in
  // part.
  indexStale_ = true;
  Check(AddIniRecord(*db_, buffer_.data()));
}

void TZcCustomIniDBase::UpdRecord(const std::string& key, const void* record) {
  EnsureOpen();
  if (!db_) return;
  RecordToBuffer(record, buffer_.data());
  indexStale_ = true;
  Check(UpdateIniRecord(*db_, key, buffer_.data()));
}

void TZcCustomIniDBase::DelRecord(const std::string& key) {
  EnsureOpen();
  if (!db_) return;
  indexStale_ = true;
  Check(DeleteIniRecord(*db_, key));
}

void TZcCustomIniDBase::GetRecord(const std::string& key, void* record) {
  EnsureOpen();
  if (!db_) return;
  // While loading, Check can return the code instead of throwing; the caller's record then stays
  // unchanged.
  if (Check(GetIniRecord(*db_, key, buffer_.data())) < 0) return;
  BufferToRecord(buffer_.data(), record);
}

// Counts in the caller's layout: a string of 20 takes 21 bytes and an integer 4. It can differ
// from BufferOffset when StoredSize is overridden.
std::size_t TZcCustomIniDBase::RecordOffset(std::size_t i) const {
  std::size_t off = 0;
  for (std::size_t k = 0; k < i && k < fields_.size(); ++k) off += CallerFieldSize(fields_[k]);
  return off;
}

void TZcCustomIniDBase::RecordToBuffer(const void* record, char* buffer) {
  // The zeros also supply the terminating NULs, as the copies below write none.
  std::memset(buffer, 0, static_cast<std::size_t>(db_->recordSize));
  const auto* rec = static_cast<const unsigned char*>(record);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TDBFieldInfo& f = fields_[i];
    const unsigned char* src = rec + RecordOffset(i);
    char* dst = buffer + BufferOffset(i);
    if (!f.IsString) {
      std::memcpy(dst, src, 4);
      continue;
    }
    // The length byte is capped by the field size: a length of 30 in a field of 20 reads only 20
    // bytes.
    std::string_view text(reinterpret_cast<const char*>(src + 1), std::min<std::size_t>(src[0], f.Size));
    text = text.substr(0, text.find('\0'));
    std::memcpy(dst, text.data(), Utf8CutLength(text, std::min<std::size_t>(f.Size, StoredSize(f))));
  }
}

void TZcCustomIniDBase::BufferToRecord(const char* buffer, void* record) {
  auto* rec = static_cast<unsigned char*>(record);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const TDBFieldInfo& f = fields_[i];
    unsigned char* dst = rec + RecordOffset(i);
    const char* src = buffer + BufferOffset(i);
    if (!f.IsString) {
      std::memcpy(dst, src, 4);
      continue;
    }
    // Capped at 255 because the length has to fit into one byte.
    std::size_t n = Utf8CutLength(std::string_view(src, strnlen(src, StoredSize(f))), std::min<std::size_t>(f.Size, 255));
    std::memset(dst, 0, f.Size + 1u);
    dst[0] = static_cast<unsigned char>(n);
    std::memcpy(dst + 1, src, n);
  }
}

}  // namespace zc
