// The INI functions: lookup rules on text, and write-through on files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Folders.h"
#include "platform/Profile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

using namespace zc::platform;
namespace fs = std::filesystem;

namespace {

// Gives each test its own new folder. file_ is only a path at first: no file exists until Put or
// one of the write functions makes it.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zc-profile-XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ + "/TEST.INI";
  }
  void TearDown() override {
    // The hook is not tied to the fixture object, so it is cleared here to keep it out of later
    // writes.
    SetProfileCommitHook(nullptr);
    fs::remove_all(dir_);
  }
  // Replaces the whole file. Binary mode keeps CRLF as given, and the temporary stream closes at
  // the end of the statement, so the text is on disk before the next read.
  void Put(const std::string& text) {
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string Content() const { return zc::test::ReadFile(file_); }
  std::string dir_, file_;
};

const char* kSample =
    "; leading comment\n"
    "[Port]\n"
    "  ComNumber = COM3  \n"
    "Baud=38400\n"
    "baud=9600\n"
    "; a comment in a section\n"
    "Flow=Hard\n"
    "\n"
    "[port]\n"
    "Extra=ignored\n"
    "[Empty]\n"
    "\n"
    "[Other]\n"
    "Key=Value with = sign\n";

}  // namespace

struct GetCase {
  const char* section;
  const char* key;
  const char* expected;  // nullptr: missing
};

TEST(IniDocument, LookupRules) {
  IniDocument d = IniDocument::Parse(kSample);
  const GetCase cases[] = {
      {"Port", "ComNumber", "COM3"},           // trimmed on both sides
      {"PORT", "comnumber", "COM3"},           // case-insensitive
      {"Port", "Baud", "38400"},               // first match wins
      {"Port", "Extra", nullptr},              // second [port] section is not read
      {"Other", "Key", "Value with = sign"},   // only the first '=' splits
      {"Port", "; a comment in a section", nullptr},
      {"Missing", "Key", nullptr},
      {"Empty", "Key", nullptr},
  };
  for (const auto& c : cases) {
    auto v = d.Get(c.section, c.key);
    if (c.expected) {
      // ASSERT rather than EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(v) << c.section << "/" << c.key;
      EXPECT_EQ(*v, c.expected);
    } else {
      EXPECT_FALSE(v) << c.section << "/" << c.key;
    }
  }
  // Keys drops repeats that differ only in case and keeps the first spelling, while SectionLines
  // below returns both Baud lines. Both skip comments, and SectionLines also loses the spaces
  // around '=', so "  ComNumber = COM3  " becomes "ComNumber=COM3".
  EXPECT_EQ(d.Keys("port"), (std::vector<std::string>{"ComNumber", "Baud", "Flow"}));
  EXPECT_EQ(d.SectionNames(), (std::vector<std::string>{"Port", "Empty", "Other"}));
  EXPECT_EQ(d.SectionLines("Port"),
            (std::vector<std::string>{"ComNumber=COM3", "Baud=38400", "baud=9600", "Flow=Hard"}));
}

TEST(IniDocument, EditsKeepEverythingElse) {
  IniDocument d = IniDocument::Parse(kSample);
  d.Set("port", "BAUD", std::string("19200"));  // replaces the first, keeps its spelling
  d.Set("Port", "Parity", std::string("None"));  // new key after the section's last line
  // An empty optional deletes the key's line; the [Other] header stays even though nothing is left
  // under it.
  d.Set("Other", "Key", std::nullopt);
  // A section that does not exist is added at the end, with a blank line before it.
  d.Set("New", "A", std::string("1"));
  // Lines that were not edited come back byte for byte, including the odd spacing of ComNumber.
  // Parity lands before the blank line, so the gap to the next section stays.
  EXPECT_EQ(d.Serialize(),
            "; leading comment\n"
            "[Port]\n"
            "  ComNumber = COM3  \n"
            "Baud=19200\n"
            "baud=9600\n"
            "; a comment in a section\n"
            "Flow=Hard\n"
            "Parity=None\n"
            "\n"
            "[port]\n"
            "Extra=ignored\n"
            "[Empty]\n"
            "\n"
            "[Other]\n"
            "\n"
            "[New]\n"
            "A=1\n");
  // Only the first matching section goes, which brings the lower-case [port] into reach of
  // lookups.
  d.DeleteSection("PORT");
  EXPECT_FALSE(d.Get("Port", "Flow"));
  EXPECT_EQ(*d.Get("Port", "Extra"), "ignored");  // the second one is now the first
}

