// The entries of the list, read, write and upload modes: the main window's
// triggers and the windows' own buttons (the list's "&Schreiben", "&Upload"
// and read, the read window's replies) all go through here. The windows
// fill them in at start (CreateMailboxForms); an entry without a window only
// ends the mailbox's command mode, so the mailbox returns to its screen.
// Texts are as on the line (Windows-1252), like the records they go into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zc {

struct TModeEntries {
  std::function<void(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm)> RunWriteMode;
  std::function<void(const std::string& area)> RunListMode;
  std::function<void(const std::string& area, std::int32_t nr)> RunReadMode;
  std::function<void(const std::string& area)> RunUploadMode;
};

extern TModeEntries ModeEntries;

// The entries as they are before any window is created.
TModeEntries DefaultModeEntries();

}  // namespace zc
