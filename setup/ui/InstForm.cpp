/*
 * Leads the user through the installation as a row of pages driven by the counter FPage.
 * btnFwdClick checks the page being left, advances FPage and calls ShowPage; showing page 5 runs
 * the whole installation before ShowPage returns, and the click handler then calls itself to move
 * on. FormCreate has to succeed before the pages are used, since it sets the source folder, target
 * and space limit. The installer made on page 5 is kept for the port, menu and version steps that
 * follow. Because Idle handles window events during long work, closing_ tells handlers still on
 * the stack that Finish has ended the dialog.
 */
#include "setup/ui/InstForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdlib>

#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "setup/SetupFiles.h"
#include "setup/SetupInf.h"
#include "setup/SetupTools.h"
#include "setup/ui/SetupForm.h"
#include "setup/ui/SmallForms.h"
#include "setup/ui/ZcPortCombo.h"

namespace zc::setup {

namespace {

constexpr const char* kCaption = "Setup";

QLabel* Text(const char* text) { return new QLabel(QString::fromUtf8(text)); }

// The layout makes the panel the parent of the widgets, which then go with it. The stretch at the
// end keeps them at the top.
QWidget* Panel(const char* name, std::initializer_list<QWidget*> widgets) {
  auto* panel = new QWidget;
  panel->setObjectName(QString::fromUtf8(name));
  auto* l = new QVBoxLayout(panel);
  for (QWidget* w : widgets) l->addWidget(w);
  l->addStretch();
  return panel;
}

// Runs waiting window events for at most 10 ms. Handlers can therefore be entered in the middle of
// an installation, which is why buttons are switched off and FPage and closing_ are tested.
void Idle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

// A relative XDG_DATA_HOME is ignored, as the XDG rules ask. With "/data" the result is
// "/data/zubterm/"; without it and with HOME "/home/user" it is
// "/home/user/.local/share/zubterm/"; with neither, the folder lies below /tmp.
std::string DefaultTarget() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string base =
      data && *data == '/' ? std::string(data) : std::string(home && *home ? home : "/tmp") + "/.local/share";
  return base + "/zubterm/";
}

}  // namespace

