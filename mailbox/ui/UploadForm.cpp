/*
 * Lets the user describe and store files the mailbox has received. UploadMode hands
 * UploadExchanges two hooks, one to choose a local file and one to describe a received file, and
 * that function decides when each is called. Describe fills the window and blocks in its modal
 * loop until a button or key closes it; the save itself is sent from inside that loop. UplEom
 * carries the abort choice back to the hook's caller, and UplBusy guards the window while a save
 * runs.
 */
#include "mailbox/ui/UploadForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/SessionTexts.h"
#include "app/Settings.h"
#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/TermFonts.h"
#include "connection/ui/MessageBox.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ShortExchanges.h"
#include "mailbox/UploadFiles.h"
#include "mailbox/Windows1252.h"
#include "mailbox/ui/LineWindow.h"

namespace zc {

TfrmTermUpl* frmTermUpl = nullptr;

namespace {

constexpr int kDesignWidth = 461, kDesignHeight = 236;

QString Q(const std::string& win1252) { return QString::fromStdString(Win1252ToUtf8(win1252)); }

QLabel* Caption(QWidget* parent, const char* text) {
  auto* c = new QLabel(text, parent);
  QFont bold = c->font();
  bold.setBold(true);
  c->setFont(bold);
  return c;
}

// The field's lines as a memo holds them: none when empty, no empty line
// after a last line break.
std::vector<std::string> FieldLines(const QString& text) {
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  QStringList parts = text.split('\n');
  // Only one trailing part is dropped: "a\n\n" splits into "a", "" and "" and yields two lines,
  // while "\n" yields one empty line.
  if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
  for (const QString& p : parts) lines.push_back(Utf8ToWin1252(p.toStdString()));
  return lines;
}

}  // namespace

TfrmTermUpl::TfrmTermUpl(QWidget* parent) : TMailboxWindow(parent, "UplFile", 1000) {
  setObjectName("frmTermUpl");
  setWindowTitle("Datei speichern");
  setSizeGripEnabled(true);

  auto* labFile = Caption(this, "&Dateiname:");
  labFile->setObjectName("labFile");
  edFile = new QLineEdit(this);
  edFile->setObjectName("edFile");
  // FILE: and the name within a record line.
  edFile->setMaxLength(static_cast<int>(kMaxDescription));
  labFile->setBuddy(edFile);
  edFile->installEventFilter(this);
  auto* capBytes = Caption(this, "Bytes:");
  capBytes->setObjectName("capBytes");
  labBytes = new QLabel(this);
  labBytes->setObjectName("labBytes");
  labBytes->setTextFormat(Qt::PlainText);
  auto* capDate = Caption(this, "Datum:");
  capDate->setObjectName("capDate");
  labDate = new QLabel(this);
  labDate->setObjectName("labDate");
  labDate->setTextFormat(Qt::PlainText);

  gboxDesc = new QGroupBox("&Beschreibung:", this);
  gboxDesc->setObjectName("gboxDesc");
  auto* gl = new QVBoxLayout(gboxDesc);
  gl->setContentsMargins(6, 4, 6, 6);
  editAll = new QPlainTextEdit(gboxDesc);
  editAll->setObjectName("editAll");
  editAll->setLineWrapMode(QPlainTextEdit::NoWrap);
  editAll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  editAll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab must leave the field, or the tab order set below would end here.
  editAll->setTabChangesFocus(true);
  editAll->installEventFilter(this);
  gl->addWidget(editAll);
  // The count of removed characters is ignored, as only added text is cut back.
  connect(editAll->document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { KeepDescriptionWithinLimit(position, added); });

  panButtons = new QWidget(this);
  panButtons->setObjectName("panButtons");
  auto button = [this](const char* name, const char* text, void (TfrmTermUpl::*click)()) {
    return StripButton(this, panButtons, name, text, click);
  };
  btnAbort = button("btnAbort", "&Abbruch", &TfrmTermUpl::btnAbortClick);
  btnSkip = button("btnSkip", "Datei &nicht speichern", &TfrmTermUpl::btnSkipClick);
  btnSave = button("btnSave", "&Speichern", &TfrmTermUpl::btnSaveClick);

  // FormCreate
  LoadPlacement(kDesignWidth, kDesignHeight);
  setTabOrder(edFile, editAll);
  setTabOrder(editAll, btnAbort);
  setTabOrder(btnAbort, btnSkip);
  setTabOrder(btnSkip, btnSave);
  edFile->setFocus();
}

TfrmTermUpl::~TfrmTermUpl() {
  if (frmTermUpl == this) frmTermUpl = nullptr;
}

// The captions have no members and are found by the object names given in the constructor.
// Changing a name there without changing it here would dereference null.
void TfrmTermUpl::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width(), h = height();
  const int eh = edFile->sizeHint().height();
  findChild<QLabel*>("labFile")->setGeometry(8, 8, 82, eh);
  edFile->setGeometry(92, 8, w - 100, eh);
  const int ry = 12 + eh;
  findChild<QLabel*>("capBytes")->setGeometry(8, ry, 82, 18);
  labBytes->setGeometry(92, ry, 114, 18);
  findChild<QLabel*>("capDate")->setGeometry(214, ry, 50, 18);
  labDate->setGeometry(266, ry, w - 274, 18);
  const int gy = ry + 22;
  const int by = h - 35;
  gboxDesc->setGeometry(4, gy, w - 8, by - 2 - gy);
  panButtons->setGeometry(0, by, w, 35);
  // Save and skip keep to the right edge of the strip.
  const int pw = panButtons->width();
  // Measured from the right edge: at a width of 461, skip covers 236 to 366 and save 371 to 453,
  // which leaves 8 pixels.
  btnAbort->setGeometry(8, 4, 75, 25);
  btnSkip->setGeometry(pw - 225, 4, 130, 25);
  btnSave->setGeometry(pw - 90, 4, 82, 25);
}

