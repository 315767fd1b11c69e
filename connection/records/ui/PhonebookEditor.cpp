/*
 * Shows the phone book in a grid and carries each addition, change and removal to the phone book
 * at once, so closing the form has nothing left to save. Each action follows one order: phone book
 * first, then the grid's records, then Refresh; an exception from the first step therefore leaves
 * the list matching what was there. TZcPhonebookDialogBase finds the phone book among its owner's
 * components, follows its coming and going, and opens it around a dialog's run.
 */
#include "connection/records/ui/PhonebookEditor.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/ui/HelpTopic.h"
#include "connection/ui/MessageBox.h"
#include "connection/records/ui/PhoneEntryForm.h"

namespace zc {

TPhonebookForm::TPhonebookForm(TZcPhonebook& phonebook, QWidget* parent) : QDialog(parent), phonebook_(phonebook) {
  setWindowTitle("Telefonbuch");
  ListGrid = new TPhonebookGrid(this);
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    // QDialog lets Enter press an auto-default button when none is the default; here that could
    // start an action by accident.
    b->setAutoDefault(false);
    return b;
  };
  AddBtn = button("AddBtn", "&Hinzufügen");
  ChangeBtn = button("ChangeBtn", "&Ändern");
  RemoveBtn = button("RemoveBtn", "&Löschen");
  HelpBtn = button("HelpBtn", "Hilfe");
  OkBtn = button("OkBtn", "OK");
  // Exceptions must not travel through Qt's signal delivery, so the actions that reach the phone
  // book run in RunGuarded.
  connect(AddBtn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { AddBtnClick(); }); });
  connect(ChangeBtn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { ChangeEntry(); }); });
  connect(ListGrid, &QTableWidget::cellDoubleClicked, this,
          [this] { RunGuarded(this, [this] { ChangeEntry(); }); });
  connect(RemoveBtn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { RemoveBtnClick(); }); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { emit helpRequested(18); });
  setProperty(kHelpContextProperty, 18);  // F1 asks the same
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

  auto* side = new QVBoxLayout;
  for (auto* b : {AddBtn, ChangeBtn, RemoveBtn, HelpBtn}) side->addWidget(b);
  side->addStretch();
  side->addWidget(OkBtn);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ListGrid, 1);
  layout->addLayout(side);
  ListGrid->Load(phonebook_);
}

void TPhonebookForm::AddBtnClick() {
  TPhonebookRecord record;
  TPhoneEntryForm entry(record, phonebook_, this);
  // Help requests of the inner dialog are passed on with its own context number, not this form's.
  connect(&entry, &TPhoneEntryForm::helpRequested, this, &TPhonebookForm::helpRequested);
  if (entry.exec() != QDialog::Accepted) return;
  phonebook_.AddRecord(record);
  ListGrid->Records().push_back(record);
  ListGrid->Refresh();
  // The new record was appended, so its row is the last one.
  ListGrid->selectRow(ListGrid->rowCount() - 1);
}

void TPhonebookForm::ChangeEntry() {
  int row = ListGrid->Selected();
  if (row < 0) {
    MessageBeep();
    return;
  }
  // A reference into the record list, used again after the inner dialog closes; the list must not
  // grow or shrink in between.
  TPhonebookRecord& stored = ListGrid->Records()[static_cast<std::size_t>(row)];
  // The dialog edits a copy, so Cancel leaves the listed entry alone.
  TPhonebookRecord edited = stored;
  TPhoneEntryForm entry(edited, phonebook_, this);
  connect(&entry, &TPhoneEntryForm::helpRequested, this, &TPhonebookForm::helpRequested);
  if (entry.exec() != QDialog::Accepted) return;
  // The list changes only once the file has.
  phonebook_.UpdRecord(stored.Name.str(), edited);
  // Must come after UpdRecord, which needs the old name as key: renaming "Anna" to "Berta" updates
  // the record found under "Anna".
  stored = edited;
  ListGrid->Refresh();
}

void TPhonebookForm::RemoveBtnClick() {
  int row = ListGrid->Selected();
  if (row < 0) {
    MessageBeep();
    return;
  }
  if (ShowMessageBox(this, kTextConfirmDelete, windowTitle().toStdString(), TMsgIcon::Question,
                     TMsgButtons::YesNo) != TMsgResult::Yes)
    return;
  auto& records = ListGrid->Records();
  // Deletes by name before the row is erased, because the name is read from that row.
  phonebook_.DelRecord(records[static_cast<std::size_t>(row)].Name.str());
  records.erase(records.begin() + row);
  ListGrid->Refresh();
}

// Takes the first phone book among the owner's components. Without an owner, or when none is
// found, the pointer stays null until Notification reports one.
TZcPhonebookDialogBase::TZcPhonebookDialogBase(TZcComponent* owner) : TZcComponent(owner) {
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount() && !phonebook_; ++i)
    phonebook_ = dynamic_cast<TZcPhonebook*>(owner->Components(i));
}

void TZcPhonebookDialogBase::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  // Clears the pointer before it can dangle. No substitute is sought; the next phone book inserted
  // fills the gap, while one already held is not replaced.
  if (operation == TOperation::opRemove && component == phonebook_) phonebook_ = nullptr;
  if (operation == TOperation::opInsert && !phonebook_)
    if (auto* pb = dynamic_cast<TZcPhonebook*>(component)) phonebook_ = pb;
}

// Leaves the phone book as it was found: one that was open stays open, one that was closed is
// closed again, also when run throws.
void TZcPhonebookDialogBase::WithPhonebook(const std::function<void(TZcPhonebook&)>& run) {
  if (!phonebook_) throw EPhonebookNotAssigned(ecPhonebookNotAssigned);
  bool wasOpen = phonebook_->Opened();
  phonebook_->EnsureOpen();
  try {
    run(*phonebook_);
  } catch (...) {
    if (!wasOpen && phonebook_) phonebook_->SetOpen(false);
    throw;
  }
  // The pointer is tested again because run may show a dialog, and the phone book can be removed
  // while its event loop runs.
  if (!wasOpen && phonebook_) phonebook_->SetOpen(false);
}

// The form lives inside the lambda and is thus destroyed before the phone book is closed.
void TZcPhonebookEditor::Execute(QWidget* parent) {
  WithPhonebook([&](TZcPhonebook& pb) {
    TPhonebookForm form(pb, parent);
    form.exec();
  });
}

}  // namespace zc