TInstForm::TInstForm(TSetupForm* setupForm, QWidget* parent) : QDialog(parent), setupForm_(setupForm) {
  setWindowTitle(QString::fromUtf8(kCaption));
  btnBack = new QPushButton(QStringLiteral("<< Zurück"));
  btnFwd = new QPushButton(QStringLiteral("Weiter >>"));
  btnAbort = new QPushButton(QStringLiteral("Abbruch"));
  btnFwd->setDefault(true);

  labInstTo = new QLabel;
  labInstTo->setFrameShape(QFrame::StyledPanel);
  labInstTo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnChangeDir = new QPushButton(QStringLiteral("Auswahl"));
  ChkUpdWin = new QCheckBox(QStringLiteral("Update von ZubTerm"));
  edName = new QLineEdit;
  UpdMemo = new QPlainTextEdit;
  UpdMemo->setReadOnly(true);
  progInst = new QProgressBar;
  progPack = new QProgressBar;
  for (QProgressBar* b : {progInst, progPack}) {
    b->setRange(0, 100);
    b->setValue(0);
  }
  listInst = new QListWidget;
  cmbPortTapi = new TZcPortCombo;
  labPortNote = new QLabel;
  labPortNote->setObjectName(QStringLiteral("labPortNote"));
  labPortNote->setWordWrap(true);
  labPortNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  labPortNote->hide();

  auto* targetRow = new QWidget;
  auto* tr = new QHBoxLayout(targetRow);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->addWidget(labInstTo, 1);
  tr->addWidget(btnChangeDir);
  auto* nameRow = new QWidget;
  auto* nr = new QHBoxLayout(nameRow);
  nr->setContentsMargins(0, 0, 0, 0);
  nr->addWidget(Text("Name:"));
  nr->addWidget(edName, 1);

  // The keys are page numbers, not positions in the stack. There is no 7, which btnFwdClick only
  // passes through, and 99 holds the update notes shown in place of page 3.
  panels_[1] = Panel("panInst1", {Text("Willkommen beim Setup von ZubTerm!"), Text(""),
                                  Text("Dieses Programm installiert ZubTerm auf Ihrem Rechner."),
                                  Text("Klicken Sie auf \"Weiter >>\", um fortzufahren.")});
  panels_[2] = Panel("panInst3", {Text("Wählen Sie   nun  das  Verzeichnis,  in das  ZubTerm  installiert"),
                                  Text("werden  soll."), Text("Installation nach:"), targetRow, Text(""),
                                  Text("Wollen Sie ein vorhandenes ZubTerm f. Windows auf den aktu-"),
                                  Text("ellen Stand bringen? Dann wählen Sie diese Option!"), ChkUpdWin});
  panels_[3] = Panel("panInst2", {Text("Bitte geben Sie nun Ihren Namen bzw. Ihren Firmennamen ein"), nameRow});
  panels_[99] = Panel("panInst9", {Text("Wichtige Updatehinweise!"), Text("Bitte Lesen:"), UpdMemo});
  panels_[4] = Panel("panInst5", {Text("Nun wird  mit dem  Kopieren  der  Installationsdaten  begonnen."),
                                  Text("Dieses  kann je  nach  Rechnergeschwindigkeit einige Minuten"),
                                  Text("dauern......")});
  panels_[5] = Panel("panInst6", {Text("Installations-Fortschritt:"), progInst, Text("Installations-Protokoll:"),
                                  listInst, Text("Dekompressionsfortschritt:"), progPack});
  panels_[6] = Panel("panInst7", {Text("Das kopieren der Daten ist nun abgeschlossen. Bitte wählen Sie"),
                                  Text("nun die Schnittstelle, an der Ihr Modem angeschlossen ist."),
                                  Text("Schnittstelle für Modem:"), cmbPortTapi, labPortNote});
  panels_[8] = Panel("panInst8", {Text("Die Installation ist nun abgeschlossen.")});

  pages_ = new QStackedWidget;
  for (auto& [n, p] : panels_) pages_->addWidget(p);
  auto* picture = new QLabel;
  picture->setPixmap(SetupPicture(150, 300));
  picture->setAlignment(Qt::AlignTop);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(pages_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnBack);
  buttons->addWidget(btnFwd);
  buttons->addSpacing(16);
  buttons->addWidget(btnAbort);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addLayout(buttons);
  setFixedSize(640, 400);

  connect(btnFwd, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btnFwdClick(); }); });
  connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
  connect(btnAbort, &QPushButton::clicked, this, [this] { btnAbortClick(); });
  connect(ChkUpdWin, &QCheckBox::clicked, this, [this] { ChkUpdWinClick(); });
  connect(btnChangeDir, &QPushButton::clicked, this, [this] { btnChangeDirClick(); });
  // The name field can also change while another page is visible, as when FormCreate clears it;
  // without the page test that would switch off Forward there.
  connect(edName, &QLineEdit::textChanged, this, [this] {
    if (VisiblePage() == 3) btnFwd->setEnabled(!edName->text().isEmpty());
  });
  // activated reports choices by the user only, so FillPortList calls UpdateSelection itself after
  // filling the list.
  connect(cmbPortTapi, &QComboBox::activated, this, [this] { cmbPortTapi->UpdateSelection(); });

  infoForm_ = new TInfoForm(this);
  pages_->setCurrentWidget(panels_[1]);
  btnBack->setEnabled(false);
}

TInstForm::~TInstForm() = default;

