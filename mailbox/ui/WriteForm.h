// The write window: a new message, a reply quoting a message of an area or
// a reply by private message, composed here and stored in the mailbox; in
// place of the text a file can go, uploaded and stored as a file message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mailbox/LineList.h"
#include "mailbox/ui/LineWindow.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace zc {

class TfrmTermWrite : public TMailboxWindow {
  Q_OBJECT
 public:
  explicit TfrmTermWrite(QWidget* parent = nullptr);
  ~TfrmTermWrite() override;

  // The whole mode; true when the window was shown. Recipient and area as
  // on the line (Windows-1252); a reply when nr > 0 and an area is given.
  bool WriteMode(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm);

  QLabel *labEMP, *labSubj, *labKOP;
  QLineEdit *edEMP, *edSubj, *edKOP;
  QPlainTextEdit* editAll;
  QPushButton *btnAbort, *BitBtn1, *btnFile, *btnSave;
  QWidget* panButtons;

  std::string WriteTo;       // the recipient the window opened with
  std::string AttachedFile;  // the file to send in place of the text; empty: a text message
  bool WriteBusy = false;

  void btnSaveClick();
  void btnFileClick();
  void BitBtn1Click();
  // Closing by the title bar comes here too: it asks while a save runs.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool Save();
  bool MayClose();

  std::unique_ptr<TLineList> WriteLines;
};

// The window created at start (null before and in tests that make their own).
extern TfrmTermWrite* frmTermWrite;

}  // namespace zc
