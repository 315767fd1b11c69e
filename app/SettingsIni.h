// The settings unit's own INI class: one current section, and the value forms
// of ZUBTERM.INI (numbers cut to a width, TRUE/FALSE/YES/NO booleans, "|"
// enumerations compared upper-cased) on the platform's profile functions.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zc::termcfg {

// A read or write while no section is set; the message is the file name.
class ENoIniSection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  TIniFile() = default;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name);  // at most 79 characters
  const std::string& Section() const { return section_; }
  void SetSection(const std::string& section);  // at most 255 characters

  void WriteString(const std::string& key, const std::string& value);
  void WriteUpperString(const std::string& key, const std::string& value);
  void WriteInteger(const std::string& key, std::int64_t value);
  void WriteBool(const std::string& key, bool value);
  // The name at the 0-based position index of the "|" list names.
  void WriteEnum(const std::string& key, const std::string& names, int index);

  // At most 255 characters, cut to maxLen characters (UTF-8 code points).
  std::string ReadString(const std::string& key, const std::string& def, std::size_t maxLen);
  std::string ReadUpperString(const std::string& key, const std::string& def, std::size_t maxLen);
  // Decimal numbers from the first 3, 5, 6 or 12 characters; the default
  // when those do not parse; byte and word keep the low bits.
  std::uint8_t ReadByte(const std::string& key, std::uint8_t def);
  std::uint16_t ReadWord(const std::string& key, std::uint16_t def);
  std::int32_t ReadInteger(const std::string& key, std::int32_t def);
  std::int32_t ReadLongint(const std::string& key, std::int32_t def);
  bool ReadBool(const std::string& key, bool def);
  // The 0-based position of the upper-cased value in names, else def.
  int ReadEnum(const std::string& key, const std::string& names, int def);

  // Writes made between BeginUpdate and EndUpdate go to the file in one
  // write-through (a saver writes its whole section at once).
  void BeginUpdate();
  void EndUpdate();

 private:
  void Check() const;
  void Write(const std::string& key, const std::string& value);
  std::optional<std::int64_t> ReadNumber(const std::string& key, std::size_t width);

  std::string fileName_;
  std::string section_;
  int updating_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> pending_;
  std::string pendingSection_;
};

// ASCII upper case (names and keywords of the file are ASCII).
std::string UpperCase(std::string s);

}  // namespace zc::termcfg
