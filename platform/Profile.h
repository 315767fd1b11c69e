// Private-profile (INI) functions with Windows' semantics: case-insensitive
// sections and keys, first match wins, keys in file order, values trimmed,
// defaults for anything missing, deletes, write-through by temp file and
// rename, comments and unknown lines kept, CR LF kept where a file has it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zc::platform {

// A file name without a '/' names a file in the settings folder ("the Windows
// folder"), found case-insensitively; any other name is used as it stands.
std::string ProfilePath(const std::string& file);

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& file);
// Reads the leading decimal digits (optional sign) of the value, else def.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& file);

// Writes key=value; value nullopt deletes the key. Creates file and section.
// Returns false when the file cannot be written (the old file stays whole).
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& file);
// Writes several keys of one section in one write-through (nullopt deletes);
// false when the file cannot be written or a name is invalid (nothing written).
bool WritePrivateProfileValues(const std::string& section,
                               const std::vector<std::pair<std::string, std::optional<std::string>>>& values,
                               const std::string& file);
// Deletes a whole section.
bool DeletePrivateProfileSection(const std::string& section, const std::string& file);
// Replaces a section's contents with the given "key=value" lines.
bool WritePrivateProfileSection(const std::string& section, const std::vector<std::string>& lines,
                                const std::string& file);

// Values are returned as UTF-8 (old files' Windows-1252 values converted);
// key and section names come back as stored, so they can be looked up again.

// Keys of a section in file order (first occurrence of each), empty if none.
std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& file);
// "key=value" lines of a section, in file order.
std::vector<std::string> GetPrivateProfileSection(const std::string& section, const std::string& file);
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file);

// Tests: called with the temporary file's path after it is written and
// before it replaces the old file (to simulate a crash there).
void SetProfileCommitHook(std::function<void(const std::string& tempPath)> hook);

// Parsing and writing on text, for the fuzz target and tests.
// A document is safe to read from several threads at once (its index is
// built eagerly); changing one is for one thread.
class IniDocument {
 public:
  IniDocument();
  static IniDocument Parse(const std::string& text);
  std::string Serialize() const;
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  void Set(const std::string& section, const std::string& key, const std::optional<std::string>& value);
  void DeleteSection(const std::string& section);
  std::vector<std::string> Keys(const std::string& section) const;
  std::vector<std::string> SectionLines(const std::string& section) const;
  std::vector<std::string> SectionNames() const;
  void ReplaceSection(const std::string& section, const std::vector<std::string>& lines);

  // A key or section name that can be written without changing the file's structure.
  static bool ValidKey(const std::string& key);
  static bool ValidSection(const std::string& section);

 private:
  struct Index;
  const Index& index() const;
  void changed();  // rebuilds the index
  void insertLine(std::size_t at, std::string line);
  void eraseLines(std::size_t from, std::size_t to);

  std::vector<std::string> lines_;  // raw lines without line ends
  bool crlf_ = false;
  bool finalNewline_ = true;
  bool bom_ = false;
  std::shared_ptr<const Index> index_;  // never null
};

}  // namespace zc::platform
