/*
 * Turns typed values into the text of a profile file and back. Each Write method ends in Write and
 * each Read method in ReadString, and both call Check first, so a section must be set before the
 * first access. Outside an update a write goes straight to the file. Between BeginUpdate and
 * EndUpdate it waits in pending_, and reads do not look there.
 */
#include "app/SettingsIni.h"

#include "connection/ZcUtil.h"
#include "platform/Profile.h"
#include "platform/TextEncoding.h"

namespace zc::termcfg {

namespace {

// Cuts s to at most n characters (UTF-8 code points, as the file is read as UTF-8).
std::string CutUtf8(const std::string& s, std::size_t n) {
  return platform::Utf8CutChars(s, n, platform::StrayStart::Free);
}

}  // namespace

std::string UpperCase(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Pending writes are flushed under the name that is set at that moment, so change it only outside
// an update.
void TIniFile::SetFileName(const std::string& name) { fileName_ = CutUtf8(name, 79); }

void TIniFile::SetSection(const std::string& section) { section_ = CutUtf8(section, 255); }

void TIniFile::Check() const {
  if (section_.empty()) throw ENoIniSection(fileName_);
}

void TIniFile::BeginUpdate() { ++updating_; }

void TIniFile::EndUpdate() {
  // Updates nest: only the outermost EndUpdate flushes, and one without a BeginUpdate returns
  // before the counter can go below zero.
  if (updating_ == 0 || --updating_ > 0) return;
  if (pending_.empty()) return;
  // The result of the profile write is ignored, as for single writes.
  platform::WritePrivateProfileValues(pendingSection_, pending_, fileName_);
  pending_.clear();
}

// A value holds at most 255 characters, written as read, so what is saved
// is what the next start loads.
void TIniFile::Write(const std::string& key, const std::string& text) {
  Check();
  const std::string value = CutUtf8(text, 255);
  if (updating_ > 0) {
    // pending_ holds the values of one section only.
    if (!pending_.empty() && pendingSection_ != section_) {  // a section change flushes
      platform::WritePrivateProfileValues(pendingSection_, pending_, fileName_);
      pending_.clear();
    }
    pendingSection_ = section_;
    pending_.emplace_back(key, value);
    return;
  }
  platform::WritePrivateProfileString(section_, key, value, fileName_);
}

void TIniFile::WriteString(const std::string& key, const std::string& value) { Write(key, value); }

void TIniFile::WriteUpperString(const std::string& key, const std::string& value) { Write(key, UpperCase(value)); }

void TIniFile::WriteInteger(const std::string& key, std::int64_t value) { Write(key, std::to_string(value)); }

void TIniFile::WriteBool(const std::string& key, bool value) { Write(key, value ? "TRUE" : "FALSE"); }

void TIniFile::WriteEnum(const std::string& key, const std::string& names, int index) {
  // ExtractWordN counts from 1, so index 0 writes the first name.
  Write(key, ExtractWordN(index + 1, names, "|"));
}

std::string TIniFile::ReadString(const std::string& key, const std::string& def, std::size_t maxLen) {
  Check();
  std::string v = platform::GetPrivateProfileString(section_, key, def, fileName_);
  // A maxLen above 255 has no further effect, and a returned default is cut as well.
  return CutUtf8(CutUtf8(std::move(v), 255), maxLen);
}

std::string TIniFile::ReadUpperString(const std::string& key, const std::string& def, std::size_t maxLen) {
  return UpperCase(ReadString(key, def, maxLen));
}

// The whole cut text must be a decimal number with an optional sign.
std::optional<std::int64_t> TIniFile::ReadNumber(const std::string& key, std::size_t width) {
  // The sign counts towards the width: with width 3, "1234" gives 123 and "-1234" gives -12. Text
  // behind the width is not looked at, so "123x" gives 123 while "12x" fails.
  std::string s = ReadString(key, "", 255).substr(0, width);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  // An empty value or a lone sign is no number, so a missing key ends in the caller's default.
  if (i >= s.size()) return std::nullopt;
  std::int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    n = n * 10 + (s[i] - '0');  // at most 12 characters: no overflow of 64 bits
  }
  return neg ? -n : n;
}

std::uint8_t TIniFile::ReadByte(const std::string& key, std::uint8_t def) {
  auto n = ReadNumber(key, 3);
  // 999 gives 231 (999 - 3 * 256), and "-1" gives 255.
  return n ? static_cast<std::uint8_t>(*n & 0xFF) : def;
}

std::uint16_t TIniFile::ReadWord(const std::string& key, std::uint16_t def) {
  auto n = ReadNumber(key, 5);
  // 99999 gives 34463 (99999 - 65536).
  return n ? static_cast<std::uint16_t>(*n & 0xFFFF) : def;
}

std::int32_t TIniFile::ReadInteger(const std::string& key, std::int32_t def) {
  auto n = ReadNumber(key, 6);
  // Six characters reach 999999 at most, so no range check is needed; "1234567" reads as 123456.
  return n ? static_cast<std::int32_t>(*n) : def;
}

std::int32_t TIniFile::ReadLongint(const std::string& key, std::int32_t def) {
  auto n = ReadNumber(key, 12);
  if (!n || *n > INT32_MAX || *n < INT32_MIN) return def;  // out of range does not parse
  return static_cast<std::int32_t>(*n);
}

bool TIniFile::ReadBool(const std::string& key, bool def) {
  std::string v = ReadUpperString(key, "", 255);
  if (v == "TRUE" || v == "YES") return true;
  if (v == "FALSE" || v == "NO") return false;
  return def;
}

int TIniFile::ReadEnum(const std::string& key, const std::string& names, int def) {
  std::string v = ReadUpperString(key, "", 255);
  if (v.empty()) return def;
  int count = CountWords(names, "|");
  // The first match wins, and the 1-based word number goes back to the 0-based position that
  // WriteEnum takes.
  for (int i = 1; i <= count; ++i)
    if (UpperCase(ExtractWordN(i, names, "|")) == v) return i - 1;
  return def;
}

}  // namespace zc::termcfg
