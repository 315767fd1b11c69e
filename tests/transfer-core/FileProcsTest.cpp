/*
 * Exercises the file side of the transfers on real files: reading blocks to send, writing received
 * ones, turning a peer's file name into a local path, searching by mask and computing a CRC. The
 * tests work through one shared record: they set its path, offset or options, call a function,
 * then look at the error, the open flag and the disk. A read or write goes from the prepare call
 * through blocks placed by FileOffset to the finish call, and written data is compared after that
 * finish, since blocks pass through a buffer. Failed reads and writes are judged by LastError as
 * well as by the return value.
 */
#include "transfer/ProtocolFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "connection/ZcExceptions.h"
#include "transfer/FileSearch.h"
#include "transfer/ReceivedName.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder and a new record. The folder bears the process number and the
// test's name, so parallel runs don't meet, and what an earlier run left there is removed first.
class FileProcs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zc-fileprocs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(zc::InitProtocolData(P_, 0, 0), 0);
    // Callbacks would go to a component; these tests have none.
    P_->StatusProc = nullptr;
    // Received names are placed under this folder; tests that need another one set it themselves.
    P_->DestDirectory = dir_.string();
  }
  void TearDown() override {
    P_.reset();
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = (dir_ / name).string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  static std::string Read(const std::string& path) { return zc::test::ReadFile(path); }
  // Reads the whole file in blocks as a sender does: (count, last) per block.
  std::vector<std::pair<int, bool>> ReadAll(std::uint16_t blockLength, std::string* data = nullptr) {
    std::vector<std::pair<int, bool>> blocks;
    std::vector<std::uint8_t> block(blockLength);
    // The limit ends the loop for a reader that never reports a last block.
    for (int guard = 0; guard < 10000; ++guard) {
      // Goes in as the block size wanted and comes back as the number of bytes taken from the
      // file.
      std::uint16_t count = blockLength;
      // Called through the record's function pointer, the way an engine does it, while other tests
      // call ReadProtocolBlock directly.
      bool last = P_->ReadProc(*P_, block.data(), count);
      blocks.emplace_back(count, last);
      if (data) data->append(reinterpret_cast<char*>(block.data()), count);
      // The reader does not move the offset itself; without this step each call would return the
      // first block again.
      P_->FileOffset += count;
      if (last) break;
    }
    return blocks;
  }
  fs::path dir_;
  std::unique_ptr<zc::TProtocolData> P_;
};

TEST_F(FileProcs, ReadingPadsTheLastBlockAndMarksIt) {
  // An empty file still yields one block, of zero bytes and marked last. 256 bytes in blocks of
  // 128 give two full blocks with the mark on the second. An empty list means that just the
  // content is compared, as for the file of 20000 bytes.
  struct Case {
    std::size_t size;
    std::uint16_t block;
    std::vector<std::pair<int, bool>> blocks;
  } cases[] = {
      {0, 128, {{0, true}}},
      {100, 128, {{100, true}}},
      {256, 128, {{128, false}, {128, true}}},  // no extra ^Z block after a full last block
      {20000, 1024, {}},
  };
  for (const auto& c : cases) {
    std::string content;
    // The pattern repeats every 23 bytes, which divides neither block size, so a block read from
    // the wrong place shows up as a difference.
    for (std::size_t i = 0; i < c.size; ++i) content += static_cast<char>('a' + i % 23);
    P_->PathName = Write("f" + std::to_string(c.size), content);
    zc::PrepareReading(*P_);
    ASSERT_EQ(P_->LastError, 0);
    ASSERT_TRUE(P_->FileOpen);
    EXPECT_EQ(P_->FileSize, c.size);
    std::string got;
    auto blocks = ReadAll(c.block, &got);
    if (!c.blocks.empty()) {
      EXPECT_EQ(blocks, c.blocks) << c.size;
    }
    EXPECT_EQ(got, content) << c.size;
    zc::FinishReading(*P_);
    EXPECT_FALSE(P_->FileOpen);
  }
  // The bytes of a short last block beyond the file are ^Z.
  P_->PathName = Write("pad", std::string(100, 'x'));
  zc::PrepareReading(*P_);
  // Filled with zeros first, so a ^Z found beyond byte 100 was put there by the reader. The count
  // stays at 100: padding is not file data.
  std::vector<std::uint8_t> block(128, 0);
  std::uint16_t count = 128;
  EXPECT_TRUE(zc::ReadProtocolBlock(*P_, block.data(), count));
  EXPECT_EQ(count, 100);
  for (int i = 100; i < 128; ++i) EXPECT_EQ(block[i], zc::kCpmEof) << i;
  zc::FinishReading(*P_);
}

