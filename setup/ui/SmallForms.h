// The installer's small windows: the folder chooser, the notice about a
// missing fixed-pitch font, and the notice shown while the menu entries are
// written.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPixmap;
class QPushButton;
class QTreeView;

namespace zc::setup {

class TChooseDirForm : public QDialog {
  Q_OBJECT
 public:
  explicit TChooseDirForm(QWidget* parent = nullptr);

  QLineEdit* DownloadDirEdit;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QTreeView* DirectoryListBox;
  QComboBox* cmbDrive;
  bool Result = false;

  std::string CurrentDirectory() const;
  void SetCurrentDirectory(const std::string& dir);

 private:
  void DirectoryListBoxChange();
  void cmbDriveChange();
  QFileSystemModel* model_;
  QString pending_;
};

// Asks for a folder until a usable one is chosen (created on request) or the
// dialog is cancelled; the result is absolute and ends with "/".
bool ChooseDirectory(QWidget* parent, std::string& directory, std::size_t maxLength = 255);
// Tests: answers in place of the dialog (nullopt: cancelled).
void SetChooseDirectoryHandler(std::function<std::optional<std::string>(const std::string& current)> handler);
// Why a typed folder cannot be used; empty when it can.
std::string DirectoryProblem(const std::string& directory, std::size_t maxLength);

class TfrmFontMissing : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFontMissing(QWidget* parent = nullptr);
};

void ShowFontMissing(QWidget* parent);
// A fixed-pitch family among the installed fonts.
bool HasFixedPitchFont();

class TInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInfoForm(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;
};

// The picture of the installer's windows.
QPixmap SetupPicture(int width, int height);

}  // namespace zc::setup
