// The installation steps on real archives with the real unzip: hostile
// archives and lines are refused without touching anything outside the
// target, and every failure keeps the run from counting as a success.
#include <gtest/gtest.h>

#include <signal.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "setup/Installer.h"
#include "tests/setup/ZipWriter.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace zc::setup {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;

// Runs the whole file installation against a medium, a target and a home folder that all lie in
// one temporary folder. A test writes archives and a SETUP.INF, then Run builds the plan, answers
// the installer's questions from a list and collects its messages, failures and highest progress
// value. Messages are compared as whole texts, so they must match the installer's wording exactly.
// PATH, the home variables and the child timeout belong to the process; cases change some of them,
// which makes the order of preparing, running and restoring matter.
const char* kSuccess = "ZubTerm wurde erfolgreich installiert!";

// A user of his own: HOME and the XDG folders inside a temporary folder.
class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    // The sentinel folder lies beside the target, so an entry named ../sentinel/x would land in it
    // if it were unpacked.
    for (const char* d : {"/home", "/medium", "/target", "/sentinel"}) fs::create_directories(root_ + d);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    // The XDG variables are set as well as HOME, because values inherited from the caller would
    // otherwise take precedence and lead to the real user's folders.
    setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/home/.cache").c_str(), 1);
    path_ = std::getenv("PATH");
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    // The timeout is static and so shared by all installers in the process; without this line the
    // short one from the failure cases would carry over into later tests.
    TInstaller::SetChildTimeout(std::chrono::minutes(10));
  }

  // Writes the lines as Unpack1, Unpack2 and so on: keys count from 1 while the vector counts from
  // 0. Count stays at 10 however many lines there are.
  void Inf(const std::vector<std::string>& unpack) {
    std::string text = "[Main]\nVersion=2.06\n[Full-Unpack]\nCount=10\n";
    for (std::size_t i = 0; i < unpack.size(); ++i) text += "Unpack" + std::to_string(i + 1) + "=" + unpack[i] + "\n";
    test::WriteFile(root_ + "/medium/SETUP.INF", text);
  }

  TInstallOutcome Run() {
    TInstallPlan plan;
    plan.sourceDir = root_ + "/medium/";
    plan.infPath = root_ + "/medium/SETUP.INF";
    plan.target = root_ + "/target/";
    plan.settingsDir = root_ + "/home/.config/zubterm/";
    TInstallHooks hooks;
    // Answers are used up from the front, one for each question. When none is left the reply is
    // no, so an unexpected question cannot block a test and still shows up in boxes_.
    hooks.confirm = [this](const std::string& t) {
      boxes_.push_back(t);
      if (answers_.empty()) return false;
      const bool yes = answers_.front();
      answers_.erase(answers_.begin());
      return yes;
    };
    hooks.error = hooks.info = [this](const std::string& t) { boxes_.push_back(t); };
    // Keeps the highest value seen, which is enough to notice a progress beyond 100 even if later
    // calls report less.
    hooks.progress = [this](int v) { maxProgress_ = std::max(maxProgress_, v); };
    TInstaller installer(plan, hooks);
    const TInstallOutcome outcome = installer.InstallFiles();
    // The failures have to be copied here, since the installer is destroyed when Run returns.
    failures_ = installer.Failures();
    return outcome;
  }

  bool Boxed(const std::string& text) const {
    for (const auto& b : boxes_)
      if (b == text) return true;
    return false;
  }

  // The iterator does not descend into linked folders by default, and is_symlink looks at the link
  // itself, so links that point outside the folder are reported and not followed.
  std::vector<std::string> LinksUnder(const std::string& folder) const {
    std::vector<std::string> links;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_symlink()) links.push_back(it->path().string());
    return links;
  }

  // Passes an empty default, so a key that was not written compares equal to an empty text.
  std::string Ini(const std::string& section, const std::string& key) const {
    return platform::GetPrivateProfileString(section, key, "", root_ + "/home/.config/zubterm/ZUBTERM.INI");
  }

  test::TempDir dir_{"zc-setup-install"};
  std::string root_;
  std::string path_;
  // The framework creates a new fixture object for each test, so this starts empty there. Tests
  // that call Run in a loop have to clear it between cases, or an old message would satisfy Boxed.
  std::vector<std::string> boxes_;
  std::vector<std::string> failures_;
  std::vector<bool> answers_;
  int maxProgress_ = 0;
};

