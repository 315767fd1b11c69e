// The INI record database: keyed records of a fixed field list in one
// INI-format file, with an [Index] section (one key per record), a
// [Defaults] section (record count and field defaults) and one section per
// record. Every access goes through the platform's profile functions; only
// the record count and the default record are kept in memory. Routines
// return 0 or a negative code (-7001..-7014, -8) and never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zc {

constexpr int kIniMaxFieldName = 21;
constexpr int kIniMaxRecordSize = 65520;
constexpr int kIniMaxIndexLength = 41;
constexpr int kIniMaxRecords = 999;

struct IniField {
  std::string name;        // the INI key of the field
  std::int32_t size = 0;   // bytes in a record buffer: n + 1 for a text of n, 4 for an integer
  bool isString = true;
  bool isIndex = false;
};

struct IniDatabase {
  std::string fileName;              // without a '/': a file in the settings folder
  std::vector<IniField> fields;      // in record order
  std::int32_t recordCount = 0;
  std::int32_t recordSize = 0;
  std::vector<char> defaultRecord;   // recordSize bytes once prepared
  bool prepared = false;
  // Mode a new file is created with (0: the platform's default). The phone
  // book holds login data and is created 0600.
  unsigned newFileMode = 0;
};

// A record buffer holds the fields back to back in list order: a string
// field as NUL-terminated text in its size, an integer as 32-bit signed
// little-endian. Buffers passed in and out are recordSize bytes.

int CreateIniDatabase(std::unique_ptr<IniDatabase>& db, const std::string& fileName);
void FreeIniDatabase(std::unique_ptr<IniDatabase>& db);

int AddIniDBStringField(IniDatabase& db, const std::string& name, int maxChars, bool isIndex);
int AddIniDBIntField(IniDatabase& db, const std::string& name);
int AddIniDBField(IniDatabase& db, const std::string& name, bool isString, int size, bool isIndex);

// Opens the file, or creates it with an empty [Index] and [Defaults] holding
// "_Entries" and, when defaults is given, every field's default. An existing
// file's defaults come from its [Defaults]; its count from its [Index].
// A name that is there but no readable file (a looping link, a folder) is
// left as it is: -7005.
int iPrepareIniDatabase(IniDatabase& db, const void* defaults);
bool IniFileUnreadable(const std::string& fileName);
// What the user is told about such a file.
std::string IniFileUnreadableText(const std::string& fileName);
int WriteIniDefaults(IniDatabase& db, const void* defaults);

int AddIniRecord(IniDatabase& db, const void* record);
// Replaces the record stored under oldKey; a new key renames it.
int UpdateIniRecord(IniDatabase& db, const std::string& oldKey, const void* record);
int DeleteIniRecord(IniDatabase& db, const std::string& key);
int GetIniRecord(IniDatabase& db, const std::string& key, void* record);

bool IniKeyExists(const IniDatabase& db, const std::string& key);
int IniRecordCount(const IniDatabase& db);
// Every record key of [Index] in file order. -7011 with no records, -7012
// when not prepared, -7005 when the index reads back empty.
int GetIniKeyList(const IniDatabase& db, std::vector<std::string>& keys);

// Every field, the index included, as keys of a section of any INI file.
int WriteRecordToIniSection(IniDatabase& db, const void* record, const std::string& section,
                            const std::string& fileName);
int ReadRecordFromIniSection(IniDatabase& db, void* record, const std::string& section,
                             const std::string& fileName);

// Byte offset of field i in a record buffer.
std::size_t IniFieldOffset(const IniDatabase& db, std::size_t i);

// A record key that can name a section without changing the file's
// structure or another record: not empty, no blanks at either end, none of
// [ ] = ; or control characters, and not "Index" or "Defaults" in any case.
bool ValidIniRecordKey(const std::string& key);

}  // namespace zc
