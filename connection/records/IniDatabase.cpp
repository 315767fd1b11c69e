/*
 * Keeps fixed-layout records in a profile file: one section per record, named by its key, and an
 * Index entry valued "#" that makes the key count as a record. A database object is created, given
 * its fields and then prepared; the record routines refuse to work before that. Record data moves
 * between a flat byte buffer and the file one field at a time, with offsets computed from the
 * field list. Existence is read from the file again on each call, while the count in memory is
 * adjusted by adds and deletes and written back after them. Public routines that may allocate turn
 * a failed allocation into a result code or false.
 */
#include "connection/records/IniDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "connection/ShortString.h"
#include "connection/ZcErrors.h"
#include "platform/Profile.h"

namespace zc {

namespace {

namespace pf = zc::platform;

constexpr const char* kIndex = "Index";
constexpr const char* kDefaults = "Defaults";
constexpr const char* kEntries = "_Entries";
// Serves two purposes: in Index it marks a key as a record, and in a record's section it stands
// for text that is explicitly empty.
constexpr const char* kMarker = "#";

// Folds ASCII letters only, so the bytes of UTF-8 characters pass unchanged and the locale has no
// influence.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameKey(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Runs a routine and turns a failed allocation into its code.
template <class F>
int Guarded(F&& f) {
  // Only std::bad_alloc is turned into a code; any other exception passes through to the caller.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
}

// Gives 0 when the record routines may run. A missing field list is reported ahead of a missing
// prepare.
int CheckReady(const IniDatabase& db) {
  if (db.fields.empty()) return ecNoFieldsDefined;
  if (!db.prepared) return ecDatabaseNotPrepared;
  return 0;
}

// The first field flagged as index wins. When there is none, the result is null and *at keeps its
// value.
const IniField* FindIndexField(const IniDatabase& db, std::size_t* at = nullptr) {
  for (std::size_t i = 0; i < db.fields.size(); ++i)
    if (db.fields[i].isIndex) {
      if (at) *at = i;
      return &db.fields[i];
    }
  return nullptr;
}

// Reads up to the first NUL, but at most size - 1 bytes, so a field filled to its last byte still
// ends inside its own space. A field of 21 bytes yields 20 at most.
std::string FieldText(const IniDatabase& db, const void* record, std::size_t i) {
  const char* p = static_cast<const char*>(record) + IniFieldOffset(db, i);
  std::size_t max = static_cast<std::size_t>(db.fields[i].size > 0 ? db.fields[i].size - 1 : 0);
  return std::string(p, strnlen(p, max));
}

std::int32_t FieldInt(const IniDatabase& db, const void* record, std::size_t i) {
  const auto* p = static_cast<const unsigned char*>(record) + IniFieldOffset(db, i);
  // Built byte by byte, so neither the host's byte order nor the alignment of the field matters:
  // 2C 01 00 00 gives 300. The top byte is widened to unsigned first, because shifting it as an
  // int could reach the sign bit.
  std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}

// A field's value as written: text, or an integer in decimal.
std::string FieldValue(const IniDatabase& db, const void* record, std::size_t i) {
  return db.fields[i].isString ? FieldText(db, record, i) : std::to_string(FieldInt(db, record, i));
}

// Clears the whole field before copying, so no remains of a longer earlier text survive. The copy
// is limited to size - 1 bytes, which leaves a terminating NUL. The subtraction can't wrap, as
// AddIniDBField refuses sizes below 1.
void PutText(const IniDatabase& db, void* record, std::size_t i, const std::string& text) {
  char* p = static_cast<char*>(record) + IniFieldOffset(db, i);
  auto size = static_cast<std::size_t>(db.fields[i].size);
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), Utf8CutLength(text, size - 1));
}

