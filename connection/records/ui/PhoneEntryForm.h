// TPhoneEntryForm "Telefonbucheintrag": edits one phone book entry and
// checks it before it is taken.
#pragma once

#include <QDialog>
#include <string>

#include "connection/records/Phonebook.h"

class QLineEdit;
class QPushButton;

namespace zc {

// Texts of the entry checks and the delete question.
extern const char* const kTextNoEntryName;      // 13201
extern const char* const kTextNoPhoneNumber;    // 13202
extern const char* const kTextEntryExists;      // 13203
extern const char* const kTextBadEntryName;
extern const char* const kTextLineBreak;
extern const char* const kTextConfirmDelete;    // 13301

class TPhoneEntryForm : public QDialog {
  Q_OBJECT
 public:
  TPhoneEntryForm(TPhonebookRecord& record, TZcPhonebook& phonebook, QWidget* parent = nullptr);

  QLineEdit* NameEdit;
  QLineEdit* NumberEdit;
  QLineEdit* UserEdit;
  QLineEdit* PwEdit;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 signals:
  void helpRequested(int context);

 private:
  void OkBtnClick();
  // Checks the fields; on a fault focuses the field and throws.
  void Validate();

  TPhonebookRecord& record_;
  TZcPhonebook& phonebook_;
  std::string nameAtOpening_;
};

}  // namespace zc
