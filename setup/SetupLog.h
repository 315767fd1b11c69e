// The log of the maker's units: a line of time, module, procedure and text
// goes to up to two registered windows (message 30000), a notification by
// level (30002 to 30004) to the watchers, and, while a log file is open, a
// dated line with the category's tag into it. Setup registers nothing and
// opens no file, so its reports are dropped.
#pragma once

#include <functional>
#include <string>

namespace zc::setup {

constexpr int kLogLineMessage = 30000;

using TLogSink = std::function<void(int message, const std::string& line)>;

// Up to two windows; 0 when both places are taken.
int RegisterLogWindow(TLogSink sink);
// Any number of watchers, told the level's message (30002 + level, at most 30004).
int RegisterLogWatcher(TLogSink sink);
void UnregisterLog(int handle);

// Appends to the file (created when missing) until CloseLogFile.
bool OpenLogFile(const std::string& path, int node);
void CloseLogFile();

// The tag of a category (1 .. 43 in the order of the list), empty for others.
std::string CategoryTag(int category);

void LogMessage(const std::string& module, const std::string& text, const std::string& procedure, int category,
                int level);

}  // namespace zc::setup
