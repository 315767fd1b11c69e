// The phone book dialogs on the offscreen platform: a test plays the user,
// answering each modal form as it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "TempFolder.h"
#include "connection/ZcExceptions.h"
#include "connection/ui/MessageBox.h"
#include "connection/records/ui/PhoneEntryForm.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "connection/records/ui/PhonebookEditor.h"
#include "tests/support/WhenShown.h"

namespace zc {
namespace {

// Lets passwords be sealed without a desktop keyring or a key file. An empty key_ counts as no key
// yet, and a later StoreKey simply replaces the earlier key.
class MemoryKeyStore : public TKeyStore {
 public:
  std::optional<std::string> LoadKey() override { return key_.empty() ? std::nullopt : std::optional(key_); }
  bool StoreKey(const std::string& key) override {
    key_ = key;
    return true;
  }
  std::string key_;
};

using test::WhenShown;

// All four fields are replaced, so leaving out user and pw empties them. A test that wants to keep
// a stored login sets the single fields instead.
void Fill(TPhoneEntryForm* f, const char* name, const char* number, const char* user = "", const char* pw = "") {
  f->NameEdit->setText(name);
  f->NumberEdit->setText(number);
  f->UserEdit->setText(user);
  f->PwEdit->setText(pw);
}

class PhonebookDialogsTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    // The base class goes first because it sets the settings folder in which the book's plain file
    // name is looked up.
    TempFolderTest::SetUp();
    std::vector<std::unique_ptr<TKeyStore>> stores;
    stores.push_back(std::make_unique<MemoryKeyStore>());
    owner_ = std::make_unique<TZcComponent>();
    book_ = new TZcPhonebook(owner_.get());
    book_->SetPasswordProtector(std::make_shared<TPasswordProtector>(std::move(stores)));
    book_->SetFileName("ZUBTERM.PB");
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      // answer_ is read when the box appears, so a test can change the reply between two clicks.
      return answer_;
    });
    SetBeepHandler([this] { ++beeps_; });
  }
  void TearDown() override {
    // Both handlers hold a pointer to this fixture and must be gone before it is destroyed. The
    // book is then released while its folder still exists.
    SetMessageBoxHandler(nullptr);
    SetBeepHandler(nullptr);
    owner_.reset();
    TempFolderTest::TearDown();
  }
  void Add(const char* name, const char* number, const char* user = "", const char* pw = "") {
    TPhonebookRecord r;
    r.Name = name;
    r.Number = number;
    r.User = user;
    r.Pw = pw;
    book_->AddRecord(r);
  }

  std::unique_ptr<TZcComponent> owner_;
  TZcPhonebook* book_ = nullptr;  // owned by owner_
  std::vector<std::string> boxes_;
  TMsgResult answer_ = TMsgResult::Yes;
  int beeps_ = 0;
};

