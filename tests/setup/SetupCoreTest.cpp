// The installer's headless pieces: SETUP.INF lines and update detection,
// the placeholder, Exec quoting, the archive directory check and the file
// routines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "setup/MenuEntries.h"
#include "setup/SetupFiles.h"
#include "setup/SetupInf.h"
#include "setup/SetupTools.h"
#include "setup/ZipDirectory.h"
#include "tests/setup/ZipWriter.h"
#include "tests/support/Files.h"

namespace zc::setup {
namespace {

namespace fs = std::filesystem;

// Feeds tables of inputs to the installer's text, parsing and file routines and compares what
// comes back. The text of SETUP.INF passes through TSetupInf for the main values and the update
// detection, while single lines go to their own parsers. Command lines are expanded, quoted and
// split again, and ZIP directories are read from memory. Refusal takes a different form in each
// part: an error text, an empty optional or a false flag, and callers have to check it before they
// use the rest. Only the file tests touch the disk, in a temporary folder of their own.
TEST(SetupPlaceholder, WidthsPadCutAndKeepTheirTerminator) {
  // The width after ! pads or cuts, and the one after $ only cuts. "/opt/zub/" has 9 characters,
  // so !10 adds one blank and the blank that ended the number stays, which makes two. A width of 0
  // or none leaves the text whole. In the last row ten of the eleven nines are read as the width
  // and the eleventh remains as text.
  struct Case {
    const char* text;
    const char* replacement;
    const char* want;
  } cases[] = {
      {"%T!10 X", "/opt/zub/", "/opt/zub/  X"},
      {"%T$3 X", "/opt/zub/", "/op X"},
      {"%T$3|X", "/opt/zub/", "/op|X"},
      {"%T!3 X", "/opt/zub/", "/op X"},
      {"%T!0 X", "/opt/zub/", "/opt/zub/ X"},
      {"%T! X", "/opt/zub/", "/opt/zub/ X"},
      {"%Tzubterm \"ZubTerm\"", "/opt/zub/", "/opt/zub/zubterm \"ZubTerm\""},
      {"a %T b %T", "/x/", "a /x/ b %T"},  // the first only
      {"no pattern", "/x/", "no pattern"},
      {"%T$99999999999X", "ab", "ab9X"},  // the width ends after 10 characters
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ReplacePlaceholder("%T", c.replacement, text);
    EXPECT_EQ(c.want, text) << c.text;
  }
  // 250 characters plus a folder of 15 make 265, past the limit of 255, so the result is shortened
  // and the cut is reported. A caller needs that flag, because a shortened path names something
  // else.
  std::string text(250, 'x');
  text += "%T";
  EXPECT_TRUE(ReplacePlaceholder("%T", "/a/long/folder/", text).cut);
  EXPECT_EQ(255u, text.size());
}

TEST(SetupTools, PaddingAndNumbers) {
  EXPECT_EQ("007", ZeroPadNum(7, 3));
  // A negative number is not filled with zeros, even if it is shorter than the width.
  EXPECT_EQ("-7", ZeroPadNum(-7, 3));
  EXPECT_EQ("1234", ZeroPadNum(1234, 3));
  EXPECT_EQ("ab..", PadRightCh("ab", '.', 4));
  EXPECT_EQ("..ab", PadLeftCh("ab", '.', 4));
  // The padding functions leave a text that is too long as it is, while LeftJustify cuts it to the
  // width.
  EXPECT_EQ("abcdef", PadLeftCh("abcdef", '.', 4));
  EXPECT_EQ("ab  ", LeftJustify("ab", 4));
  EXPECT_EQ("abcd", LeftJustify("abcdef", 4));
  // Reading stops at the comma and keeps the digits before it; a text that does not start with a
  // number gives the default in the last argument.
  EXPECT_EQ(12, StrToLongDef("12,34", 3));
  EXPECT_EQ(-5, StrToLongDef("x", 0, -5));
  EXPECT_EQ(10u, DateStamp().size());  // dd.mm.yyyy
  EXPECT_EQ(8u, TimeStamp().size());
}

TEST(SetupInfLines, UnpackWordsAndWhatIsRefused) {
  // A refused line still has its words filled in, so the error text is the only sign that they
  // must not be used. Backslashes become slashes before the check, which is how \tmp is recognised
  // as absolute. Words that are missing at the end stay empty and are no error, but a line without
  // an archive is. The fourth word, such as DISK1, is not kept.
  struct Case {
    const char* line;
    const char* archive;
    const char* argument;
    const char* target;
    const char* description;
    bool refused;
  } cases[] = {
      {"TERM.ZIP * _ DISK1 \"Programmdateien\"", "TERM.ZIP", "*", "_", "Programmdateien", false},
      {"FONTS.ZIP * FONTS\\ DISK1 \"Schriften\"", "FONTS.ZIP", "*", "FONTS/", "Schriften", false},
      {"INI.ZIP * WinDir DISK1 \"Einstellungen\"", "INI.ZIP", "*", "WinDir", "Einstellungen", false},
      {"TERM.ZIP", "TERM.ZIP", "", "", "", false},
      {"sub/TERM.ZIP * _ D \"a b c\"", "sub/TERM.ZIP", "*", "_", "a b c", false},
      {"../TERM.ZIP * _ D \"x\"", "../TERM.ZIP", "*", "_", "x", true},
      {"/etc/TERM.ZIP * _ D \"x\"", "/etc/TERM.ZIP", "*", "_", "x", true},
      {"a/../../TERM.ZIP * _ D \"x\"", "a/../../TERM.ZIP", "*", "_", "x", true},
      {"TERM.ZIP -d/elsewhere _ D \"x\"", "TERM.ZIP", "-d/elsewhere", "_", "x", true},
      {"TERM.ZIP * .. D \"x\"", "TERM.ZIP", "*", "..", "x", true},
      {"TERM.ZIP * a/../.. D \"x\"", "TERM.ZIP", "*", "a/../..", "x", true},
      {"TERM.ZIP * /tmp D \"x\"", "TERM.ZIP", "*", "/tmp", "x", true},
      {"TERM.ZIP * \\tmp D \"x\"", "TERM.ZIP", "*", "/tmp", "x", true},
      {"TERM.ZIP * _ D \"x\ty\"", "TERM.ZIP", "*", "_", "x\ty", true},
      {"\"nur Text\"", "", "", "", "nur Text", true},
  };
  for (const auto& c : cases) {
    const TUnpackLine u = ParseUnpackLine(c.line);
    EXPECT_EQ(c.archive, u.archive) << c.line;
    EXPECT_EQ(c.argument, u.argument) << c.line;
    EXPECT_EQ(c.target, u.target) << c.line;
    EXPECT_EQ(c.description, u.description) << c.line;
    EXPECT_EQ(c.refused, !u.error.empty()) << c.line << ": " << u.error;
  }
}

TEST(SetupInfLines, GroupAndIconLines) {
  TGroupLine g = ParseGroupLine("zubterm.grp \"ZubTerm\"");
  EXPECT_EQ("ZubTerm", g.title);
  EXPECT_EQ("zubterm.grp", g.groupFile);
  // A title has to stand in quotes; a bare file name does not serve as one.
  EXPECT_EQ("", ParseGroupLine("zubterm.grp").title);
  // The quoted text at the end becomes the description, and everything before it, switches
  // included, stays in the command line without the blank between them.
  TIconLine i = ParseIconLine("%Tzubterm -x \"ZubTerm für Linux\"");
  EXPECT_EQ("%Tzubterm -x", i.commandLine);
  EXPECT_EQ("ZubTerm für Linux", i.description);
  i = ParseIconLine("%Tzubterm");
  EXPECT_EQ("%Tzubterm", i.commandLine);
  EXPECT_EQ("<Keine Beschreibung>", i.description);
  // A line that starts with its quoted text has no command, and the result is empty rather than
  // the text itself.
  EXPECT_EQ("", ParseIconLine("\"x\"").commandLine);
}

TEST(SetupInfMain, DefaultsAndOnlyAbsoluteTargets) {
  // The argument is the fallback target, used when the file names none.
  const TSetupMain empty = TSetupInf::Parse("").Main("/home/u/.local/share/zubterm/");
  EXPECT_EQ("/home/u/.local/share/zubterm/", empty.target);
  EXPECT_EQ("ZubMail für Windows", empty.setupName);
  EXPECT_EQ(10000000, empty.minBytes);
  // Drive letters and relative names cannot be used as a target here, so they give way to the
  // fallback. An absolute path is taken and gets a closing slash if it lacks one, since file names
  // are appended directly.
  struct Case {
    const char* drive;
    const char* want;
  } cases[] = {{"C", "/d/"}, {"C:\\ZUBTERM\\", "/d/"}, {"zubterm", "/d/"}, {"/opt/zub", "/opt/zub/"},
               {"/opt/zub/", "/opt/zub/"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.want, TSetupInf::Parse(std::string("[Main]\nDrive=") + c.drive + "\n").Main("/d/").target) << c.drive;
  // Section and key names are found regardless of case.
  const TSetupMain m = TSetupInf::Parse("[main]\nSETUPNAME=ZubTerm\nminbytes=6000000000\nVersion=2.06\n").Main("/d/");
  EXPECT_EQ("ZubTerm", m.setupName);
  EXPECT_EQ(6000000000LL, m.minBytes);  // beyond 32 bits
  EXPECT_EQ("2.06", m.version);
}

TEST(SetupInfUpdate, DetectionTable) {
  // A section [UpdateN] names a version and its notes, and a section such as [2.06-Unpack] holds
  // the lines that bring this version up to date. [2.05-Unpack] is left out on purpose, to force
  // the step back to 2.03.
  const std::string inf =
      "[Update1]\nVersion=2.05\nProgSize1=INI\nTxt1=-Alte Hinweise\n"
      "[Update2]\nVersion=2.06\nProgSize1=INI\nTxt1=-Neu in 2.06\nTxt2=-zweite Zeile\n"
      "[Update3]\nVersion=2.07\nProgSize1=123\nProgSize2=INI\n"
      "[2.06-Unpack]\nUnpack1=ZUBTERM.ZIP * _ D \"x\"\n"
      "[2.03-Unpack]\nUnpack1=ZUBTERM.ZIP * _ D \"x\"\n";
  const std::string noOldUnpack =
      "[Update1]\nVersion=2.06\nProgSize1=INI\nTxt1=-a\n[2.06-Unpack]\nUnpack1=Z.ZIP * _ D \"x\"\n";
  const std::string nothingToUnpack = "[Update1]\nVersion=2.06\nProgSize1=INI\nTxt1=-a\n";
  // Without a program in the target there is no update. Otherwise the version is searched in the
  // update sections and its unpack section must have lines; if either fails, 2.03 is tried as the
  // oldest. If that has no lines either, the result is "XX" and not found. An installed 2.07 stops
  // at ProgSize1=123 and so takes the same way as an unknown version.
  struct Case {
    const std::string* inf;
    const char* installed;
    bool program;
    bool found;
    const char* version;
    const char* firstNote;
  } cases[] = {
      {&inf, "2.06", true, true, "2.06", "Neu in 2.06"},
      {&inf, "2.06", false, false, "XX", ""},     // no program in the target
      {&inf, "2.05", true, true, "2.03", "Alte Hinweise"},  // [2.05-Unpack] has no lines: the oldest
      {&nothingToUnpack, "2.06", true, false, "XX", ""},
      {&inf, "2.07", true, true, "2.03", "Alte Hinweise"},  // ProgSize1 not INI ends the scan
      {&inf, "", true, true, "2.03", "Alte Hinweise"},
      {&noOldUnpack, "1.0", true, false, "XX", ""},  // "2.03" has nothing to unpack
      {&noOldUnpack, "2.06", true, true, "2.06", "a"},
  };
  for (const auto& c : cases) {
    const TUpdateFound f = TSetupInf::Parse(*c.inf).DetectUpdate(c.installed, c.program);
    EXPECT_EQ(c.found, f.found) << c.installed;
    EXPECT_EQ(c.version, f.version) << c.installed;
    // The dash in front of a note in the file is not part of the text. The condition guards
    // front(), which must not be called on an empty list.
    EXPECT_EQ(c.firstNote, f.notes.empty() ? std::string() : f.notes.front()) << c.installed;
  }
  const TUpdateFound two = TSetupInf::Parse(inf).DetectUpdate("2.06", true);
  // The older note from [Update1] must not be among them. The assertion stops the test before
  // index 1 is read from a shorter list.
  ASSERT_EQ(2u, two.notes.size());
  EXPECT_EQ("zweite Zeile", two.notes[1]);
}

TEST(SetupMenuExec, QuotingTableAndRoundTrip) {
  // Desktop entries escape twice, once for the quoted argument and once for the string value. A
  // quote in the path first becomes \" and then \\", and a single backslash ends up as four. A
  // percent sign is doubled, as it would otherwise start a field code. Blanks and semicolons need
  // quotes but no escape.
  struct Case {
    const char* commandLine;
    const char* target;
    const char* exec;  // null: refused
  } cases[] = {
      {"%Tzubterm", "/opt/zub/", "/opt/zub/zubterm"},
      {"%Tzubterm", "/tmp/Zub Term ä/", "\"/tmp/Zub Term ä/zubterm\""},
      {"%Tzubterm -x", "/a b/", "\"/a b/zubterm\" -x"},
      {"%Tzubterm", "/we\"ird$/", "\"/we\\\\\"ird\\\\$/zubterm\""},
      {"%Tzubterm", "/back\\slash/", "\"/back\\\\\\\\slash/zubterm\""},
      {"%Tzubterm 100%", "/p/", "/p/zubterm 100%%"},
      {"%Tzubterm", "/semi;colon/", "\"/semi;colon/zubterm\""},
      {"%T!30 -x", "/opt/zub/", nullptr},  // padding would add blanks to the path
      {"%T$4 -x", "/opt/zub/", nullptr},   // a cut names another folder
      {"%Tzubterm", "/new\nline/", nullptr},
      {"", "/p/", nullptr},
  };
  for (const auto& c : cases) {
    const auto exec = ExecValue(c.commandLine, c.target);
    // A row without an expected text must be refused, and there is no value to split afterwards.
    if (!c.exec) {
      EXPECT_FALSE(exec) << c.commandLine << " " << c.target;
      continue;
    }
    ASSERT_TRUE(exec) << c.commandLine << " " << c.target;
    EXPECT_EQ(c.exec, *exec);
    // Splitting undoes both layers of escaping, so the first argument must be the real path again,
    // with blanks and quotes as in the target.
    const auto args = SplitExecValue(*exec);
    ASSERT_TRUE(args);
    EXPECT_EQ(std::string(c.target) + "zubterm", (*args)[0]);
  }
  // The replacement works on bytes: the ü takes two in UTF-8 and gives two underscores, and each
  // blank gives one.
  EXPECT_EQ("ZubTerm_f__r_Linux", MenuName("ZubTerm für Linux"));
  EXPECT_EQ("a-b_c", MenuName("a-b_c"));
}

TEST(SetupZipDirectory, HostileEntriesAreRefused) {
  using test::ZipItem;
  // The third value of an item is its Unix mode, which is how links, pipes and devices are marked.
  // One bad entry is enough to refuse the whole directory, even if the others are harmless.
  struct Case {
    const char* what;
    std::vector<ZipItem> items;
    bool ok;
  } cases[] = {
      {"plain", {{"zubterm", "x"}, {"lib/", "", S_IFDIR | 0755}, {"lib/libzctapi.so", "y"}}, true},
      {"dot-dot", {{"../x", "x"}}, false},
      {"inner dot-dot", {{"a/../../x", "x"}}, false},
      {"absolute", {{"/tmp/x", "x"}}, false},
      {"backslash", {{"..\\x", "x"}}, false},
      {"symlink", {{"l", "/tmp", S_IFLNK | 0777}}, false},
      {"link then file", {{"l", "/tmp", S_IFLNK | 0777}, {"l/x", "x"}}, false},
      {"fifo", {{"p", "", S_IFIFO | 0644}}, false},
      {"device", {{"d", "", S_IFCHR | 0644}}, false},
      {"empty name", {{"", "x"}}, false},
      {"control", {{"a\nb", "x"}}, false},
  };
  for (const auto& c : cases) {
    const std::string bytes = test::ZipBytes(c.items);
    // The reader gets a view of the bytes and no copy, so the string has to stay alive and
    // unchanged during the call.
    const auto d = ReadZipDirectory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(c.ok, d.ok) << c.what << ": " << d.error;
    if (c.ok) {
      EXPECT_EQ(c.items.size(), d.entries.size());
    }
  }
  std::string bytes = test::ZipBytes({{"a", "x"}});
  // The end record of a ZIP stands at the very end and has at least 22 bytes, so losing 1 or 10
  // bytes already damages it. The last value leaves a single byte of the archive.
  for (std::size_t cut : {std::size_t{1}, std::size_t{10}, bytes.size() - 1}) {
    const std::string part = bytes.substr(0, bytes.size() - cut);
    EXPECT_FALSE(ReadZipDirectory({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}).ok) << cut;
  }
}

class SetupFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zc-setup-files-XXXXXX";
    // A fatal failure in SetUp makes the framework skip the test body, so no test writes to a
    // folder that was not created. The name is copied afterwards because mkdtemp fills it in
    // place.
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(SetupFilesTest, ExistenceMkdirFreeSpaceAndCopy) {
  // Three levels are missing at once, with blanks, an umlaut and a name of several dots, so the
  // names must not be forced into the short DOS form.
  const std::string deep = dir_ + "/a long name/with ä/and.more.than.eight";
  EXPECT_FALSE(DirExist(deep));
  EXPECT_TRUE(MakeDir(deep));
  EXPECT_TRUE(DirExist(deep + "/"));
  EXPECT_FALSE(FileExist(deep));
  // Longer than the text that is copied over it later, so a copy that did not replace the whole
  // contents would leave a tail behind "new".
  std::ofstream(dir_ + "/f") << "old contents that are longer";
  EXPECT_TRUE(FileExist(dir_ + "/f"));
  EXPECT_FALSE(DirExist(dir_ + "/f"));
  EXPECT_FALSE(MakeDir(dir_ + "/f/below"));

  const std::uint64_t free = DriveFree(dir_);
  EXPECT_GT(free, 0u);
  // A folder that is not there yet counts the space of its nearest parent.
  EXPECT_GT(DriveFree(dir_ + "/not/yet/there"), 0u);
  // A relative path has no space reported and gives 0, where a missing absolute one climbs to a
  // parent that exists.
  EXPECT_EQ(0u, DriveFree("relative"));

  std::ofstream(dir_ + "/src") << "new";
  ::chmod((dir_ + "/src").c_str(), 0755);
  EXPECT_TRUE(CopyFileTo(dir_ + "/src", dir_ + "/f"));
  EXPECT_EQ("new", zc::test::ReadFile(dir_ + "/f"));
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir_ + "/f").c_str(), &st));
  // The copy takes over the permission bits of the source, which a copied program needs to stay
  // executable. The mask removes the file type that st_mode also holds.
  EXPECT_EQ(0755u, st.st_mode & 0777);
  EXPECT_FALSE(CopyFileTo(dir_ + "/missing", dir_ + "/g"));
  EXPECT_FALSE(CopyFileTo(dir_ + "/src", dir_ + "/nofolder/g"));
  std::size_t leftovers = 0;
  // None of the names made so far directly in the folder has a dot, so any name with one would be
  // a temporary file left by a copy. The files ending in .tmp must therefore be created after this
  // check. Subfolders are not searched.
  for (const auto& e : fs::directory_iterator(dir_)) leftovers += e.path().filename().string().find(".") != std::string::npos ? 1 : 0;
  EXPECT_EQ(0u, leftovers);