void PutInt(const IniDatabase& db, void* record, std::size_t i, std::int32_t value) {
  auto* p = static_cast<unsigned char*>(record) + IniFieldOffset(db, i);
  auto v = static_cast<std::uint32_t>(value);
  // Lowest byte first, the order FieldInt expects; -1 becomes FF FF FF FF.
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

// Relies on iPrepareIniDatabase having refused a field list without an index field; otherwise the
// offset would silently be that of field 0.
std::string RecordKey(const IniDatabase& db, const void* record) {
  std::size_t at = 0;
  FindIndexField(db, &at);
  return FieldText(db, record, at);
}

bool FileExists(const std::string& fileName) {
  std::string path = pf::ProfilePath(fileName);
  struct stat st {};
  // stat follows links, so a link to a regular file counts as an existing database.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Something is there that is no readable file: a link that loops or leads
// nowhere, a folder. Creating the database would replace it.
bool IniFileUnreadable(const std::string& fileName) {
  std::string path = pf::ProfilePath(fileName);
  struct stat st {};
  // lstat looks at the name itself, so a link that leads nowhere still counts as present here;
  // only the stat below follows it.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  return ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

std::string IniFileUnreadableText(const std::string& fileName) {
  return "Die Datei \"" + pf::ProfilePath(fileName) +
         "\" kann nicht gelesen werden (sie ist keine lesbare Datei, etwa ein Verweis auf sich selbst). "
         "Sie bleibt unverändert.";
}

namespace {

// Creates the file empty with the given mode; later writes keep the mode.
bool CreateWithMode(const std::string& fileName, unsigned mode) {
  std::string path = pf::ProfilePath(fileName);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  // A file that already exists counts as success and keeps its content and mode, since O_EXCL
  // prevents this call from opening it.
  if (fd < 0) return errno == EEXIST;
  // The mode given to open is reduced by the umask, for example 0660 to 0640 under 022; fchmod
  // sets the exact bits.
  bool ok = ::fchmod(fd, mode) == 0;
  return ::close(fd) == 0 && ok;
}

// A value of std::nullopt deletes the key, whereas an empty string is passed on as a value.
bool WriteKey(const std::string& section, const std::string& key, const std::optional<std::string>& value,
              const std::string& file) {
  return pf::WritePrivateProfileString(section, key, value, file);
}

// Records are counted from the index, never from "_Entries", which another
// program may have left out of step: each first key valued "#".
std::vector<std::string> IndexKeys(const IniDatabase& db) {
  // Keys as stored, so that each one finds its own entry again (a key that is
  // not UTF-8 would come back converted from the section's lines). The list
  // names each key once already, in any case: no second set of them.
  std::vector<std::string> keys = pf::GetPrivateProfileKeys(kIndex, db.fileName);
  // Drops Index entries with any value other than "#", so they count neither as records nor
  // towards recordCount.
  std::erase_if(keys, [&](const std::string& key) {
    return pf::GetPrivateProfileString(kIndex, key, "", db.fileName) != kMarker;
  });
  return keys;
}

// Copies the count in memory to the file, so recordCount has to be adjusted before the call.
int WriteIniEntryCount(IniDatabase& db) {
  return WriteKey(kDefaults, kEntries, std::to_string(db.recordCount), db.fileName) ? 0 : ecIniWrite;
}

// An empty value deletes the key, unless it holds the "#" that marks a value
// as explicitly empty.
bool WriteIniValue(IniDatabase& db, const std::string& section, const std::string& key, const std::string& value) {
  if (value.empty()) {
    auto keys = pf::GetPrivateProfileKeys(section, db.fileName);
    bool present = false;
    for (const auto& k : keys) present = present || SameKey(k, key);
    if (!present) return true;  // nothing to delete
    // The marker must stay: without the key, GetIniRecord would fall back to the default record
    // instead of returning empty text.
    if (pf::GetPrivateProfileString(section, key, "", db.fileName) == kMarker) return true;
    return WriteKey(section, key, std::nullopt, db.fileName);
  }
  return WriteKey(section, key, value, db.fileName);
}

// The index field is skipped because its value is already the name of the section. Stops at the
// first failed write, leaving the fields before it written.
int WriteIniRecordFields(IniDatabase& db, const std::string& section, const void* record) {
  for (std::size_t i = 0; i < db.fields.size(); ++i) {
    if (db.fields[i].isIndex) continue;
    if (!WriteIniValue(db, section, db.fields[i].name, FieldValue(db, record, i))) return ecIniWrite;
  }
  return 0;
}

// Compares without regard to ASCII case, as the keys that name the sections are compared.
bool SectionExists(const std::string& section, const std::string& file) {
  for (const auto& s : pf::GetPrivateProfileSectionNames(file))
    if (SameKey(s, section)) return true;
  return false;
}

// Adds a record; a rename passes checkLimit false, as it removes one again.
int AddRecord(IniDatabase& db, const void* record, bool checkLimit) {
  if (int rc = CheckReady(db)) return rc;
  // With 999 records a plain add ends here, while a rename may reach 1000 until its old record is
  // deleted.
  if (checkLimit && db.recordCount >= kIniMaxRecords) return ecDatabaseFull;
  std::string key = RecordKey(db, record);
  if (!ValidIniRecordKey(key)) return ecBadIndexKey;
  if (IniKeyExists(db, key)) return ecRecordExists;
  // A section left behind by an interrupted delete must not lend its
  // values (a user name, a password) to the new record.
  if (SectionExists(key, db.fileName) && !pf::DeletePrivateProfileSection(key, db.fileName)) return ecIniWrite;
  if (!WriteKey(kIndex, key, std::string(kMarker), db.fileName)) return ecIniWrite;
  if (int rc = WriteIniRecordFields(db, key, record); rc < 0) return rc;
  db.recordCount += 1;
  return WriteIniEntryCount(db);
}

}  // namespace

// Sums the sizes of the fields before i: with sizes 21, 4 and 11, field 2 starts at 25. An i past
// the end gives the size of the whole record.
std::size_t IniFieldOffset(const IniDatabase& db, std::size_t i) {
  std::size_t off = 0;
  for (std::size_t k = 0; k < i && k < db.fields.size(); ++k) off += static_cast<std::size_t>(db.fields[k].size);
  return off;
}

bool ValidIniRecordKey(const std::string& key) {
  if (key.empty() || key.front() == ' ' || key.back() == ' ') return false;
  for (char ch : key) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would fail the test
    // for control characters without this cast.
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127 || c == '[' || c == ']' || c == '=' || c == ';') return false;
  }
  return !SameKey(key, kIndex) && !SameKey(key, kDefaults);
}

// Sets up the object only; the file is not touched until iPrepareIniDatabase. A database already
// held by db is released by the assignment.
int CreateIniDatabase(std::unique_ptr<IniDatabase>& db, const std::string& fileName) {
  return Guarded([&] {
    db = std::make_unique<IniDatabase>();
    db->fileName = fileName;
    return 0;
  });
}

void FreeIniDatabase(std::unique_ptr<IniDatabase>& db) { db.reset(); }

int AddIniDBStringField(IniDatabase& db, const std::string& name, int maxChars, bool isIndex) {
  // One byte more for the terminating NUL: 20 characters take 21 bytes.
  return AddIniDBField(db, name, true, maxChars + 1, isIndex);
}

int AddIniDBIntField(IniDatabase& db, const std::string& name) { return AddIniDBField(db, name, false, 4, false); }

// Fields have to be added before iPrepareIniDatabase, which sizes the default record from
// recordSize. Their order fixes the layout of the buffers.
int AddIniDBField(IniDatabase& db, const std::string& name, bool isString, int size, bool isIndex) {
  // Added up as long long, so that a huge size can't overflow the sum and slip past the limit.
  if (size < 1 || static_cast<long long>(db.recordSize) + size > kIniMaxRecordSize) return ecDataTooLarge;
  // The limit applies to the text without its NUL, so an index field may take 42 bytes but not 43.
  if (isIndex && size - 1 > kIniMaxIndexLength) return ecDataTooLarge;
  if (static_cast<int>(name.size()) > kIniMaxFieldName) return ecKeyTooLong;
  return Guarded([&] {
    db.fields.push_back({name, size, isString, isIndex});
    // Raised only after push_back has succeeded, so a failed allocation leaves the list and the
    // size in agreement.
    db.recordSize += size;
    return 0;
  });
}

int iPrepareIniDatabase(IniDatabase& db, const void* defaults) {
  if (db.fields.empty()) return ecNoFieldsDefined;
  if (!FindIndexField(db)) return ecNoIndexKey;
  return Guarded([&] {
    // Starting from zeros leaves the index field empty, as the loop below skips it.
    db.defaultRecord.assign(static_cast<std::size_t>(db.recordSize), 0);
    if (FileExists(db.fileName)) {
      db.recordCount = static_cast<std::int32_t>(IndexKeys(db).size());
      for (std::size_t i = 0; i < db.fields.size(); ++i) {
        const IniField& f = db.fields[i];
        if (f.isIndex) continue;
        if (f.isString)
          PutText(db, db.defaultRecord.data(), i, pf::GetPrivateProfileString(kDefaults, f.name, "", db.fileName));
        else
          PutInt(db, db.defaultRecord.data(), i, pf::GetPrivateProfileInt(kDefaults, f.name, 0, db.fileName));
      }
    } else if (IniFileUnreadable(db.fileName)) {
      db.defaultRecord.clear();
      return ecIniRead;
    } else {
      db.recordCount = 0;
      // The order matters: with a mode given, the file gets it while still empty, before any
      // content is written. Writing "None" and deleting it again leaves an Index section without
      // entries.
      bool ok = (db.newFileMode == 0 || CreateWithMode(db.fileName, db.newFileMode)) &&
                WriteKey(kIndex, "None", std::string("None"), db.fileName) &&
                WriteKey(kIndex, "None", std::nullopt, db.fileName) &&
                WriteKey(kDefaults, kEntries, std::string("0"), db.fileName);
      if (!ok) {
        db.defaultRecord.clear();
        return ecIniWrite;
      }
      if (defaults) {
        // WriteIniDefaults refuses an unprepared database, so the flag is set early and taken back
        // if the write fails.
        db.prepared = true;
        if (int rc = WriteIniDefaults(db, defaults); rc < 0) {
          db.prepared = false;
          db.defaultRecord.clear();
          return rc;
        }
      }
    }
    db.prepared = true;
    return 0;
  });
}

int WriteIniDefaults(IniDatabase& db, const void* defaults) {
  if (int rc = CheckReady(db)) return rc;
  return Guarded([&] {
    std::memcpy(db.defaultRecord.data(), defaults, static_cast<std::size_t>(db.recordSize));
    for (std::size_t i = 0; i < db.fields.size(); ++i) {
      if (db.fields[i].isIndex) continue;
      // Bypasses WriteIniValue, so an empty default is written as an empty value and not turned
      // into a deletion.
      if (!WriteKey(kDefaults, db.fields[i].name, FieldValue(db, defaults, i), db.fileName)) return ecIniWrite;
    }
    return 0;
  });
}

int AddIniRecord(IniDatabase& db, const void* record) {
  return Guarded([&] { return AddRecord(db, record, true); });
}

int UpdateIniRecord(IniDatabase& db, const std::string& oldKey, const void* record) {
  if (int rc = CheckReady(db)) return rc;
  return Guarded([&] {
    std::string newKey = RecordKey(db, record);
    if (!IniKeyExists(db, oldKey)) return ecRecordNotFound;
    if (!ValidIniRecordKey(newKey)) return ecBadIndexKey;
    // A key that differs only in case is no rename: the fields are rewritten in place and the
    // Index entry keeps its spelling.
    if (SameKey(oldKey, newKey)) return WriteIniRecordFields(db, oldKey, record);
    if (IniKeyExists(db, newKey)) return ecRecordExists;
    // Add first: when that fails the old record is still there.
    if (int rc = AddRecord(db, record, false); rc < 0) return rc;
    // Brings the count back to where it was, for example from 5 to 6 and back to 5.
    return DeleteIniRecord(db, oldKey);
  });
}

int DeleteIniRecord(IniDatabase& db, const std::string& key) {
  if (int rc = CheckReady(db)) return rc;
  return Guarded([&] {
    if (!IniKeyExists(db, key)) return ecRecordNotFound;
    // The Index entry goes first, so an interruption leaves at worst a section without an entry,
    // which AddRecord clears before reusing the key.
    if (!WriteKey(kIndex, key, std::nullopt, db.fileName)) return ecIniWrite;
    if (!pf::DeletePrivateProfileSection(key, db.fileName)) return ecIniWrite;
    db.recordCount -= 1;
    return WriteIniEntryCount(db);
  });
}

// An unknown key leaves the buffer untouched. Fields missing from the section take their value
// from the default record.
int GetIniRecord(IniDatabase& db, const std::string& key, void* record) {
  if (int rc = CheckReady(db)) return rc;
  return Guarded([&] {
    if (!IniKeyExists(db, key)) return ecRecordNotFound;
    for (std::size_t i = 0; i < db.fields.size(); ++i) {
      const IniField& f = db.fields[i];
      if (!f.isString) {
        PutInt(db, record, i, pf::GetPrivateProfileInt(key, f.name, FieldInt(db, db.defaultRecord.data(), i), db.fileName));
      } else if (f.isIndex) {
        // Returns the key as the caller spelled it, which may differ in case from the one in the
        // file.
        PutText(db, record, i, key);
      } else {
        std::string v = pf::GetPrivateProfileString(key, f.name, FieldText(db, db.defaultRecord.data(), i), db.fileName);
        PutText(db, record, i, v == kMarker ? std::string() : v);
      }
    }
    return 0;
  });
}

// False can also mean an unprepared database or a failed allocation, so callers that need the
// difference call CheckReady first.
bool IniKeyExists(const IniDatabase& db, const std::string& key) {
  if (!db.prepared || key.empty()) return false;
  try {
    return pf::GetPrivateProfileString(kIndex, key, "", db.fileName) == kMarker;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int IniRecordCount(const IniDatabase& db) { return db.recordCount; }

int GetIniKeyList(const IniDatabase& db, std::vector<std::string>& keys) {
  keys.clear();
  if (db.recordCount == 0) return ecDatabaseEmpty;
  if (!db.prepared) return ecDatabaseNotPrepared;
  return Guarded([&] {
    keys = IndexKeys(db);
    // The count in memory was not 0, so an index without records means the file no longer matches
    // it.
    return keys.empty() ? ecIniRead : 0;
  });
}

int WriteRecordToIniSection(IniDatabase& db, const void* record, const std::string& section,
                            const std::string& fileName) {
  if (int rc = CheckReady(db)) return rc;
  return Guarded([&] {
    for (std::size_t i = 0; i < db.fields.size(); ++i)
      if (!WriteKey(section, db.fields[i].name, FieldValue(db, record, i), fileName)) return ecIniWrite;
    return 0;
  });
}

// Only the layout and the default record come from db; the values come from the given file, and
// missing keys take the defaults.
int ReadRecordFromIniSection(IniDatabase& db, void* record, const std::string& section, const std::string& fileName) {
  if (int rc = CheckReady(db)) return rc;
  return Guarded([&] {
    std::memset(record, 0, static_cast<std::size_t>(db.recordSize));
    for (std::size_t i = 0; i < db.fields.size(); ++i) {
      const IniField& f = db.fields[i];
      if (f.isString)
        PutText(db, record, i, pf::GetPrivateProfileString(section, f.name, FieldText(db, db.defaultRecord.data(), i), fileName));
      else
        PutInt(db, record, i, pf::GetPrivateProfileInt(section, f.name, FieldInt(db, db.defaultRecord.data(), i), fileName));
    }
    return 0;
  });
}

}  // namespace zc
