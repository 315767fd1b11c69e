// The modem database and the [Modem] section.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"
#include "connection/records/ModemDatabase.h"
#include "connection/records/Phonebook.h"
#include "connection/ZcExceptions.h"
#include "platform/Profile.h"

namespace zc {
namespace {

class ModemDatabaseTest : public test::TempFolderTest {
 protected:
  // The name has no folder, and Path("ZUBTERM.DB") in the tests finds the same file because the
  // fixture redirects the settings folder. Only the name is set here; a test opens the database
  // itself or through its first query.
  std::unique_ptr<TZcModemDBase> Db(const std::string& file = "ZUBTERM.DB") {
    auto db = std::make_unique<TZcModemDBase>();
    db->SetFileName(file);
    return db;
  }
};

TEST_F(ModemDatabaseTest, AMissingFileIsCreatedWithTheDefaults) {
  auto db = Db();
  EXPECT_EQ(db->NumModems(), 0);
  EXPECT_TRUE(db->GetModemList().empty());
  // The file is read only after both queries, so it has been created by then. The comparison is
  // exact, which means a change to the default entries or their layout needs a new golden file
  // too.
  EXPECT_EQ(Read(Path("ZUBTERM.DB")), Golden("modemdb-new.ini"));
}

// A database name that is there but no readable file is reported and left:
// never replaced by a new, empty database.
TEST_F(ModemDatabaseTest, ANameThatIsNoReadableFileIsReportedAndLeft) {
  const std::string db = Path("ZUBTERM.DB"), pb = Path("ZUBTERM.PB");
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    bool link;
  } cases[] = {
      {"a link to itself", [](const std::string& p) { ASSERT_EQ(::symlink(p.c_str(), p.c_str()), 0); }, true},
      {"a link to nowhere", [this](const std::string& p) { ASSERT_EQ(::symlink(Path("weg/da").c_str(), p.c_str()), 0); },
       true},
      {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& path : {db, pb}) {
      c.make(path);
      std::string message;
      try {
        if (path == db) {
          Db()->NumModems();
        } else {
          TZcPhonebook book;
          book.SetFileName("ZUBTERM.PB");
          book.NumRecords();
        }
      } catch (const EIniRead& e) {
        message = e.what();
      }
      EXPECT_NE(message.find("kann nicht gelesen werden"), std::string::npos) << path << ": " << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << path;
      EXPECT_EQ(S_ISDIR(st.st_mode), !c.link) << path;
      if (c.link) ::unlink(path.c_str()); else ::rmdir(path.c_str());
    }
  }
}

TEST_F(ModemDatabaseTest, EntriesReadWithTheirTextForms) {
  auto db = Db();
  // Opening comes before the hand-written entries so that the missing file is first created with
  // its defaults. The DialCmd check below depends on that [Defaults] section.
  db->EnsureOpen();
  std::string f = Path("ZUBTERM.DB");
  // Entries as a user would add them by hand.
  for (auto [name, ec, dc, lock, baud] :
       {std::tuple{"Zyxel", "V42,MNP", "A,B,C,D,E,F", "yes", "19200"},
        std::tuple{"Hayes", "", "LAPM,", "Y", "fast"},
        std::tuple{"acme", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "on", "57600"}}) {
    // An entry needs both parts: its name as a key in [Index] and a section of the same name with
    // its fields. These writes go past the db object, which has to be opened again to count them.
    platform::WritePrivateProfileString("Index", name, std::string("#"), f);
    platform::WritePrivateProfileString(name, "InitCmd", std::string("AT&F^M"), f);
    platform::WritePrivateProfileString(name, "ErrorCheckTags", std::string(ec), f);
    platform::WritePrivateProfileString(name, "CompressTags", std::string(dc), f);
    platform::WritePrivateProfileString(name, "LockDTE", std::string(lock), f);
    platform::WritePrivateProfileString(name, "DefaultBaud", std::string(baud), f);
  }
  db->SetOpen(true);  // re-reads the count
  EXPECT_EQ(db->NumModems(), 3);
  EXPECT_EQ(db->GetModemList(), (std::vector<std::string>{"Zyxel", "Hayes", "acme"}));
  db->SetSortedIndex(true);
  // Sorting ignores letter case. By byte value "acme" would come last, since 'a' (0x61) is greater
  // than 'H' (0x48) and 'Z' (0x5A).
  EXPECT_EQ(db->GetModemList(), (std::vector<std::string>{"acme", "Hayes", "Zyxel"}));

  TModemData m;
  db->GetModem("ZYXEL", m);
  // The lookup ignores case, and Name takes the spelling that was asked for, not the "Zyxel" of
  // the file.
  EXPECT_EQ(m.Name.str(), "ZYXEL");
  EXPECT_EQ(m.InitCmd.str(), "AT&F^M");
  EXPECT_EQ(m.DialCmd.str(), "ATD");                  // from [Defaults]
  EXPECT_EQ(m.NoDialToneMsg.str(), "NO DIAL");        // absent key: the default
  EXPECT_EQ(m.HangupCmd.str(), "+++~~~ATH0^M");
  // The unary plus makes a temporary value, so the macro binds its reference to that and not to
  // the field itself.
  ASSERT_EQ(+m.NumErrors, 2);
  EXPECT_EQ(m.Errors[0].str(), "V42");
  EXPECT_EQ(m.Errors[1].str(), "MNP");
  ASSERT_EQ(+m.NumComps, 5);  // six words: the first five
  EXPECT_EQ(m.Compression[4].str(), "E");
  EXPECT_TRUE(m.LockDTE);
  EXPECT_EQ(+m.DefaultBaud, 19200);

  // m still holds the Zyxel values, so the zero count and the false LockDTE also show that a read
  // replaces what an earlier one left.
  db->GetModem("Hayes", m);
  EXPECT_EQ(+m.NumErrors, 0);
  ASSERT_EQ(+m.NumComps, 2);  // a trailing comma gives an empty last tag
  EXPECT_EQ(m.Compression[1].str(), "");
  EXPECT_FALSE(m.LockDTE);     // "Y" is not yes
  EXPECT_EQ(+m.DefaultBaud, 2400);  // not a number

  db->GetModem("acme", m);
  ASSERT_EQ(+m.NumErrors, 1);
  EXPECT_EQ(m.Errors[0].str(), "ABCDEFGHIJKLMNOPQRSTU");  // cut to 21
  EXPECT_TRUE(m.LockDTE);

  EXPECT_THROW(db->GetModem("Missing", m), ERecordNotFound);
}

TEST_F(ModemDatabaseTest, TheModemSectionRoundTrips) {
  auto db = Db();
  TModemData m;
  db->ReadModemFromIni(m, "Modem", "ZUBTERM.INI");  // no section yet: the database's defaults
  EXPECT_EQ(m.InitCmd.str(), "ATZ^M");
  EXPECT_TRUE(m.Name.empty());
  EXPECT_TRUE(m.LockDTE);
  EXPECT_EQ(+m.DefaultBaud, 2400);

  m.Name = "Mein Modem";
  m.InitCmd = "AT&F&C1&D2^M";
  // Ten characters plus 200 make a text of 210, so a long value takes part in the round trip.
  m.ConfigCmd = "ATE1|ATV1|" + std::string(200, 'S');
  m.NumErrors = 2;
  m.Errors[0] = "V42";
  m.Errors[1] = "MNP";
  m.NumComps = 1;
  m.Compression[0] = "V42BIS";
  m.LockDTE = false;
  m.DefaultBaud = 115200;
  m.RingMsg = "";
  db->WriteModemToIni(m, "Modem", "ZUBTERM.INI");
  EXPECT_EQ(Read(Path("ZUBTERM.INI")), Golden("modem-section.ini"));

  TModemData back;
  db->ReadModemFromIni(back, "Modem", "ZUBTERM.INI");
  // memcmp covers every byte: unused tag slots, whatever lies behind the end of a short string,
  // and padding. Reading therefore has to leave those bytes the same as in m, not just the visible
  // values.
  EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);

