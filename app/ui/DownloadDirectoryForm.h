// TDownloadDirectoryForm "Download Verzeichnis": the folder a batch
// download receives into, typed or picked.
#pragma once

#include "app/ui/DialogKit.h"

class QLineEdit;

namespace zc {

class TDirectoryBrowser;

class TDownloadDirectoryForm : public TOptionsDialog {
  Q_OBJECT
 public:
  explicit TDownloadDirectoryForm(QWidget* parent = nullptr);
  QLineEdit* DownloadDirEdit;
  TDirectoryBrowser* Browser;
  // The confirmed folder, as typed.
  std::string Directory() const;

 protected:
  bool Store() override;
};

}  // namespace zc
