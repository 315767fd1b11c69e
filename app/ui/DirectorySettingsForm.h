// TDirectorySettingsForm "Verzeichnisvorgaben": the upload, download and
// fax folders, taken as typed.
#pragma once

#include "app/ui/DialogKit.h"

class QLineEdit;

namespace zc {

class TDirectorySettingsForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TDirectorySettingsForm(QWidget* parent = nullptr);
  QLineEdit *UploadDirEdit, *DownloadDirEdit, *FaxDirEdit;

 protected:
  bool Store() override;
};

}  // namespace zc