TEST_F(FileProcs, ReadingGoesBackAcrossTheBuffer) {
  std::string content;
  for (int i = 0; i < 30000; ++i) content += static_cast<char>(i * 7 % 251);
  P_->PathName = Write("back", content);
  zc::PrepareReading(*P_);
  std::vector<std::uint8_t> block(1024);
  // Forward to 20480, back to 1024 (a resend request), then 8000 (straddles a refill).
  for (std::uint32_t at : {0u, 1024u, 20480u, 1024u, 8000u, 29696u}) {
    P_->FileOffset = at;
    std::uint16_t count = 1024;
    bool last = zc::ReadProtocolBlock(*P_, block.data(), count);
    std::uint32_t expect = std::min<std::uint32_t>(1024, 30000 - at);
    ASSERT_EQ(count, expect) << at;
    EXPECT_EQ(last, at + 1024 >= 30000) << at;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), count), content.substr(at, count)) << at;
  }
  zc::FinishReading(*P_);
}

TEST_F(FileProcs, ReadingAMissingFileReportsItsError) {
  P_->PathName = (dir_ / "nothing").string();
  zc::PrepareReading(*P_);
  // System errors are stored negated: -2 is ENOENT. An empty path is reported like a missing file.
  EXPECT_EQ(P_->LastError, -2);
  EXPECT_FALSE(P_->FileOpen);
  P_->PathName.clear();
  zc::PrepareReading(*P_);
  EXPECT_EQ(P_->LastError, -2);
}

// A file that cannot be sent reports an error the user can read: a link
// that leads nowhere, a folder, a name too long for the system.
TEST_F(FileProcs, ReadErrorsHaveATextForTheUser) {
  // A link to itself can never be resolved. The name of 300 characters below is over the system's
  // usual limit of 255.
  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  fs::create_directories(dir_ / "folder");
  for (const std::string& path : {(dir_ / "loop").string(), (dir_ / "folder").string(),
                                  (dir_ / std::string(300, 'n')).string()}) {
    P_->PathName = path;
    // Cleared so that each path has to produce its own error.
    P_->LastError = 0;
    zc::PrepareReading(*P_);
    EXPECT_NE(P_->LastError, 0) << path;
    EXPECT_FALSE(zc::ErrorText(P_->LastError).empty()) << path << ": " << P_->LastError;
  }
}

TEST_F(FileProcs, WritingGoesBackAndSkipsAhead) {
  P_->PathName = (dir_ / "out").string();
  P_->WriteFailAction = zc::wfWriteAnyway;
  zc::PrepareWriting(*P_);
  ASSERT_TRUE(P_->FileOpen);
  std::string expect(30000, '\0');
  // Writes a block through the engine and the same bytes into the expected text, so overlapping
  // writes end with the later one on top in both. The write returns true on failure, hence the
  // false expected here.
  auto put = [&](std::uint32_t at, char c, std::uint16_t n) {
    std::vector<std::uint8_t> block(n, static_cast<std::uint8_t>(c));
    P_->FileOffset = at;
    ASSERT_FALSE(zc::WriteProtocolBlock(*P_, block.data(), n));
    expect.replace(at, n, std::string(n, c));
  };
  put(0, 'a', 1024);
  put(1024, 'b', 1024);
  put(2048, 'c', 1024);
  put(1500, 'd', 1024);     // back inside the buffer: what lies before stays
  // Starts where the last block ended, 1500 + 1024 = 2524, and runs to 10524.
  put(2524, 'e', 8000);     // past the buffer's end
  put(500, 'f', 100);       // back before the buffer's start
  put(600, 'g', 10000);     // continues after a go-back; crosses the end
  zc::FinishWriting(*P_);
  EXPECT_EQ(P_->LastError, 0);
  std::string got = Read(P_->PathName);
  EXPECT_EQ(got, expect.substr(0, 10600));  // the furthest write ends there
}

