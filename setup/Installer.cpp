#include "setup/Installer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/Profile.h"
#include "setup/ChildProcess.h"
#include "setup/MenuEntries.h"
#include "setup/SetupFiles.h"
#include "setup/SetupInf.h"
#include "setup/SetupTools.h"
#include "setup/Unpacker.h"

namespace zc::setup {

namespace {

// Ten minutes, shared by all installers in the process and read anew for each child program that
// is started.
std::atomic<long long> gChildTimeoutMs{10 * 60 * 1000};
constexpr const char* kIni = "ZUBTERM.INI";

}  // namespace

TInstaller::TInstaller(TInstallPlan plan, TInstallHooks hooks) : plan_(std::move(plan)), hooks_(std::move(hooks)) {}

void TInstaller::SetChildTimeout(std::chrono::milliseconds timeout) { gChildTimeoutMs = timeout.count(); }

std::string TInstaller::FontFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is ignored, and without a usable HOME the folder lies under /tmp.
  std::string base = data && *data == '/' ? std::string(data)
                                          : std::string(home && *home ? home : "/tmp") + "/.local/share";
  return base + "/fonts/zubterm";
}

void TInstaller::Fail(const std::string& text) {
  failures_.push_back(text);
  if (hooks_.log) hooks_.log("Fehler: " + text);
}

void TInstaller::SetProgress(int value) {
  // Clamped because the steps added per archive need not sum to exactly 100.
  progress_ = std::clamp(value, 0, 100);
  if (hooks_.progress) hooks_.progress(progress_);
}

// The unpacker's bar moves on by one every fifth pass and starts again after 100.
void TInstaller::Idle() {
  if (hooks_.idle) hooks_.idle();
  if (packValue_ >= 100) packPasses_ = packValue_ = 0;
  // Passes 1 to 4 leave the bar alone and the fifth shows 1, so 100 is reached after 500 passes;
  // the pass after that starts the count again.
  if (++packPasses_ % 5 == 0 && hooks_.pack) hooks_.pack(++packValue_);
}

TInstallOutcome TInstaller::InstallFiles() {
  failures_.clear();
  const auto inf = TSetupInf::Load(plan_.infPath);
  if (!inf) {
    Fail("SETUP.INF nicht lesbar");
    return TInstallOutcome::Incomplete;
  }
  const std::string prefix = plan_.update ? plan_.foundVersion + "-" : "Full-";
  if (!plan_.update) {
    if (FileExist(plan_.target + kProgramFile)) {
      if (hooks_.confirm("ZubTerm-Installation auf Laufwerk entdeckt! Lieber abbrechen?")) return TInstallOutcome::Ended;
      if (!hooks_.confirm("Die alte ZubTerm-Installation wird Überschrieben! Wirklich fortfahren?"))
        return TInstallOutcome::Ended;
    }
    if (hooks_.log) hooks_.log("Erstelle Verzeichnisse......");
    if (!MakeDir(plan_.target)) Fail("Verzeichnis nicht angelegt: " + plan_.target);
    SetProgress(10);
  }
  if (failures_.empty()) UnpackArchives(prefix);
  // Without the program's files there is no font to set up: its failure
  // would only hide the cause.
  if (failures_.empty() || FileExist(plan_.target + kFontFile)) InstallFont();
  SetProgress(100);
  // The success box waits for the port, the menu entries and the version.
  return failures_.empty() ? TInstallOutcome::Complete : TInstallOutcome::Incomplete;
}

void TInstaller::UnpackArchives(const std::string& prefix) {
  const auto inf = TSetupInf::Load(plan_.infPath);
  if (!inf) return;
  const int step = inf->UnpackStep(prefix);
  int n = 0;
  for (const std::string& line : inf->UnpackLines(prefix)) {
    ++n;
    const TUnpackLine u = ParseUnpackLine(line);
    if (u.quoted && hooks_.log) hooks_.log("Entpacke: " + u.description);
    SetProgress(progress_ + step);
    if (!u.error.empty()) {
      Fail(prefix + "Unpack" + std::to_string(n) + ": " + u.error);
      continue;
    }
    if (!FileExist(plan_.sourceDir + u.archive)) {
      if (hooks_.error) hooks_.error("Die Datei \"" + u.archive + "\" fehlt!");
      Fail("Die Datei \"" + u.archive + "\" fehlt");
      continue;
    }
    packPasses_ = packValue_ = 0;
    if (hooks_.pack) hooks_.pack(0);
    std::string target = plan_.target;
    if (u.target == "WinDir")
      target = plan_.settingsDir;
    else if (!u.target.empty() && u.target != "_")
      target = WithSlash(plan_.target + u.target);
    TUnpackRequest q;
    q.archive = plan_.sourceDir + u.archive;
    q.argument = u.argument;
    q.target = target;
    q.timeout = std::chrono::milliseconds(gChildTimeoutMs.load());
    q.idle = [this] { Idle(); };
    const TUnpackResult r = UnpackArchive(q);
    // The failure's own text names the cause, so no box comes before it.
    if (!r.ok) Fail(r.error);
    packPasses_ = packValue_ = 0;
    if (hooks_.pack) hooks_.pack(0);
  }
}

