/*
 * Runs the reading of mailbox entries as one modal session over the line. ReadMode sends the first
 * request, and only a complete message opens the window; the buttons then send further requests
 * under Busy. ReceiveMessage takes the answers for the first request and for stepping, and passes
 * a complete one to Show. Msg holds the entry on display, and the replies, the download and the
 * loading of more text depend on it. ReadLines exists only while ReadMode runs, so the handlers
 * that receive records must not run outside it.
 */
#include "mailbox/ui/ReadForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/SessionTexts.h"
#include "app/Settings.h"
#include "app/ui/DialogKit.h"
#include "app/ui/TermFonts.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/ListEntries.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"
#include "mailbox/Windows1252.h"
#include "mailbox/ui/MessagePrint.h"

namespace zc {

namespace {

constexpr int kDesignWidth = 558, kDesignHeight = 336;

QString Q(const std::string& win1252) { return QString::fromStdString(Win1252ToUtf8(win1252)); }

// Puts a bold caption and its value side by side and returns the value label. Each logical column
// takes two grid columns: col 2 puts the caption in 4 and the value in 5. Plain text format keeps
// markup in a mailbox text from being interpreted.
QLabel* Field(QGroupBox* box, QGridLayout* grid, int row, int col, const char* caption, const char* name) {
  auto* c = new QLabel(caption, box);
  QFont bold = c->font();
  bold.setBold(true);
  c->setFont(bold);
  auto* v = new QLabel(box);
  v->setObjectName(name);
  v->setTextFormat(Qt::PlainText);
  grid->addWidget(c, row, col * 2);
  grid->addWidget(v, row, col * 2 + 1);
  return v;
}

}  // namespace

TfrmTermRead::TfrmTermRead(QWidget* parent) : TLineCommandWindow(parent, "ReadMsg", 1000) {
  setObjectName("frmTermRead");
  setWindowTitle("Nachricht lesen");
  setSizeGripEnabled(true);

  gboxMsg = new QGroupBox(this);
  auto* gm = new QGridLayout(gboxMsg);
  labFrom = Field(gboxMsg, gm, 0, 0, "Absender:", "labFrom");
  labSubj = Field(gboxMsg, gm, 1, 0, "Betreff:", "labSubj");
  labDateMsg = Field(gboxMsg, gm, 0, 1, "Datum:", "labDateMsg");
  labBytesMsg = Field(gboxMsg, gm, 1, 1, "Länge:", "labBytesMsg");
  labNr2 = Field(gboxMsg, gm, 0, 2, "Nr:", "labNr2");
  gm->setColumnStretch(1, 1);
  gboxFile = new QGroupBox(this);
  auto* gf = new QGridLayout(gboxFile);
  labFilename = Field(gboxFile, gf, 0, 0, "Dateiname:", "labFilename");
  labDL = Field(gboxFile, gf, 1, 0, "Downloads:", "labDL");
  labBytesFile = Field(gboxFile, gf, 0, 1, "Bytes:", "labBytesFile");
  labDateFile = Field(gboxFile, gf, 1, 1, "Datum:", "labDateFile");
  labFreeDL = Field(gboxFile, gf, 0, 2, "Freier Download:", "labFreeDL");
  labNr = Field(gboxFile, gf, 1, 2, "Nummer:", "labNr");
  gf->setColumnStretch(1, 1);
  gboxFile->hide();

  editAll = new QPlainTextEdit(this);
  editAll->setObjectName("editAll");
  editAll->setReadOnly(true);
  editAll->setLineWrapMode(QPlainTextEdit::NoWrap);
  editAll->installEventFilter(this);

  auto button = [this](const char* name, const char* text, void (TfrmTermRead::*click)()) {
    return StripButton(this, this, name, text, click);
  };
  // Has no click method of its own: the button is connected to reject() below, the same way out as
  // the menu's "Ende".
  btnAbort = button("btnAbort", "&Abbruch", nullptr);
  connect(btnAbort, &QPushButton::clicked, this, &QDialog::reject);
  btnQuoteArea = button("btnQuoteArea", "Antw. im &Brett", &TfrmTermRead::btnQuoteAreaClick);
  btnQuotePM = button("btnQuotePM", "Antw. als &PM", &TfrmTermRead::btnQuotePMClick);
  btnMore = button("btnMore", "&Mehr", &TfrmTermRead::btnMoreClick);
  btnDownload = button("btnDownload", "&Download", &TfrmTermRead::btnDownloadClick);
  btnBack = button("btnBack", "&Zurück", &TfrmTermRead::btnBackClick);
  btnFwd = button("btnFwd", "&Weiter", &TfrmTermRead::btnFwdClick);
  btnFwd->setDefault(true);

  menu = new QMenuBar(this);
  QMenu* file = menu->addMenu("&Datei");
  file->addAction("&Drucken", this, [this] { Drucken1Click(); });
  file->addAction("&Ende", this, [this] { reject(); });
  QMenu* edit = menu->addMenu("&Bearbeiten");
  edit->addAction("Antwort im &Brett", this, [this] { btnQuoteAreaClick(); });
  edit->addAction("Antwort per &PM", this, [this] { btnQuotePMClick(); });
  edit->addAction("&Datei downloaden", this, [this] { btnDownloadClick(); });
  QMenu* msg = menu->addMenu("&Nachricht");
  msg->addAction("&Zurück", this, [this] { btnBackClick(); });
  msg->addAction("&Weiter", this, [this] { btnFwdClick(); });

  LoadPlacement(kDesignWidth, kDesignHeight);
}

TfrmTermRead* frmTermRead = nullptr;

TfrmTermRead::~TfrmTermRead() {
  if (frmTermRead == this) frmTermRead = nullptr;
}

// Both group boxes get the same rectangle, since Show makes just one of them visible. The text
// field takes what is left between them and the button row: at a height of 336 the buttons start
// at 303 and the text ends 6 pixels above.
void TfrmTermRead::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width(), h = height();
  const int mh = menu->sizeHint().height();
  menu->setGeometry(0, 0, w, mh);
  const int gh = gboxMsg->sizeHint().height();
  gboxMsg->setGeometry(4, mh + 2, w - 8, gh);
  gboxFile->setGeometry(4, mh + 2, w - 8, gh);
  const int by = h - 33, bh = 25;
  editAll->setGeometry(4, mh + gh + 6, w - 8, by - 6 - (mh + gh + 6));
  btnAbort->setGeometry(8, by, 70, bh);
  btnQuoteArea->setGeometry(82, by, 100, bh);
  btnQuotePM->setGeometry(186, by, 95, bh);
  btnMore->setGeometry(285, by, 60, bh);
  btnDownload->setGeometry(349, by, 70, bh);
  // Back and forward keep to the right edge.
  btnBack->setGeometry(w - 132, by, 65, bh);
  btnFwd->setGeometry(w - 63, by, 55, bh);
}

