#include "setup/SetupInf.h"

#include <fstream>
#include <sstream>

#include "mailbox/strings/StringRoutines.h"

namespace zc::setup {

namespace {

std::string Word(int n, const std::string& line) { return ExtractWord(static_cast<std::uint8_t>(n), line, " "); }

// Folder names from a medium use "/" or "\"; ".." or a leading "/" would
// leave the folder they are meant to stay in.
bool StaysInside(std::string& path) {
  // The path is changed in place even when it is refused: "data\prog" becomes "data/prog", so the
  // later tests need to know one separator only.
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.empty() && path[0] == '/') return false;
  std::size_t start = 0;
  // Whole parts are compared, so "a/../b" is refused but "a..b" passes. The <= lets an empty last
  // part, as in "a/", go through one harmless round.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool HasControlChars(const std::string& text) {
  // The unsigned type matters: as a signed char, an umlaut byte would be negative and count as
  // below 32.
  for (unsigned char c : text)
    if (c < 32 || c == 127) return true;
  return false;
}

TUnpackLine ParseUnpackLine(const std::string& line) {
  TUnpackLine u;
  const std::size_t quote = line.find('"');
  if (quote != std::string::npos) {
    u.quoted = true;
    // Drops the last character of the line as the closing quote. The size test keeps the unsigned
    // subtraction from wrapping when the opening quote is the last character; the description then
    // stays empty.
    if (line.size() >= quote + 2) u.description = line.substr(quote + 1, line.size() - quote - 2);
  }
  // The words stand before the description.
  const std::string words = line.substr(0, quote);
  u.archive = Word(1, words);
  u.argument = Word(2, words);
  u.target = Word(3, words);
  u.disk = Word(4, words);
  // The first problem found wins. The order also carries a precondition: archive is known to be
  // non-empty before back() is called on it. StaysInside rewrites archive and target to "/" along
  // the way.
  if (HasControlChars(line)) {
    u.error = "Steuerzeichen in der Zeile";
  } else if (u.archive.empty()) {
    u.error = "kein Archiv angegeben";
  } else if (!StaysInside(u.archive) || u.archive.back() == '/') {
    u.error = "Archiv außerhalb des Installationsmediums: " + u.archive;
  } else if (!u.argument.empty() && u.argument[0] == '-') {
    u.error = "unzulässiges Argument für den Entpacker: " + u.argument;
  } else if (u.target != "WinDir" && u.target != "_" && !StaysInside(u.target)) {
    u.error = "Ziel außerhalb des Installationsverzeichnisses: " + u.target;
  }
  return u;
}

TGroupLine ParseGroupLine(const std::string& line) {
  TGroupLine g;
  const std::size_t quote = line.find('"');
  if (quote == std::string::npos) return g;
  if (line.size() >= quote + 2) g.title = line.substr(quote + 1, line.size() - quote - 2);
  g.groupFile = Word(1, line);
  // With the quote in front, word 1 is the title itself and not a group file.
  if (!g.groupFile.empty() && g.groupFile[0] == '"') g.groupFile.clear();
  return g;
}

TIconLine ParseIconLine(const std::string& line) {
  TIconLine i;
  const std::size_t quote = line.find('"');
  if (quote == std::string::npos) {
    i.commandLine = line;
    i.description = "<Keine Beschreibung>";
    return i;
  }
  if (line.size() >= quote + 2) i.description = line.substr(quote + 1, line.size() - quote - 2);
  // Leaves out the one character before the quote, the separating blank. For ZUBTERM.EXE
  // "Terminal" the quote is at 12, so 11 characters are kept.
  i.commandLine = quote >= 1 ? line.substr(0, quote - 1) : std::string();
  return i;
}

std::optional<TSetupInf> TSetupInf::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return Parse(text.str());
}

TSetupInf TSetupInf::Parse(const std::string& text) {
  TSetupInf inf;
  inf.doc_ = platform::IniDocument::Parse(text);
  if (text.find('\0') == std::string::npos) {
    for (const std::string& name : inf.doc_.SectionNames()) {
      const std::string upper = UpperStr(name);
      if (upper == "MAIN" || upper == "PROGMAN" || (upper.size() > 7 && upper.ends_with("-UNPACK")) ||
          (upper.rfind("UPDATE", 0) == 0 && upper.size() > 6)) {
        inf.readable_ = true;
        break;
      }
    }
  }
  return inf;
}

