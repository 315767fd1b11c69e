#include "app/ui/DirectorySettingsForm.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

using namespace termcfg;

TDirectorySettingsForm::TDirectorySettingsForm(QWidget* parent) : TOptionsDialog(parent, "Verzeichnisvorgaben", "verzeichnisse.html") {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto edit = [this](const char* name, const std::string& value) {
    // As long as the settings keep a folder: a shorter edit would cut a
    // stored path the moment the dialog opens, and OK would save it cut.
    QLineEdit* e = NewEdit(this, name, kMaxFolderLength, QString::fromStdString(value));
    e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 50);
    return e;
  };
  UploadDirEdit = edit("UploadDirEdit", UploadDirectory);
  DownloadDirEdit = edit("DownloadDirEdit", DownloadDirectory);
  FaxDirEdit = edit("FaxDirEdit", FaxReceiveDirectory);
  form->addRow("&Upload Verzeichnis:", UploadDirEdit);
  form->addRow("&Download Verzeichnis:", DownloadDirEdit);
  form->addRow("&Fax Verzeichnis:", FaxDirEdit);
  layout->addLayout(form);
  AddButtons(layout);
}

bool TDirectorySettingsForm::Store() {
  UploadDirectory = UploadDirEdit->text().toStdString();
  DownloadDirectory = DownloadDirEdit->text().toStdString();
  FaxReceiveDirectory = FaxDirEdit->text().toStdString();
  return true;
}

}  // namespace zc