// ReadBusy is set by hand around the first exchange, which runs before the window opens; later
// exchanges go through Busy. Command mode is left after the window closes, or at once when the
// mailbox has no message, but not when the user aborted or the first exchange failed.
bool TfrmTermRead::ReadMode(const std::string& area, std::int32_t nr) {
  ReadBusy = false;
  editAll->setFont(ClientQFont(termcfg::ClientFont));
  ReadFirst = true;
  // State of an earlier session must go before the request: Msg.Complete() below decides whether
  // there is anything to show, and an old message would pass that test.
  Msg = TReadMessage();
  ReadLines = NewLineList();
  ReadLines->Sorted = false;
  if (SendRecord("READ:" + ReadRequestValue(area, nr))) {
    ReadBusy = true;
    // The first answer must be a message: EOM: alone leaves nothing to show.
    const bool received = ReceiveMessage();
    ReadBusy = false;
    if (received && Msg.Complete()) {
      btnFwd->setFocus();
      RunModal(*this);
      if (!Aborted()) ExitCommandMode();
    } else if (received && !Aborted()) {
      ExitCommandMode();
    }
  }
  ReadLines.reset();
  return true;
}

// Switches the window between file and message view, then fills the labels of both groups, so the
// hidden group is up to date too. A reply into the area is offered for kListText only, a private
// reply for every type but kListBin.
void TfrmTermRead::Show(const TReadMessage& m) {
  if (m.Type == kListBin) {
    gboxMsg->hide();
    gboxFile->show();
    btnQuoteArea->hide();
    btnQuotePM->hide();
    setWindowTitle("Datei-Information");
  } else {
    gboxMsg->show();
    gboxFile->hide();
    btnQuotePM->show();
    btnQuoteArea->setVisible(m.Type == kListText);
    setWindowTitle("Nachricht lesen");
  }
  // Every label from this message: none keeps a value of an earlier one.
  labFrom->setText(Q(m.From));
  labSubj->setText(Q(m.Subj));
  labDateMsg->setText(Q(m.Date));
  labDateFile->setText(Q(m.Date));
  labBytesMsg->setText(QString::number(m.Len));
  labBytesFile->setText(QString::number(m.Len));
  labFilename->setText(Q(m.File));
  labDL->setText(QString::number(m.Downloads));
  labFreeDL->setText(m.FreeDL ? "Ja" : "Nein");
  labNr->setText(QString::number(m.Nr));
  labNr2->setText(QString::number(m.Nr));
  QString text;
  for (std::size_t i = 0; i < m.Text.size(); ++i) {
    if (i) text += '\n';
    text += Q(m.Text[i]);
  }
  editAll->setPlainText(text);
}