TEST_F(InstallTest, AnOldInstallationIsOverwrittenOnlyWhenTheUserSaysSo) {
  const char* kFound = "ZubTerm-Installation auf Laufwerk entdeckt! Lieber abbrechen?";
  const char* kOverwrite = "Die alte ZubTerm-Installation wird Überschrieben! Wirklich fortfahren?";
  test::WriteZip(root_ + "/medium/A.ZIP", {{"zubterm", "new"}});
  Inf({"A.ZIP * _ D \"Programm\""});
  // The two questions point in opposite directions. The first asks whether to abort, so yes ends
  // the run; the second asks whether to go on, so no ends it. Only {false, true} reaches the
  // unpacking.
  struct Case {
    std::vector<bool> answers;
    TInstallOutcome outcome;
    std::vector<std::string> asked;
    const char* program;
  } cases[] = {
      {{true}, TInstallOutcome::Ended, {kFound}, "old"},
      {{false, false}, TInstallOutcome::Ended, {kFound, kOverwrite}, "old"},
      {{false, true}, TInstallOutcome::Incomplete, {kFound, kOverwrite}, "new"},  // no font in A.ZIP
  };
  for (const auto& c : cases) {
    // Put back for each case, since the file is both what makes the installer ask and the proof of
    // whether it was overwritten.
    test::WriteFile(root_ + "/target/zubterm", "old");
    answers_ = c.answers;
    boxes_.clear();
    EXPECT_EQ(c.outcome, Run());
    // Other messages, such as the one about the missing font, are filtered out so that just the
    // questions and their order are compared.
    std::vector<std::string> asked;
    for (const auto& b : boxes_)
      if (b == kFound || b == kOverwrite) asked.push_back(b);
    EXPECT_EQ(c.asked, asked);
    EXPECT_EQ(c.program, test::ReadFile(root_ + "/target/zubterm"));
  }
}