std::string TfrmTermUpl::Description() const { return DescriptionOf(FieldLines(editAll->toPlainText())); }

// Runs after each change of the document. Removing text changes the document again, so trimming_
// keeps the nested call out.
void TfrmTermUpl::KeepDescriptionWithinLimit(int position, int added) {
  if (trimming_ || added <= 0) return;
  // What was just typed or pasted is cut back until the description fits,
  // as an edit with a length limit does.
  trimming_ = true;
  QTextDocument* doc = editAll->document();
  // An insert into an empty field may count the last paragraph's end too.
  int end = std::min(position + added, doc->characterCount() - 1);
  // Suppose the insert spans 100 to 120 and the description is 5 too long: 115 to 120 is removed
  // and end becomes 115. The size is that of the outgoing description, not a count of document
  // characters, so it is measured again after each cut. The loop stops at position at the latest,
  // leaving text before the insert untouched.
  for (;;) {
    const std::size_t size = Description().size();
    if (size <= kMaxDescription || end <= position) break;
    int start = std::max(position, end - static_cast<int>(size - kMaxDescription));
    // A cut between the two halves of a surrogate pair would leave a broken character, so the high
    // half goes too.
    if (start > position && doc->characterAt(start).isLowSurrogate()) --start;
    QTextCursor c(doc);
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    end = start;
  }
  trimming_ = false;
}

// Runs the whole upload and returns the result of UploadExchanges. The hooks capture this window
// and serve only for that call. Timer1 runs throughout, including while the user is choosing a
// file or typing.
bool TfrmTermUpl::UploadMode(const std::string& area) {
  Timer1.start();
  UplBusy = false;
  UplLines = NewLineList();
  UplLines->Sorted = false;
  editAll->setFont(ClientQFont(termcfg::ClientFont));
  TUploadHooks hooks;
  hooks.ChooseFile = [this] {
    // The upload window may not be open yet at this point, so the dialog belongs to the active
    // window, or else to this window's parent.
    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : parentWidget();
    return AskFileName(parent, TFileDialogKind::Open, "");
  };
  hooks.Describe = [this](const TNextFile& f) { return Describe(f); };
  const bool result = UploadExchanges(area, hooks);
  UplLines.reset();
  Timer1.stop();
  return result;
}

// Returns true only if the abort button was used for this file. UplEom is reset before each run,
// so saving, skipping and Escape all return false, and an earlier abort does not carry over.
bool TfrmTermUpl::Describe(const TNextFile& f) {
  editAll->clear();
  edFile->setText(Q(f.File));
  labDate->setText(Q(f.Date));
  labBytes->setText(Q(f.LenText));
  UplTo = f.To;
  UplLen = f.Len;
  UplFile = f.File;
  UplEom = false;
  edFile->setFocus();
  RunModal(*this);
  return UplEom;
}

// Sends the name as it now stands in the field, which the user may have edited, not the UplFile
// received. UplBusy makes further clicks on save or skip do nothing during the exchange. Success
// and failure differ in the message shown; both then close the window.
void TfrmTermUpl::btnSaveClick() {
  if (UplBusy) return;
  UplBusy = true;
  UplLines = DescriptionRecord(UplTo, Utf8ToWin1252(edFile->text().toStdString()), Description());
  const bool saved = SaveMessageRecord(*UplLines);
  if (saved)
    ShowMessageBox(this, "Nachricht gespeichert", kApplicationTitle, TMsgIcon::Information);
  else
    ShowMessageBox(this, "Fehler beim Speichern!", kApplicationTitle, TMsgIcon::Error);
  // Cleared first: closing after the exchange has nothing left to ask.
  UplBusy = false;
  QDialog::accept();
}

// Skipping leaves UplEom false, which tells it apart from an abort.
void TfrmTermUpl::btnSkipClick() {
  if (UplBusy) return;
  if (ShowMessageBox(this, "Datei wirklich nicht Speichern?", kApplicationTitle, TMsgIcon::Question,
                     TMsgButtons::YesNo) == TMsgResult::Yes)
    QDialog::reject();
}

void TfrmTermUpl::btnAbortClick() {
  UplEom = true;
  reject();
}

// Covers Escape while the name or description field has the focus; keyPressEvent does the same for
// keys that reach the window itself.
bool TfrmTermUpl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // FormKeyPress: ESC closes unless the save exchange runs.
    if (!UplBusy) QDialog::reject();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmTermUpl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // QDialog's own handling of Escape would call the virtual reject() and so ask the user during
    // a save; here the key is simply ignored then.
    if (!UplBusy) QDialog::reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The question is put only while a save runs; otherwise closing is allowed at once.
bool TfrmTermUpl::MayClose() { return !UplBusy || AskCloseWhileBusy(this); }

// Also the window's close box: QDialog's close event comes here.
void TfrmTermUpl::reject() {
  if (MayClose()) QDialog::reject();
}

// Gives false without starting anything when the window does not exist.
bool RunUploadMode(const std::string& area) { return frmTermUpl && frmTermUpl->UploadMode(area); }

}  // namespace zc
