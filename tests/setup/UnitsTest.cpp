// The installer's general units: block I/O with its locks and retries, the
// file cache, the log with its tags, and the mailbox's port list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "setup/BlockIO.h"
#include "setup/FileCache.h"
#include "setup/SetupFiles.h"
#include "setup/SetupLog.h"
#include "setup/WatchPorts.h"
#include "tests/support/Files.h"

namespace zc::setup {
namespace {

// Keeps what the log sends its window in lines_, so a test can look for a message after the call
// that caused it.
class UnitsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Without a pause between tries, a lock that is held for good fails at once instead of after
    // 29 real waits.
    SetRetryWait(std::chrono::milliseconds(0));
    log_ = RegisterLogWindow([this](int message, const std::string& line) {
      EXPECT_EQ(kLogLineMessage, message);
      lines_.push_back(line);
    });
  }
  // The log window, the retry hook and the wait are shared by the whole process, and the hooks and
  // the log callback capture locals or the fixture, so they must be gone before the next test.
  void TearDown() override {
    UnregisterLog(log_);
    SetRetryHook(nullptr);
    SetRetryWait(std::chrono::milliseconds(200));
    CloseLogFile();
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Searches the lines since SetUp; nothing clears them between the steps of a test.
  bool Logged(const std::string& part) const {
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  test::TempDir dir_{"zc-setup-units"};
  int log_ = 0;
  std::vector<std::string> lines_;
};

TEST_F(UnitsTest, BlocksCountInRecordsAndFailuresAreReported) {
  TDosFile f;
  Dos_Assign(f, Path("data"));
  // The record size is 4, so the block calls count in fours: writing 3 records puts 12 bytes on
  // disk.
  ASSERT_TRUE(Dos_Rewrite(f, 4, smDenyWrite));
  std::uint32_t done = 0;
  ASSERT_TRUE(Dos_BlockWrite(f, "aaaabbbbcccc", 3, done));
  EXPECT_EQ(3u, done);
  ASSERT_TRUE(Dos_Seek(f, 1));
  char got[12] = {};
  // After the seek to record 1, that is byte 4, 8 bytes are left. Asking for 3 records therefore
  // succeeds with done at 2.
  ASSERT_TRUE(Dos_BlockRead(f, got, 3, done));
  EXPECT_EQ(2u, done);  // only whole records count
  EXPECT_EQ(0, std::memcmp(got, "bbbbcccc", 8));
  // The Share calls work in bytes whatever the record size: XY goes to bytes 2 and 3 and turns
  // aaaa into aaXY.
  ASSERT_TRUE(Share_WriteBlock(f, "XY", 2, true, 2));
  ASSERT_TRUE(Share_ReadBlock(f, got, 0, 4));
  EXPECT_EQ(0, std::memcmp(got, "aaXY", 4));
  // Byte 10 of a 12-byte file leaves 2 of the 4 bytes wanted, and here a short read is a failure
  // with result 100, unlike Dos_BlockRead above.
  EXPECT_FALSE(Share_ReadBlock(f, got, 10, 4));  // short
  EXPECT_EQ(100, DosLastResult());
  Dos_Close(f);

  TDosFile missing;
  Dos_Assign(missing, Path("missing"));
  EXPECT_FALSE(Dos_Reset(missing, 1, smDenyNone));
  EXPECT_EQ(2, DosLastResult());
  EXPECT_TRUE(Logged("ZUB_IO Dos_Reset: Dos_Reset: I/O-Error Nr.: 2 - File:" + Path("missing")));
  // The same missing file that Dos_Reset refuses is opened by Dos_ResetNew.
  EXPECT_TRUE(Dos_ResetNew(missing, 1, smDenyNone));
  Dos_Close(missing);
}

// The folder routines report their failures as the block I/O does, under
// their own module, and keep the error of the last try.
TEST_F(UnitsTest, FolderFailuresAreReportedWithTheirError) {
  test::WriteFile(Path("file"), "x");
  struct Case {
    const char* what;
    std::function<bool()> run;
    std::string line;
    int error;
  } cases[] = {
      {"a folder below a file", [&] { return MakeDir(Path("file") + "/below"); },
       "ZUB_DOS MakeDir: MakeDir: I/O-Error Nr.: " + std::to_string(ENOTDIR) + " - File:" + Path("file") + "/below",
       ENOTDIR},
      {"a missing folder", [&] { return ChangeDir(Path("missing") + "/x"); },
       "ZUB_DOS ChDir: ChDir: I/O-Error Nr.: " + std::to_string(ENOENT) + " - File:" + Path("missing"), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(c.error, DosLastError());
    EXPECT_TRUE(Logged(c.line)) << (lines_.empty() ? std::string("nothing logged") : lines_.back());
  }
  TDosSearch s;
  EXPECT_EQ(ENOENT, Dos_FindFirst(Path("missing") + "/*", 0, s));
  EXPECT_EQ(ENOENT, DosLastError());
  Dos_FindClose(s);
  EXPECT_TRUE(MakeDir(Path("made/deep")));
  EXPECT_EQ(0, DosLastError());
}

TEST_F(UnitsTest, AHeldLockIsRetriedUntilItGoes) {
  test::WriteFile(Path("locked"), "contents");
  TDosFile holder, other;
  Dos_Assign(holder, Path("locked"));
  Dos_Assign(other, Path("locked"));
  ASSERT_TRUE(Dos_Reset(holder, 1, smDenyNone));
  ASSERT_TRUE(Dos_LockFile(holder));

  struct Case {
    const char* what;
    // The hook counts up before it compares, so its count starts at 1 and a 0 here never matches.
    int releaseAfter;  // tries; 0: never
    bool ok;
    int waits;
  } cases[] = {{"released on the third try", 3, true, 3}, {"held for good", 0, false, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew in each pass, as the first case ends with the lock released. In the first pass
    // holder already has it, so locking twice through one file must succeed.
    ASSERT_TRUE(Dos_LockFile(holder));
    int waits = 0;
    // The hook is called once for each wait, so releasing the lock from inside it stands in for
    // another program letting go between two tries.
    SetRetryHook([&](int) {
      if (++waits == c.releaseAfter) Dos_UnlockFile(holder);
    });
    EXPECT_EQ(c.ok, Dos_Reset(other, 1, smDenyWrite));
    EXPECT_EQ(c.ok ? 0 : 5, DosLastResult());
    EXPECT_EQ(c.waits, waits);
    Dos_Close(other);
  }
  // Locks of the first bytes and reads under another's lock.
  Dos_UnlockFile(holder);
  ASSERT_TRUE(Dos_Reset(other, 1, smDenyNone));
  // Locks bytes 0 to 3 of the 8 in the file: a read of those runs through all 29 waits and fails
  // with 5, a read of bytes 4 to 7 passes.
  ASSERT_TRUE(Dos_LockFileSpace(holder, 4));
  int waits = 0;
  SetRetryHook([&](int) { ++waits; });
  char got[8];
  EXPECT_FALSE(Share_ReadBlock(other, got, 0, 4));
  EXPECT_EQ(5, DosLastResult());
  EXPECT_EQ(29, waits);
  EXPECT_TRUE(Share_ReadBlock(other, got, 4, 4));  // beyond the locked space
  // One locked part held by another is enough to refuse a lock of the whole file.
  EXPECT_FALSE(Dos_LockFile(other));
  ASSERT_TRUE(Dos_UnlockFileSpace(holder, 4));
  EXPECT_TRUE(Dos_LockFile(other));
  Dos_Close(other);
  Dos_Close(holder);
  // An empty file needs no lock.
  TDosFile empty;
  Dos_Assign(empty, Path("empty"));
  ASSERT_TRUE(Dos_Rewrite(empty, 1, smDenyNone));
  EXPECT_TRUE(Dos_LockFile(empty));
  Dos_Close(empty);
}

TEST_F(UnitsTest, CopyDirectCopiesARangeIntoPlace) {
  test::WriteFile(Path("src"), "0123456789");
  test::WriteFile(Path("dst"), "abcdefghij");
  // Takes 3 bytes from offset 2, which are 234, and lays them over the target from offset 5; the
  // bytes before and after, abcde and ij, must survive.
  EXPECT_TRUE(Dos_CopyDirect(Path("src"), 2, 3, true, 5, Path("dst")));
  EXPECT_EQ("abcde234ij", test::ReadFile(Path("dst")));
  EXPECT_TRUE(Dos_CopyDirect(Path("src"), 8, 0x7FFFFFFF, false, 0, Path("new")));  // clamped to the end
  EXPECT_EQ("89", test::ReadFile(Path("new")));
  EXPECT_FALSE(Dos_CopyDirect(Path("none"), 0, 1, false, 0, Path("new2")));
}

TEST_F(UnitsTest, CacheWindowsLinesAndScrambling) {
  TFileCache cache;
  // A cache that is not open returns false and logs the reason.
  EXPECT_FALSE(cache.C_Write("x", 1));
  EXPECT_TRUE(Logged("C_Write: Cache is not open"));
  EXPECT_FALSE(cache.C_ReadCache(0));
  EXPECT_TRUE(Logged("C_ReadCache: Cache is not open"));

  std::string text;
  // Ten lines of 8 bytes and thirty of 9 give 350 bytes, fifty windows of 7.
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  for (bool scramble : {false, true}) {
    SCOPED_TRACE(scramble);
    const std::string name = Path(scramble ? "scrambled" : "plain");
    ASSERT_TRUE(cache.C_OpenRW(name, 7));  // a window far smaller than the file
    cache.SetScramble(scramble, 0x1234);
    // Pieces of 5 against a window of 7 make writes cross the window's edge again and again, the
    // first time with the second piece.
    for (std::size_t at = 0; at < text.size(); at += 5) ASSERT_TRUE(cache.C_Write(text.data() + at, std::min<std::size_t>(5, text.size() - at)));
    // Overwrite in the middle, then read everything back through the window.
    ASSERT_TRUE(cache.C_Seek(5));
    // Offset 5 is the digit of the first line, which becomes line X. The change must reach the
    // disk even though the window has long moved on.
    ASSERT_TRUE(cache.C_Write("X", 1));
    ASSERT_TRUE(cache.C_Seek(0));
    std::string line;
    ASSERT_TRUE(cache.C_ReadLine(line));
    EXPECT_EQ("line X", line);
    // Starts at 1 for the line read just above.
    int lines = 1;
    std::string last;
    while (cache.C_ReadLine(line)) {
      ++lines;
      last = line;
    }
    EXPECT_EQ(40, lines);
    EXPECT_EQ("line 39", last);
    ASSERT_TRUE(cache.C_Close());
    std::string want = text;
    want[5] = 'X';
    const std::string onDisk = test::ReadFile(name);
    ASSERT_EQ(text.size(), onDisk.size());
    // The length is the same in both modes; only the scrambled file may differ from the text.
    EXPECT_EQ(!scramble, onDisk == want);
    // Read back with the key: the plain text again.
    ASSERT_TRUE(cache.C_OpenRW(name, 16));
    // Same key but a window of 16 instead of 7, so the scrambling must not depend on the window
    // size.
    cache.SetScramble(scramble, 0x1234);
    ASSERT_TRUE(cache.C_ReadCache(0));
    std::string all(text.size(), '\0');
    // Asks for 10 bytes too many; the count returned stops at the end of the file.
    EXPECT_EQ(text.size(), cache.C_Read(all.data(), all.size() + 10));
    EXPECT_EQ(want, all);
    ASSERT_TRUE(cache.C_Close());
  }
}

TEST_F(UnitsTest, LogWindowsWatchersAndTheFile) {
  const int second = RegisterLogWindow([](int, const std::string&) {});
  EXPECT_NE(0, second);
  // The fixture's own window is the first and second is the other, so this one gets 0, the mark of
  // a refused registration.
  EXPECT_EQ(0, RegisterLogWindow([](int, const std::string&) {}));  // two at most
  UnregisterLog(second);
  std::vector<int> notes;
  const int watcher = RegisterLogWatcher([&](int message, const std::string&) { notes.push_back(message); });
  ASSERT_TRUE(OpenLogFile(Path("SETUP.LOG"), 7));
  // The module name of 40 characters is cut to 30, in the window and in the file alike.
  LogMessage(std::string(40, 'M'), "text", "Proc", 1, 0);
  LogMessage("Mod", "more", "Proc", 43, 9);
  LogMessage("Mod", "none", "Proc", 0, 1);
  UnregisterLog(watcher);
  // A watcher is told a different number for each of the three messages, in the order they were
  // logged, where a log window gets kLogLineMessage each time.
  EXPECT_EQ((std::vector<int>{30002, 30004, 30003}), notes);
  EXPECT_TRUE(Logged(std::string(30, 'M') + " Proc: text"));
  EXPECT_FALSE(Logged(std::string(31, 'M')));
  const std::string file = test::ReadFile(Path("SETUP.LOG"));
  EXPECT_NE(std::string::npos, file.find(" 07 " + std::string(30, 'M') + " Proc: text [Events]\n"));
  // The tag is appended as it stands: this one has no blank before it, while the one for category
  // 1 brings its own.
  EXPECT_NE(std::string::npos, file.find(" 07 Mod Proc: more[BBS-Chat]\n"));
  EXPECT_NE(std::string::npos, file.find(" 07 Mod Proc: none\n"));
  EXPECT_EQ(" [Events]", CategoryTag(1));
  EXPECT_EQ("[Dos-Error]", CategoryTag(38));
  EXPECT_EQ("", CategoryTag(44));
}

TEST_F(UnitsTest, WatchPortsFromTheMailboxSettings) {
  platform::SetSettingsFolderOverride(dir_.path());
  // Only entries 1 and 68 count: -1, 0 and x are no ports, even with an icon set, and entry 69 is
  // not read. A missing icon key means false.
  test::WriteFile(Path("ZUB32.INI"),
                  "[Ports]\nWatchPort1=3\nWatchPort2=-1\nWatchPort5=0\nWatchPortIcon5=TRUE\n"
                  "WatchPort7=x\nWatchPort68=12\nWatchPortIcon68=TRUE\nWatchPort69=4\n");
  const auto ports = LoadWatchPorts();
  // Called before the first ASSERT, since a failing one leaves the test at once and would skip it.
  platform::SetSettingsFolderOverride("");
  ASSERT_EQ(2u, ports.size());
  EXPECT_EQ(3, ports[0].port);
  EXPECT_FALSE(ports[0].icon);
  EXPECT_EQ(12, ports[1].port);
  EXPECT_TRUE(ports[1].icon);
}

}  // namespace
}  // namespace zc::setup
