/*
 * Runs one write dialogue with the mailbox, from the request for a proposal to the stored message.
 * WriteMode() sends the request, fills the fields from the reply and holds the window modal;
 * meanwhile the buttons work on the fields. Saving goes through Save(), which turns the fields
 * into one record and, when a file was chosen, uploads that first. WriteBusy is the shared lock:
 * it is set for the length of a save, turns away further save and file clicks, and makes closing
 * ask first.
 */
#include "mailbox/ui/WriteForm.h"

#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>

#include "app/SessionTexts.h"
#include "app/Settings.h"
#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/TermFonts.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"
#include "mailbox/Windows1252.h"
#include "mailbox/WriteMessage.h"
#include "mailbox/strings/StringRoutines.h"
#include "mailbox/ui/LineWindow.h"
#include "mailbox/ui/MessagePrint.h"

namespace zc {

TfrmTermWrite* frmTermWrite = nullptr;

namespace {

constexpr int kDesignWidth = 530, kDesignHeight = 361;

// Strings to and from the line are Windows-1252, Qt's are Unicode. Text passes through Q on its
// way into a field and through W on its way into a record; WriteTo stays in Windows-1252.
QString Q(const std::string& win1252) { return QString::fromStdString(Win1252ToUtf8(win1252)); }
std::string W(const QString& text) { return Utf8ToWin1252(text.toStdString()); }

}  // namespace

TfrmTermWrite::TfrmTermWrite(QWidget* parent) : TMailboxWindow(parent, "WriteMsg", 3000) {
  setObjectName("frmTermWrite");
  setWindowTitle("Nachrichten Schreiben");
  setSizeGripEnabled(true);

  // Returns label and field in the order the std::tie calls below expect. The event filter lets
  // eventFilter() see Escape while the field has the focus.
  auto edit = [this](const char* name, const char* caption, int maxLength) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // What fits behind the keyword of its line.
    e->setMaxLength(maxLength);
    e->installEventFilter(this);
    auto* l = new QLabel(caption, this);
    l->setBuddy(e);
    return std::make_pair(l, e);
  };
  std::tie(labEMP, edEMP) = edit("edEMP", "&Empfänger:", 252);
  std::tie(labKOP, edKOP) = edit("edKOP", "&Kopie:", 252);
  std::tie(labSubj, edSubj) = edit("edSubj", "&Betreff:", 250);

  editAll = new QPlainTextEdit(this);
  editAll->setObjectName("editAll");
  editAll->setLineWrapMode(QPlainTextEdit::NoWrap);
  editAll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editAll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editAll->installEventFilter(this);

  panButtons = new QWidget(this);
  panButtons->setObjectName("panButtons");
  auto button = [this](const char* name, const char* text, void (TfrmTermWrite::*click)()) {
    return StripButton(this, panButtons, name, text, click);
  };
  btnAbort = button("btnAbort", "&Abbruch", nullptr);
  // The slot is virtual, so the click lands in TfrmTermWrite::reject() and its question during a
  // save.
  connect(btnAbort, &QPushButton::clicked, this, &QDialog::reject);
  BitBtn1 = button("BitBtn1", "Drucken", &TfrmTermWrite::BitBtn1Click);
  btnFile = button("btnFile", "&Datei senden", &TfrmTermWrite::btnFileClick);
  btnSave = button("btnSave", "&Speichern", &TfrmTermWrite::btnSaveClick);

  setTabOrder(edEMP, edKOP);
  setTabOrder(edKOP, edSubj);
  setTabOrder(edSubj, editAll);

  // Comes last because a change of size runs resizeEvent(), which uses the controls created above.
  LoadPlacement(kDesignWidth, kDesignHeight);
}

TfrmTermWrite::~TfrmTermWrite() {
  if (frmTermWrite == this) frmTermWrite = nullptr;
}

// Recipient and copy share the first row, split at half the width. At w = 530, half is 265: edEMP
// covers 88 to 261, labKOP starts at 269, and edKOP covers 317 to 522, leaving 8 at the right
// edge.
void TfrmTermWrite::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width(), h = height();
  const int eh = edEMP->sizeHint().height(), lw = 80;
  const int half = w / 2;
  labEMP->setGeometry(8, 8, lw, eh);
  edEMP->setGeometry(8 + lw, 8, half - 12 - lw, eh);
  labKOP->setGeometry(half + 4, 8, 48, eh);
  edKOP->setGeometry(half + 52, 8, w - half - 60, eh);
  labSubj->setGeometry(8, 12 + eh, lw, eh);
  edSubj->setGeometry(8 + lw, 12 + eh, w - 16 - lw, eh);
  const int strip = 37, top = 16 + 2 * eh;
  editAll->setGeometry(4, top, w - 8, h - strip - top);
  panButtons->setGeometry(0, h - strip, w, strip);
  btnAbort->setGeometry(8, 6, 80, 25);
  BitBtn1->setGeometry(92, 6, 80, 25);
  // Sending and saving keep to the right edge.
  btnFile->setGeometry(w - 192, 6, 99, 25);
  btnSave->setGeometry(w - 89, 6, 81, 25);
}

