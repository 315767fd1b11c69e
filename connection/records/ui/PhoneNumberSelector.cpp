/*
 * Obtains a number to dial, with login data if it comes from the phone book, through two nested
 * dialogs. Execute runs TGetNumberForm on local strings inside WithPhonebook; that form may open
 * TNumberSelectForm and takes over the entry chosen there. The results reach the selector's
 * members only after OK. The history of typed numbers is one list for the whole process, read when
 * a TGetNumberForm is built and extended on its OK.
 */
#include "connection/records/ui/PhoneNumberSelector.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <strings.h>

#include "connection/ShortString.h"
#include "connection/ZcUtil.h"
#include "connection/ui/MessageBox.h"
#include "connection/ui/HelpTopic.h"

namespace zc {

namespace {

constexpr std::size_t kHistorySize = 20;

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

// Hands out the list itself, not a copy, so callers change it directly and must stay on one
// thread.
std::vector<std::string>& PhoneNumberHistory() {
  static std::vector<std::string> history;
  return history;
}

void AddToPhoneNumberHistory(const std::string& number) {
  if (number.empty()) return;
  auto& h = PhoneNumberHistory();
  // An equal number is removed before the size is checked, so dialling a known number again with a
  // full list moves it to the front and drops no other.
  std::erase_if(h, [&](const std::string& n) { return strcasecmp(n.c_str(), number.c_str()) == 0; });
  // Makes room before the insert: 20 numbers shrink to 19, losing the oldest, and the new one
  // makes 20 again.
  if (h.size() >= kHistorySize) h.resize(kHistorySize - 1);
  h.insert(h.begin(), number);
}

TNumberSelectForm::TNumberSelectForm(TZcPhonebook& phonebook, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Auswahl");
  ListGrid = new TPhonebookGrid(this);
  OkBtn = Button(this, "OkBtn", "OK");
  OkBtn->setDefault(true);
  CancelBtn = Button(this, "CancelBtn", "Abbrechen");
  HelpBtn = Button(this, "HelpBtn", "Hilfe");
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(ListGrid, &QTableWidget::cellDoubleClicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { emit helpRequested(0); });
  setProperty(kHelpContextProperty, 0);  // F1 asks the same
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (auto* b : {OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListGrid, 1);
  layout->addLayout(buttons);
  ListGrid->Load(phonebook);
}

// The grid row serves as index into Records(), so both must keep the same order. Without a
// selection the dialog simply stays open.
void TNumberSelectForm::OkBtnClick() {
  int row = ListGrid->Selected();
  if (row < 0) return;
  const auto& r = ListGrid->Records()[static_cast<std::size_t>(row)];
  Number = r.Number.str();
  Name = r.Name.str();
  Pw = r.Pw.str();
  User = r.User.str();
  accept();
}

// The three strings belong to the caller and must outlive the form. User and password are written
// as soon as an entry is picked, before OK, so a caller must disregard them when the dialog is
// rejected.
TGetNumberForm::TGetNumberForm(TZcPhonebook& phonebook, std::string& number, std::string& user, std::string& pw,
                               QWidget* parent)
    : QDialog(parent), phonebook_(phonebook), number_(number), user_(user), pw_(pw) {
  setWindowTitle("Direkte Anwahl");
  auto* group = new QGroupBox(this);
  auto* label = new QLabel("&Telefonnummer:", group);
  PhoneCombo = new QComboBox(group);
  PhoneCombo->setObjectName("PhoneCombo");
  PhoneCombo->setEditable(true);
  // Enter in the combo box must not add to its list; numbers enter the history only through
  // OkBtnClick.
  PhoneCombo->setInsertPolicy(QComboBox::NoInsert);
  PhoneCombo->setMinimumWidth(220);
  for (const auto& n : PhoneNumberHistory()) PhoneCombo->addItem(QString::fromStdString(n));
  // Has to follow the addItem loop: the first item added to an empty combo box becomes current and
  // would replace this text.
  PhoneCombo->setEditText(QString::fromStdString(number));
  label->setBuddy(PhoneCombo);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(label);
  groupLayout->addWidget(PhoneCombo);

  SelectBtn = Button(this, "SelectBtn", "&Auswahl");
  // Keeps Enter on OK even while this button has the focus.
  SelectBtn->setAutoDefault(false);
  SelectBtn->setEnabled(phonebook_.NumRecords() > 0);
  OkBtn = Button(this, "OkBtn", "OK");
  OkBtn->setDefault(true);
  CancelBtn = Button(this, "CancelBtn", "Abbrechen");
  CancelBtn->setAutoDefault(false);
  connect(SelectBtn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { SelectBtnClick(); }); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  for (auto* b : {SelectBtn, OkBtn, CancelBtn}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);
}

void TGetNumberForm::SelectBtnClick() {
  TNumberSelectForm select(phonebook_, this);
  if (select.exec() == QDialog::Accepted) {
    PhoneCombo->setEditText(QString::fromStdString(select.Number));
    user_ = select.User;
    pw_ = select.Pw;
  }
  // Done after a cancelled selection too, so that Enter confirms the number either way.
  OkBtn->setFocus();
}

// An empty number is accepted here as well: the history ignores it and Execute then reports false.
void TGetNumberForm::OkBtnClick() {
  number_ = Utf8Cut(PhoneCombo->currentText().toStdString(), 21);
  AddToPhoneNumberHistory(number_);
  accept();
}

// Number keeps its former value when the dialog is cancelled, so callers must go by the return
// value and not by Number.
bool TZcPhoneNumberSelector::Execute(QWidget* parent) {
  UserName.clear();
  Password.clear();
  bool taken = false;
  WithPhonebook([&](TZcPhonebook& pb) {
    std::string number, user, pw;
    TGetNumberForm form(pb, number, user, pw, parent);
    // This return leaves only the lambda; WithPhonebook still restores the open state of the phone
    // book.
    if (form.exec() != QDialog::Accepted) return;
    Number = TrimTrailingBlanks(number);
    UserName = TrimTrailingBlanks(user);
    Password = pw;  // a blank at the end may belong to the password
    // A number of blanks only is empty after trimming and counts as not taken, although the dialog
    // was accepted.
    taken = !Number.empty();
  });
  return taken;
}

}  // namespace zc
