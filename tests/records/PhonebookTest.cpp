// The phone book: its file, its entries and its protected passwords with
// both key stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TempFolder.h"
#include "connection/records/Phonebook.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "platform/Profile.h"

namespace zc {
namespace {

// The desktop keyring, in memory; 'reachable' false plays a desktop without one.
class FakeKeyring : public TKeyStore {
 public:
  explicit FakeKeyring(bool reachable = true) : reachable_(reachable) {}
  std::optional<std::string> LoadKey() override {
    // A missing keyring and one without a key look the same to the caller: both give no key.
    if (!reachable_ || key_.empty()) return std::nullopt;
    return key_;
  }
  bool StoreKey(const std::string& key) override {
    // An existing key is never replaced, since passwords sealed with it could not be read
    // afterwards.
    if (!reachable_ || !key_.empty()) return false;
    key_ = key;
    return true;
  }
  bool reachable_;
  std::string key_;
};

TPhonebookRecord Entry(const std::string& name, const std::string& number, const std::string& user,
                       const std::string& pw) {
  TPhonebookRecord r;
  r.Name = name;
  r.Number = number;
  r.User = user;
  r.Pw = pw;
  return r;
}

class PhonebookTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    keyring_ = new FakeKeyring(true);
    protector_ = MakeProtector(keyring_, Path("ZUBTERM.KEY"));
  }
  // Takes ownership of keyring, so it must come from new and be passed in only once. The keyring
  // is the first store and the key file the second; null leaves the key file alone.
  static std::shared_ptr<TPasswordProtector> MakeProtector(TKeyStore* keyring, const std::string& keyFile) {
    std::vector<std::unique_ptr<TKeyStore>> stores;
    if (keyring) stores.emplace_back(keyring);
    stores.push_back(std::make_unique<TKeyFileKeyStore>(keyFile));
    return std::make_shared<TPasswordProtector>(std::move(stores));
  }
  // Every book made here uses the same file. A second one with another protector thus plays a
  // later run or a different user working on the first one's data.
  std::unique_ptr<TZcPhonebook> Book(std::shared_ptr<TPasswordProtector> protector = nullptr) {
    auto pb = std::make_unique<TZcPhonebook>();
    pb->SetPasswordProtector(protector ? protector : protector_);
    pb->SetFileName("ZUBTERM.PB");
    return pb;
  }
  std::string File() { return Read(Path("ZUBTERM.PB")); }

  FakeKeyring* keyring_ = nullptr;  // owned by protector_
  std::shared_ptr<TPasswordProtector> protector_;
};

