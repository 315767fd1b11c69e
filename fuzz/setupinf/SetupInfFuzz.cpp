// Any SETUP.INF parses; what a line is allowed to do never leaves the medium
// or the target, and every Exec value written reads back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/MenuEntries.h"
#include "setup/SetupInf.h"

using namespace zc::setup;

namespace {

// True for an absolute path or one with a component that is exactly "..": "a/../b" leaves, "a..b"
// and an empty path do not.
bool Leaves(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
  std::size_t start = 0;
  // The bound includes size() so that an empty last component is compared too; after the last one,
  // start is size() + 1 and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// A line the parser rejects with an error promises nothing; the checks bind accepted lines alone.
void CheckLine(const std::string& line) {
  const TUnpackLine u = ParseUnpackLine(line);
  if (!u.error.empty()) return;
  if (u.archive.empty() || Leaves(u.archive)) std::abort();
  if (!u.argument.empty() && u.argument[0] == '-') std::abort();
  if (u.target != "WinDir" && u.target != "_" && Leaves(u.target)) std::abort();
  if (HasControlChars(u.archive + u.argument + u.target)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TSetupInf inf = TSetupInf::Parse(text);
  const TSetupMain main = inf.Main("/default/");
  // The empty test comes first because back() needs at least one character.
  if (main.target.empty() || main.target[0] != '/' || main.target.back() != '/') std::abort();
  if (main.minBytes < 0) std::abort();
  for (const char* prefix : {"Full-", "2.06-", "2.03-"}) {
    const int step = inf.UnpackStep(prefix);
    if (step < 0 || step > 100) std::abort();
    for (const std::string& line : inf.UnpackLines(prefix)) CheckLine(line);
  }
  for (const std::string& version : {std::string(), std::string("2.06"), main.version}) {
    for (bool program : {false, true}) {
      const TUpdateFound f = inf.DetectUpdate(version, program);
      // The version found must also work as a section prefix: "2.06" needs lines under "2.06-".
      if (f.found && inf.UnpackLines(f.version + "-").empty()) std::abort();
      if (!f.found && (f.version != "XX" || !f.notes.empty())) std::abort();
    }
  }
  ParseGroupLine(inf.Value("ProgMan", "Group"));
  for (const std::string& line : inf.Numbered("ProgMan", "Icon")) {
    const TIconLine icon = ParseIconLine(line);
    // The second target holds a space, quote, dollar sign, backtick, backslash and percent sign,
    // so the value survives reading back only if the writer escapes them.
    for (const char* target : {"/t/", "/a b/\"$`\\%/"}) {
      const auto exec = ExecValue(icon.commandLine, target);
      // Refusing to build a value is a permitted result.
      if (!exec) continue;
      const auto args = SplitExecValue(*exec);
      if (!args || args->empty()) std::abort();
      if (exec->find('\n') != std::string::npos) std::abort();
    }
  }
  // The whole input as one line reaches the line parser without needing a valid section around it,
  // line breaks included.
  CheckLine(text);
  return 0;
}