TEST_F(PhonebookDialogsTest, TheEditorAddsEditsRenamesAndDeletes) {
  TPhonebookForm form(*book_);
  EXPECT_EQ(form.windowTitle(), "Telefonbuch");
  EXPECT_EQ(form.ListGrid->rowCount(), 0);
  form.ChangeEntry();
  form.RemoveBtnClick();
  EXPECT_EQ(beeps_, 2);  // nothing to change or delete

  // The answer is set up before the click: the form is modal, so the click on AddBtn does not
  // return until the form has been closed.
  WhenShown<TPhoneEntryForm>([](TPhoneEntryForm* f) {
    EXPECT_EQ(f->windowTitle(), "Telefonbucheintrag");
    EXPECT_EQ(f->PwEdit->echoMode(), QLineEdit::Password);
    Fill(f, "ZubMail", "0201-555", "anna", "geheim");
    QTest::mouseClick(f->OkBtn, Qt::LeftButton);
  });
  QTest::mouseClick(form.AddBtn, Qt::LeftButton);
  ASSERT_EQ(form.ListGrid->rowCount(), 1);
  EXPECT_EQ(form.ListGrid->item(0, 0)->text(), "ZubMail");
  EXPECT_EQ(form.ListGrid->item(0, 1)->text(), "0201-555");

  WhenShown<TPhoneEntryForm>([](TPhoneEntryForm* f) {
    Fill(f, "Zweite", "42");
    QTest::mouseClick(f->OkBtn, Qt::LeftButton);
  });
  form.AddBtnClick();
  EXPECT_EQ(form.ListGrid->Selected(), 1);  // the new last row

  // Cancel discards.
  WhenShown<TPhoneEntryForm>([](TPhoneEntryForm* f) {
    Fill(f, "Verworfen", "1");
    QTest::mouseClick(f->CancelBtn, Qt::LeftButton);
  });
  form.AddBtnClick();
  EXPECT_EQ(book_->NumRecords(), 2);

  // Edit, then rename the first entry; the password stays.
  form.ListGrid->selectRow(0);
  WhenShown<TPhoneEntryForm>([](TPhoneEntryForm* f) {
    EXPECT_EQ(f->NameEdit->text(), "ZubMail");
    EXPECT_EQ(f->PwEdit->text(), "geheim");
    f->NameEdit->setText("ZubMail Essen");
    f->NumberEdit->setText("0201-777");
    QTest::mouseClick(f->OkBtn, Qt::LeftButton);
  });
  form.ChangeEntry();
  // The rename moves the entry to the end of the book's index, while the grid still shows it in
  // row 0. Row numbers and index positions differ from here on, so row 1 below is "Zweite".
  EXPECT_EQ(book_->GetIndexList(), (std::vector<std::string>{"Zweite", "ZubMail Essen"}));
  TPhonebookRecord r;
  book_->GetRecord("ZubMail Essen", r);
  EXPECT_EQ(r.Number.str(), "0201-777");
  EXPECT_EQ(r.Pw.str(), "geheim");
  EXPECT_EQ(form.ListGrid->item(0, 0)->text(), "ZubMail Essen");

  // Same name in other letter case: taken without the exists check.
  form.ListGrid->selectRow(1);
  WhenShown<TPhoneEntryForm>([](TPhoneEntryForm* f) {
    f->NameEdit->setText("ZWEITE");
    QTest::mouseClick(f->OkBtn, Qt::LeftButton);
  });
  form.ChangeEntry();
  EXPECT_TRUE(boxes_.empty());
  // A change of letter case alone is no rename for the index: the entry keeps its place and its
  // old spelling, although "ZWEITE" was typed.
  EXPECT_EQ(book_->GetIndexList(), (std::vector<std::string>{"Zweite", "ZubMail Essen"}));

  // Delete asks first; "Nein" keeps the entry.
  form.ListGrid->selectRow(0);
  answer_ = TMsgResult::No;
  // Row 0 is "ZubMail Essen", the second name in the index. Refusing leaves the row selected, so
  // the next click asks about the same entry again.
  form.RemoveBtnClick();
  EXPECT_EQ(book_->NumRecords(), 2);
  answer_ = TMsgResult::Yes;
  form.RemoveBtnClick();
  EXPECT_EQ(boxes_, (std::vector<std::string>{kTextConfirmDelete, kTextConfirmDelete}));
  EXPECT_EQ(book_->GetIndexList(), (std::vector<std::string>{"Zweite"}));
  EXPECT_EQ(form.ListGrid->rowCount(), 1);
}

