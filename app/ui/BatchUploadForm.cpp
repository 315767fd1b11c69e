/*
 * Gathers full file paths in OutgoingList and hands them to the caller's vector in Store. A folder
 * change in Browser refills FileListBox through FillFiles, which filters by mask_. Paths enter
 * through Add, from a double click, a selection or a typed name, and UpdateOk keeps OK enabled
 * only while the list has entries. AddBtnClick also takes typed folders and masks, which move the
 * browser instead of adding a file.
 */
#include "app/ui/BatchUploadForm.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "app/ui/DirectoryBrowser.h"
#include "connection/ui/MessageBox.h"

namespace zc {

// list is held by reference and must outlive the dialog. Its earlier content is not shown, and
// Store replaces it.
TBatchUploadForm::TBatchUploadForm(std::vector<std::string>& list, QWidget* parent)
    : TOptionsDialog(parent, "Batch Upload", 16), list_(list) {
  Browser = new TDirectoryBrowser(this);
  FileListBox = new QListWidget(this);
  FileListBox->setObjectName("FileListBox");
  FileListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  MaskEdit = NewEdit(this, "MaskEdit", termcfg::kMaxFolderLength, QString());  // room for a full path
  OutgoingList = new QListWidget(this);
  OutgoingList->setObjectName("OutgoingList");
  OutgoingList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  AddBtn = new QPushButton("&Hinzu", this);
  AddBtn->setObjectName("AddBtn");
  RemoveBtn = new QPushButton("&Löschen", this);
  RemoveBtn->setObjectName("RemoveBtn");

  auto* grid = new QGridLayout;
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("&Dateiname:", MaskEdit), 0, 0);
  grid->addWidget(MaskEdit, 1, 0);
  grid->addWidget(FileListBox, 2, 0);
  grid->addWidget(label("&Verzeichnisse:", Browser->DirectoryListBox), 0, 1);
  grid->addWidget(Browser, 1, 1, 2, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(AddBtn);
  middle->addWidget(RemoveBtn);
  middle->addStretch();
  grid->addLayout(middle, 1, 2, 2, 1);
  grid->addWidget(label("&Zu sendende Dateien:", OutgoingList), 0, 3);
  grid->addWidget(OutgoingList, 1, 3, 2, 1);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(3, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  AddButtons(layout);
  // Return in MaskEdit has to press AddBtn. With autoDefault left on, OK could become the default
  // button again when it gets the focus.
  OkBtn->setDefault(false);
  OkBtn->setAutoDefault(false);
  AddBtn->setDefault(true);
  OkBtn->setEnabled(false);
  resize(760, 360);

  // Connected before the first SetDirectory call below, so that call can already fill the file
  // list.
  connect(Browser, &TDirectoryBrowser::DirectoryChanged, this, [this] { FillFiles(); });
  connect(FileListBox, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Add(QDir(Browser->Directory()).filePath(item->text())); });
  connect(OutgoingList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Deleting a QListWidgetItem also takes it out of its list, so UpdateOk sees the reduced
    // count.
    delete item;
    UpdateOk();
  });
  connect(AddBtn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { AddBtnClick(); }); });
  connect(RemoveBtn, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });

  const QString start = QString::fromStdString(termcfg::UploadDirectory);
  // The current folder stands in when the stored upload folder is refused.
  if (!Browser->SetDirectory(start)) Browser->SetDirectory(QDir::currentPath());
  MaskEdit->setFocus();
}

void TBatchUploadForm::FillFiles() {
  FileListBox->clear();
  // QDir matches name filters without regard to case by default, so "*.ZIP" also lists "a.zip".
  FileListBox->addItems(QDir(Browser->Directory()).entryList({mask_}, QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void TBatchUploadForm::Add(const QString& path) {
  // A path that is already listed is not added twice.
  if (OutgoingList->findItems(path, Qt::MatchExactly).isEmpty()) OutgoingList->addItem(path);
  UpdateOk();
}

void TBatchUploadForm::UpdateOk() { OkBtn->setEnabled(OutgoingList->count() > 0); }

void TBatchUploadForm::AddBtnClick() {
  QString text = MaskEdit->text();
  const bool wild = text.contains('*') || text.contains('?');
  const auto selected = FileListBox->selectedItems();
  // A typed wildcard goes before a selection, and a selection goes before a typed plain name.
  if (!wild && !selected.isEmpty()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QListWidgetItem* item : selected) {
      Add(QDir(Browser->Directory()).filePath(item->text()));
      // With the selection cleared, the next click acts on the typed text instead of on the same
      // files again.
      item->setSelected(false);
    }
    QApplication::restoreOverrideCursor();
    return;
  }
  while (text.endsWith(' ')) text.chop(1);
  // Nothing typed and nothing selected: the button acts as OK, except that an empty OutgoingList
  // keeps the dialog open.
  if (text.isEmpty()) {
    if (Store()) accept();
    return;
  }
  // Names keep their case: another case names another file here.
  const QFileInfo full(QDir(Browser->Directory()).absoluteFilePath(text));
  auto refuse = [this] {
    MessageBeep();
    MaskEdit->setFocus();
  };
  // A folder typed (and Return) goes there, as a double click would.
  if (!wild && full.isDir()) {
    Browser->SetDirectory(QDir::cleanPath(full.absoluteFilePath()));
    MaskEdit->clear();
    return;
  }
  // The folder part must exist for a mask as well as for a plain name.
  if (!QFileInfo(full.absolutePath()).isDir()) return refuse();
  if (wild) {
    mask_ = full.fileName();
    Browser->SetDirectory(full.absolutePath());
    MaskEdit->clear();
    return;
  }
  if (!full.isFile()) return refuse();
  // The cleaned path lets Add recognise a duplicate typed another way, such as "sub/../a.txt" for
  // "a.txt".
  Add(QDir::cleanPath(full.absoluteFilePath()));
  MaskEdit->clear();
}

void TBatchUploadForm::RemoveBtnClick() {
  // Runs from the end, as each removal shifts the later rows. takeItem gives up ownership, hence
  // the delete.
  for (int i = OutgoingList->count() - 1; i >= 0; --i)
    if (OutgoingList->item(i)->isSelected()) delete OutgoingList->takeItem(i);
  UpdateOk();
}

std::vector<std::string> TBatchUploadForm::Files() const {
  std::vector<std::string> out;
  for (int i = 0; i < OutgoingList->count(); ++i) out.push_back(OutgoingList->item(i)->text().toStdString());
  return out;
}

bool TBatchUploadForm::Store() {
  if (OutgoingList->count() == 0) return false;
  list_ = Files();
  return true;
}

}  // namespace zc
