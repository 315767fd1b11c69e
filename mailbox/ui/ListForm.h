// The list window: the contents of the mailbox's current area, from which
// the user reads, marks and downloads entries, fetches more, writes a
// message or uploads a file into the area.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mailbox/LineList.h"
#include "mailbox/ui/LineWindow.h"

class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

namespace zc {

class TBMPListBox;
class THeaderControl;

class TfrmTermList : public TLineCommandWindow {
  Q_OBJECT
 public:
  explicit TfrmTermList(QWidget* parent = nullptr);
  ~TfrmTermList() override;

  // The whole mode; always true. The mailbox lists its current area.
  bool ListMode(const std::string& area);

  // The modes started from the window (read, write, upload); set at start
  // to go through ModeEntries. Texts as on the line.
  std::function<void(const std::string& area, std::int32_t nr)> RunReadMode;
  std::function<void(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm)> WriteMode;
  std::function<void(const std::string& area)> UploadMode;

  TBMPListBox* listEntrys = nullptr;
  THeaderControl* headList = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* labMsgs = nullptr;
  QPushButton *btnAbort, *btnMore, *btnMark, *btnUpl, *btnWrite, *btnRead, *btnDownload;
  QMenu* PopupMenu1 = nullptr;

  std::string ListArea;
  std::uint8_t ListType = 0;
  bool ListEndSeen = false;
  std::int32_t ListEntryCount = 0;
  bool ListNakSeen = false;
  bool ListBusy = false;
  std::string AreaBin, AreaPM, AreaText;

  void btnMoreClick();
  void btnReadClick();
  void btnMarkClick();
  void btnDownloadClick();
  void btnUplClick();
  void btnWriteClick();

 protected:
  bool& BusyFlag() override { return ListBusy; }
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The tab positions, after the placement.
  void SaveSettings() override;

 private:
  void AddListEntry(const std::string& value);
  bool ListEntryArea(int row, std::string& area, std::int32_t& nr) const;
  void ApplyType(std::uint8_t type);

  std::unique_ptr<TLineList> ListLines;
};

// The program's list window (CreateMailboxForms); none before.
extern TfrmTermList* frmTermList;

}  // namespace zc