TEST_F(PhonebookDialogsTest, TheEntryFormExplainsWhatIsWrongAndStaysOpen) {
  Add("Vorhanden", "1");
  struct Case {
    const char* name;
    const char* number;
    const char* text;
    const char* focus;
    const char* user = "";
    const char* pw = "";
  };
  // Each row breaks a single rule, which ties the message and the focused field to that rule.
  // "vorhanden" differs from the stored name only in case and still counts as a duplicate.
  const Case cases[] = {
      {"", "1", kTextNoEntryName, "NameEdit"},
      {"Neu", "", kTextNoPhoneNumber, "NumberEdit"},
      {"vorhanden", "1", kTextEntryExists, "NameEdit"},
      {"Defaults", "1", kTextBadEntryName, "NameEdit"},
      {"a=b", "1", kTextBadEntryName, "NameEdit"},
      {"[x]", "1", kTextBadEntryName, "NameEdit"},
      {"Neu", "1", kTextLineBreak, "UserEdit", "GAST\r"},
      {"Neu", "1", kTextLineBreak, "PwEdit", "GAST", "geh\neim"},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    TPhonebookRecord record;
    TPhoneEntryForm form(record, *book_);
    form.show();
    // focusWidget() returns null unless the application has an active window, so the form is made
    // active explicitly before the focus is checked.
    QApplication::setActiveWindow(&form);
    Fill(&form, c.name, c.number, c.user, c.pw);
    QTest::mouseClick(form.OkBtn, Qt::LeftButton);
    // Comparing the whole list also proves that one click brings up exactly one message.
    EXPECT_EQ(boxes_, std::vector<std::string>{c.text}) << c.name;
    EXPECT_TRUE(form.isVisible()) << c.name;
    // Zero is also the result of a cancelled dialog, so this check needs the visibility check
    // beside it to show that the form is still waiting.
    EXPECT_EQ(form.result(), 0) << c.name;
    ASSERT_NE(QApplication::focusWidget(), nullptr) << c.name;
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus) << c.name;
    // The caller's record stays untouched as long as the input is refused.
    EXPECT_TRUE(record.Name.empty());
  }
  EXPECT_EQ(book_->NumRecords(), 1);
}

// Login data with umlauts: what is typed is what the record keeps and the
// mailbox gets, never a silently shorter text.
TEST_F(PhonebookDialogsTest, TypingStopsWhereTheFieldIsFullSoNothingIsCut) {
  const struct {
    const char* field;
    int typed;         // characters typed
    std::size_t kept;  // "ä"s the field takes (two bytes each)
  } cases[] = {{"UserEdit", 30, 20}, {"PwEdit", 25, 15}, {"NameEdit", 30, 20}, {"NumberEdit", 15, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TPhonebookRecord record;
    TPhoneEntryForm form(record, *book_);
    form.show();
    QApplication::setActiveWindow(&form);
    Fill(&form, "Neu", "1", "GAST", "geheim");
    auto* edit = form.findChild<QLineEdit*>(c.field);
    ASSERT_NE(edit, nullptr);
    edit->clear();
    edit->setFocus();
    for (int i = 0; i < c.typed; ++i) {  // typed one key at a time, as a keyboard does
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xE4)));
      QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), QString(static_cast<int>(c.kept), QChar(0xE4)));
    const std::string shown = edit->text().toStdString();
    QTest::mouseClick(form.OkBtn, Qt::LeftButton);
    if (std::string(c.field) == "NumberEdit") continue;  // umlauts are no number; only the limit matters
    ASSERT_EQ(form.result(), QDialog::Accepted) << (boxes_.empty() ? "" : boxes_.back());
    const std::string kept = std::string(c.field) == "UserEdit" ? record.User.str()
                             : std::string(c.field) == "PwEdit" ? record.Pw.str()
                                                                : record.Name.str();
    EXPECT_EQ(kept, shown);
  }
}