// The font's settings follow only a font that fontconfig has taken in, and
// an update keeps the user's choice.
void TInstaller::InstallFont() {
  const std::string folder = FontFolder();
  // The font is taken from the target folder, so this has to follow UnpackArchives.
  bool ok = FileExist(plan_.target + kFontFile) && MakeDir(folder) &&
            CopyFileTo(plan_.target + kFontFile, folder + "/" + kFontFile);
  // A missing licence file is accepted, but one that is there must be copied.
  if (ok && FileExist(plan_.target + kFontLicence))
    ok = CopyFileTo(plan_.target + kFontLicence, folder + "/" + kFontLicence);
  if (ok) {
    // Calls the idle hook directly and not Idle(), which would move the unpacker's bar.
    const TChildResult r = RunAndWait({"fc-cache", folder}, std::chrono::milliseconds(gChildTimeoutMs.load()),
                                      [this] { if (hooks_.idle) hooks_.idle(); });
    ok = r.Succeeded();
  }
  if (!ok) {
    if (hooks_.error) hooks_.error("Fehler beim Einrichten der ZUBANSI-Schriftart!");
    Fail("Schriftart ZUBANSI nicht eingerichtet");
    return;
  }
  // The default is empty, so an empty result means that no font name has been set yet.
  const bool named = !platform::GetPrivateProfileString("TervanTerminal", "Name", "", kIni).empty();
  if (plan_.update && named) return;
  if (!platform::WritePrivateProfileValues("TervanTerminal", {{"Name", std::string(kFontFamily)}, {"Height", "-13"}},
                                           kIni))
    Fail("Einstellungen nicht geschrieben: " + platform::ProfilePath(kIni));
}

void TInstaller::SavePortSettings(const TPortChoice& choice) {
  if (choice.none) return;  // nothing usable was offered
  bool ok;
  if (choice.mode == tmOff) {
    // A line name left behind would make ZubTerm open that line instead.
    ok = platform::WritePrivateProfileString("Port", "ComPort", "COM" + std::to_string(choice.comNumber), kIni) &&
         platform::WritePrivateProfileString("TAPI", "Device", std::nullopt, kIni);
  } else {
    // ComPort is left as it is, because a stored line name takes precedence over it.
    ok = platform::WritePrivateProfileString("TAPI", "Device", choice.device, kIni);
  }
  if (!ok) Fail("Schnittstelle nicht gespeichert: " + platform::ProfilePath(kIni));
}

void TInstaller::CreateProgramGroup(const std::string& suffix) {
  const auto inf = TSetupInf::Load(plan_.infPath);
  if (!inf) {
    Fail("SETUP.INF nicht lesbar");
    return;
  }
  const std::string section = "ProgMan" + suffix;
  const std::string group = inf->Value(section, "Group");
  // Without a Group value no menu is wanted, so this is not recorded as a failure.
  if (group.empty()) return;
  TGroupLine g = ParseGroupLine(group);
  // Only the title is expanded here. The command lines keep their %T, which WriteProgramGroup
  // replaces word by word.
  ReplacePlaceholder("%T", plan_.target, g.title, 255, 4096);
  std::vector<TMenuItem> items;
  for (const std::string& line : inf->Numbered(section, "Icon")) {
    const TIconLine i = ParseIconLine(line);
    items.push_back({i.commandLine, i.description});
  }
  const TMenuResult r = WriteProgramGroup(TMenuFolders::FromEnvironment(), g.title, items, plan_.target);
  for (const std::string& f : r.failures) Fail(f);
}

// Does not look at the failure list itself, so the caller must decide whether the run was
// complete. If no version can be read, nothing is written and no failure is recorded.
void TInstaller::WriteVersion() {
  const auto inf = TSetupInf::Load(plan_.infPath);
  const std::string version = inf ? inf->Main("/").version : std::string();
  if (version.empty()) return;
  if (!platform::WritePrivateProfileString("TervanTerminal", "Version", version, kIni))
    Fail("Einstellungen nicht geschrieben: " + platform::ProfilePath(kIni));
}

}  // namespace zc::setup