// Fields, AttachedFile and WriteBusy are reset first, so nothing of an earlier message carries
// over. A failed send, a missing reply or a Nak gives false without opening the window; leaving
// the window without saving still gives true.
bool TfrmTermWrite::WriteMode(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm) {
  WriteBusy = false;
  Timer1.start();
  editAll->clear();
  editAll->setFont(ClientQFont(termcfg::ClientFont));
  edEMP->setFocus();
  WriteLines = NewLineList();
  WriteLines->Sorted = false;
  WriteTo = RecipientName(recipient);
  AttachedFile.clear();
  edEMP->setText(Q(WriteTo));
  edSubj->clear();
  edKOP->clear();
  bool result = false;
  if (SendRecord(WriteRequest(recipient, area, nr, pm)) && ReceiveRecordMs(*WriteLines, MailboxTimes.ReplySilenceMs)) {
    const TWriteProposal p = CollectProposal(*WriteLines, WriteTo);
    if (p.Nak) {
      ShowMessageBox(this, "Schreiben nicht möglich!", kApplicationTitle, TMsgIcon::Error);
    } else {
      // The mailbox's reply decides the recipient, which may differ from the one passed in.
      WriteTo = p.To;
      edEMP->setText(Q(WriteTo));
      edSubj->setText(Q(p.Subj));
      QString text;
      for (std::size_t i = 0; i < p.Text.size(); ++i) {
        // Breaks go between lines only: three lines get two breaks, and an empty proposal leaves
        // the editor empty.
        if (i) text += '\n';
        text += Q(p.Text[i]);
      }
      editAll->setPlainText(text);
      edEMP->setFocus();
      RunModal(*this);
      // After an abort the command mode is not exited from here.
      if (!Aborted()) ExitCommandMode();
      result = true;
    }
  }
  WriteLines.reset();
  Timer1.stop();
  return result;
}

// A failed upload returns before a record is built, so no message is stored that names a file the
// mailbox lacks. For a file, m.Text stays empty and m.File holds just the last part of the path:
// "/tmp/a.txt" gives "a.txt".
bool TfrmTermWrite::Save() {
  TWriteMessage m;
  m.To = W(edEMP->text());
  m.Copy = W(edKOP->text());
  m.Subj = W(edSubj->text());
  if (!AttachedFile.empty()) {
    m.File = std::filesystem::path(AttachedFile).filename().string();
    if (!UploadFileHandshake(AttachedFile)) return false;
  } else {
    m.Text = EditorLines(W(editAll->toPlainText()));
  }
  auto record = NewLineList();
  BuildMessageRecord(m, *record);
  return SaveMessageRecord(*record);
}

void TfrmTermWrite::btnSaveClick() {
  if (WriteBusy) return;
  // Set before the first message box, so a click arriving while a box or Save() runs returns at
  // once. Each way out has to clear it again, or the window would refuse every later save.
  WriteBusy = true;
  if (TrimStr(edEMP->text().toStdString()).empty()) {
    ShowMessageBox(this, "Bitte Empfänger eingeben!", kApplicationTitle, TMsgIcon::Error);
    edEMP->setFocus();
    WriteBusy = false;
    return;
  }
  if (Save()) {
    ShowMessageBox(this, "Nachricht gespeichert", kApplicationTitle, TMsgIcon::Information);
    WriteBusy = false;
    QDialog::accept();
    return;
  }
  ShowMessageBox(this, "Fehler beim Speichern!", kApplicationTitle, TMsgIcon::Error);
  WriteBusy = false;
  // The text stays for another try, unless the line or the user ended the mode.
  if (Aborted()) QDialog::reject();
}

void TfrmTermWrite::btnFileClick() {
  if (WriteBusy) return;
  const std::string path = AskFileName(this, TFileDialogKind::Open, "Datei senden");
  if (path.empty()) return;
  // Only the choice is recorded here; the upload waits for Save(). The note replaces whatever was
  // typed in the editor.
  AttachedFile = path;
  editAll->setPlainText("\nDatei: " + QString::fromStdString(path) + " versandt");
}

void TfrmTermWrite::BitBtn1Click() {
  QStringList lines = PrintHeader("An     : ", edEMP->text(), edSubj->text(),
                                  QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
  // split() keeps empty entries, so blank lines of the message are printed too.
  lines += editAll->toPlainText().split('\n');
  if (!PrintMessageLines(lines)) ShowMessageBox(this, "Drucken nicht möglich!", kApplicationTitle, TMsgIcon::Error);
}

bool TfrmTermWrite::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // The qualified call skips the override and its question. During a save Escape is swallowed
    // without effect, since true ends the event here.
    if (!WriteBusy) QDialog::reject();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The user is asked only while a save runs; otherwise the window closes at once.
bool TfrmTermWrite::MayClose() { return !WriteBusy || AskCloseWhileBusy(this); }

void TfrmTermWrite::reject() {
  if (MayClose()) QDialog::reject();
}

}  // namespace zc