TEST_F(PhonebookDialogsTest, TheSelectorTakesATypedNumberOrAPickedEntry) {
  // The history is shared by the whole process, so numbers from an earlier test would otherwise
  // show up here.
  PhoneNumberHistory().clear();
  TZcPhoneNumberSelector selector(owner_.get());
  ASSERT_EQ(selector.Phonebook(), book_);  // found among the owner's components

  // An empty phone book: nothing to pick from.
  WhenShown<TGetNumberForm>([](TGetNumberForm* f) {
    EXPECT_EQ(f->windowTitle(), "Direkte Anwahl");
    EXPECT_FALSE(f->SelectBtn->isEnabled());
    f->PhoneCombo->setEditText("0201 12345678901234567890");
    QTest::mouseClick(f->OkBtn, Qt::LeftButton);
  });
  ASSERT_TRUE(selector.Execute());
  // The typed text has 25 characters: "0201 " and 20 digits. The first 21 are those five and 16
  // digits.
  EXPECT_EQ(selector.Number, "0201 1234567890123456");  // cut to 21
  EXPECT_TRUE(selector.UserName.empty());

  Add("Box", "0201-999", "anna", "pass ");
  WhenShown<TGetNumberForm>([](TGetNumberForm* f) {
    ASSERT_TRUE(f->SelectBtn->isEnabled());
    // The second answer is set up inside the first because the list opens from SelectBtnClick
    // while the number form is still showing.
    WhenShown<TNumberSelectForm>([](TNumberSelectForm* s) {
      EXPECT_EQ(s->ListGrid->item(0, 0)->text(), "Box");
      s->ListGrid->selectRow(0);
      QTest::mouseClick(s->OkBtn, Qt::LeftButton);
    });
    f->SelectBtnClick();
    EXPECT_EQ(f->PhoneCombo->currentText(), "0201-999");
    f->PhoneCombo->setEditText("0201-998");  // edited: the entry's login stays
    QTest::mouseClick(f->OkBtn, Qt::LeftButton);
  });
  ASSERT_TRUE(selector.Execute());
  EXPECT_EQ(selector.Number, "0201-998");
  EXPECT_EQ(selector.UserName, "anna");
  // The blank at the end of the password has to survive both the sealed storage and the form.
  EXPECT_EQ(selector.Password, "pass ");

  book_->SetOpen(false);
  WhenShown<TGetNumberForm>([](TGetNumberForm* f) { QTest::mouseClick(f->CancelBtn, Qt::LeftButton); });
  EXPECT_FALSE(selector.Execute());
  EXPECT_EQ(selector.Number, "0201-998");  // kept until a form ends with OK
  // Unlike Number, the login of the previous run is emptied even though the form was cancelled, so
  // "anna" cannot go along with a later number.
  EXPECT_TRUE(selector.UserName.empty());
  EXPECT_FALSE(book_->Opened());  // closed again as it was

  // Without an owner there are no components to search, so this selector has no phone book.
  TZcPhoneNumberSelector lonely;
  EXPECT_THROW(lonely.Execute(), EPhonebookNotAssigned);
}

TEST(PhoneNumberHistoryTest, TwentyNewestFirstWithoutDoubles) {
  PhoneNumberHistory().clear();
  // One more than the list holds: with n21 added, n1 drops out and n2 becomes the oldest.
  for (int i = 1; i <= 21; ++i) AddToPhoneNumberHistory("n" + std::to_string(i));
  auto& h = PhoneNumberHistory();
  ASSERT_EQ(h.size(), 20u);
  EXPECT_EQ(h.front(), "n21");
  EXPECT_EQ(h.back(), "n2");  // the oldest went
  AddToPhoneNumberHistory("N5");
  EXPECT_EQ(h.size(), 20u);
  // "N5" equals the stored "n5" when case is ignored, so the old entry goes, the new spelling
  // moves to the front and the size stays 20.
  EXPECT_EQ(h.front(), "N5");
  EXPECT_EQ(std::count_if(h.begin(), h.end(), [](auto& n) { return n == "n5" || n == "N5"; }), 1);
  AddToPhoneNumberHistory("");
  // An empty number is not added.
  EXPECT_EQ(h.front(), "N5");

  // The form shows it and adds to it.
  std::vector<std::unique_ptr<TKeyStore>> none;
  TZcPhonebook book;
  book.SetPasswordProtector(std::make_shared<TPasswordProtector>(std::move(none)));
  // mkdtemp writes the generated name over the X characters, so it needs a writable array and not
  // a string literal. This test has no settings folder of its own, hence the full path for the
  // book.
  char tmpl[] = "/tmp/zc-hist-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  book.SetFileName(dir + "/PB");
  std::string number, user, pw;
  // The form writes its result back into these three strings, which therefore have to outlive it.
  TGetNumberForm form(book, number, user, pw);
  EXPECT_EQ(form.PhoneCombo->count(), 20);
  EXPECT_EQ(form.PhoneCombo->itemText(0), "N5");
  form.PhoneCombo->setEditText("n21");
  QTest::mouseClick(form.OkBtn, Qt::LeftButton);
  EXPECT_EQ(number, "n21");
  // h refers to the live list. "n21" was already in it, so using the number again moves it to the
  // front without adding an entry.
  EXPECT_EQ(h.front(), "n21");
  EXPECT_EQ(h.size(), 20u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zc