TEST(IniDocument, CrLfIsKeptAndNewTextUsesLf) {
  IniDocument d = IniDocument::Parse("[A]\r\nx=1\r\n");
  // The added line takes the document's own CRLF. Only a document without line ends, like the
  // empty one below, falls back to LF, and there no blank line is put before the first section.
  d.Set("A", "y", std::string("2"));
  EXPECT_EQ(d.Serialize(), "[A]\r\nx=1\r\ny=2\r\n");
  EXPECT_EQ(*d.Get("A", "x"), "1");
  IniDocument n = IniDocument::Parse("");
  n.Set("A", "x", std::string("1"));
  EXPECT_EQ(n.Serialize(), "[A]\nx=1\n");
}

TEST(IniDocument, ValuesCannotAddLinesAndBadKeysAreRefused) {
  IniDocument d = IniDocument::Parse("[A]\n");
  // The value is cut at its first line break, so only "1" is stored and no [Evil] section appears.
  d.Set("A", "x", std::string("1\n[Evil]\nk=v"));
  // Written out, this would read back as key "bad" with value "key=1", since the first '=' splits.
  // A key starting with '[' would look like a header, and a ']' would end the section name early.
  // Set ignores all three.
  d.Set("A", "bad=key", std::string("1"));
  d.Set("A", "[sec", std::string("1"));
  d.Set("B]", "k", std::string("1"));
  EXPECT_EQ(d.Serialize(), "[A]\nx=1\n");
}

TEST(IniDocument, OldCodePageValuesReadAsUtf8) {
  // The lone bytes FC and 80 are not valid UTF-8, so that value is converted as Windows-1252,
  // where 80 is the euro sign. The second value is valid UTF-8 already and must not be converted
  // twice, although both stand in one document.
  IniDocument d = IniDocument::Parse("[A]\nname=M\xFCller \x80\nutf=M\xC3\xBCller\n");
  EXPECT_EQ(*d.Get("A", "name"), "M\xC3\xBCller \xE2\x82\xAC");
  EXPECT_EQ(*d.Get("A", "utf"), "M\xC3\xBCller");
}

TEST(IniDocument, ReplaceSectionKeepsTheSeparator) {
  IniDocument d = IniDocument::Parse("[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  d.ReplaceSection("a", {"p=9", "q=8"});
  EXPECT_EQ(d.Serialize(), "[A]\np=9\nq=8\n\n[B]\nz=3\n");
}

TEST_F(ProfileFile, DefaultsForMissingFileSectionAndKey) {
  EXPECT_EQ(GetPrivateProfileString("A", "k", "def", file_), "def");
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 7, file_), 7);
  EXPECT_TRUE(GetPrivateProfileKeys("A", file_).empty());
  Put("[A]\nk=12abc\nn=-5\nz=abc\n");
  EXPECT_EQ(GetPrivateProfileString("B", "k", "def", file_), "def");
  EXPECT_EQ(GetPrivateProfileString("A", "missing", "def", file_), "def");
  // Leading digits count and the rest is ignored, so "12abc" gives 12. Text with no leading number
  // gives the default, here 7, and not 0.
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 7, file_), 12);
  EXPECT_EQ(GetPrivateProfileInt("A", "n", 7, file_), -5);
  EXPECT_EQ(GetPrivateProfileInt("A", "z", 7, file_), 7);
}

