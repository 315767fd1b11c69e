// TZcPhoneNumberSelector: the "Direkte Anwahl" dialog (TGetNumberForm),
// where a number is typed, taken from the numbers typed before, or picked
// from the phone book in TNumberSelectForm "Auswahl".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "connection/records/ui/PhonebookEditor.h"

class QComboBox;
class QPushButton;

namespace zc {

// The numbers typed this run: at most 20, the newest first, no two equal
// without regard to case. Not saved.
std::vector<std::string>& PhoneNumberHistory();
void AddToPhoneNumberHistory(const std::string& number);

class TNumberSelectForm : public QDialog {
  Q_OBJECT
 public:
  explicit TNumberSelectForm(TZcPhonebook& phonebook, QWidget* parent = nullptr);

  TPhonebookGrid* ListGrid;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

  std::string Number, Name, Pw, User;  // of the chosen entry

 signals:
  void helpRequested(int context);

 private:
  void OkBtnClick();
};

class TGetNumberForm : public QDialog {
  Q_OBJECT
 public:
  TGetNumberForm(TZcPhonebook& phonebook, std::string& number, std::string& user, std::string& pw,
                 QWidget* parent = nullptr);

  QComboBox* PhoneCombo;
  QPushButton* SelectBtn;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  void SelectBtnClick();

 private:
  void OkBtnClick();

  TZcPhonebook& phonebook_;
  std::string& number_;
  std::string& user_;
  std::string& pw_;
};

class TZcPhoneNumberSelector : public TZcPhonebookDialogBase {
 public:
  explicit TZcPhoneNumberSelector(TZcComponent* owner = nullptr) : TZcPhonebookDialogBase(owner) {}
  // True when a number was taken; the results then hold it.
  bool Execute(QWidget* parent = nullptr);

  std::string Number, Password, UserName;
};

}  // namespace zc
