// TZcModemDBase: the modem database component, read-only for this system:
// lists the modem types of a database file, reads one into TModemData, and
// reads and writes the current modem in a section of any INI file (the
// [Modem] section of ZUBTERM.INI).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "connection/records/ModemRecords.h"
#include "connection/ZcComponent.h"

namespace zc {

class TZcCustomModemDBase : public TZcComponent {
 public:
  explicit TZcCustomModemDBase(TZcComponent* owner = nullptr);
  ~TZcCustomModemDBase() override;

  const std::string& FileName() const { return fileName_; }
  // Ignored when empty after trailing blanks are removed.
  void SetFileName(const std::string& name);
  bool SortedIndex() const { return sorted_; }
  void SetSortedIndex(bool sorted);

  bool Opened() const { return open_; }
  void SetOpen(bool open);
  void EnsureOpen();

  // The modem names in file order, or sorted without regard to case.
  const std::vector<std::string>& GetModemList();
  int NumModems();
  void GetModem(const std::string& name, TModemData& data);
  void WriteModemToIni(const TModemData& data, const std::string& section, const std::string& fileName);
  void ReadModemFromIni(TModemData& data, const std::string& section, const std::string& fileName);

 private:
  std::unique_ptr<IniDatabase> db_;
  std::vector<std::string> names_;
  TModemRecord work_{};
  bool stale_ = true;
  bool open_ = false;
  bool sorted_ = false;
  std::string fileName_ = "ZCMODEM.INI";
};

class TZcModemDBase : public TZcCustomModemDBase {
 public:
  using TZcCustomModemDBase::TZcCustomModemDBase;
};

}  // namespace zc
