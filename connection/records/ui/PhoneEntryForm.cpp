/*
 * Edits one phone book entry in a modal dialog and hands it back through the record reference the
 * caller passed in. The constructor fills four line edits from that record. OK runs Validate and
 * only then copies the edits back and accepts, so a fault leaves both the record and the dialog as
 * they were. The phone book is asked here only whether a name is taken; writing the entry to it is
 * the caller's task.
 */
#include "connection/records/ui/PhoneEntryForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

#include "connection/records/IniDatabase.h"
#include "connection/ZcExceptions.h"
#include "connection/ui/HelpTopic.h"
#include "connection/ui/MessageBox.h"

namespace zc {

// The extern declarations in the header give these constants external linkage. Without them a
// const pointer at namespace scope would be local to this file, and other users of the texts would
// not link.
const char* const kTextNoEntryName = "You must enter an entry name";
const char* const kTextNoPhoneNumber = "You must enter a phone number";
const char* const kTextEntryExists = "A phonebook entry with that name already exists";
const char* const kTextBadEntryName =
    "Invalid index key name: an entry name cannot be \"Index\" or \"Defaults\", cannot begin or end with a "
    "blank and cannot hold [ ] = ; or control characters";
const char* const kTextLineBreak = "A user name or password cannot hold a line break";
const char* const kTextConfirmDelete = "Are you sure you want to delete this entry?";

namespace {

// Changes ASCII letters only; the bytes of a UTF-8 umlaut pass through, so "Büro" becomes "BüRO".
std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

// The record keeps UTF-8 bytes: an umlaut takes two of them, so the typing
// stops where the field is full instead of the text being cut on storing.
class Utf8Budget : public QValidator {
 public:
  Utf8Budget(int bytes, QObject* parent) : QValidator(parent), bytes_(bytes) {}
  // Gives Invalid and never Intermediate, so the line edit refuses the keystroke at once. With a
  // budget of 30 bytes fifteen umlauts fit and a sixteenth is refused. An empty text is
  // Acceptable, which is why Validate has to look for empty fields itself.
  State validate(QString& input, int&) const override {
    return input.toUtf8().size() <= bytes_ ? Acceptable : Invalid;
  }

 private:
  int bytes_;
};

}  // namespace

// The record and the phone book are kept as references and must outlive the dialog.
TPhoneEntryForm::TPhoneEntryForm(TPhonebookRecord& record, TZcPhonebook& phonebook, QWidget* parent)
    : QDialog(parent), record_(record), phonebook_(phonebook), nameAtOpening_(record.Name.str()) {
  setWindowTitle("Telefonbucheintrag");
  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  auto edit = [&](const char* name, const char* label, const std::string& value, int max, std::size_t bytes) {
    auto* e = new QLineEdit(QString::fromStdString(value), group);
    e->setObjectName(name);
    // Two limits apply together: this one counts characters, the validator counts UTF-8 bytes.
    // Plain ASCII meets the first, a text full of umlauts the second.
    e->setMaxLength(max);
    e->setValidator(new Utf8Budget(static_cast<int>(bytes), e));
    form->addRow(label, e);
    return e;
  };
  NameEdit = edit("NameEdit", "&Name:", record.Name.str(), 40, record.Name.capacity());
  NumberEdit = edit("NumberEdit", "Nummer:", record.Number.str(), 20, record.Number.capacity());
  UserEdit = edit("UserEdit", "Username:", record.User.str(), 40, record.User.capacity());
  PwEdit = edit("PwEdit", "Passwort:", record.Pw.str(), 30, record.Pw.capacity());
  PwEdit->setEchoMode(QLineEdit::Password);

  auto* buttons = new QDialogButtonBox(this);
  OkBtn = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  CancelBtn = buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole);
  CancelBtn->setObjectName("CancelBtn");
  HelpBtn = buttons->addButton("Hilfe", QDialogButtonBox::HelpRole);
  HelpBtn->setObjectName("HelpBtn");
  // OK must reach the dialog through OkBtnClick alone; a direct link from the button box to accept
  // would close it unchecked.
  disconnect(buttons, nullptr, this, nullptr);
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { emit helpRequested(17); });
  setProperty(kHelpContextProperty, 17);  // F1 asks the same

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

void TPhoneEntryForm::Validate() {
  auto fail = [](QLineEdit* field, const char* text) {
    field->setFocus();
    throw EZcException(std::string(text));
  };
  std::string name = Text(NameEdit);
  if (name.empty()) fail(NameEdit, kTextNoEntryName);
  if (Text(NumberEdit).empty()) fail(NumberEdit, kTextNoPhoneNumber);
  // The name becomes a section of the file: refused before it can harm it.
  if (!ValidIniRecordKey(Utf8Cut(name, 41))) fail(NameEdit, kTextBadEntryName);
  // An entry that keeps its name, or changes only the case of ASCII letters, skips the search,
  // since it would otherwise collide with itself. The key is cut as for the check above, so both
  // judge the same bytes.
  if (Upper(name) != Upper(nameAtOpening_) && phonebook_.KeyExists(Utf8Cut(name, 41)))
    fail(NameEdit, kTextEntryExists);
  // Both are sent as one line each: a CR or LF would send more lines.
  for (QLineEdit* e : {UserEdit, PwEdit})
    if (e->text().contains('\r') || e->text().contains('\n')) fail(e, kTextLineBreak);
}

// A throw from Validate leaves the lambda before the first assignment, so the record is never half
// changed.
void TPhoneEntryForm::OkBtnClick() {
  RunGuarded(this, [this] {
    Validate();
    record_.Name = Text(NameEdit);
    record_.Number = Text(NumberEdit);
    record_.User = Text(UserEdit);
    record_.Pw = Text(PwEdit);
    accept();
  });
}

}  // namespace zc
