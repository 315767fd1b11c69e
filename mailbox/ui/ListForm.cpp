/*
 * Shows the contents of a mailbox area and lets the user act on its entries. ListMode sends LIST:,
 * turns the reply into rows and then blocks in the modal window; the button handlers run inside
 * that call and go through Busy, so a second command is ignored while one holds the line. Rows
 * carry their number and area as item data, which ListEntryArea hands to the commands for reading
 * and marking. The record's type picks captions and columns in ApplyType, and SaveSettings stores
 * the column positions under that type when the window closes.
 */
#include "mailbox/ui/ListForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "app/SessionTexts.h"
#include "app/Settings.h"
#include "app/SettingsIni.h"
#include "app/ui/DialogKit.h"
#include "app/ui/TermFonts.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/LineProcs.h"
#include "mailbox/ListEntries.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"
#include "mailbox/Windows1252.h"
#include "mailbox/ui/BmpListBox.h"

namespace zc {

namespace {

constexpr int kDesignWidth = 545, kDesignHeight = 350;
constexpr const char* kBinCaptions = "M.,Nr.,Dateiname,Datum,DL,KB,Beschreibung,Brett";
constexpr const char* kMsgCaptions = "M.,Nr.,Absender,KB,Datum,Beschreibung,Brett";
constexpr const char* kNoEntry = "Keinen Eintrag ausgewählt!";
constexpr int kNrRole = Qt::UserRole, kAreaRole = Qt::UserRole + 1;

// The section name is the one the constructor gives the base class for the window's placement, so
// both must change together.
termcfg::TIniFile ListSection() {
  termcfg::TIniFile ini;
  ini.SetFileName(termcfg::SettingsFileName);
  ini.SetSection("ListMsg");
  return ini;
}

// QString::fromStdString expects UTF-8, so umlauts in record bytes would be garbled without the
// conversion first.
QString Q(const std::string& win1252) { return QString::fromStdString(Win1252ToUtf8(win1252)); }

}  // namespace

TfrmTermList::TfrmTermList(QWidget* parent) : TLineCommandWindow(parent, "ListMsg", 1000) {
  setObjectName("frmTermList");
  setWindowTitle("Brettinhalt");
  setSizeGripEnabled(true);

  GroupBox1 = new QGroupBox(this);
  auto* top = new QHBoxLayout(GroupBox1);
  // The strip is a line high: the style's margins would cut its text.
  top->setContentsMargins(8, 0, 8, 0);
  Label1 = new QLabel("Anzahl der Nachrichten:", GroupBox1);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  labMsgs = new QLabel("0", GroupBox1);
  labMsgs->setObjectName("labMsgs");
  top->addWidget(Label1);
  top->addWidget(labMsgs);
  top->addStretch();

  headList = new THeaderControl(this);
  headList->setObjectName("headList");
  listEntrys = new TBMPListBox(this);
  listEntrys->setObjectName("listEntrys");
  listEntrys->SetBorderSize(2);
  // Must come before ApplyType runs, since SetDescriptions takes captions only while a header is
  // attached.
  listEntrys->SetHeader(headList);
  listEntrys->installEventFilter(this);
  listEntrys->setContextMenuPolicy(Qt::CustomContextMenu);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction("Markieren", this, [this] { btnMarkClick(); });
  PopupMenu1->addAction("Lesen", this, [this] { btnReadClick(); });
  PopupMenu1->addAction("Mehr auflisten", this, [this] { btnMoreClick(); });
  connect(listEntrys, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(listEntrys->viewport()->mapToGlobal(p)); });
  connect(listEntrys, &QListWidget::itemDoubleClicked, this, [this] { btnReadClick(); });

