// The read window: one message or file entry of the mailbox, stepping to
// the next or previous one, more text, replies and the file's download.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mailbox/LineList.h"
#include "mailbox/ReadMessage.h"
#include "mailbox/ui/LineWindow.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QMenuBar;

namespace zc {

class TfrmTermRead : public TLineCommandWindow {
  Q_OBJECT
 public:
  explicit TfrmTermRead(QWidget* parent = nullptr);
  ~TfrmTermRead() override;

  // The whole mode; always true. nr -1 reads the message the mailbox offers.
  bool ReadMode(const std::string& area, std::int32_t nr);
  // Replies (the write mode); set at start to go through ModeEntries.
  // Texts as on the line.
  std::function<void(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm)> RunWriteMode;

  QGroupBox *gboxMsg, *gboxFile;
  QLabel *labFrom, *labSubj, *labDateMsg, *labBytesMsg, *labNr2;
  QLabel *labFilename, *labDL, *labBytesFile, *labDateFile, *labFreeDL, *labNr;
  QPlainTextEdit* editAll;
  QPushButton *btnAbort, *btnQuoteArea, *btnQuotePM, *btnMore, *btnDownload, *btnBack, *btnFwd;
  QMenuBar* menu;

  bool ReadFirst = true;
  bool ReadBusy = false;
  TReadMessage Msg;  // the message shown

  void btnFwdClick();
  void btnBackClick();
  void btnMoreClick();
  void btnDownloadClick();
  void btnQuoteAreaClick();
  void btnQuotePMClick();
  void Drucken1Click();

 protected:
  bool& BusyFlag() override { return ReadBusy; }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool ReceiveMessage();
  void Show(const TReadMessage& m);
  void Step(const char* request);

  std::unique_ptr<TLineList> ReadLines;
};

// The program's read window (CreateMailboxForms); none before.
extern TfrmTermRead* frmTermRead;

}  // namespace zc