TEST_F(InstallTest, HostileArchivesAndLinesAreRefused) {
  const std::string sentinel = root_ + "/sentinel";
  // Added after the lines of each case, to show that a refused line does not stop the ones that
  // follow.
  const std::string good = "GOOD.ZIP * _ D \"gut\"";
  struct Case {
    const char* what;
    std::vector<std::vector<ZipItem>> archives;  // A.ZIP, B.ZIP, ...
    std::vector<std::string> lines;
  } cases[] = {
      {"dot-dot", {{{"../sentinel/x", "x"}}}, {"A.ZIP * _ D \"a\""}},
      {"absolute", {{{sentinel + "/x", "x"}}}, {"A.ZIP * _ D \"a\""}},
      {"inner dot-dot", {{{"a/../../sentinel/x", "x"}}}, {"A.ZIP * _ D \"a\""}},
      {"symlink", {{{"l", sentinel, S_IFLNK | 0777}}}, {"A.ZIP * _ D \"a\""}},
      {"link then file", {{{"l", sentinel, S_IFLNK | 0777}, {"l/x", "x"}}}, {"A.ZIP * _ D \"a\""}},
      {"link, file in a later archive",
       {{{"l", sentinel, S_IFLNK | 0777}}, {{"l/x", "x"}}},
       {"A.ZIP * _ D \"a\"", "B.ZIP * _ D \"b\""}},
      {"word 2 an option", {{{"x", "x"}}}, {"A.ZIP -d" + sentinel + " _ D \"a\""}},
      {"dot-dot in word 1", {}, {"../outside/A.ZIP * _ D \"a\""}},
      {"dot-dot in word 3", {{{"x", "x"}}}, {"A.ZIP * ../sentinel D \"a\""}},
      {"absolute word 3", {{{"x", "x"}}}, {"A.ZIP * " + sentinel + " D \"a\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/target");
    fs::create_directories(root_ + "/target");
    fs::remove_all(root_ + "/outside");
    fs::create_directories(root_ + "/outside");
    // Lies outside the medium and is reachable through ../ in word 1. The plain entry z would
    // appear in the target if that line were accepted.
    test::WriteZip(root_ + "/outside/A.ZIP", {{"../sentinel/y", "y"}, {"z", "z"}});
    // Archives are named by position, the first A.ZIP and the second B.ZIP, to match the names in
    // the lines.
    for (std::size_t i = 0; i < c.archives.size(); ++i)
      test::WriteZip(root_ + "/medium/" + std::string(1, static_cast<char>('A' + i)) + ".ZIP", c.archives[i]);
    test::WriteZip(root_ + "/medium/GOOD.ZIP", {{"good", "g"}});
    std::vector<std::string> lines = c.lines;
    lines.push_back(good);
    Inf(lines);
    boxes_.clear();
    EXPECT_EQ(TInstallOutcome::Incomplete, Run());
    EXPECT_FALSE(Boxed(kSuccess));
    EXPECT_FALSE(failures_.empty());
    EXPECT_TRUE(fs::is_empty(sentinel));
    // An unpacked link counts as a failure even when nothing was written through it, because an
    // entry of a later archive could still pass through it, as the case with two archives tries
    // to.
    EXPECT_TRUE(LinksUnder(root_ + "/target").empty());
    EXPECT_FALSE(fs::exists(root_ + "/target/z"));
    // The harmless archive after the hostile one is still unpacked.
    EXPECT_TRUE(fs::exists(root_ + "/target/good"));
    // Nothing of the staging is left behind.
    for (const auto& e : fs::directory_iterator(root_ + "/target"))
      EXPECT_EQ(std::string::npos, e.path().filename().string().find("unpack")) << e.path();
  }
}

// Adds no behaviour to the fixture; it gives the failure test a suite name of its own to select it
// by.
class FailureTest : public InstallTest {};

TEST_F(FailureTest, EveryFailureIsReportedAndNeverCountsAsSuccess) {
  const std::string medium = test::BinDir() + "/../medium/ZUBTERM.ZIP";
  ASSERT_TRUE(fs::exists(medium)) << medium;
  const std::string fakeBin = root_ + "/fakebin";
  fs::create_directories(fakeBin);
  const std::string pidFile = root_ + "/unzip.pid";
  test::WriteFile(fakeBin + "/unzip", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
  ::chmod((fakeBin + "/unzip").c_str(), 0755);
  const std::string emptyBin = root_ + "/emptybin";
  fs::create_directories(emptyBin);

  const std::string exits50 = root_ + "/fullbin";
  fs::create_directories(exits50);
  test::WriteFile(exits50 + "/unzip", "#!/bin/sh\nexit 50\n");
  ::chmod((exits50 + "/unzip").c_str(), 0755);

  // One failure, one text that names its cause first; the font, which only
  // missed the files that did not come, is not blamed.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* cause;  // what the first failure says
    const char* box;    // a box that must have been shown, or null
    bool fontKeys;      // the font was set up, so its keys may be written
  } cases[] = {
      {"archive missing", [] {}, "Die Datei \"MISSING.ZIP\" fehlt", "Die Datei \"MISSING.ZIP\" fehlt!", false},
      {"unzip not on PATH", [&] {
         fs::copy_file(medium, root_ + "/medium/MISSING.ZIP");
         setenv("PATH", emptyBin.c_str(), 1);
       },
       "Fehler bei Programmausführung! Das Entpackprogramm \"unzip\" fehlt: bitte installieren Sie das Paket unzip",
       nullptr, false},
      {"corrupt zip", [&] { test::WriteFile(root_ + "/medium/MISSING.ZIP", "PK\x03\x04 not really a zip"); },
       "Das Archiv \"MISSING.ZIP\" ist beschädigt oder unvollständig", nullptr, false},
      {"truncated copy", [&] {
         const std::string whole = test::ReadFile(medium);
         test::WriteFile(root_ + "/medium/MISSING.ZIP", whole.substr(0, whole.size() / 2));
       },
       "Das Archiv \"MISSING.ZIP\" ist beschädigt oder unvollständig", nullptr, false},
      {"bad data", [&] {
         std::string bytes = test::ZipBytes({{"zubterm", "program bytes"}});
         bytes[30 + 7] ^= 0x55;  // inside the stored data: the CRC no longer matches
         test::WriteFile(root_ + "/medium/MISSING.ZIP", bytes);
       }, "Das Archiv \"MISSING.ZIP\" ist beschädigt oder unvollständig", nullptr, false},
      {"disk full", [&] {
         fs::copy_file(medium, root_ + "/medium/MISSING.ZIP");
         setenv("PATH", (exits50 + ":" + path_).c_str(), 1);
       }, "Der Datenträger ist voll", nullptr, false},
      {"unzip never ends", [&] {
         fs::copy_file(medium, root_ + "/medium/MISSING.ZIP");
         setenv("PATH", (fakeBin + ":" + path_).c_str(), 1);
         TInstaller::SetChildTimeout(std::chrono::milliseconds(1500));
       }, "Das Entpacken von \"MISSING.ZIP\" dauerte zu lange", nullptr, false},
      {"settings folder is a file", [&] {
         fs::copy_file(medium, root_ + "/medium/MISSING.ZIP");
         fs::create_directories(root_ + "/home/.config");
         test::WriteFile(root_ + "/home/.config/zubterm", "a file");
       }, "Einstellungen nicht geschrieben", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/target");
    fs::create_directories(root_ + "/target");
    fs::remove_all(root_ + "/home");
    fs::create_directories(root_ + "/home");
    fs::remove(root_ + "/medium/MISSING.ZIP");
    fs::remove(pidFile);
    Inf({"MISSING.ZIP * _ D \"Programmdateien\""});
    c.prepare();
    boxes_.clear();
    EXPECT_EQ(TInstallOutcome::Incomplete, Run());
    setenv("PATH", path_.c_str(), 1);
    EXPECT_FALSE(Boxed(kSuccess));
    ASSERT_FALSE(failures_.empty());
    EXPECT_EQ(0u, failures_[0].rfind(c.cause, 0)) << failures_[0];
    for (const std::string& f : failures_)
      for (const char* raw : {"XXXXXX", "Status", "No such file", "unzip endete"})
        EXPECT_EQ(std::string::npos, f.find(raw)) << f;
    if (c.box) {
      EXPECT_TRUE(Boxed(c.box));
    }
    EXPECT_EQ(c.box ? 1u : 0u, boxes_.size()) << (boxes_.empty() ? "" : boxes_[0]);
    if (!c.fontKeys) {
      EXPECT_FALSE(Boxed("Fehler beim Einrichten der ZUBANSI-Schriftart!"));
      EXPECT_EQ("", Ini("TervanTerminal", "Name"));
    }
    if (fs::exists(pidFile)) {
      const pid_t pid = static_cast<pid_t>(std::stol(test::ReadFile(pidFile)));
      EXPECT_EQ(-1, ::kill(pid, 0));  // ended and reaped
      EXPECT_EQ(ESRCH, errno);
    }
  }
}

// A user who may not write into the chosen folder is told so. Run as a
// user without rights (the suite runs as root, whom no mode refuses).
TEST_F(FailureTest, ATargetTheUserMayNotWriteIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const std::string medium = test::BinDir() + "/../medium/ZUBTERM.ZIP";
  fs::copy_file(medium, root_ + "/medium/ZUBTERM.ZIP");
  Inf({"ZUBTERM.ZIP * _ D \"Programmdateien\""});
  fs::permissions(root_, fs::perms(0755));
  ::chmod(root_.c_str(), 0755);
  for (const char* d : {"/home", "/medium"}) ::chown((root_ + d).c_str(), 65534, 65534);
  ::chmod((root_ + "/medium/ZUBTERM.ZIP").c_str(), 0644);
  ::chmod((root_ + "/target").c_str(), 0755);  // root's, not the user's
  const std::string said = root_ + "/home/said";  // where that user may write
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    Run();
    test::WriteFile(said, failures_.empty() ? std::string() : failures_[0]);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string first = test::ReadFile(said);
  EXPECT_EQ(0u, first.rfind("Keine Berechtigung, in den Ordner " + root_ + "/target/ zu schreiben", 0)) << "[" << first << "]";
  EXPECT_FALSE(fs::exists(root_ + "/target/zubterm"));
}

// Setup killed while unzip writes: unzip ends with it, and the next run
// clears the hidden folder it was filling.
TEST_F(FailureTest, AKilledUnpackEndsUnzipAndTheNextRunClearsItsFolder) {
  const std::string medium = test::BinDir() + "/../medium/ZUBTERM.ZIP";
  fs::copy_file(medium, root_ + "/medium/ZUBTERM.ZIP");
  Inf({"ZUBTERM.ZIP * _ D \"Programmdateien\""});
  const std::string fakeBin = root_ + "/fakebin";
  fs::create_directories(fakeBin);
  const std::string pidFile = root_ + "/unzip.pid";
  // Writes into the folder after -d, then never ends.
  test::WriteFile(fakeBin + "/unzip",
                  "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = -d ] && d=$2; shift; done\n"
                  "mkdir -p \"$d/help\" && head -c 100000 /dev/zero > \"$d/help/big\"\n"
                  "echo $$ > '" + pidFile + ".new' && mv '" + pidFile + ".new' '" + pidFile + "'\nexec sleep 600\n");
  ::chmod((fakeBin + "/unzip").c_str(), 0755);

  const pid_t setup = ::fork();
  ASSERT_GE(setup, 0);
  if (setup == 0) {
    setenv("PATH", (fakeBin + ":" + path_).c_str(), 1);
    Run();
    ::_exit(0);
  }
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(pidFile); }, 20000));
  const pid_t unzip = static_cast<pid_t>(std::stol(test::ReadFile(pidFile)));
  ::kill(setup, SIGKILL);
  int status = 0;
  ASSERT_EQ(setup, ::waitpid(setup, &status, 0));
  // Its parent gone, unzip is ended too.
  const auto ended = [unzip] {
    if (::kill(unzip, 0) != 0) return errno == ESRCH;
    const std::string stat = test::ReadFile("/proc/" + std::to_string(unzip) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0;  // ended, not yet reaped
  };
  EXPECT_TRUE(test::WaitUntil(ended, 20000)) << unzip;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root_ + "/target"))
    if (e.path().filename().string().rfind(".zubterm-unpack-", 0) == 0) left.push_back(e.path().string());
  ASSERT_EQ(1u, left.size());
  ASSERT_TRUE(fs::exists(left[0] + "/help/big"));

  answers_ = {false, true};  // keep going over the old installation, should one be found
  EXPECT_EQ(TInstallOutcome::Complete, Run()) << (failures_.empty() ? "" : failures_[0]);
  EXPECT_FALSE(fs::exists(left[0]));
  for (const auto& e : fs::directory_iterator(root_ + "/target"))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("unpack")) << e.path();
  EXPECT_TRUE(fs::is_regular_file(root_ + "/target/zubterm"));
}

