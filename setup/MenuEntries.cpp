/*
 * Turns a list of command lines into freedesktop menu files and can read an Exec value back into
 * its arguments. WriteProgramGroup drives the work: ExecValue splits a command line, puts the
 * target in and applies two layers of escaping, first QuoteExecArgument per word and then
 * EscapeDesktopValue over the whole. SplitExecValue undoes these layers in reverse order, so a
 * change to one side needs its counterpart on the other. Files are replaced by rename, and
 * failures are collected while the remaining items go on.
 */
#include "setup/MenuEntries.h"

#include <cstdlib>
#include <fstream>

#include "setup/SetupFiles.h"
#include "setup/SetupInf.h"
#include "setup/SetupTools.h"

namespace zc::setup {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // Relative paths count as unset, as the XDG base directory rules demand.
  return v && *v == '/' ? std::string(v) : fallback;
}

std::string Home() {
  const char* h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string("/tmp");
}

// Writes through a temporary file and a rename.
bool WriteFile(const std::string& path, const std::string& text) {
  // Beside the final file, so the rename stays within one file system and replaces the old file in
  // one step.
  const std::string temp = path + ".new";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Output may still sit in the stream's buffer, so a full disk may not show until this flush.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
  std::string percent;
  for (char c : argument) {
    percent += c;
    // A single "%" starts a field code in an Exec line, so a literal one is doubled.
    if (c == '%') percent += '%';
  }
  // An empty argument also needs quotes, or it would vanish from the command line.
  bool plain = !percent.empty();
  for (char c : percent)
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) plain = false;
  if (plain) return percent;
  std::string q = "\"";
  for (char c : percent) {
    // Inside the quotes these four characters still need a backslash: a b$c becomes "a b\$c".
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::optional<std::string> EscapeDesktopValue(const std::string& value) {
  if (HasControlChars(value)) return std::nullopt;
  std::string out;
  for (char c : value) {
    // This second layer doubles the backslashes that quoting added, so \$ is stored as \\$.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Splitting comes before the replacement, so a target with blanks stays one argument. With the
// target "/opt/my term/", the line "%Tzubterm -x" gives "/opt/my term/zubterm" in quotes, followed
// by -x.
std::optional<std::string> ExecValue(const std::string& commandLine, const std::string& target) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < commandLine.size()) {
    const std::size_t end = std::min(commandLine.find(' ', at), commandLine.size());
    // Runs of blanks produce no empty words.
    if (end > at) words.push_back(commandLine.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) return std::nullopt;
  bool replaced = false;
  for (std::string& w : words) {
    // Just the first word with a placeholder is expanded; a later %T stays as text, and its "%" is
    // doubled by the quoting.
    if (replaced) break;
    TPlaceholderResult r = ReplacePlaceholder("%T", target, w, 4096, 4096);
    if (!r.found) continue;
    replaced = true;
    // A width that cuts or pads the folder would name another one.
    if (r.inserted != target || r.cut) return std::nullopt;
  }
  std::string exec;
  for (const std::string& w : words) {
    if (HasControlChars(w)) return std::nullopt;
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArgument(w);
  }
  return EscapeDesktopValue(exec);
}

std::optional<std::vector<std::string>> SplitExecValue(const std::string& value) {
  // The general escapes of a string value come first.
  std::string s;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      s += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      s += value[i];
    }
  }
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    std::string arg;
    // A quote opens a quoted argument only at its start; further on in an unquoted one it is an
    // ordinary character. An empty pair of quotes gives an empty argument.
    if (s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '\\' && i + 1 < s.size()) {
          arg += s[i + 1];
          i += 2;
        } else if (s[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          arg += s[i++];
        }
      }
      // An unclosed quote makes the whole value invalid, not just this argument.
      if (!closed) return std::nullopt;
    } else {
      while (i < s.size() && s[i] != ' ') arg += s[i++];
    }
    std::string plain;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      plain += arg[k];
      // Undoes the doubling, so "100%%" becomes "100%"; a single "%" is kept as it stands.
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    args.push_back(plain);
  }
  return args;
}