// Returns true for a complete message and also for an end mark without one; false means that
// receiving failed or the record was neither. At the end mark Msg and the display stay as they
// were, so the user goes on seeing the last entry.
bool TfrmTermRead::ReceiveMessage() {
  Timer1.start();
  btnMore->setEnabled(true);
  bool result = false;
  if (ReceiveRecord(*ReadLines, 10)) {
    const TReadMessage m = CollectMessage(*ReadLines);
    if (m.Complete()) {
      Msg = m;
      Show(Msg);
      if (Msg.TextEnd) btnMore->setEnabled(false);
      result = true;
    } else if (m.Eom) {
      // The notice is only for stepping past the end. On the first answer ReadFirst is still true,
      // and ReadMode closes the session without a word.
      if (!ReadFirst) ShowMessageBox(this, "Keine weitere Nachrichten!", kApplicationTitle, TMsgIcon::Information);
      // The button was enabled above for a new message; as the old one stays, its own TextEnd
      // decides again.
      btnMore->setEnabled(!Msg.TextEnd);
      result = true;
    }
    if (result) ReadFirst = false;
  }
  Timer1.stop();
  return result;
}

// A failed exchange ends the session, whereas reaching the end of the messages does not. The
// qualified QDialog::reject() closes directly and bypasses any override of reject().
void TfrmTermRead::Step(const char* request) {
  Busy([this, request] {
    if (!SendRecord(request) || !ReceiveMessage()) QDialog::reject();
  });
}

void TfrmTermRead::btnFwdClick() { Step("READNEXT:"); }
void TfrmTermRead::btnBackClick() { Step("READPREV:"); }

// Extends the message on display. The new lines go into both Msg.Text and the text field, which
// must stay in step. A failed exchange leaves text, button and window unchanged, unlike in Step.
void TfrmTermRead::btnMoreClick() {
  Busy([this] {
    if (!SendRecord("READMORE:") || !ReceiveRecord(*ReadLines, 10)) return;
    std::vector<std::string> more;
    const bool end = AppendMoreText(*ReadLines, more);
    Msg.Text.insert(Msg.Text.end(), more.begin(), more.end());
    for (const std::string& t : more) editAll->appendPlainText(Q(t));
    if (end) {
      Msg.TextEnd = true;
      btnMore->setEnabled(false);
    }
  });
}

void TfrmTermRead::btnDownloadClick() {
  Busy([this] {
    if (Msg.Type != kListBin) {
      ShowMessageBox(this, "Nachricht ist keine Datei!", kApplicationTitle, TMsgIcon::Error);
      return;
    }
    // The entry is marked before the handshake starts, using the area and number of the message on
    // display.
    MarkEntry(Msg.To, Msg.Nr, true);
    DownloadFileHandshake(termcfg::DownloadDirectory, "", -1);
  });
}

// Prints what the window shows, so text fetched with btnMore is included, and text not yet fetched
// is not.
void TfrmTermRead::Drucken1Click() {
  QStringList lines = PrintHeader("Von    : ", labFrom->text(), labSubj->text(), labDateMsg->text());
  lines += editAll->toPlainText().split('\n');
  if (!PrintMessageLines(lines)) ShowMessageBox(this, "Drucken nicht möglich!", kApplicationTitle, TMsgIcon::Error);
}

void TfrmTermRead::btnQuoteAreaClick() {
  Busy([this] {
    // The area stands in both places, as recipient and as area. The private reply below puts the
    // sender in the first and keeps the area in the second. Without RunWriteMode nothing happens.
    if (RunWriteMode) RunWriteMode(Msg.To, Msg.To, Msg.Nr, false);
  });
}

void TfrmTermRead::btnQuotePMClick() {
  Busy([this] {
    if (RunWriteMode) RunWriteMode(Msg.From, Msg.To, Msg.Nr, true);
  });
}

// Escape in the text field closes the window only when no exchange runs. It is consumed in either
// case, so that it does not travel on to the dialog and close it there.
bool TfrmTermRead::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (!ReadBusy) reject();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zc