  auto button = [this](const char* name, const char* text, void (TfrmTermList::*click)(), bool keys) {
    return StripButton(this, this, name, text, click, keys);
  };
  // No click handler is passed; the button is connected to reject() instead, whose virtual call
  // leads to the question asked while a command is running.
  btnAbort = button("btnAbort", "&Abbruch", nullptr, true);
  connect(btnAbort, &QPushButton::clicked, this, &QDialog::reject);
  btnMore = button("btnMore", "&Mehr", &TfrmTermList::btnMoreClick, true);
  btnMark = button("btnMark", "Mar&kieren", &TfrmTermList::btnMarkClick, true);
  btnUpl = button("btnUpl", "&Upload", &TfrmTermList::btnUplClick, false);
  btnWrite = button("btnWrite", "&Schreiben", &TfrmTermList::btnWriteClick, false);
  btnRead = button("btnRead", "Nachricht &lesen", &TfrmTermList::btnReadClick, true);
  btnRead->setDefault(true);
  btnDownload = button("btnDownload", "&Download", &TfrmTermList::btnDownloadClick, true);

  // FormCreate
  LoadPlacement(kDesignWidth, kDesignHeight);
  auto ini = ListSection();
  // One position per caption: eight for files, seven for both kinds of messages. The limit of 60
  // is also the length SaveSettings cuts to.
  AreaBin = ini.ReadString("AreaBin", "0,20,65,155,205,230,270,2000", 60);
  AreaPM = ini.ReadString("AreaPM", "0,20,65,155,205,255,2000", 60);
  AreaText = ini.ReadString("AreaText", "0,20,65,155,205,255,2000", 60);
  listEntrys->setFocus();
}

TfrmTermList* frmTermList = nullptr;

TfrmTermList::~TfrmTermList() {
  // Cleared only if it still names this window, so destroying an older one leaves the pointer to
  // its successor intact.
  if (frmTermList == this) frmTermList = nullptr;
}

void TfrmTermList::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Strip of buttons at the bottom; read and download keep to the right edge.
  const int w = width(), h = height();
  const int by = h - 33, bh = 25;
  GroupBox1->setGeometry(4, 2, w - 8, 34);
  headList->setGeometry(4, 40, w - 8, headList->sizeHint().height());
  const int ly = 40 + headList->height();
  // The list takes the height left between header and buttons: in a window 350 high the buttons
  // start at 317 and the list ends at 311.
  listEntrys->setGeometry(4, ly, w - 8, by - 6 - ly);
  btnAbort->setGeometry(8, by, 75, bh);
  btnMore->setGeometry(88, by, 75, bh);
  btnMark->setGeometry(168, by, 75, bh);
  btnUpl->setGeometry(248, by, 75, bh);
  // Same place as btnUpl; ApplyType shows at most one of the two.
  btnWrite->setGeometry(248, by, 75, bh);
  btnRead->setGeometry(w - 193, by, 105, bh);
  btnDownload->setGeometry(w - 83, by, 75, bh);
}

void TfrmTermList::ApplyType(std::uint8_t type) {
  // Both are hidden first because the window may have shown another type before; a type that
  // matches no branch leaves both hidden and the columns as they were.
  btnUpl->hide();
  btnWrite->hide();
  if (type == kListBin) {
    btnUpl->show();
    listEntrys->SetDescriptions(kBinCaptions);
    listEntrys->SetTabPos(QString::fromStdString(AreaBin));
  } else if (type == kListPM || type == kListText) {
    btnWrite->show();
    listEntrys->SetDescriptions(kMsgCaptions);
    listEntrys->SetTabPos(QString::fromStdString(type == kListPM ? AreaPM : AreaText));
  }
}

void TfrmTermList::AddListEntry(const std::string& value) {
  // The row is laid out for the ListType known at this moment, so TYP: has to be handled before
  // the LIST: lines it applies to.
  const TListRow row = ListRowOf(value, ListType);
  auto* item = new QListWidgetItem(Q(row.Text));
  item->setData(kNrRole, row.Nr);
  item->setData(kAreaRole, Q(row.Area));
  listEntrys->addItem(item);
}