TEST_F(PhonebookTest, ANewFileIsPrivateAndEmpty) {
  auto pb = Book();
  EXPECT_TRUE(pb->GetIndexList().empty());
  EXPECT_EQ(File(), "[Index]\n\n[Defaults]\n_Entries=0\n");
  struct stat st {};
  ASSERT_EQ(stat(Path("ZUBTERM.PB").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  pb->AddRecord(Entry("Box", "1", "u", "secret"));
  ASSERT_EQ(stat(Path("ZUBTERM.PB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // kept by every write
}

TEST_F(PhonebookTest, EntriesRoundTripAndNamesIgnoreCase) {
  auto pb = Book();
  std::string longName(41, 'N');
  pb->AddRecord(Entry(longName, "0201-555", "anna", "geheim"));
  pb->AddRecord(Entry("Bare", "42", "", ""));
  // The index keeps the order in which entries were added, and the name of 41 characters comes
  // back whole.
  EXPECT_EQ(pb->GetIndexList(), (std::vector<std::string>{longName, "Bare"}));
  EXPECT_TRUE(pb->KeyExists("BARE"));

  TPhonebookRecord r;
  pb->GetRecord(longName, r);
  EXPECT_EQ(r.Number.str(), "0201-555");
  EXPECT_EQ(r.User.str(), "anna");
  EXPECT_EQ(r.Pw.str(), "geheim");
  pb->GetRecord("bare", r);
  EXPECT_EQ(r.Number.str(), "42");
  EXPECT_TRUE(r.User.empty());
  EXPECT_TRUE(r.Pw.empty());
  // An empty user or password is not written as an empty value; its key is left out altogether.
  EXPECT_EQ(platform::GetPrivateProfileKeys("Bare", Path("ZUBTERM.PB")), (std::vector<std::string>{"Number"}));

  // A rename onto another entry's name changes neither.
  std::string before = File();
  EXPECT_THROW(pb->UpdRecord("Bare", Entry(longName, "1", "", "")), ERecordExists);
  // The whole file is compared, so the refusal has to come before anything is written.
  EXPECT_EQ(File(), before);
  EXPECT_THROW(pb->GetRecord("Missing", r), ERecordNotFound);
  EXPECT_THROW(pb->DelRecord("Missing"), ERecordNotFound);

  pb->SetFileName("   ");
  EXPECT_EQ(pb->FileName(), "ZUBTERM.PB");
}

TEST_F(PhonebookTest, ReservedNamesAreRefusedWithTheirCode) {
  auto pb = Book();
  // The first two are the names of the file's own sections, matched without regard to case. The
  // others contain characters that have a meaning in the INI format.
  for (const char* name : {"Defaults", "INDEX", "a]b", "x=y", "semi;colon"}) {
    try {
      pb->AddRecord(Entry(name, "1", "u", "p"));
      // Without this line the test would pass silently if AddRecord accepted the name. The
      // exception is caught by hand because its code and text are checked as well.
      ADD_FAILURE() << name;
    } catch (const EINI& e) {
      EXPECT_EQ(e.ErrorCode(), ecBadIndexKey) << name;
      EXPECT_STREQ(e.what(), "Invalid index key name");
    }
  }
  EXPECT_EQ(pb->NumRecords(), 0);
}

TEST_F(PhonebookTest, PasswordsNeverReachTheFileInClear) {
  auto pb = Book();
  pb->AddRecord(Entry("Box", "1", "user", "Tr0ub4dor&3"));
  pb->AddRecord(Entry("Other", "2", "user", "x"));
  std::string file = File();
  EXPECT_EQ(file.find("Tr0ub4dor"), std::string::npos);
  EXPECT_NE(file.find("Pw=zcpw1:"), std::string::npos);
  // Short and long passwords take the same room.
  std::string a = platform::GetPrivateProfileString("Box", "Pw", "", Path("ZUBTERM.PB"));
  std::string b = platform::GetPrivateProfileString("Other", "Pw", "", Path("ZUBTERM.PB"));
  // The passwords have 11 characters and 1, so equal sizes mean that the stored value does not
  // give away the length.
  EXPECT_EQ(a.size(), b.size());

  pb->UpdRecord("Box", Entry("Box", "1", "user", std::string(30, 'p')));
  EXPECT_EQ(File().find(std::string(30, 'p')), std::string::npos);
  TPhonebookRecord r;
  pb->GetRecord("Box", r);
  EXPECT_EQ(r.Pw.str(), std::string(30, 'p'));

  // The key went to the keyring, so no key file was made.
  EXPECT_FALSE(keyring_->key_.empty());
  struct stat st {};
  // stat must fail here: the keyring comes first and took the key, so the second store was never
  // needed.
  EXPECT_NE(stat(Path("ZUBTERM.KEY").c_str(), &st), 0);
}

// The inner block ends the first run: its book and protector are destroyed, and with them any key
// held in memory. The second run can then open the password only with the key from the file.
TEST_F(PhonebookTest, WithoutAKeyringTheKeyFileServesAcrossRuns) {
  {
    auto pb = Book(MakeProtector(new FakeKeyring(false), Path("ZUBTERM.KEY")));
    pb->AddRecord(Entry("Box", "1", "user", "secret"));
  }
  struct stat st {};
  ASSERT_EQ(stat(Path("ZUBTERM.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(File().find("secret"), std::string::npos);

  // A later run, with the key file only.
  auto pb = Book(MakeProtector(nullptr, Path("ZUBTERM.KEY")));
  TPhonebookRecord r;
  pb->GetRecord("Box", r);
  EXPECT_EQ(r.Pw.str(), "secret");
}

TEST_F(PhonebookTest, ADamagedOrForeignPasswordReadsEmptyWithAWarning) {
  auto pb = Book();
  pb->AddRecord(Entry("Box", "1", "user", "secret"));
  std::string sealed = platform::GetPrivateProfileString("Box", "Pw", "", Path("ZUBTERM.PB"));

  std::string flipped = sealed;
  // Choosing between A and B guarantees a different character that is still valid base64. The text
  // therefore decodes, and the damage has to be noticed when the password is unsealed.
  flipped[sealed.size() / 2] = flipped[sealed.size() / 2] == 'A' ? 'B' : 'A';
  // All five keep the zcpw1: prefix, because a value without it would be taken for a clear
  // password. They cover a changed character, no data, text that is not base64, data cut short and
  // data of the wrong length.
  const std::string damaged[] = {flipped, "zcpw1:", "zcpw1:!!!not base64!!!", sealed.substr(0, 30),
                                 "zcpw1:" + std::string(500, 'A')};
  std::vector<std::string> warned;
  pb->OnPasswordUnreadable = [&](const std::string& name) { warned.push_back(name); };
  for (const std::string& value : damaged) {
    platform::WritePrivateProfileString("Box", "Pw", value, Path("ZUBTERM.PB"));
    TPhonebookRecord r;
    pb->GetRecord("Box", r);
    EXPECT_TRUE(r.Pw.empty()) << value;
    // Only the password is lost; the rest of the entry is still read.
    EXPECT_EQ(r.User.str(), "user");
  }
  // One warning for each unreadable value, neither missing nor repeated.
  EXPECT_EQ(warned.size(), std::size(damaged));

  // Sealed with another user's key.
  platform::WritePrivateProfileString("Box", "Pw", sealed, Path("ZUBTERM.PB"));
  // This keyring starts empty and OTHER.KEY does not exist, so the key that sealed the password is
  // out of reach although the value itself is intact again.
  auto stranger = Book(MakeProtector(new FakeKeyring(true), Path("OTHER.KEY")));
  stranger->OnPasswordUnreadable = [&](const std::string& name) { warned.push_back(name); };
  TPhonebookRecord r;
  stranger->GetRecord("Box", r);
  EXPECT_TRUE(r.Pw.empty());
  EXPECT_EQ(warned.back(), "Box");
}

TEST_F(PhonebookTest, ClearPasswordsAreReadAndRewrittenProtectedOnOpening) {
  // The file is written before the book exists, so opening it finds passwords in clear that have
  // to be converted.
  Write(Path("ZUBTERM.PB"),
        "[Index]\nOld=#\nEmpty=#\n\n[Defaults]\n_Entries=2\n\n[Old]\nNumber=1\nUser=u\nPw=plain pw\n\n"
        "[Empty]\nNumber=2\nPw=#\n");
  auto pb = Book();
  TPhonebookRecord r;
  pb->GetRecord("Old", r);
  // The caller gets the same text as before, while the file checked below already holds the sealed
  // form.
  EXPECT_EQ(r.Pw.str(), "plain pw");
  std::string file = File();
  EXPECT_EQ(file.find("plain pw"), std::string::npos);
  EXPECT_TRUE(TPasswordProtector::IsProtected(platform::GetPrivateProfileString("Old", "Pw", "", Path("ZUBTERM.PB"))));
  // A Pw of "#" reads as an empty password. There is nothing to protect, so it is left as it is.
  EXPECT_EQ(platform::GetPrivateProfileString("Empty", "Pw", "", Path("ZUBTERM.PB")), "#");
  pb->GetRecord("Empty", r);
  EXPECT_TRUE(r.Pw.empty());
}

// Whatever opening does to a hand-written clear password, what the file
// holds afterwards still reads back as that password.
TEST_F(PhonebookTest, OpeningNeverLeavesAPasswordThatCannotBeReadBack) {
  for (std::size_t length : {1u, 30u, 31u, 32u, 40u, 100u}) {
    SCOPED_TRACE(length);
    std::string pw;
    for (std::size_t i = 0; i < length; ++i) pw += static_cast<char>('a' + i % 26);
    Write(Path("ZUBTERM.PB"), "[Index]\nBox=#\n\n[Defaults]\n_Entries=1\n\n[Box]\nNumber=1\nUser=u\nPw=" + pw + "\n");
    auto pb = Book();
    TPhonebookRecord r;
    pb->GetRecord("Box", r);  // opens the file
    EXPECT_EQ(r.Pw.str(), pw.substr(0, 30));
    const std::string stored = platform::GetPrivateProfileString("Box", "Pw", "", Path("ZUBTERM.PB"));
    std::string back;
    if (TPasswordProtector::IsProtected(stored)) {
      EXPECT_LE(stored.size(), 127u);
      EXPECT_EQ(protector_->Unprotect(stored, back), TPasswordProtector::Result::Unprotected);
      EXPECT_EQ(back, pw);
    } else {
      EXPECT_EQ(stored, pw);
    }
    // A short one is protected as before.
    if (length <= 30) {
      EXPECT_TRUE(TPasswordProtector::IsProtected(stored));
    }
  }
}

TEST_F(PhonebookTest, WithoutAnyKeyStoreAPasswordIsNotStored) {
  std::vector<std::unique_ptr<TKeyStore>> none;
  none.push_back(std::make_unique<FakeKeyring>(false));
  auto pb = Book(std::make_shared<TPasswordProtector>(std::move(none)));
  // With nowhere to keep a key, adding the entry fails instead of writing the password in clear.
  EXPECT_THROW(pb->AddRecord(Entry("Box", "1", "u", "secret")), EIniWrite);
  EXPECT_EQ(File().find("secret"), std::string::npos);
  pb->AddRecord(Entry("NoPw", "1", "u", ""));  // nothing to protect
  // The count of 1 also shows that the failed "Box" left no entry behind.
  EXPECT_EQ(pb->NumRecords(), 1);
}

}  // namespace
}  // namespace zc