// False means that there is nothing to install from, and the user has already been told why. A
// missing file and one without setup's sections get different messages.
bool TInstForm::FormCreate() {
  FPage = 1;
  pages_->setCurrentWidget(panels_[1]);
  btnBack->setEnabled(false);
  progInst->setValue(0);
  progPack->setValue(0);
  FSourceDir = WithSlash(platform::ProgramFolder());
  FInfDir = FSourceDir;
  const std::string inf = platform::FindFileNoCase(FSourceDir, "SETUP.INF");
  const auto setupInf = FileExist(inf) ? TSetupInf::Load(inf) : std::nullopt;
  if (!setupInf) {
    ShowMessageBox(this, "SETUP.INF-Datei nicht vorhanden. Breche Installation ab", kCaption, TMsgIcon::Error);
    return false;
  }
  if (!setupInf->Readable()) {
    ShowMessageBox(this, "SETUP.INF-Datei nicht lesbar. Breche Installation ab", kCaption, TMsgIcon::Error);
    return false;
  }
  const TSetupMain main = setupInf->Main(DefaultTarget());
  labInstTo->setText(QString::fromStdString(main.target));
  if (setupForm_) setupForm_->SetTitle(QString::fromStdString(main.setupName));
  FMinBytes = main.minBytes;
  edName->clear();
  return true;
}

// The label's text is where the target is kept: FormCreate and SetTarget write it, and the space
// check, the plan and the update search read it here.
std::string TInstForm::Target() const { return labInstTo->text().toStdString(); }
bool TInstForm::UpdateMode() const { return ChkUpdWin->isChecked(); }

// Differs from FPage while the notes are open: this gives 99, FPage is 3.
int TInstForm::VisiblePage() const {
  for (const auto& [n, p] : panels_)
    if (pages_->currentWidget() == p) return n;
  return 0;
}

void TInstForm::SetTarget(const std::string& directory) {
  labInstTo->setText(QString::fromStdString(WithSlash(directory)));
  // What is installed there decides the update, so it is looked at again.
  if (UpdateMode()) ChkUpdWinClick();
}

// Accepts only numbers that have a panel. Buttons keep their state unless a case sets them, so
// Abort, switched off on page 5, stays off on page 6 as well.
void TInstForm::ShowPage(int page) {
  pages_->setCurrentWidget(panels_.at(page));
  btnBack->setEnabled(page != 1);
  switch (page) {
    case 1:
      btnFwd->setEnabled(true);
      break;
    case 2:
      btnFwd->setEnabled(true);
      btnFwd->setFocus();
      break;
    case 3:
      edName->setFocus();
      btnFwd->setEnabled(!edName->text().isEmpty());
      break;
    case 4:
      btnFwd->setEnabled(true);
      break;
    case 5:
      // Switched off before InstallFiles, whose log lines let window events through; a click on
      // Back or Forward would otherwise change the page under the running installation.
      btnBack->setEnabled(false);
      btnAbort->setEnabled(false);
      btnFwd->setEnabled(false);
      InstallFiles();
      // After Finish the dialog is already closing, so Forward stays off.
      if (!closing_) btnFwd->setEnabled(true);
      break;
    case 6:
      btnFwd->setFocus();
      btnBack->setEnabled(false);
      FillPortList();
      break;
    case 8:
      btnAbort->setEnabled(false);
      btnBack->setEnabled(false);
      btnFwd->setText(QStringLiteral("Fertig!"));
      btnFwd->setEnabled(true);
      break;
    case 99:
      btnAbort->setEnabled(true);
      btnBack->setEnabled(true);
      btnFwd->setEnabled(true);
      break;
  }
}

// Forward stays off until every port has been tried.
void TInstForm::FillPortList() {
  btnFwd->setEnabled(false);
  cmbPortTapi->FillList();
  cmbPortTapi->UpdateSelection();
  const std::string note = cmbPortTapi->SkippedText();
  labPortNote->setText(QString::fromStdString(note));
  labPortNote->setVisible(!note.empty());
  btnFwd->setEnabled(true);
}

// Collects the choices as they stand when page 5 starts. TInstallPlan is built once per installer,
// so later changes in the form do not reach it.
TInstallPlan TInstForm::Plan() const {
  TInstallPlan p;
  p.sourceDir = FSourceDir;
  p.infPath = platform::FindFileNoCase(FInfDir, "SETUP.INF");
  p.target = Target();
  p.settingsDir = WithSlash(platform::SettingsFolder());
  p.update = UpdateMode();
  p.foundVersion = FFoundVersion;
  return p;
}