TEST_F(FileProcs, WriteFailActionsOnAnExistingFile) {
  std::string report = Write("REPORT.TXT", "old");
  P_->PathName = report;
  P_->WriteFailAction = zc::wfWriteRename;
  zc::PrepareWriting(*P_);
  ASSERT_TRUE(P_->FileOpen);
  // The first character of the name gives way to "$", and the name keeps its length; the record
  // then holds the new path.
  EXPECT_EQ(P_->PathName, (dir_ / "$EPORT.TXT").string());
  const std::uint8_t data[] = {'n', 'e', 'w'};
  P_->FileOffset = 0;
  zc::WriteProtocolBlock(*P_, data, 3);
  zc::FinishWriting(*P_);
  EXPECT_EQ(Read(report), "old");
  EXPECT_EQ(Read((dir_ / "$EPORT.TXT").string()), "new");

  // A second rename never replaces the first one's file.
  P_->PathName = report;
  zc::PrepareWriting(*P_);
  EXPECT_EQ(P_->PathName, (dir_ / "$$PORT.TXT").string());
  zc::FinishWriting(*P_);
  EXPECT_EQ(Read((dir_ / "$EPORT.TXT").string()), "new");

  // The path is set anew because the rename changed it. With wfWriteFail the file is not opened,
  // the status says why, and the old content stays.
  P_->PathName = report;
  P_->WriteFailAction = zc::wfWriteFail;
  zc::PrepareWriting(*P_);
  EXPECT_FALSE(P_->FileOpen);
  EXPECT_EQ(P_->ProtocolStatus, zc::psCantWriteFile);
  EXPECT_EQ(Read(report), "old");
}

TEST_F(FileProcs, WritingNeverFollowsASymbolicLink) {
  std::string target = Write("target", "keep");
  std::string link = (dir_ / "link").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  P_->PathName = link;
  // Even the setting that permits overwriting must not open a link: the write would land in the
  // file it points to.
  P_->WriteFailAction = zc::wfWriteAnyway;
  zc::PrepareWriting(*P_);
  EXPECT_FALSE(P_->FileOpen);
  EXPECT_LT(P_->LastError, 0);
  EXPECT_EQ(Read(target), "keep");
}

