// The INI record database against files: bytes written by each operation,
// files written by hand, limits, refused keys and failures part way.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "TempFolder.h"
#include "connection/records/IniDatabase.h"
#include "connection/ZcErrors.h"
#include "platform/Profile.h"

namespace zc {
namespace {

// Name (index, 41), Number (21), User (40), Tries (integer).
#pragma pack(push, 1)
struct Rec {
  // Each text array is one byte longer than its field, for the closing NUL: 41 + 1 here.
  char name[42] = {};
  char number[22] = {};
  char user[41] = {};
  // Starts at offset 42 + 22 + 41 = 105, where an unpacked struct would move it to 108. Being
  // unaligned, it is copied with int(...) in the checks instead of being bound to a reference.
  std::int32_t tries = 0;
};
#pragma pack(pop)
static_assert(sizeof(Rec) == 42 + 22 + 41 + 4);

// The limits are one less than the array sizes. As the arrays start zeroed, the last byte stays
// NUL even when a text fills its field.
Rec Make(const char* name, const char* number, const char* user, std::int32_t tries = 0) {
  Rec r;
  std::strncpy(r.name, name, 41);
  std::strncpy(r.number, number, 21);
  std::strncpy(r.user, user, 40);
  r.tries = tries;
  return r;
}

// Gives each test a temporary folder and a database with the four fields of Rec. Opening the same
// file name again reads back what is on disk, which the failure test relies on.
class IniDatabaseTest : public test::TempFolderTest {
 protected:
  // The fields are added in the order of Rec's members because records are passed as plain memory.
  // The checks are EXPECT, since ASSERT can't be used in a function that returns a value.
  std::unique_ptr<IniDatabase> Open(const std::string& file, const Rec* defaults = nullptr) {
    std::unique_ptr<IniDatabase> db;
    EXPECT_EQ(CreateIniDatabase(db, file), 0);
    EXPECT_EQ(AddIniDBStringField(*db, "Name", 41, true), 0);
    EXPECT_EQ(AddIniDBStringField(*db, "Number", 21, false), 0);
    EXPECT_EQ(AddIniDBStringField(*db, "User", 40, false), 0);
    EXPECT_EQ(AddIniDBIntField(*db, "Tries"), 0);
    EXPECT_EQ(db->recordSize, 42 + 22 + 41 + 4);
    EXPECT_EQ(iPrepareIniDatabase(*db, defaults), 0);
    return db;
  }
  Rec Get(IniDatabase& db, const std::string& key, int expect = 0) {
    Rec r;
    EXPECT_EQ(GetIniRecord(db, key, &r), expect) << key;
    return r;
  }
};

TEST_F(IniDatabaseTest, BytesOfEachOperationMatchTheGoldenFiles) {
  auto db = Open("BOXES.INI");
  EXPECT_EQ(Read(Path("BOXES.INI")), Golden("new.ini"));

  // Each step works on the file the one before left behind, so the golden files match only in this
  // order.
  Rec a = Make("Box One", "123", "");
  Rec b = Make("Zub", "555", "joe", 3);
  ASSERT_EQ(AddIniRecord(*db, &a), 0);
  ASSERT_EQ(AddIniRecord(*db, &b), 0);
  EXPECT_EQ(Read(Path("BOXES.INI")), Golden("add.ini"));

  Rec b2 = Make("Zub", "777", "", 0);
  ASSERT_EQ(UpdateIniRecord(*db, "Zub", &b2), 0);
  EXPECT_EQ(Read(Path("BOXES.INI")), Golden("change.ini"));

  // The new name differs from the key given, so the update is a rename: the count stays at 2.
  Rec a2 = Make("Alpha", "123", "ann");
  ASSERT_EQ(UpdateIniRecord(*db, "Box One", &a2), 0);
  EXPECT_EQ(Read(Path("BOXES.INI")), Golden("rename.ini"));
  EXPECT_EQ(IniRecordCount(*db), 2);

  ASSERT_EQ(DeleteIniRecord(*db, "zub"), 0);
  EXPECT_EQ(Read(Path("BOXES.INI")), Golden("delete.ini"));

  Rec defaults = Make("", "0", "guest", 3);
  auto db2 = Open("DEFAULTS.INI", &defaults);
  EXPECT_EQ(Read(Path("DEFAULTS.INI")), Golden("defaults.ini"));
}

TEST_F(IniDatabaseTest, AHandWrittenFileReadsBack) {
  Write(Path("HAND.INI"), Golden("hand.ini"));
  // The file has a [Defaults] section of its own, so none of these values may appear in a record
  // read below.
  Rec ignored = Make("", "999", "nobody", 9);
  auto db = Open("hand.ini", &ignored);  // found without regard to case; defaults from the file
  EXPECT_EQ(IniRecordCount(*db), 3);
  std::vector<std::string> keys;
  ASSERT_EQ(GetIniKeyList(*db, keys), 0);
  EXPECT_EQ(keys, (std::vector<std::string>{"Mailbox", "Zweite Box", "Leer"}));

  Rec m = Get(*db, "MAILBOX");
  EXPECT_STREQ(m.name, "MAILBOX");  // the key as asked for
  EXPECT_STREQ(m.number, "0201-12345");
  EXPECT_STREQ(m.user, "anna");
  EXPECT_EQ(int(m.tries), 7);

  Rec z = Get(*db, "Zweite Box");
  EXPECT_STREQ(z.number, "555");
  EXPECT_STREQ(z.user, "gast");  // missing: the default from [Defaults]
  EXPECT_EQ(int(z.tries), 2);

  Rec e = Get(*db, "leer");
  EXPECT_STREQ(e.number, "");  // "#": explicitly empty, not the default
  EXPECT_STREQ(e.user, "gast");

  Get(*db, "Stale", ecRecordNotFound);  // a section without an index key is no record
  EXPECT_FALSE(IniKeyExists(*db, "Stale"));
}

TEST_F(IniDatabaseTest, TheEmptyMarkerSurvivesAnEmptyWriteAndAHashReadsEmpty) {
  auto db = Open("M.INI");
  Rec r = Make("Box", "#", "x");
  ASSERT_EQ(AddIniRecord(*db, &r), 0);
  EXPECT_EQ(platform::GetPrivateProfileString("Box", "Number", "", "M.INI"), "#");
  EXPECT_STREQ(Get(*db, "Box").number, "");
  Rec r2 = Make("Box", "", "");
  // Number already holds the "#" marker and keeps it when written empty. User had an ordinary
  // value, so its line is removed and the profile call falls back to "gone".
  ASSERT_EQ(UpdateIniRecord(*db, "Box", &r2), 0);
  EXPECT_EQ(platform::GetPrivateProfileString("Box", "Number", "", "M.INI"), "#");
  EXPECT_EQ(platform::GetPrivateProfileString("Box", "User", "gone", "M.INI"), "gone");
}

TEST_F(IniDatabaseTest, RenamesAndCollisions) {
  auto db = Open("R.INI");
  Rec a = Make("Mailbox", "1", "a");
  Rec b = Make("Other", "2", "b");
  ASSERT_EQ(AddIniRecord(*db, &a), 0);
  ASSERT_EQ(AddIniRecord(*db, &b), 0);

  // Only the letter case differs: rewritten in place under the old case.
  Rec a2 = Make("MAILBOX", "11", "a");
  ASSERT_EQ(UpdateIniRecord(*db, "mailbox", &a2), 0);
  std::vector<std::string> keys;
  ASSERT_EQ(GetIniKeyList(*db, keys), 0);
  EXPECT_EQ(keys, (std::vector<std::string>{"Mailbox", "Other"}));
  EXPECT_STREQ(Get(*db, "Mailbox").number, "11");

  std::string before = Read(Path("R.INI"));
  // Differs from "Other" only in case and so counts as the same key. For an old key that doesn't
  // exist, not found is reported ahead of the collision.
  Rec clash = Make("other", "3", "c");
  EXPECT_EQ(UpdateIniRecord(*db, "Mailbox", &clash), ecRecordExists);
  EXPECT_EQ(AddIniRecord(*db, &clash), ecRecordExists);
  EXPECT_EQ(UpdateIniRecord(*db, "Missing", &clash), ecRecordNotFound);
  EXPECT_EQ(DeleteIniRecord(*db, "Missing"), ecRecordNotFound);
  EXPECT_EQ(Read(Path("R.INI")), before);
}

// The profile functions fail the n-th commit; the old record must survive
// a rename that fails at any step.
TEST_F(IniDatabaseTest, ARenameThatFailsPartWayLosesNothing) {
  // Each round uses a fresh file and fails a later commit. Once failAt is larger than the number
  // of commits a rename makes, the rename succeeds and the loop ends.
  for (int failAt = 1; failAt <= 8; ++failAt) {
    std::string file = "FAIL" + std::to_string(failAt) + ".INI";
    auto db = Open(file);
    Rec a = Make("Old", "123", "user");
    ASSERT_EQ(AddIniRecord(*db, &a), 0);
    int commits = 0;
    // Installed after the add, so only commits of the rename are counted. Removing the temporary
    // file and throwing leaves the INI file as the last successful commit wrote it.
    platform::SetProfileCommitHook([&](const std::string& tmp) {
      if (++commits == failAt) {
        std::remove(tmp.c_str());
        throw std::bad_alloc();
      }
    });
    Rec renamed = Make("New", "123", "user");
    int rc = UpdateIniRecord(*db, "Old", &renamed);
    // Taken out before the file is opened again, because the hook refers to locals of this round
    // and could still fail a commit.
    platform::SetProfileCommitHook(nullptr);

    auto again = Open(file);
    bool oldThere = IniKeyExists(*again, "Old");
    bool newThere = IniKeyExists(*again, "New");
    if (rc == 0) {
      EXPECT_TRUE(newThere) << failAt;
      EXPECT_STREQ(Get(*again, "New").user, "user");
      break;  // every commit of the rename has been failed once
    }
    EXPECT_EQ(rc, ecOutOfMemory) << failAt;
    // A failure between the steps may leave both names in place, but never neither.
    ASSERT_TRUE(oldThere || newThere) << "record lost when commit " << failAt << " failed";
    if (oldThere) {
      EXPECT_STREQ(Get(*again, "Old").number, "123") << failAt;
    }
  }
}

TEST_F(IniDatabaseTest, ReservedNamesAndBadCharactersAreRefused) {
  auto db = Open("K.INI");
  Rec good = Make("Good", "1", "");
  ASSERT_EQ(AddIniRecord(*db, &good), 0);
  std::string before = Read(Path("K.INI"));
  const char* bad[] = {"Defaults", "DEFAULTS", "index", "", " lead", "trail ", "a]b", "a[b", "a=b",
                       "a;b",      "a\rb",     "a\nb",  "a\tb"};
  for (const char* name : bad) {
    Rec r = Make(name, "1", "u");
    EXPECT_EQ(AddIniRecord(*db, &r), ecBadIndexKey) << '"' << name << '"';
    EXPECT_EQ(UpdateIniRecord(*db, "Good", &r), ecBadIndexKey) << '"' << name << '"';
  }
  EXPECT_EQ(Read(Path("K.INI")), before);
  // Only whole names are reserved, so "Indexed" and "My Defaults" pass. Blanks are allowed inside
  // a key, though not at its ends.
  for (const char* name : {"Box #1", "Zub (Köln)", "a.b-c_d!", "Indexed", "My Defaults"})
    EXPECT_TRUE(ValidIniRecordKey(name)) << name;
}

TEST_F(IniDatabaseTest, FieldLimits) {
  std::unique_ptr<IniDatabase> db;
  ASSERT_EQ(CreateIniDatabase(db, "L.INI"), 0);
  EXPECT_EQ(AddIniDBStringField(*db, std::string(22, 'F'), 10, false), ecKeyTooLong);
  EXPECT_EQ(AddIniDBStringField(*db, "Idx", 42, true), ecDataTooLarge);
  // The two refused fields were not added, so the database still counts as having none.
  EXPECT_EQ(iPrepareIniDatabase(*db, nullptr), ecNoFieldsDefined);
  EXPECT_EQ(AddIniDBStringField(*db, std::string(21, 'F'), 10, false), 0);
  EXPECT_EQ(iPrepareIniDatabase(*db, nullptr), ecNoIndexKey);
  EXPECT_EQ(AddIniDBStringField(*db, "Idx", 41, true), 0);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(AddIniDBStringField(*db, "S" + std::to_string(i), 254, false), 0);
  // Each text takes its length plus one: 11 + 42 + 255 * 255 = 65078 bytes.
  EXPECT_EQ(db->recordSize, 11 + 42 + 255 * 255);
  // 65520 - 65078 leaves 442 bytes. A text of 442 needs 443 and is refused; one of 441 needs
  // exactly 442 and fits.
  EXPECT_EQ(AddIniDBStringField(*db, "Over", 65520 - db->recordSize, false), ecDataTooLarge);
  EXPECT_EQ(AddIniDBStringField(*db, "Fits", 65520 - db->recordSize - 1, false), 0);

  // Smaller than a real record would be in general, but the calls below are refused before a
  // record is used.
  char rec[8] = {};
  std::unique_ptr<IniDatabase> unprepared;
  ASSERT_EQ(CreateIniDatabase(unprepared, "U.INI"), 0);
  EXPECT_EQ(AddIniRecord(*unprepared, rec), ecNoFieldsDefined);
  AddIniDBStringField(*unprepared, "K", 5, true);
  EXPECT_EQ(AddIniRecord(*unprepared, rec), ecDatabaseNotPrepared);
  EXPECT_EQ(GetIniRecord(*unprepared, "x", rec), ecDatabaseNotPrepared);
  std::vector<std::string> keys;
  EXPECT_EQ(GetIniKeyList(*unprepared, keys), ecDatabaseEmpty);  // the count is tested first
  EXPECT_FALSE(IniKeyExists(*unprepared, "x"));
}

// Written by hand, since 999 adds would each rewrite the file.
std::string FullFile(int records, int entriesValue) {
  std::string index = "[Index]\n", sections;
  for (int i = 0; i < records; ++i) {
    // Four digits and 37 letters make the longest key allowed. With up to 999 records the number
    // runs from 1000 to 1998, so all keys have the same length.
    std::string key = std::to_string(1000 + i) + std::string(37, 'k');  // 41 characters
    index += key + "=#\n";
    sections += "\n[" + key + "]\nNumber=" + std::to_string(i) + "\n";
  }
  // The _Entries value is passed separately so that a test can make it disagree with the index.
  return index + "\n[Defaults]\n_Entries=" + std::to_string(entriesValue) + "\n" + sections;
}

TEST_F(IniDatabaseTest, TheThousandthRecordIsRefusedAndEveryLongKeyIsListed) {
  Write(Path("FULL.INI"), FullFile(999, 999));
  auto db = Open("FULL.INI");
  EXPECT_EQ(IniRecordCount(*db), 999);
  std::vector<std::string> keys;
  ASSERT_EQ(GetIniKeyList(*db, keys), 0);
  ASSERT_EQ(keys.size(), 999u);
  EXPECT_EQ(keys[998].size(), 41u);
  // FullFile writes the running number as Number, so key 500 must lead to the section holding 500.
  EXPECT_STREQ(Get(*db, keys[500]).number, "500");
  std::string before = Read(Path("FULL.INI"));
  Rec r = Make("One more", "1", "");
  EXPECT_EQ(AddIniRecord(*db, &r), ecDatabaseFull);
  EXPECT_EQ(Read(Path("FULL.INI")), before);
  // A rename still works in a full database.
  Rec renamed = Make("Renamed", "5", "");
  // A rename needs no additional place, so the limit of 999 must not stop it.
  EXPECT_EQ(UpdateIniRecord(*db, keys[0], &renamed), 0);
  EXPECT_EQ(IniRecordCount(*db), 999);
}

TEST_F(IniDatabaseTest, TheCountComesFromTheIndexNotFromEntries) {
  Write(Path("LOW.INI"), FullFile(3, 1));
  auto low = Open("LOW.INI");
  EXPECT_EQ(IniRecordCount(*low), 3);
  std::vector<std::string> keys;
  ASSERT_EQ(GetIniKeyList(*low, keys), 0);
  EXPECT_EQ(keys.size(), 3u);

  Write(Path("HIGH.INI"), FullFile(2, 50));
  auto high = Open("HIGH.INI");
  EXPECT_EQ(IniRecordCount(*high), 2);
  ASSERT_EQ(GetIniKeyList(*high, keys), 0);
  EXPECT_EQ(keys.size(), 2u);

  // An index without keys counts as empty whatever _Entries says.
  Write(Path("NONE.INI"), "[Index]\n\n[Defaults]\n_Entries=4\n");
  auto none = Open("NONE.INI");
  EXPECT_EQ(IniRecordCount(*none), 0);
  EXPECT_EQ(GetIniKeyList(*none, keys), ecDatabaseEmpty);
}

TEST_F(IniDatabaseTest, RecordsInOtherSections) {
  Rec defaults = Make("", "0", "guest", 3);
  // The database lends its field list and defaults to the section calls, while the data goes to
  // OTHER.INI.
  auto db = Open("D.INI", &defaults);
  Rec r = Make("Current", "", "me", 5);
  ASSERT_EQ(WriteRecordToIniSection(*db, &r, "Modem", "OTHER.INI"), 0);
  // The index field is written here as an ordinary entry, and an empty text keeps its line as
  // "Number=".
  EXPECT_EQ(Read(Path("OTHER.INI")), "[Modem]\nName=Current\nNumber=\nUser=me\nTries=5\n");
  Write(Path("OTHER.INI"), "[Modem]\nName=X\nTries=oops\n");
  // Filled with junk to show that every field is overwritten. Number and User are missing from the
  // section and "oops" is no integer, so all three take their defaults.
  Rec back = Make("junk", "junk", "junk", 99);
  ASSERT_EQ(ReadRecordFromIniSection(*db, &back, "modem", "OTHER.INI"), 0);
  EXPECT_STREQ(back.name, "X");
  EXPECT_STREQ(back.number, "0");
  EXPECT_STREQ(back.user, "guest");
  EXPECT_EQ(int(back.tries), 3);
}

}  // namespace
}  // namespace zc