TEST_F(InstallTest, UserFilesAreMovedInOnlyWhereNoneIsThere) {
  test::WriteZip(root_ + "/medium/A.ZIP", {{"ZUBTERM.PB", "default book"},
                                           {"tapi.ini", "default lines"},
                                           {"ZUBTERM.KEY", "default key"},
                                           {"ZUBTERM.HIS", "default history"},
                                           {"ZUBTERM.INI", "[Port]\nComPort=COM1\n"},
                                           {"ZUBTERM.DB", "new modems"}});
  // The word WinDir stands for the settings folder, so these files end up beside the user's own.
  Inf({"A.ZIP * WinDir D \"Einstellungen\""});
  const std::string inf = test::ReadFile(root_ + "/medium/SETUP.INF");
  // Replaces "Count=10", which is 8 characters long, and leaves the rest of the text as Inf wrote
  // it.
  test::WriteFile(root_ + "/medium/SETUP.INF", inf.substr(0, inf.find("Count=")) + "Count=95" + inf.substr(inf.find("Count=") + 8));
  const std::string settings = root_ + "/home/.config/zubterm/";
  fs::create_directories(settings);
  test::WriteFile(settings + "ZUBTERM.PB", "my book");
  // The archive holds the same name in lower case. The user's file must win regardless of case,
  // and no second file may appear next to it.
  test::WriteFile(settings + "TAPI.INI", "my lines");
  // The modem database is program data and not the user's own, so the new one replaces it.
  test::WriteFile(settings + "ZUBTERM.DB", "old modems");
  Run();
  EXPECT_LE(maxProgress_, 100);  // 10 and 95 are clamped
  EXPECT_EQ(100, maxProgress_);
  EXPECT_EQ("my book", test::ReadFile(settings + "ZUBTERM.PB"));
  EXPECT_EQ("my lines", test::ReadFile(settings + "TAPI.INI"));
  EXPECT_FALSE(fs::exists(settings + "tapi.ini"));
  EXPECT_EQ("default key", test::ReadFile(settings + "ZUBTERM.KEY"));
  EXPECT_EQ("new modems", test::ReadFile(settings + "ZUBTERM.DB"));
}

}  // namespace
}  // namespace zc::setup
