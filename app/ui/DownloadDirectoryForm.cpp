/*
 * Asks for a folder, typed or picked from a list, and accepts it only if it exists. The edit field
 * alone holds the answer: a pick in the list is written into it, and both the check and the result
 * read it.
 */
#include "app/ui/DownloadDirectoryForm.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Settings.h"
#include "app/ui/DirectoryBrowser.h"
#include "app/SessionTexts.h"
#include "connection/ui/MessageBox.h"

namespace zc {

TDownloadDirectoryForm::TDownloadDirectoryForm(QWidget* parent) : TOptionsDialog(parent, "Download Verzeichnis", "download-verzeichnis.html") {
  DownloadDirEdit = NewEdit(this, "DownloadDirEdit", 255, QString());
  DownloadDirEdit->setMinimumWidth(DownloadDirEdit->fontMetrics().averageCharWidth() * 50);
  auto* label = new QLabel("&Download Verzeichnis:", this);
  label->setBuddy(DownloadDirEdit);
  Browser = new TDirectoryBrowser(this);
  // A folder picked in the list is copied as it is named: case counts here.
  connect(Browser, &TDirectoryBrowser::DirectoryChanged, DownloadDirEdit, &QLineEdit::setText);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(DownloadDirEdit);
  layout->addWidget(new QLabel("Auswahl:", this));
  layout->addWidget(Browser, 1);
  AddButtons(layout);
  resize(420, 360);
  // Runs after the connection above, so a change signalled from here already reaches the edit
  // field. If the stored folder is refused, the working directory is shown instead.
  if (!Browser->SetDirectory(QString::fromStdString(termcfg::DownloadDirectory))) Browser->SetDirectory(QDir::currentPath());
}

std::string TDownloadDirectoryForm::Directory() const { return DownloadDirEdit->text().toStdString(); }

bool TDownloadDirectoryForm::Store() {
  // Empty text, a missing path and a plain file all fail here; a relative path counts from the
  // working directory.
  if (QFileInfo(DownloadDirEdit->text()).isDir()) return true;
  ShowMessageBox(this, "Invalid directory.", kApplicationTitle, TMsgIcon::Error, TMsgButtons::Ok);
  DownloadDirEdit->setFocus();
  return false;
}

}  // namespace zc