TEST_F(FileProcs, AFullDiskFailsTheWrite) {
  P_->PathName = (dir_ / "full").string();
  P_->WriteFailAction = zc::wfWriteAnyway;
  zc::PrepareWriting(*P_);
  ASSERT_TRUE(P_->FileOpen);
  // A received file is never a device: the full disk is put in its place.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // Makes the engine's own descriptor number refer to /dev/full, where writes fail for lack of
  // space. The number stays the same, so FinishWriting closes it as usual.
  ASSERT_EQ(::dup2(full, P_->WorkFile), P_->WorkFile);
  ::close(full);
  std::vector<std::uint8_t> block(4096, 'x');
  bool failed = false;
  // The data goes through a buffer, so the first blocks may be accepted and the failure appear
  // when the buffer is written out. Ten blocks of 4096 bytes leave room for that.
  for (std::uint32_t at = 0; at < 40000 && !failed; at += 4096) {
    P_->FileOffset = at;
    failed = zc::WriteProtocolBlock(*P_, block.data(), 4096);
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(P_->LastError, zc::ecDiskFull);
  zc::FinishWriting(*P_);
  EXPECT_FALSE(P_->FileOpen);
}

TEST_F(FileProcs, WritingWithoutAnOpenFile) {
  const std::uint8_t b = 0;
  // No PrepareWriting came before, so the call must report failure and touch nothing.
  EXPECT_TRUE(zc::WriteProtocolBlock(*P_, &b, 1));
  EXPECT_EQ(P_->LastError, zc::ecFileNotOpen);
}

TEST_F(FileProcs, ReceivePathNames) {
  P_->DestDirectory = "/dl";
  // The folder is joined to a bare name; a name that brings its own folder is kept as it is, and
  // so is any name when no folder is set. Nothing is opened, so /dl need not exist.
  zc::SetReceivePathName(*P_, "FILE.ZIP");
  EXPECT_EQ(P_->PathName, "/dl/FILE.ZIP");
  zc::SetReceivePathName(*P_, "/other/FILE.ZIP");
  EXPECT_EQ(P_->PathName, "/other/FILE.ZIP");
  P_->DestDirectory.clear();
  zc::SetReceivePathName(*P_, "FILE.ZIP");
  EXPECT_EQ(P_->PathName, "FILE.ZIP");
}

TEST(ReceivedName, OnlySafeLastComponents) {
  // Both kinds of slash separate folders, and the last component is kept. It is refused when
  // empty, "." or "..", or when it holds a control character; a leading dot alone is allowed.
  struct Case {
    const char* line;
    const char* safe;  // null: refused
  } cases[] = {
      {"FILE.ZIP", "FILE.ZIP"},
      {"C:\\DL\\FILE.ZIP", "FILE.ZIP"},
      {"../../etc/passwd", "passwd"},
      {"/etc/", nullptr},
      {"..", nullptr},
      {"a/..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"bad\nname", nullptr},
      {"esc\x1b[2J", nullptr},
      {".profile", ".profile"},
  };
  for (const auto& c : cases) {
    std::string safe;
    bool ok = zc::SafeReceivedName(c.line, safe);
    EXPECT_EQ(ok, c.safe != nullptr) << c.line;
    if (c.safe) {
      EXPECT_EQ(safe, c.safe) << c.line;
    }
  }
  std::string safe;
  // The limit is 255 characters inclusive.
  EXPECT_FALSE(zc::SafeReceivedName(std::string(256, 'a'), safe));
  EXPECT_TRUE(zc::SafeReceivedName(std::string(255, 'a'), safe));
}

TEST_F(FileProcs, ReceivedNamesLandInTheDownloadFolder) {
  EXPECT_EQ(zc::SetReceivedFileName(*P_, "..\\..\\x.txt"), 0);
  EXPECT_EQ(P_->PathName, (dir_ / "x.txt").string());
  EXPECT_EQ(zc::SetReceivedFileName(*P_, "../"), zc::ecFileRejected);
  EXPECT_EQ(P_->PathName, "../") << "shown as it came, nothing is made under it";
}

// A refused name says why, with the name as it came, control characters
// made visible; the next name taken clears it.
TEST_F(FileProcs, RefusedNamesSayWhy) {
  // 254 characters; the "/" makes 255. With x.txt the path would be 254 + 1 + 5 = 260, the number
  // expected in the note.
  const std::string folder254 = "/" + std::string(253, 'd');  // with its "/" no name fits after it
  const struct {
    std::string line;
    std::string shown;
    const char* why;
  } cases[] = {
      {"..", "..", "name refused as unsafe: \"..\""},
      {"esc\x1b[2J\n", "esc?[2J?", "name refused as unsafe: \"esc?[2J?\""},
      {std::string(256, 'a'), std::string(255, 'a'), "name refused as unsafe"},
      {"x.txt", "x.txt", "with the download folder it is 260 characters long, more than 255"},
  };
  for (const auto& c : cases) {
    P_->DestDirectory = c.line == "x.txt" ? folder254 : dir_.string();
    EXPECT_EQ(zc::SetReceivedFileName(*P_, c.line), zc::ecFileRejected) << c.shown;
    // A refused name is still stored for display, with "?" for each control character and cut to
    // 255 characters.
    EXPECT_EQ(P_->PathName, c.shown);
    EXPECT_NE(P_->RefusedNote.find(c.why), std::string::npos) << P_->RefusedNote;
  }
  P_->DestDirectory = dir_.string();
  ASSERT_EQ(zc::SetReceivedFileName(*P_, "fine.txt"), 0);
  EXPECT_TRUE(P_->RefusedNote.empty());
}

// A name that makes the path longer than 255 characters is cut to fit,
// inside the name and never inside a character; a cut that leaves no name,
// or one that would be refused as it stands, refuses it.
TEST_F(FileProcs, ReceivedPathsTooLongAreCutToFit) {
  // A folder path of 50 characters would leave 255 - 50 - 1 = 204.
  const std::size_t room = 255 - dir_.string().size() - 1;  // the name's characters after the folder's "/"
  const std::string accent = "\xC3\xA9";                      // one character in two bytes
  // These leave room for 2, 1 and 0 bytes after the slash. With 2, ".xyz" becomes ".x" but "..x"
  // becomes ".." and is refused. With 1, the two-byte accent doesn't fit and ".xyz" would shrink
  // to ".", so both are refused.
  const std::string folder252 = "/" + std::string(251, 'd'), folder253 = "/" + std::string(252, 'd'),
                    folder254 = "/" + std::string(253, 'd');
  const struct {
    std::string folder;  // the download folder (empty: the test's own)
    std::string line;
    std::string kept;  // the name as written; empty: refused
  } cases[] = {
      {"", std::string(room, 'n'), std::string(room, 'n')},
      {"", std::string(room + 1, 'n'), std::string(room, 'n')},
      {"", std::string(255, 'n'), std::string(room, 'n')},
      {"", std::string(room - 1, 'a') + accent + "b.txt", std::string(room - 1, 'a')},
      {"", std::string(room, 'a') + accent, std::string(room, 'a')},
      {"", "dir/" + std::string(room + 40, 'c'), std::string(room, 'c')},
      {folder252, "ab.txt", "ab"},
      {folder252, ".xyz", ".x"},
      {folder252, "..x", ""},
      {folder252, accent + accent, accent},
      {folder253, accent + accent, ""},
      {folder253, ".xyz", ""},
      {folder254, "x", ""},
  };
  for (const auto& c : cases) {
    const std::string folder = c.folder.empty() ? dir_.string() : c.folder;
    SCOPED_TRACE(std::to_string(folder.size()) + " + " + c.line);
    P_->DestDirectory = folder;
    const int r = zc::SetReceivedFileName(*P_, c.line);
    if (c.kept.empty()) {
      EXPECT_EQ(r, zc::ecFileRejected);
      EXPECT_NE(P_->RefusedNote.find("more than 255"), std::string::npos) << P_->RefusedNote;
      continue;
    }
    ASSERT_EQ(r, 0) << P_->RefusedNote;
    EXPECT_EQ(P_->PathName, folder + "/" + c.kept);
    EXPECT_TRUE(P_->RefusedNote.empty());
  }
}

// The naming-conflict setting applies to the cut name: a file there is
// renamed around, or refused, as under any other name.
TEST_F(FileProcs, NamingConflictAppliesToTheCutName) {
  const std::size_t room = 255 - dir_.string().size() - 1;
  const std::string cutName = std::string(room, 'r');
  const std::string existing = Write(cutName, "old");
  // The extra text is cut off again, which leaves exactly the name of the existing file.
  ASSERT_EQ(zc::SetReceivedFileName(*P_, cutName + "-and-more.txt"), 0);
  ASSERT_EQ(P_->PathName, existing);
  P_->WriteFailAction = zc::wfWriteRename;
  zc::PrepareWriting(*P_);
  ASSERT_TRUE(P_->FileOpen);
  // Replacing a character instead of adding one keeps the path at 255, so the renamed file still
  // fits.
  EXPECT_EQ(P_->PathName, (dir_ / ("$" + cutName.substr(1))).string());
  const std::uint8_t data[] = {'n', 'e', 'w'};
  P_->FileOffset = 0;
  zc::WriteProtocolBlock(*P_, data, 3);
  zc::FinishWriting(*P_);
  EXPECT_EQ(Read(existing), "old");
  EXPECT_EQ(Read((dir_ / ("$" + cutName.substr(1))).string()), "new");

  // Named again because the rename left the "$" path in the record.
  ASSERT_EQ(zc::SetReceivedFileName(*P_, cutName + "-and-more.txt"), 0);
  P_->WriteFailAction = zc::wfWriteFail;
  zc::PrepareWriting(*P_);
  EXPECT_FALSE(P_->FileOpen);
  EXPECT_EQ(P_->ProtocolStatus, zc::psCantWriteFile);
  EXPECT_EQ(Read(existing), "old");
}

TEST_F(FileProcs, HonoredFoldersStayInsideTheDownloadFolder) {
  P_->Options = zc::poHonorDirectory;
  // The drive letter goes and a leading slash is taken as relative. A ".." drops all the folders
  // of the name, so "../x/c.txt" lands as c.txt and no folder x is made.
  struct Case {
    const char* line;
    const char* path;  // below the download folder
  } cases[] = {
      {"sub/deeper/a.txt", "sub/deeper/a.txt"},
      {"C:\\UP\\b.txt", "UP/b.txt"},
      {"../x/c.txt", "c.txt"},
      {"/etc/d.txt", "etc/d.txt"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(zc::SetReceivedFileName(*P_, c.line), 0) << c.line;
    EXPECT_EQ(P_->PathName, (dir_ / c.path).string()) << c.line;
  }
  // Nothing was opened for writing, so the folders were made while the name was being set.
  EXPECT_TRUE(fs::is_directory(dir_ / "sub" / "deeper"));
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// A link standing where a received folder would be leads out of the
// download folder: such a name is refused, at any depth, and a folder that
// became a link after the name was chosen is not opened through.
TEST_F(FileProcs, HonoredFoldersNeverPassThroughALink) {
  P_->Options = zc::poHonorDirectory;
  // Stands beside the test's folder, not in it, so the teardown doesn't reach it; the test removes
  // it at its end.
  const fs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside");
  fs::create_directories(outside);
  ASSERT_EQ(::symlink(outside.c_str(), (dir_ / "link").c_str()), 0);
  fs::create_directories(dir_ / "real");
  ASSERT_EQ(::symlink(outside.c_str(), (dir_ / "real" / "inner").c_str()), 0);
  // A link as first folder, one deeper down, and one with a folder still to be made behind it,
  // which must not be created outside.
  for (const char* line : {"link/e.txt", "real/inner/f.txt", "link/new/g.txt"}) {
    EXPECT_EQ(zc::SetReceivedFileName(*P_, line), zc::ecFileRejected) << line;
    EXPECT_NE(P_->RefusedNote.find("pass through a link"), std::string::npos) << line;
  }
  // Named while "later" was a folder; then swapped for a link.
  ASSERT_EQ(zc::SetReceivedFileName(*P_, "later/h.txt"), 0);
  EXPECT_EQ(P_->PathName, (dir_ / "later" / "h.txt").string());
  fs::remove(dir_ / "later");
  ASSERT_EQ(::symlink(outside.c_str(), (dir_ / "later").c_str()), 0);
  // The name passed the check while "later" was a real folder, so creating the file has to look
  // for links again by itself.
  EXPECT_FALSE(zc::CreateReceiveFile(*P_, false));
  EXPECT_EQ(P_->LastError, zc::ecCantWriteFile);
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove_all(outside);
}

TEST_F(FileProcs, BatchSearchByMask) {
  Write("b.zip", "1");
  Write("A.ZIP", "2");
  Write("noext", "3");
  // A folder that matches the mask must not be listed as a file.
  fs::create_directories(dir_ / "sub.zip");
  std::string name;
  std::vector<std::string> found;
  P_->SearchMask = (dir_ / "*.zip").string();
  // Starts a new search from the mask; it has to be set again for each new one.
  P_->FindFirstPending = true;
  while (zc::NextFileByMask(*P_, name)) found.push_back(name);
  // The match ignores case, and the names come in order, with A.ZIP before b.zip.
  EXPECT_EQ(found, (std::vector<std::string>{(dir_ / "A.ZIP").string(), (dir_ / "b.zip").string()}));
  EXPECT_EQ(P_->LastError, 0) << "the end of the list is no error";

  found.clear();
  P_->SearchMask = (dir_ / "*.*").string();
  P_->FindFirstPending = true;
  while (zc::NextFileByMask(*P_, name)) found.push_back(name);
  EXPECT_EQ(found.size(), 3u) << "*.* matches names without a dot too";

  P_->SearchMask = (dir_ / "*.arc").string();
  P_->FindFirstPending = true;
  // No match at the first call is an error, unlike the end of a list that had names. A missing
  // folder and an empty mask each have their own code below.
  EXPECT_FALSE(zc::NextFileByMask(*P_, name));
  EXPECT_EQ(P_->LastError, zc::ecNoMatchingFiles);

  P_->SearchMask = (dir_ / "missing" / "*.zip").string();
  P_->FindFirstPending = true;
  EXPECT_FALSE(zc::NextFileByMask(*P_, name));
  EXPECT_EQ(P_->LastError, zc::ecDirNotFound);

  P_->SearchMask.clear();
  EXPECT_FALSE(zc::NextFileByMask(*P_, name));
  EXPECT_EQ(P_->LastError, zc::ecNoSearchMask);
}

TEST_F(FileProcs, FileCrc32OfAPrefixAndTheWhole) {
  std::string path = Write("crc", "123456789abc");
  // 0xCBF43926 is the well-known CRC-32 of "123456789". The function returns the value before the
  // final inversion, hence the ~; the length 9 leaves out "abc".
  EXPECT_EQ(~zc::FileCrc32(*P_, path, 9), 0xCBF43926u);
  EXPECT_EQ(P_->CheckValue, ~0xCBF43926u);
  // A length of 0 means the whole file, here 12 bytes. For a missing file the result is 0, so
  // LastError tells that case apart.
  EXPECT_NE(zc::FileCrc32(*P_, path, 0), zc::FileCrc32(*P_, path, 9));
  EXPECT_EQ(zc::FileCrc32(*P_, (dir_ / "none").string(), 0), 0u);
  EXPECT_EQ(P_->LastError, -2);
}

}  // namespace
