// SETUP.INF, the description of an installation medium: [Main], the numbered
// Unpack lines of [Full-Unpack] and [<version>-Unpack], the menu group of
// [ProgMan] and the known versions of [Update1], [Update2], ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Profile.h"

namespace zc::setup {

struct TSetupMain {
  std::string target;     // absolute, with a trailing "/"
  std::string setupName;  // title of the background window
  std::int64_t minBytes = 10000000;
  std::string version;    // the version this medium installs (written after a complete run)
};

// One archive: words separated by blanks, then a description in quotes.
struct TUnpackLine {
  std::string archive;   // relative to the source folder
  std::string argument;  // handed to the unpacker as one argument (may be empty)
  std::string target;    // "WinDir", "_" or a folder below the target, "/" separated
  std::string disk;
  std::string description;
  bool quoted = false;
  std::string error;     // why the line is refused; empty when it may be used
};

TUnpackLine ParseUnpackLine(const std::string& line);

struct TGroupLine {
  std::string title;      // empty without a quote: no group
  std::string groupFile;  // word 1
};
TGroupLine ParseGroupLine(const std::string& line);

struct TIconLine {
  std::string commandLine;
  std::string description;  // "<Keine Beschreibung>" without a quote
};
TIconLine ParseIconLine(const std::string& line);

struct TUpdateFound {
  bool found = false;
  std::string version;             // "XX" when nothing was found
  std::vector<std::string> notes;  // Txt lines without their first character
};

class TSetupInf {
 public:
  // nullopt when the file is missing or cannot be read.
  static std::optional<TSetupInf> Load(const std::string& path);
  static TSetupInf Parse(const std::string& text);
  // Text with at least one of setup's own sections: a file of other bytes
  // (damaged, or not a SETUP.INF at all) would install nothing.
  bool Readable() const { return readable_; }

  std::string Value(const std::string& section, const std::string& key, const std::string& def = "") const;
  // Values of key1, key2, ... until the first empty or missing one.
  std::vector<std::string> Numbered(const std::string& section, const std::string& key) const;

  // A Drive that is not an absolute folder name gives defaultTarget.
  TSetupMain Main(const std::string& defaultTarget) const;
  // [<prefix>Unpack] Count (default 1) and its lines.
  int UnpackStep(const std::string& prefix) const;
  std::vector<std::string> UnpackLines(const std::string& prefix) const;

  // The installed version, when one is known and its update has Unpack
  // lines. installedVersion is [TervanTerminal] Version of the settings;
  // programInstalled tells whether the target holds the program.
  TUpdateFound DetectUpdate(const std::string& installedVersion, bool programInstalled) const;

 private:
  platform::IniDocument doc_;
  bool readable_ = false;
};

// True when text has a character below 32 or DEL.
bool HasControlChars(const std::string& text);

}  // namespace zc::setup