// The hooks capture this form, and the installer that receives them belongs to it, so they must
// not be handed to anything that outlives the form.
TInstallHooks TInstForm::Hooks() {
  TInstallHooks h;
  h.log = [this](const std::string& t) { AddLog(t); };
  h.progress = [this](int v) { progInst->setValue(v); };
  // QProgressBar ignores values outside its range: 120 would leave the bar at its old place
  // instead of full.
  h.pack = [this](int v) { progPack->setValue(std::min(v, 100)); };
  h.confirm = [this](const std::string& t) {
    return ShowMessageBox(this, t, kCaption, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes;
  };
  h.error = [this](const std::string& t) { ShowMessageBox(this, t, kCaption, TMsgIcon::Error); };
  h.info = [this](const std::string& t) { ShowMessageBox(this, t, kCaption, TMsgIcon::Information); };
  h.idle = &Idle;
  return h;
}

void TInstForm::AddLog(const std::string& text) {
  listInst->addItem(QString::fromStdString(text));
  listInst->scrollToBottom();
  // Gives the list time to repaint and the user time to read. Each line costs about 100 ms, so 50
  // lines add some 5 seconds to an installation.
  SleepMs(100, &Idle);
}

// Ended and Incomplete both finish the dialog here; with another outcome it stays open and
// btnFwdClick goes on. Failures are copied after each installer step that may add some, since
// ReportFailures reads the copy.
void TInstForm::InstallFiles() {
  installer_ = std::make_unique<TInstaller>(Plan(), Hooks());
  const TInstallOutcome outcome = installer_->InstallFiles();
  failures_ = installer_->Failures();
  if (outcome == TInstallOutcome::Ended) {
    Finish(false);
  } else if (outcome == TInstallOutcome::Incomplete) {
    // The program is there, so the next run's update must find it to finish
    // what this one could not.
    if (!UpdateMode() && FileExist(Target() + kProgramFile)) {
      installer_->WriteVersion();
      failures_ = installer_->Failures();
    }
    ReportFailures();
    Finish(false);
  }
}

void TInstForm::ReportFailures() {
  std::string text = "Die Installation ist nicht vollständig:";
  for (const std::string& f : failures_) text += "\n- " + f;
  ShowMessageBox(this, text, kCaption, TMsgIcon::Error);
}

// closing_ is set first because closing the dialog can bring further events, which then pass
// without the abort question. The base class's reject is called by name, as this form's own is the
// handler for Escape.
void TInstForm::Finish(bool complete) {
  closing_ = true;
  completed_ = complete;
  if (complete)
    accept();
  else
    QDialog::reject();
}

// A new installation goes 1, 2, 3, 4, 5, 6, 8. An update shows 99 for 3 and leaves out 6. A check
// that fails returns before FPage changes, so the user stays on the page.
void TInstForm::btnFwdClick() {
  if (closing_) return;
  if (FPage == 1 && !HasFixedPitchFont()) ShowFontMissing(this);
  // A negative limit counts as 0. Cast directly, -1 would become 18446744073709551615 and no disk
  // would be large enough.
  if (FPage == 2 && DriveFree(Target()) < static_cast<std::uint64_t>(std::max<std::int64_t>(FMinBytes, 0))) {
    ShowMessageBox(this,
                   "Es werden mindestens " + std::to_string(FMinBytes) +
                       " Bytes Festplattenspeicher für die Installation benötigt!",
                   kCaption, TMsgIcon::Error);
    return;
  }
  if (FPage == 4 && ShowMessageBox(this,
                                   UpdateMode() ? "Mit dem Update der Windows-Version beginnen?"
                                                : "Mit der NEU-Installation beginnen?",
                                   kCaption, TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
    return;
  // An update keeps its port, so page 6 is skipped: FPage goes from 5 to 6 here, to 7 at the end
  // of the next block and to 8 below it, all in one call.
  if (FPage == 5 && UpdateMode()) ++FPage;
  if (FPage == 6) {
    if (!UpdateMode() && installer_) {
      installer_->SavePortSettings(cmbPortTapi->Choice());
      infoForm_->show();
      // Lets the notice appear and stay readable for half a second before the menu group is made.
      SleepMs(500, &Idle);
      installer_->CreateProgramGroup("");
      infoForm_->hide();
    }
    ++FPage;
  }
  if (FPage > 7) {
    Finish(true);
    return;
  }
  ++FPage;
  if (FPage == 8) {
    // A run counts as an installation of this version only when it is complete.
    if (installer_) {
      // The version is written before the failures are read, so that an error in writing it also
      // keeps the success message away.
      installer_->WriteVersion();
      failures_ = installer_->Failures();
    }
    if (!failures_.empty()) {
      ReportFailures();
      Finish(false);
      return;
    }
    ShowMessageBox(this, kSuccessText, kCaption, TMsgIcon::Information);
  }
  ShowPage(FPage == 3 && UpdateMode() ? 99 : FPage);
  // The installation has run inside ShowPage, so the step off page 5 needs no click. If Finish was
  // called meanwhile, there is no page left to go to.
  if (FPage == 5 && !closing_) btnFwdClick();
}

void TInstForm::btnBackClick() {
  // From page 6 on the files are in place and there is no way back.
  if (FPage > 5) return;
  if (FPage == 3 && UpdateMode()) --FPage;
  if (FPage >= 2) {
    --FPage;
    ShowPage(FPage);
  }
}

void TInstForm::btnAbortClick() {
  if (FPage == 5 || closing_) return;
  if (ShowMessageBox(this, "Installation wirklich abbrechen?", kCaption, TMsgIcon::Question, TMsgButtons::YesNo) ==
      TMsgResult::Yes)
    Finish(false);
}

void TInstForm::ChkUpdWinClick() {
  // Reset first, so a search that finds nothing, or a box switched off, leaves no version from an
  // earlier search for Plan to pick up.
  FFoundVersion = "XX";
  if (!ChkUpdWin->isChecked()) return;
  const auto inf = TSetupInf::Load(platform::FindFileNoCase(FInfDir, "SETUP.INF"));
  TUpdateFound found;
  if (inf) {
    const std::string installed = platform::GetPrivateProfileString("TervanTerminal", "Version", "", "ZUBTERM.INI");
    // Both the recorded version and the program in the chosen target count, so the answer can
    // change with the folder; SetTarget repeats the search for that reason.
    found = inf->DetectUpdate(installed, FileExist(Target() + kProgramFile));
  }
  if (found.found) {
    FFoundVersion = found.version;
    UpdMemo->clear();
    for (const std::string& line : found.notes) UpdMemo->appendPlainText(QString::fromStdString(line));
    ShowMessageBox(this, "ZubTerm für Windows V" + FFoundVersion + " gefunden!", kCaption, TMsgIcon::Information);
  } else {
    ShowMessageBox(this, "Keine bekannte ZubTerm für Windows Version gefunden!", kCaption, TMsgIcon::Error);
    // setChecked does not send clicked, so this does not start the search again.
    ChkUpdWin->setChecked(false);
  }
}

// The present target goes in as the starting value and the choice comes back in the same variable.
// A cancelled dialog leaves the label alone.
void TInstForm::btnChangeDirClick() {
  std::string dir = Target();
  if (ChooseDirectory(this, dir)) SetTarget(dir);
}

// Escape and the window's close button: nothing while the installation runs
// or the port is chosen, the abort question before, the end on the last page.
void TInstForm::reject() {
  if (closing_) {
    QDialog::reject();
    return;
  }
  if (FPage == 5 || FPage == 6 || FPage == 7) return;
  if (FPage == 8) {
    Finish(true);
    return;
  }
  btnAbortClick();
}

// The event is refused and reject decides instead, so the window's close button follows the same
// rules as Escape. Once closing_ is set the event has to be accepted, or the dialog could not go
// away.
void TInstForm::closeEvent(QCloseEvent* e) {
  if (closing_) {
    e->accept();
    return;
  }
  e->ignore();
  reject();
}

}  // namespace zc::setup