TEST_F(ProfileFile, WriteThroughCreatesUpdatesAndDeletes) {
  EXPECT_TRUE(WritePrivateProfileString("Main", "A", std::string("1"), file_));
  EXPECT_TRUE(WritePrivateProfileString("Main", "B", std::string("2"), file_));
  // "a" matches the existing "A", so the value changes in place and the old spelling stays: one
  // line "A=3", not two.
  EXPECT_TRUE(WritePrivateProfileString("Main", "a", std::string("3"), file_));
  EXPECT_EQ(Content(), "[Main]\nA=3\nB=2\n");
  EXPECT_TRUE(WritePrivateProfileString("Main", "B", std::nullopt, file_));
  EXPECT_TRUE(WritePrivateProfileSection("Second", {"x=1", "y=2"}, file_));
  EXPECT_EQ(GetPrivateProfileSection("second", file_), (std::vector<std::string>{"x=1", "y=2"}));
  EXPECT_TRUE(DeletePrivateProfileSection("MAIN", file_));
  // No blank line is left at the top where [Main] stood.
  EXPECT_EQ(Content(), "[Second]\nx=1\ny=2\n");
  EXPECT_EQ(GetPrivateProfileSectionNames(file_), (std::vector<std::string>{"Second"}));
  // The file function reports a refused key as false, where IniDocument::Set drops it silently.
  EXPECT_FALSE(WritePrivateProfileString("Main", "bad=key", std::string("1"), file_));
}

TEST_F(ProfileFile, ReadsSeeChangesMadeBehindTheirBack) {
  Put("[A]\nk=1\n");
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", file_), "1");
  // Both texts are eight bytes long, so a cache that compared only size and a coarse time would
  // still answer "1".
  Put("[A]\nk=2\n");  // same size, same coarse time
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", file_), "2");
  fs::remove(file_);
  EXPECT_EQ(GetPrivateProfileString("A", "k", "gone", file_), "gone");
}

TEST_F(ProfileFile, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
  const std::string old = "; keep me\r\n[A]\r\nk=old\r\n";
  Put(old);
  zc::test::ChildProcess child([&] {
    // The hook is set and fires in the child, so _exit ends only that process. It skips normal
    // cleanup, as a crash would, and the exit code 3 proves the hook was reached.
    SetProfileCommitHook([](const std::string&) { _exit(3); });
    WritePrivateProfileString("A", "k", std::string("new"), file_);
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3);  // it died inside the commit
  EXPECT_EQ(Content(), old);
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", file_), "old");
  // The next write succeeds and keeps the comment and the line ends.
  EXPECT_TRUE(WritePrivateProfileString("A", "k", std::string("new"), file_));
  EXPECT_EQ(Content(), "; keep me\r\n[A]\r\nk=new\r\n");
}

TEST_F(ProfileFile, UnwritablePlaceFailsAndKeepsTheFile) {
  Put("[A]\nk=1\n");
  // A folder that cannot hold the temporary file (a plain file here), also for root.
  EXPECT_FALSE(WritePrivateProfileString("A", "k", std::string("2"), file_ + "/inner.ini"));
  EXPECT_EQ(Content(), "[A]\nk=1\n");
  // The single entry is TEST.INI itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temp left
}

TEST_F(ProfileFile, BareNamesLiveInTheSettingsFolder) {
  SetSettingsFolderOverride(dir_);
  std::ofstream(dir_ + "/zubterm.ini") << "[A]\nk=found\n";
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", "ZUBTERM.INI"), "found");
  // The write must find the lower-case file too. Otherwise a second ZUBTERM.INI would appear
  // beside it, and the read by full path below would miss the new key.
  EXPECT_TRUE(WritePrivateProfileString("A", "j", std::string("2"), "ZUBTERM.INI"));
  EXPECT_EQ(GetPrivateProfileString("A", "j", "", dir_ + "/zubterm.ini"), "2");
  SetSettingsFolderOverride("");
}

TEST_F(ProfileFile, SeveralValuesInOneWrite) {
  Put("[A]\nk=1\n\n[B]\nz=0\n");
  // Deleting "z" from [A] is a success although [A] has no such key, and the "z" in [B] is not
  // touched.
  EXPECT_TRUE(WritePrivateProfileValues("a", {{"k", std::string("2")}, {"n", std::string("3")}, {"z", std::nullopt}},
                                        file_));
  EXPECT_EQ(Content(), "[A]\nk=2\nn=3\n\n[B]\nz=0\n");
  // The batch is all or nothing: the empty key refuses it, so the valid "ok" before it is not
  // written either.
  EXPECT_FALSE(WritePrivateProfileValues("A", {{"ok", std::string("1")}, {"", std::string("2")}}, file_));
  EXPECT_EQ(GetPrivateProfileString("A", "ok", "none", file_), "none");
}