  // The other keys of the file stay as they are.
  platform::WritePrivateProfileString("Modem", "Extra", std::string("1"), "ZUBTERM.INI");
  db->WriteModemToIni(m, "Modem", "ZUBTERM.INI");
  EXPECT_EQ(platform::GetPrivateProfileString("Modem", "Extra", "", "ZUBTERM.INI"), "1");
}

TEST(ModemTextForms, TagsBooleansAndRates) {
  // Empty text means no tags at all, whereas "A," below has two, the second one empty.
  EXPECT_TRUE(SplitModemTags("").empty());
  EXPECT_EQ(SplitModemTags("A,B"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(SplitModemTags("A,"), (std::vector<std::string>{"A", ""}));
  EXPECT_EQ(SplitModemTags(" A , B"), (std::vector<std::string>{" A ", " B"}));
  EXPECT_EQ(JoinModemTags({"A", "B", "C"}), "A,B,C");
  for (const char* yes : {"TRUE", "true", "Yes", "on", "1"}) EXPECT_TRUE(ModemTextToBool(yes)) << yes;
  // The whole text must match one of the accepted words: a trailing space, an abbreviation or a
  // doubled word all count as false.
  for (const char* no : {"", "Y", "FALSE", "0", "TRUE ", "yesyes"}) EXPECT_FALSE(ModemTextToBool(no)) << no;
  EXPECT_EQ(ModemTextToBaud("9600"), 9600);
  EXPECT_EQ(ModemTextToBaud("-1"), 2400);
  // The value is above 2147483647, the largest 32-bit signed number, and falls back to 2400 just
  // as a negative one does.
  EXPECT_EQ(ModemTextToBaud("99999999999"), 2400);
}

TEST(ModemConversions, DataAndRecordAgree) {
  TModemData d{};
  d.Name = "N";
  d.DialTerm = "^M";
  d.ConnectMsg = "CONNECT";
  d.NumErrors = 9;  // more than there is room for
  // Every slot is filled, so the five that the record keeps all hold real tags. The count of 9 is
  // cut on the way into the record, and the way back then sees only 5.
  for (auto& t : d.Errors) t = "E";
  d.LockDTE = true;
  d.DefaultBaud = 38400;
  TModemRecord r;
  ModemToRecord(d, r);
  EXPECT_STREQ(r.DialTerm, "^M");
  EXPECT_STREQ(r.ConnectMsg, "CONNECT");
  EXPECT_EQ(+r.NumErrors, 5u);
  EXPECT_EQ(+r.LockDTE, 1u);
  TModemData back;
  RecordToModem(r, back);
  EXPECT_EQ(+back.NumErrors, 5);
  EXPECT_EQ(back.DialTerm.str(), "^M");
  EXPECT_EQ(+back.DefaultBaud, 38400);
}

}  // namespace
}  // namespace zc