std::string MenuName(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Tested byte by byte, so a "ü" in UTF-8 becomes two underscores.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    out += ok ? c : '_';
  }
  return out;
}

TMenuFolders TMenuFolders::FromEnvironment() {
  TMenuFolders f;
  const std::string data = EnvOr("XDG_DATA_HOME", Home() + "/.local/share");
  const std::string config = EnvOr("XDG_CONFIG_HOME", Home() + "/.config");
  f.applications = data + "/applications";
  f.directories = data + "/desktop-directories";
  f.menus = config + "/menus/applications-merged";
  return f;
}

TMenuResult WriteProgramGroup(const TMenuFolders& folders, const std::string& title,
                              const std::vector<TMenuItem>& items, const std::string& target) {
  TMenuResult r;
  // The title "ZubTerm 3" gives "zubterm-ZubTerm_3", the common stem of all file names of this
  // group.
  const std::string id = "zubterm-" + (title.empty() ? std::string("ohne-Gruppe") : MenuName(title));
  if (!MakeDir(folders.applications)) r.failures.push_back("Ordner nicht angelegt: " + folders.applications);
  std::vector<std::string> entries;
  int n = 0;
  for (const TMenuItem& item : items) {
    // Counts rejected items too, so a file's number follows the item's place in the list and not
    // the number of successes.
    ++n;
    const std::string file = id + "-" + std::to_string(n) + ".desktop";
    const auto exec = ExecValue(item.commandLine, target);
    const auto name = EscapeDesktopValue(item.description.empty() ? std::string("ZubTerm") : item.description);
    if (!exec || !name) {
      r.failures.push_back("Menüeintrag " + std::to_string(n) + ": unzulässige Befehlszeile");
      continue;
    }
    const std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + *name + "\nExec=" + *exec +
                             "\nIcon=utilities-terminal\nTerminal=false\nCategories=Network;Dialup;\n";
    const std::string path = folders.applications + "/" + file;
    if (WriteFile(path, text)) {
      r.written.push_back(path);
      // Entries that were really written are the ones the menu file will name.
      entries.push_back(file);
    } else {
      r.failures.push_back("Menüeintrag nicht geschrieben: " + path);
    }
  }
  // Entries of an earlier run with more items go.
  for (int k = n + 1; FileExist(folders.applications + "/" + id + "-" + std::to_string(k) + ".desktop"); ++k)
    std::remove((folders.applications + "/" + id + "-" + std::to_string(k) + ".desktop").c_str());
  // The items stand on their own without a group, so no directory or menu file is needed.
  if (title.empty()) return r;

  const auto name = EscapeDesktopValue(title);
  if (!name) {
    r.failures.push_back("Gruppe: unzulässiger Titel");
    return r;
  }
  const std::string directory = id + ".directory";
  const std::string dirPath = folders.directories + "/" + directory;
  if (!MakeDir(folders.directories) ||
      !WriteFile(dirPath, "[Desktop Entry]\nType=Directory\nName=" + *name + "\nIcon=utilities-terminal\n")) {
    r.failures.push_back("Gruppe nicht geschrieben: " + dirPath);
    return r;
  }
  r.written.push_back(dirPath);
  // The id can go into the XML unescaped because MenuName leaves no markup characters in it. The
  // title itself appears just in the .directory file.
  std::string menu =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
      "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" + id + "</Name>\n    <Directory>" + directory +
      "</Directory>\n    <Include>\n";
  for (const std::string& e : entries) menu += "      <Filename>" + e + "</Filename>\n";
  menu += "    </Include>\n  </Menu>\n</Menu>\n";
  const std::string menuPath = folders.menus + "/" + id + ".menu";
  if (!MakeDir(folders.menus) || !WriteFile(menuPath, menu))
    r.failures.push_back("Menü nicht geschrieben: " + menuPath);
  else
    r.written.push_back(menuPath);
  return r;
}

}  // namespace zc::setup
