// Where files live: the settings folder ("the Windows folder"), the program's
// folder, and the writable data folder used when the program's is not.
#pragma once

#include <string>

namespace zc::platform {

// $XDG_CONFIG_HOME/zubterm (default ~/.config/zubterm), created on demand.
std::string SettingsFolder();
// Folder of the running executable (/proc/self/exe).
std::string ProgramFolder();
// The program's folder when writable, else $XDG_DATA_HOME/zubterm.
std::string WritableProgramFolder();
// A file beside the program for writing: in the writable folder, seeded from
// the program's folder on first use.
std::string WritableProgramFile(const std::string& name);

// Full path of a settings file such as "ZUBTERM.INI": an existing file whose
// name matches case-insensitively is used, else the name as given.
std::string SettingsFile(const std::string& name);
// Finds name in folder case-insensitively; returns folder/name when absent.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// Tests may point the folders elsewhere; empty restores the default.
void SetSettingsFolderOverride(const std::string& folder);
void SetProgramFolderOverride(const std::string& folder);

}  // namespace zc::platform
