// What the settings and transfer dialogs share: the button row (OK runs the
// dialog's Store, which may keep it open), the help context behind "Hilfe"
// and F1, decimal number edits, the Yes/No question, the places that stand
// for drives, and the modal run that tests answer in place of the user.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zc {

// A modal dialog whose OK first stores its controls; Store returning false
// keeps the dialog open (it has said why).
class TOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsDialog(QWidget* parent, const char* caption, int helpContext = -1);
  // A dialog with a help page but no help context: F1 opens the page.
  TOptionsDialog(QWidget* parent, const char* caption, const char* helpPage);

  QPushButton* OkBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  int HelpContext() const { return helpContext_; }

 protected:
  // The row at the bottom of layout: OK, Abbrechen (unless noCancel), Hilfe
  // (with a help context).
  void AddButtons(QBoxLayout* layout, bool noCancel = false);
  virtual bool Store() { return true; }

 private:
  void OkClick();
  int helpContext_;
};

// A titled group of radio buttons, at most one chosen (-1: none is).
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(QWidget* parent, const char* name, const char* caption, const std::vector<const char*>& items,
              int columns = 1);
  int ItemIndex() const;
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const;
  int Count() const;

 private:
  QButtonGroup* group_;
};

// exec(), or the test's runner when one is set.
int RunModal(QDialog& dialog);
// Tests: runs each modal dialog in place of the user (null: exec again).
void SetModalRunner(std::function<int(QDialog&)> runner);

// Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const std::string& text);

// An edit of at most maxLength characters showing value.
QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength, const QString& value);
QLineEdit* NewNumberEdit(QWidget* parent, const char* name, int maxLength, long value);
// The edit's decimal number (blanks around it allowed); none when it does not parse.
std::optional<long> EditNumber(const QLineEdit* edit);
// Refuses (false, with the message box) a number outside 0..max and gives
// the edit the focus.
bool CheckRange(QWidget* parent, QLineEdit* edit, long max);

// The places the file dialogs start from in place of drives: home, the
// root, and the mounted file systems of devices.
std::vector<std::string> FilePlaces();

}  // namespace zc
