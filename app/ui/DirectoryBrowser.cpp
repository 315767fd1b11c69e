/*
 * Walks the folder tree one level at a time and keeps the path label, the folder list and the
 * place box in step. Activating a list entry, choosing a place and a caller's own request all end
 * in SetDirectory, which checks the folder, refills the widgets and emits DirectoryChanged last.
 */
#include "app/ui/DirectoryBrowser.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/ui/DialogKit.h"

namespace zc {

TDirectoryBrowser::TDirectoryBrowser(QWidget* parent) : QWidget(parent) {
  PathLabel = new QLabel(this);
  PathLabel->setObjectName("PathLabel");
  PathLabel->setWordWrap(true);
  DirectoryListBox = new QListWidget(this);
  DirectoryListBox->setObjectName("DirectoryListBox");
  DriveBox = new QComboBox(this);
  DriveBox->setObjectName("DriveBox");
  for (const std::string& place : FilePlaces()) DriveBox->addItem(QString::fromStdString(place));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PathLabel);
  layout->addWidget(DirectoryListBox, 1);
  layout->addWidget(DriveBox);
  connect(DirectoryListBox, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    // ".." needs no case of its own: from "/home/a" it gives "/home/a/..", which cleanPath folds
    // to "/home".
    SetDirectory(QDir::cleanPath(QDir(dir_).filePath(item->text())));
  });
  // activated comes from the user's choice alone, so setCurrentIndex in SetDirectory does not lead
  // back here.
  connect(DriveBox, &QComboBox::activated, this, [this](int index) { SetDirectory(DriveBox->itemText(index)); });
}

bool TDirectoryBrowser::SetDirectory(const QString& folder) {
  const QFileInfo info(folder);
  if (folder.isEmpty() || !info.isDir()) return false;
  dir_ = QDir::cleanPath(info.absoluteFilePath());
  PathLabel->setText(dir_);
  DirectoryListBox->clear();
  QDir d(dir_);
  if (!d.isRoot()) DirectoryListBox->addItem("..");
  DirectoryListBox->addItems(d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
  // The place the folder lies in shows below the list.
  int best = -1;
  for (int i = 0; i < DriveBox->count(); ++i) {
    const QString place = DriveBox->itemText(i);
    const bool inside = dir_ == place || dir_.startsWith(place.endsWith('/') ? place : place + "/");
    // The longest match wins: for "/home/a/x" the place "/home/a" beats "/". The added slash keeps
    // "/home/ab" out of "/home/a".
    if (inside && (best < 0 || place.size() > DriveBox->itemText(best).size())) best = i;
  }
  if (best >= 0) DriveBox->setCurrentIndex(best);
  emit DirectoryChanged(dir_);
  return true;
}

}  // namespace zc
