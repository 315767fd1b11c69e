// The program group as freedesktop menu entries: one .desktop file per item
// in $XDG_DATA_HOME/applications, a .directory file for the group in
// $XDG_DATA_HOME/desktop-directories and a merged menu in
// $XDG_CONFIG_HOME/menus/applications-merged that names both. File names are
// made of [A-Za-z0-9_-] only, so a second run rewrites the same files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zc::setup {

// One argument of an Exec line, quoted as the Desktop Entry rules require
// (before the general escaping of string values).
std::string QuoteExecArgument(const std::string& argument);
// A value of type string: backslash, and no line breaks (nullopt for a value
// with control characters).
std::optional<std::string> EscapeDesktopValue(const std::string& value);
// The Exec value for a command line whose words are split at blanks before
// the first "%T" is replaced by the target; nullopt when the result is not
// the plain target (a width cut or padded it) or holds control characters.
std::optional<std::string> ExecValue(const std::string& commandLine, const std::string& target);
// The arguments an Exec value stands for (the reverse of the two steps above).
std::optional<std::vector<std::string>> SplitExecValue(const std::string& value);
// Characters outside [A-Za-z0-9_-] become "_".
std::string MenuName(const std::string& text);

struct TMenuItem {
  std::string commandLine;  // with %T
  std::string description;
};

struct TMenuFolders {
  std::string applications;  // $XDG_DATA_HOME/applications
  std::string directories;   // $XDG_DATA_HOME/desktop-directories
  std::string menus;         // $XDG_CONFIG_HOME/menus/applications-merged
  static TMenuFolders FromEnvironment();
};

struct TMenuResult {
  std::vector<std::string> written;  // paths
  std::vector<std::string> failures;  // German
};

// title empty: the items only (no folder in the menu).
TMenuResult WriteProgramGroup(const TMenuFolders& folders, const std::string& title,
                              const std::vector<TMenuItem>& items, const std::string& target);

}  // namespace zc::setup
