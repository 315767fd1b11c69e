// TZcPhonebookEditor: shows the phone book in TPhonebookForm "Telefonbuch",
// where entries are added, changed and deleted.
#pragma once

#include <QDialog>

#include "connection/records/Phonebook.h"
#include "connection/ZcComponent.h"
#include "connection/records/ui/PhonebookGrid.h"

class QPushButton;

namespace zc {

class TPhonebookForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPhonebookForm(TZcPhonebook& phonebook, QWidget* parent = nullptr);

  TPhonebookGrid* ListGrid;
  QPushButton* AddBtn;
  QPushButton* ChangeBtn;
  QPushButton* RemoveBtn;
  QPushButton* HelpBtn;
  QPushButton* OkBtn;

  void AddBtnClick();
  void ChangeEntry();
  void RemoveBtnClick();

 signals:
  void helpRequested(int context);

 private:
  TZcPhonebook& phonebook_;
};

// Finds the phone book among its owner's components, as the selector does.
class TZcPhonebookDialogBase : public TZcComponent {
 public:
  explicit TZcPhonebookDialogBase(TZcComponent* owner);
  TZcPhonebook* Phonebook() const { return phonebook_; }
  void SetPhonebook(TZcPhonebook* phonebook) { phonebook_ = phonebook; }

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;
  // Raises EPhonebookNotAssigned without a phone book; opens it for the
  // call and closes it again when it was closed.
  void WithPhonebook(const std::function<void(TZcPhonebook&)>& run);

 private:
  TZcPhonebook* phonebook_ = nullptr;
};

class TZcPhonebookEditor : public TZcPhonebookDialogBase {
 public:
  explicit TZcPhonebookEditor(TZcComponent* owner = nullptr) : TZcPhonebookDialogBase(owner) {}
  void Execute(QWidget* parent = nullptr);
};

}  // namespace zc
