/*
 * Distributes each log message to registered callbacks and, while a path is set, to a file. One
 * process-wide LogState holds the callbacks, the path and the node number, and its mutex guards
 * every access. Registering returns a handle that UnregisterLog takes back. LogMessage works on a
 * copy of that state, so no callback runs under the lock.
 */
#include "setup/SetupLog.h"

#include <fstream>
#include <map>
#include <mutex>

#include "setup/SetupTools.h"

namespace zc::setup {

namespace {

// The position is the category number less one, so a new tag belongs at the end; inserting one
// would shift the categories behind it.
const char* const kTags[] = {
    " [Events]", " [Queues]", " [Request]", " [BBS-Login]", " [BBS-Logoff]", " [System]", " [Modem]", " [Error]",
    " [Netcall]", " [Caller]", " [Called]", " [Prearc]", " [Domain]", " [MakeDB]", " [Spool]", " [BBS]", " [File]",
    " [RIP]", " [Account]", " [Msg]", " [Script]", " [Tic]", " [DOS]", " [Parse]", " [Language]", " [Mailer]",
    " [Crunch]", " [Semaphore]", " [Maps]", " [Fileserver]", " [Area-Database]", " [Sys-Database]",
    " [User-Database]", " [Cost-Database]", " [Event-Database]", "[Exec-OK]", "[Exec-Error]", "[Dos-Error]",
    "[BBS-Cmd]", "[BBS-Extern]", "[BBS-Upload]", "[BBS-Download]", "[BBS-Chat]"};

struct LogState {
  std::mutex mutex;
  std::map<int, TLogSink> windows;
  std::map<int, TLogSink> watchers;
  int next = 1;
  std::string file;
  int node = 0;
};

LogState& State() {
  static LogState s;
  return s;
}

std::string Cut(const std::string& s, std::size_t n) { return s.substr(0, n); }

}  // namespace

int RegisterLogWindow(TLogSink sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Handles start at 1, which leaves 0 free to mean refused.
  if (s.windows.size() >= 2) return 0;
  s.windows[s.next] = std::move(sink);
  return s.next++;
}

int RegisterLogWatcher(TLogSink sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.watchers[s.next] = std::move(sink);
  return s.next++;
}

// Windows and watchers draw handles from one counter, so a handle is in at most one map and
// erasing from both is correct. An unknown handle changes nothing.
void UnregisterLog(int handle) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.windows.erase(handle);
  s.watchers.erase(handle);
}

bool OpenLogFile(const std::string& path, int node) {
  // Append mode creates the file or keeps its contents. Only the path is stored; LogMessage opens
  // the file anew for each line.
  std::ofstream probe(path, std::ios::app);
  if (!probe) return false;
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file = path;
  s.node = node;
  return true;
}

void CloseLogFile() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.file.clear();
}

std::string CategoryTag(int category) {
  if (category < 1 || category > static_cast<int>(std::size(kTags))) return {};
  return kTags[category - 1];
}

void LogMessage(const std::string& module, const std::string& text, const std::string& procedure, int category,
                int level) {
  const std::string body = Cut(module, 30) + " " + Cut(procedure, 80) + ": " + Cut(text, 200);
  const std::string line = TimeStamp() + " " + body;
  std::map<int, TLogSink> windows, watchers;
  std::string file;
  int node = 0;
  {
    // Copying and then unlocking lets a sink call the log functions itself without a deadlock. A
    // sink unregistered meanwhile may still get this one message.
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    windows = s.windows;
    watchers = s.watchers;
    file = s.file;
    node = s.node;
  }
  for (auto& [h, sink] : windows) sink(kLogLineMessage, line);
  // Levels outside 0 to 2 are clamped: -1 gives 30002 and 7 gives 30004.
  const int note = 30002 + std::min(std::max(level, 0), 2);
  for (auto& [h, sink] : watchers) sink(note, line);
  if (!file.empty()) {
    std::ofstream out(file, std::ios::app);
    out << DateStamp() << " " << line.substr(0, 8) << " " << ZeroPadNum(node, 2) << " " << body << CategoryTag(category)
        << "\n";
  }
}

}  // namespace zc::setup