  std::ofstream(dir_ + "/x.tmp") << "1";
  std::ofstream(dir_ + "/y.tmp") << "1";
  // A name without a folder is refused and the file stays, so the current directory cannot decide
  // what gets deleted.
  EXPECT_FALSE(DeleteFiles("x.tmp"));
  EXPECT_TRUE(FileExist(dir_ + "/x.tmp"));
  EXPECT_TRUE(DeleteFiles(dir_ + "/*.tmp"));
  EXPECT_FALSE(FileExist(dir_ + "/x.tmp"));
  EXPECT_FALSE(FileExist(dir_ + "/y.tmp"));
  EXPECT_TRUE(FileExist(dir_ + "/src"));
}

TEST_F(SetupFilesTest, FindSkipsHiddenEntriesAndFoldersUnlessAsked) {
  for (const char* f : {"a.txt", "b.txt", ".hidden.txt", "c.log"}) std::ofstream(dir_ + "/" + f) << "12345";
  fs::create_directories(dir_ + "/d.txt");
  // The attributes add to the result and do not filter it: with faHidden the ordinary files are
  // still found. The folder d.txt matches the mask but appears only with faDirectory.
  struct Case {
    const char* mask;
    std::uint8_t attributes;
    std::set<std::string> want;
  } cases[] = {
      {"*.txt", 0, {"a.txt", "b.txt"}},
      {"*.txt", faHidden, {"a.txt", "b.txt", ".hidden.txt"}},
      {"*.txt", faDirectory, {"a.txt", "b.txt", "d.txt"}},
      {"*.none", 0, {}},
  };
  for (const auto& c : cases) {
    std::set<std::string> got;
    TDosSearch s;
    // 0 means that an entry was found, and any other value ends the loop. The search record
    // carries the state from one call to the next and must be closed afterwards.
    for (int r = Dos_FindFirst(dir_ + "/" + c.mask, c.attributes, s); r == 0; r = Dos_FindNext(s)) {
      got.insert(s.name);
      if (s.name == "a.txt") {
        EXPECT_EQ(5u, s.size);
      }
    }
    Dos_FindClose(s);
    EXPECT_EQ(c.want, got) << c.mask << " " << int(c.attributes);
  }
  TDosSearch none;
  EXPECT_NE(0, Dos_FindFirst(dir_ + "/missing/*", 0, none));
  // A search that found nothing is closed in the same way.
  Dos_FindClose(none);
  // The current directory belongs to the whole process, so it is saved here and set back before
  // TearDown deletes the folder.
  const std::string before = fs::current_path().string();
  // With @ in front the path names a file, and the change goes to the folder that holds it.
  EXPECT_TRUE(ChangeDir("@" + dir_ + "/a.txt"));
  // The current path comes back with links resolved, so the expected one has to be resolved too;
  // /tmp may itself be a link.
  EXPECT_EQ(fs::canonical(dir_), fs::current_path());
  fs::current_path(before);
}

}  // namespace
}  // namespace zc::setup
