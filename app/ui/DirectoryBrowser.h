// The place box and folder list of the batch-upload and download-folder
// dialogs: the places stand where a drive box stands elsewhere; a double
// click opens a folder (".." the one above).
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;

namespace zc {

class TDirectoryBrowser : public QWidget {
  Q_OBJECT
 public:
  explicit TDirectoryBrowser(QWidget* parent = nullptr);
  QComboBox* DriveBox;
  QListWidget* DirectoryListBox;
  QLabel* PathLabel;

  const QString& Directory() const { return dir_; }
  // Shows folder (absolute, case kept); false when it is no folder.
  bool SetDirectory(const QString& folder);

 signals:
  void DirectoryChanged(const QString& folder);

 private:
  QString dir_;
};

}  // namespace zc