std::string TSetupInf::Value(const std::string& section, const std::string& key, const std::string& def) const {
  auto v = doc_.Get(section, key);
  return v ? *v : def;
}

std::vector<std::string> TSetupInf::Numbered(const std::string& section, const std::string& key) const {
  std::vector<std::string> out;
  // A gap ends the list: with key1, key2 and key4 only two values come back. No entry is empty,
  // which DetectUpdate relies on when it cuts the first character off.
  for (int n = 1;; ++n) {
    std::string v = Value(section, key + std::to_string(n));
    if (v.empty()) break;
    out.push_back(std::move(v));
  }
  return out;
}

TSetupMain TSetupInf::Main(const std::string& defaultTarget) const {
  TSetupMain m;
  std::string drive = Value("Main", "Drive");
  if (drive.empty() || drive[0] != '/' || HasControlChars(drive)) drive = defaultTarget;
  // An empty target stays empty; adding the slash would turn it into the root folder.
  m.target = drive.empty() ? drive : (drive.back() == '/' ? drive : drive + "/");
  m.setupName = Value("Main", "SetupName", "ZubMail für Windows");
  const std::string bytes = Value("Main", "MinBytes");
  m.minBytes = 10000000;
  if (!bytes.empty()) {
    try {
      std::size_t used = 0;
      long long v = std::stoll(bytes, &used);
      // The whole value must be a number: "10MB" stops at used = 2 and keeps the default, as does
      // text on which stoll throws.
      if (used == bytes.size() && v >= 0) m.minBytes = v;
    } catch (...) {
    }
  }
  m.version = Value("Main", "Version");
  return m;
}

int TSetupInf::UnpackStep(const std::string& prefix) const {
  const std::string v = Value(prefix + "Unpack", "Count");
  if (v.empty()) return 1;
  try {
    std::size_t used = 0;
    int n = std::stoi(v, &used);
    // Accepts 0 to 100. "0" is kept as 0, while "101" and "5x" give 1.
    return used == v.size() && n >= 0 && n <= 100 ? n : 1;
  } catch (...) {
    return 1;
  }
}

std::vector<std::string> TSetupInf::UnpackLines(const std::string& prefix) const {
  return Numbered(prefix + "Unpack", "Unpack");
}

// Walks [Update1], [Update2], ... until a section without Version. With 2.03 and 2.05 listed and
// 2.05 installed, the second section matches if its ProgSize1 is "INI" and [2.05-Unpack] has
// lines.
TUpdateFound TSetupInf::DetectUpdate(const std::string& installedVersion, bool programInstalled) const {
  TUpdateFound r;
  r.version = "XX";
  for (int n = 1;; ++n) {
    const std::string section = "Update" + std::to_string(n);
    std::string v = Value(section, "Version");
    bool found = false;
    int notesOf = n;
    if (!v.empty()) {
      for (int k = 1;; ++k) {
        const std::string p = Value(section, "ProgSize" + std::to_string(k));
        if (p.empty()) break;
        if (p == "INI") found = installedVersion == v && programInstalled;
        // The first ProgSize entry must match; later ones are read only while found holds.
        if (!found) break;
      }
    } else if (programInstalled) {
      // An installation of no listed version counts as the oldest one.
      found = true;
      // This version also forms the section name "2.03-Unpack". The section at n has no Version,
      // so the notes come from [Update1].
      v = "2.03";
      notesOf = 1;
    }
    // Without archives of its own an update would change nothing.
    if (found && UnpackLines(v + "-").empty()) found = false;
    if (found) {
      r.found = true;
      r.version = v;
      for (const std::string& t : Numbered("Update" + std::to_string(notesOf), "Txt")) r.notes.push_back(t.substr(1));
      return r;
    }
    // Version is read again because the branch above may have filled v although the section has
    // none; testing v alone would not end the loop.
    if (v.empty() || (Value(section, "Version").empty())) break;
  }
  return r;
}

}  // namespace zc::setup
