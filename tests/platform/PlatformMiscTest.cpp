// Clock replacement, errno mapping, folders and the exception guard.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/Clock.h"
#include "platform/ErrnoMap.h"
#include "platform/Folders.h"
#include "platform/Guard.h"

using namespace zc::platform;
namespace fs = std::filesystem;

// The real reading is taken before the source is replaced, so once the source is cleared the clock
// must come back at or above it. The fake value needs more than 32 bits, so a truncated result
// would show.
TEST(Clock, ReplacedAndRestored) {
  std::uint64_t real = MonotonicMs();
  SetClockSource([] { return std::uint64_t{0x1234567890}; });
  EXPECT_EQ(MonotonicMs(), 0x1234567890u);
  SetClockSource(nullptr);
  EXPECT_GE(MonotonicMs(), real);
}

TEST(ErrnoMap, SystemNumbers) {
  struct { int err, mapped; } cases[] = {
      {ENOENT, 2}, {ENODEV, 2}, {ENXIO, 2}, {EBUSY, 5}, {EACCES, 5}, {EPERM, 5}, {ENOTDIR, 3}, {ENOMEM, 8},
      {ENOSPC, 101}, {EIO, 162},
  };
  // Several errno values share one code, for example EBUSY, EACCES and EPERM all give 5. The
  // streamed number tells which row failed.
  for (auto c : cases) EXPECT_EQ(MapErrno(c.err), c.mapped) << c.err;
  EXPECT_NE(ErrnoText(EACCES).find("dialout"), std::string::npos);
  EXPECT_FALSE(ErrnoText(ENOENT).empty());
}

TEST(Folders, SettingsAndCaseInsensitiveLookup) {
  char tmpl[] = "/tmp/zc-folders-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  SetSettingsFolderOverride(dir + "/cfg");
  EXPECT_EQ(SettingsFolder(), dir + "/cfg");
  EXPECT_TRUE(fs::is_directory(dir + "/cfg"));  // created on demand
  EXPECT_EQ(SettingsFile("ZUBTERM.INI"), dir + "/cfg/ZUBTERM.INI");
  // Until now the lookup returned the spelling it was given; with a file that differs only in
  // case, it returns the name on disk.
  std::ofstream(dir + "/cfg/ZubTerm.ini") << "";
  EXPECT_EQ(SettingsFile("ZUBTERM.INI"), dir + "/cfg/ZubTerm.ini");
  SetSettingsFolderOverride("");

  SetProgramFolderOverride(dir);
  EXPECT_EQ(ProgramFolder(), dir);
  EXPECT_EQ(WritableProgramFolder(), dir);
  SetProgramFolderOverride("");
  EXPECT_FALSE(ProgramFolder().empty());
  fs::remove_all(dir);
}

TEST(Guard, ExceptionsAreReportedAndSwallowed) {
  std::string where, what;
  // The lambda holds references to the two locals, so the reporter has to be removed before the
  // test returns.
  SetDefaultReporter([&](const std::string& w, const std::string& m) { where = w, what = m; });
  EXPECT_TRUE(Guarded("ok", [] {}));
  EXPECT_FALSE(Guarded("handler", [] { throw std::runtime_error("bad"); }));
  EXPECT_EQ(where, "handler");
  EXPECT_EQ(what, "bad");
  // An int has no what(), so the reporter gets a fixed text.
  EXPECT_FALSE(Guarded("int", [] { throw 5; }));
  EXPECT_EQ(what, "unknown exception");
  SetDefaultReporter(nullptr);
}
