// The upload window: after a file went to the mailbox, each file the
// mailbox has received is shown here once, to be described and stored,
// skipped, or the series aborted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mailbox/LineList.h"
#include "mailbox/ui/LineWindow.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace zc {

struct TNextFile;

class TfrmTermUpl : public TMailboxWindow {
  Q_OBJECT
 public:
  explicit TfrmTermUpl(QWidget* parent = nullptr);
  ~TfrmTermUpl() override;

  // The whole mode (area as record bytes; empty from the trigger); true
  // when the mailbox ended its list of files with EOM:.
  bool UploadMode(const std::string& area);

  QLineEdit* edFile = nullptr;
  QLabel *labBytes = nullptr, *labDate = nullptr;
  QGroupBox* gboxDesc = nullptr;
  QPlainTextEdit* editAll = nullptr;
  QWidget* panButtons = nullptr;
  QPushButton *btnAbort = nullptr, *btnSkip = nullptr, *btnSave = nullptr;

  std::string UplTo, UplFile;
  std::int32_t UplLen = -1;
  bool UplEom = false;
  bool UplBusy = false;

  void btnSaveClick();
  void btnSkipClick();
  void btnAbortClick();
  // The description as it goes out in SUBJ:.
  std::string Description() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool Describe(const TNextFile& f);
  void KeepDescriptionWithinLimit(int position, int added);
  bool MayClose();

  std::unique_ptr<TLineList> UplLines;
  bool trimming_ = false;
};

// The program's window, set where the mailbox forms are created.
extern TfrmTermUpl* frmTermUpl;

// The upload trigger's entry (an empty area): the mode of frmTermUpl.
bool RunUploadMode(const std::string& area);

}  // namespace zc