// False when the row does not exist, with area and nr left untouched.
bool TfrmTermList::ListEntryArea(int row, std::string& area, std::int32_t& nr) const {
  const QListWidgetItem* item = listEntrys->item(row);
  if (!item) return false;
  nr = item->data(kNrRole).toInt();
  // Back to Windows-1252, because MarkEntry puts the area into its request as record bytes.
  area = ListType == 0 ? std::string() : Utf8ToWin1252(item->data(kAreaRole).toString().toStdString());
  // An entry that names no area lies in the listed one.
  if (area.empty()) area = ListArea;
  return true;
}

// Runs the whole mode from request to EXIT:, and returns true whether or not the window was
// opened.
bool TfrmTermList::ListMode(const std::string&) {
  Timer1.start();
  ListBusy = false;
  listEntrys->setFont(ClientQFont(termcfg::ClientFont));
  ListLines = NewLineList();
  // The lines must stay in the order received, as TYP: affects how later LIST: lines are read.
  ListLines->Sorted = false;
  btnMore->setEnabled(true);
  labMsgs->setText("0");
  listEntrys->clear();
  ListType = 0;
  setWindowTitle("Brettinhalt");

  if (SendRecord("LIST:") && ReceiveRecord(*ListLines, 20)) {
    ListEndSeen = false;
    ListType = 0;
    ListEntryCount = 0;
    ListArea.clear();
    ListNakSeen = false;
    for (const std::string& line : *ListLines) {
      const std::string key = LineKeyword(line).substr(0, 20);
      const std::string value = LineValue(line);
      if (key == "TYP:") {
        ListType = MessageTypeOf(value);
        ApplyType(ListType);
      } else if (key == "FROM:") {
        ListArea = value.substr(0, 64);
        setWindowTitle(ListArea == "-1" ? QString("Brettinhalt: Persönliche Nachrichten") : "Brettinhalt: " + Q(ListArea));
      } else if (key == "LISTEND:") {
        ListEndSeen = true;
        // Nothing is left to fetch; the button stays off until the next ListMode enables it again.
        btnMore->setEnabled(false);
      } else if (key == "ENTRYS:") {
        ListEntryCount = LeadingNumber(value);
        labMsgs->setText(Q(value));
      } else if (key == "NAK:") {
        ListNakSeen = true;
      } else if (key == "LIST:") {
        AddListEntry(value);
      }
    }
    // A refusal, a missing type or a missing area keeps the window closed. A count of 0 does not:
    // an empty area opens with an empty list.
    if (!ListNakSeen && ListType != 0 && ListEntryCount >= 0 && !ListArea.empty()) {
      // The answer goes out before the window runs, so it precedes any command a button sends.
      SendRecord("ACK:");
      if (listEntrys->count() > 0) listEntrys->setCurrentRow(0);
      listEntrys->setFocus();
      // Blocks until the window closes. ListLines has to live until then, because btnMoreClick
      // receives into it, and is released only afterwards.
      RunModal(*this);
      // After an abort the mode is already over, so no EXIT: is sent.
      if (!Aborted()) ExitCommandMode();
    } else {
      SendRecord("NAK:");
    }
  } else {
    SendRecord("NAK:");  // kept off the line by the abort flag
  }
  ListLines.reset();
  Timer1.stop();
  return true;
}

void TfrmTermList::btnMoreClick() {
  Busy([this] {
    const int selected = listEntrys->currentRow();
    if (SendRecord("LISTMORE:") && ReceiveRecord(*ListLines, 20)) {
      for (const std::string& line : *ListLines) {
        const std::string key = LineKeyword(line).substr(0, 20);
        if (key == "LISTEND:") {
          ListEndSeen = true;
          btnMore->setEnabled(false);
        } else if (key == "LIST:") {
          AddListEntry(LineValue(line));
        }
      }
    }
    // New rows are appended at the end, so the old index still means the same entry; -1 leaves
    // nothing selected.
    listEntrys->setCurrentRow(selected);
  });
}

