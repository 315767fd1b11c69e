// TBatchUploadForm "Batch Upload": collects the files of a batch upload
// from folder, file list and typed names or masks into OutgoingList.
#pragma once

#include <string>
#include <vector>

#include "app/ui/DialogKit.h"

class QLineEdit;
class QListWidget;

namespace zc {

class TDirectoryBrowser;

class TBatchUploadForm : public TOptionsDialog {
  Q_OBJECT
 public:
  // list receives the files on OK.
  TBatchUploadForm(std::vector<std::string>& list, QWidget* parent = nullptr);
  TDirectoryBrowser* Browser;
  QListWidget* FileListBox;
  QLineEdit* MaskEdit;
  QListWidget* OutgoingList;
  QPushButton *AddBtn, *RemoveBtn;

  void AddBtnClick();
  void RemoveBtnClick();
  std::vector<std::string> Files() const;

 protected:
  bool Store() override;

 private:
  void FillFiles();
  void Add(const QString& path);
  void UpdateOk();

  std::vector<std::string>& list_;
  QString mask_ = "*";
};

}  // namespace zc
