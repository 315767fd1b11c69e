// TZcCustomIniDBase: a component over the INI record database with a field
// list, opening on first use, record conversion and exceptions. Callers'
// records hold string fields as short strings (a length byte and Size
// bytes) and integers as 32-bit values, back to back in field-list order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/records/IniDatabase.h"
#include "connection/ZcComponent.h"

namespace zc {

struct TDBFieldInfo {
  std::uint16_t Size = 0;  // maximum characters of a string field
  bool IsString = true;
  std::string Name;

  TDBFieldInfo() = default;
  TDBFieldInfo(std::string name, std::uint16_t size) : Size(size), IsString(true), Name(std::move(name)) {}
  TDBFieldInfo(std::string name, std::uint16_t size, bool isString)
      : Size(size), IsString(isString), Name(std::move(name)) {}
};

using TDBFieldList = std::vector<TDBFieldInfo>;

// Bytes a field takes in a caller's record.
inline std::size_t CallerFieldSize(const TDBFieldInfo& f) { return f.IsString ? f.Size + 1u : 4u; }

class TZcCustomIniDBase : public TZcComponent {
 public:
  explicit TZcCustomIniDBase(TZcComponent* owner = nullptr);
  ~TZcCustomIniDBase() override;

  const std::string& FileName() const { return fileName_; }
  // Trailing blanks are removed; an empty name is ignored.
  void SetFileName(const std::string& name);
  const TDBFieldList& FieldList() const { return fields_; }
  void SetFieldList(const TDBFieldList& list);
  const std::string& IndexField() const { return indexName_; }
  void SetIndexField(const std::string& name);

  bool Opened() const { return open_; }
  void SetOpen(bool open);
  void EnsureOpen();

  // Every record key in file order (not sorted).
  const std::vector<std::string>& GetIndexList();
  int NumRecords();
  bool KeyExists(const std::string& key);
  void AddRecord(const void* record);
  void UpdRecord(const std::string& key, const void* record);
  void DelRecord(const std::string& key);
  void GetRecord(const std::string& key, void* record);

 protected:
  // Bytes of the stored text of a string field (a descendant may store a
  // longer form than its callers see).
  virtual std::uint16_t StoredSize(const TDBFieldInfo& f) const { return f.Size; }
  // Mode a new database file is created with; 0 for the default.
  virtual unsigned NewFileMode() const { return 0; }
  // Called after the database has opened.
  virtual void AfterOpen() {}
  // Conversions between a caller's record and the database buffer.
  virtual void RecordToBuffer(const void* record, char* buffer);
  virtual void BufferToRecord(const char* buffer, void* record);

  IniDatabase* Database() const { return db_.get(); }
  // Position of field i in the database buffer and in a caller's record.
  std::size_t BufferOffset(std::size_t i) const { return IniFieldOffset(*db_, i); }
  std::size_t RecordOffset(std::size_t i) const;
  // Raises the exception of a negative code (returns it while loading).
  int Check(int code) const;

 private:
  void CloseDatabase();

  std::unique_ptr<IniDatabase> db_;
  std::vector<std::string> indexList_;
  TDBFieldList fields_;
  std::vector<char> buffer_;
  bool indexStale_ = true;
  bool open_ = false;
  std::string fileName_ = "DATABASE.INI";
  std::string indexName_ = "Default";
};

}  // namespace zc