void TfrmTermList::btnReadClick() {
  Busy([this] {
    std::string area;
    std::int32_t nr = 0;
    if (listEntrys->currentRow() < 0 || !ListEntryArea(listEntrys->currentRow(), area, nr)) {
      ShowMessageBox(this, kNoEntry, kApplicationTitle, TMsgIcon::Error);
      // Leaves only the lambda; Busy still clears its flag afterwards.
      return;
    }
    // The read mode runs inside Busy, so the list starts no command of its own until it returns.
    if (RunReadMode) RunReadMode(area, nr);
  });
}

void TfrmTermList::btnMarkClick() {
  Busy([this] {
    const int row = listEntrys->currentRow();
    std::string area;
    std::int32_t nr = 0;
    if (row < 0 || !ListEntryArea(row, area, nr)) {
      ShowMessageBox(this, kNoEntry, kApplicationTitle, TMsgIcon::Error);
      return;
    }
    QListWidgetItem* item = listEntrys->item(row);
    QString text = item->text();
    // The first character of the row is the mark, and the command toggles it: a row starting with
    // '*' is sent as ",OFF", any other as ",ON".
    const bool marked = !text.startsWith('*');
    // The row changes only after the mailbox's ACK:, so a failed request leaves the mark as it
    // was.
    if (MarkEntry(area, nr, marked)) {
      if (!text.isEmpty()) text[0] = marked ? '*' : ' ';
      listEntrys->setUpdatesEnabled(false);
      item->setText(text);
      listEntrys->setCurrentRow(row);
      listEntrys->setUpdatesEnabled(true);
    }
  });
}

void TfrmTermList::btnDownloadClick() {
  Busy([this] {
    // The marks go only when the files came.
    if (!DownloadFileHandshake(termcfg::DownloadDirectory, "", -1)) return;
    listEntrys->setUpdatesEnabled(false);
    for (int i = 0; i < listEntrys->count(); ++i) {
      QListWidgetItem* item = listEntrys->item(i);
      QString text = item->text();
      if (!text.isEmpty()) text[0] = ' ';
      item->setText(text);
    }
    listEntrys->setUpdatesEnabled(true);
  });
}

void TfrmTermList::btnUplClick() {
  // Checked here as well as by hiding the button, so the handler does nothing for a list of
  // messages.
  if (ListType != kListBin) return;
  Busy([this] {
    if (UploadMode) UploadMode(ListArea);
  });
}

void TfrmTermList::btnWriteClick() {
  if (ListType == kListBin) return;
  Busy([this] {
    if (WriteMode) WriteMode(ListArea, "", 0, false);
  });
}

bool TfrmTermList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (watched == listEntrys) {
      // While a command runs the list keeps its own keys, such as the arrows, but Space and Return
      // start nothing.
      if (ListBusy) return false;
      switch (k->key()) {
        case Qt::Key_Space: btnMarkClick(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: btnReadClick(); return true;
        case Qt::Key_Escape: reject(); return true;
        default: return false;
      }
    }
    // FormKeyPress of the buttons.
    if (k->key() == Qt::Key_Escape) {
      if (!ListBusy) reject();
      // Escape on a button is consumed even while busy, when it has no effect.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmTermList::SaveSettings() {
  // Only the positions of the type last listed are taken from the list box; the other two are
  // written back as they were held. With ListType 0 none of the three changes.
  const std::string pos = listEntrys->GetTabPos().toStdString().substr(0, 60);
  if (ListType == kListBin) AreaBin = pos;
  else if (ListType == kListPM) AreaPM = pos;
  else if (ListType == kListText) AreaText = pos;
  auto ini = ListSection();
  ini.BeginUpdate();
  ini.WriteString("AreaBin", AreaBin);
  ini.WriteString("AreaPM", AreaPM);
  ini.WriteString("AreaText", AreaText);
  ini.EndUpdate();
}

}  // namespace zc
