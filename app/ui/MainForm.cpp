/*
 * Builds the main window, lays it out from computed pixel positions and passes the user's commands
 * on to the session, which holds the port, the modem and the protocol. The constructor only
 * creates and connects things; FormCreate then starts the session, opens the port and sizes the
 * window. Menu actions are the common path for commands, as tool buttons and hot keys trigger the
 * same QAction. In the other direction the session asks the window for messages, file names and
 * status texts. On the way out, FormClose saves the position and the destructor takes down the
 * window's components before the session.
 */
#include "app/ui/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include "app/Settings.h"
#include "app/SettingsWindows.h"
#include "app/ui/AboutForm.h"
#include "app/ui/BatchUploadForm.h"
#include "app/ui/BPlusResumeForm.h"
#include "app/ui/ComPortOptions.h"
#include "app/ui/ComSelectForm.h"
#include "app/ui/DialogKit.h"
#include "app/ui/DownloadDirectoryForm.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ProtocolSelectForm.h"
#include "app/MainLayout.h"
#include "app/SessionTexts.h"
#include "app/ui/TermFonts.h"
#include "app/TransferSettings.h"
#include "connection/ZcComPort.h"
#include "connection/tapi/ZcTapi.h"
#include "connection/modem/ui/DialerForm.h"
#include "connection/tapi/ui/TapiStatusDisplay.h"
#include "connection/ui/ZcStatLt.h"
#include "terminal/ZcEmulator.h"
#include "connection/modem/Modem.h"
#include "connection/records/ModemDatabase.h"
#include "connection/records/Phonebook.h"
#include "connection/ui/MessageBox.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "connection/records/ui/PhonebookEditor.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ZcProtocolLog.h"
#include "transfer/ui/ZcProtocolStatus.h"

namespace zc {

using namespace termcfg;

// Set by the constructor. The destructor clears it only if it still names the window being
// destroyed, so a window created later keeps its entry.
TMainForm* MainForm = nullptr;

namespace {

void Place(QWidget* w, const TLayoutRect& r) { w->setGeometry(r.Left, r.Top, r.Width, r.Height); }

QFrame* NewPanel(QWidget* parent, const char* name, QFrame::Shape shape = QFrame::NoFrame) {
  auto* p = new QFrame(parent);
  p->setObjectName(name);
  p->setFrameShape(shape);
  return p;
}

}  // namespace

// The members from ComPort on are initialised from the session, so session_ has to be constructed
// before them. The order of declaration in the class decides that, not the order of this list.
TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      session_(std::make_unique<TSession>(*this)),
      ComPort(session_->ComPort),
      Modem(session_->Modem),
      TapiDevice(session_->TapiDevice),
      ModemDatabase(session_->ModemDatabase),
      Phonebook(session_->Phonebook),
      Protocol(session_->Protocol),
      ProtocolLog(session_->ProtocolLog),
      CurrentModem(session_->CurrentModem),
      FCmdTransfer(session_->FCmdTransfer),
      FCmdTransferDone(session_->FCmdTransferDone),
      FClosing(session_->FClosing),
      FDialPending(session_->FDialPending),
      FHangupPending(session_->FHangupPending),
      FModemInitPending(session_->FModemInitPending),
      FBatchIndex(session_->FBatchIndex),
      FBatchFiles(session_->FBatchFiles),
      FZmodemTrigger(session_->FZmodemTrigger),
      FCmdTriggers(session_->FCmdTriggers),
      FUserTrigger(session_->FUserTrigger),
      FEmsiTrigger(session_->FEmsiTrigger),
      FUserName(session_->FUserName),
      FPassword(session_->FPassword),
      FSavedParity(session_->FSavedParity),
      FSavedDataBits(session_->FSavedDataBits),
      FSavedStopBits(session_->FSavedStopBits),
      UploadFileName(session_->UploadFileName) {
  MainForm = this;
  setObjectName("MainForm");
  setWindowTitle(kMainCaption);
  setProperty(kHelpPageProperty, "hauptfenster.html");  // F1
  QFont font("MS Sans Serif");
  // A size in pixels does not grow with the screen's DPI, which suits a layout that is computed in
  // pixels as well.
  font.setPixelSize(11);
  setFont(font);

  Client = new QWidget(this);
  Client->setObjectName("Client");
  setCentralWidget(Client);
  // The order matters: CreateMenus connects the tool buttons made by CreateToolbar, and
  // CreateComponents hands the lamps made by CreateBottom to the light controller.
  CreateToolbar();
  CreateBottom();
  CreateMenus();
  CreateComponents();
  ConnectButtons();
  LoginTimer = session_->LoginTimer;
  InstallHelpKeys();

  // Key events go to the child that has the focus, such as the terminal. A filter on the
  // application sees them before that child does.
  qApp->installEventFilter(this);
}

TMainForm::~TMainForm() {
  FClosing = true;  // a line closing now must not reopen
  qApp->removeEventFilter(this);
  // The window's components go first: they show the session's. The
  // telephony device does not hear of its status window's end.
  TapiDevice->SetStatusDisplay(nullptr);
  Components.DestroyComponents();
  session_.reset();
  if (MainForm == this) MainForm = nullptr;
}

// Creates the tool buttons from a table that also holds the address of the member to fill. The
// buttons do nothing yet: CreateMenus ties each one to its menu action.
void TMainForm::CreateToolbar() {
  Toolbar = NewPanel(Client, "Toolbar", QFrame::Box);
  struct Tool {
    QToolButton** button;
    const char* name;
    int left;
    const char* hint;
    QStyle::StandardPixmap pixmap;
  };
  const Tool tools[] = {
      {&DialBtn, "DialBtn", 0, "Mailbox anrufen", QStyle::SP_DriveNetIcon},
      {&HangupBtn, "HangupBtn", 55, "Modem auflegen", QStyle::SP_BrowserStop},
      {&UploadBtn, "UploadBtn", 114, "Datei zur Mailbox schicken", QStyle::SP_ArrowUp},
      {&DownloadBtn, "DownloadBtn", 169, "Dateien von Mailbox empfangen", QStyle::SP_ArrowDown},
      {&FontBtn, "FontBtn", 227, "Anzeigeschriftart ändern", QStyle::SP_FileDialogDetailedView},
      {&ParametersBtn, "ParametersBtn", 282, "Modemeinstellungen verändern", QStyle::SP_ComputerIcon},
      {&PhonebookBtn, "PhonebookBtn", 337, "Telefonbuch bearbeiten", QStyle::SP_FileDialogContentsView},
      {&CaptureBtn, "CaptureBtn", 392, "Terminalausgabe in Datei schreiben", QStyle::SP_DialogSaveButton},
  };
  for (const Tool& t : tools) {
    auto* b = new QToolButton(Toolbar);
    b->setObjectName(t.name);
    b->setGeometry(t.left, 2, 55, 39);
    b->setToolTip(t.hint);
    b->setIcon(style()->standardIcon(t.pixmap));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    // A click must not take the keyboard focus away from the terminal.
    b->setFocusPolicy(Qt::NoFocus);
    *t.button = b;
  }
}

// Creates the lower part of the window: function buttons, cursor buttons, lamps with labels and
// the status bar. The arrays are filled from index 1, matching the numbers in the object names.
// Most positions are left open here, since ArrangeControls sets them once the terminal's size is
// known.
void TMainForm::CreateBottom() {
  panDown = NewPanel(Client, "panDown");
  panMisc = NewPanel(panDown, "panMisc");
  BtnPanel = NewPanel(panMisc, "BtnPanel", QFrame::Panel);
  LightPanel = NewPanel(panMisc, "LightPanel");

  for (int i = 1; i <= 10; ++i) {
    auto* b = new QPushButton(BtnPanel);
    b->setObjectName(QString("btn%1").arg(i));
    // The button and its menu carry the same number, so either one leads to its slot in btn and
    // PopupMenu.
    b->setProperty("Tag", i);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor(0x80, 0, 0));  // maroon
    b->setPalette(pal);
    b->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(b);
    menu->setObjectName(QString("PopupMenu%1").arg(i));
    menu->setProperty("Tag", i);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal reports the point in the button's own coordinates, while popup() expects screen
    // coordinates.
    connect(b, &QWidget::customContextMenuRequested, menu, [b, menu](const QPoint& at) { menu->popup(b->mapToGlobal(at)); });
    btn[static_cast<std::size_t>(i)] = b;
    PopupMenu[static_cast<std::size_t>(i)] = menu;
  }
  struct Cursor {
    QPushButton** button;
    const char* name;
    const char* text;
    int top;
    int width;
  };
  const Cursor cursors[] = {{&BtnUp, "BtnUp", "↑", 1, 20},      {&BtnDown, "BtnDown", "↓", 20, 20},
                            {&BtnLeft, "BtnLeft", "←", 10, 20},  {&BtnRight, "BtnRight", "→", 10, 20},
                            {&BtnRet, "BtnRet", "Ret", 1, 28},   {&BtnEsc, "BtnEsc", "Esc", 20, 28}};
  for (const Cursor& c : cursors) {
    auto* b = new QPushButton(c.text, BtnPanel);
    b->setObjectName(c.name);
    // Only the top and the size are final. ArrangeControls moves the button sideways later and
    // keeps the y given here.
    b->setGeometry(0, c.top, c.width, 19);
    b->setFocusPolicy(Qt::NoFocus);
    *c.button = b;
  }

  // The empty first entry makes label k belong to lamp k: 3 is RXD here and in the light set of
  // CreateComponents. Changing the order means changing both.
  static const char* const kLabels[] = {"", "BRK", "ERR", "RXD", "TXD", "RI", "DCD", "DSR", "CTS"};
  QFont labelFont("Arial");
  labelFont.setPixelSize(11);
  for (int k = 1; k <= 8; ++k) {
    auto* l = new QLabel(kLabels[k], LightPanel);
    l->setObjectName(QString("SLab%1").arg(k));
    l->setFont(labelFont);
    SLab[static_cast<std::size_t>(k)] = l;
  }

  CreateLights();

  StatusBar = new QStatusBar(panDown);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  auto* p0 = new QLabel(StatusBar);
  // StatusPanel and SetStatusPanel find the labels by these names, built from "StatusPanel" and
  // the index. Under another name a text would be dropped without notice.
  p0->setObjectName("StatusPanel0");
  p0->setFixedWidth(120);
  p0->setFrameShape(QFrame::Panel);
  p0->setFrameShadow(QFrame::Sunken);
  auto* p1 = new QLabel(StatusBar);
  p1->setObjectName("StatusPanel1");
  p1->setMinimumWidth(50);
  p1->setFrameShape(QFrame::Panel);
  p1->setFrameShadow(QFrame::Sunken);
  StatusBar->addWidget(p0);
  StatusBar->addWidget(p1, 1);
}

void TMainForm::CreateLights() {
  for (int k = 1; k <= 8; ++k) {
    auto* lamp = new TZcStatusLight(LightPanel);
    lamp->setObjectName(QString("ZcStatusLight%1").arg(k));
    ZcStatusLight[static_cast<std::size_t>(k)] = lamp;
  }
}

// Creates a menu action that runs the given method through RunGuarded. Without a handler the item
// starts disabled, and the caller has to connect and enable it. The shortcut is not given to the
// QAction but kept in hotKeys_, where HotKeyAction looks it up.
QAction* TMainForm::AddItem(QMenu* menu, const char* caption, const char* shortcut, void (TMainForm::*handler)()) {
  QString text = QString::fromUtf8(caption);
  auto* a = new QAction(this);
  if (shortcut) {
    // Hot keys run through eventFilter, ahead of the menu bar's own letters
    // (Alt+D dials, though "&Datei" also owns D).
    QKeySequence key(QString::fromUtf8(shortcut));
    // Qt draws what follows a tab in the shortcut column of the menu, so the key is shown although
    // the action does not own it.
    text += "\t" + key.toString(QKeySequence::NativeText);
    hotKeys_.emplace_back(key, a);
  }
  a->setText(text);
  menu->addAction(a);
  if (handler)
    connect(a, &QAction::triggered, this, [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); });
  else
    a->setEnabled(false);
  return a;
}

// Builds the menus and then couples the tool buttons to their items. It needs the buttons to
// exist, because the pairs at the end copy their pointers.
void TMainForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  using F = TMainForm;

  FilesMenu = bar->addMenu("&Datei");
  UploadItem = AddItem(FilesMenu, "&Upload...", nullptr, &F::UploadItemClick);
  DownloadItem = AddItem(FilesMenu, "&Download...", nullptr, &F::DownloadItemClick);
  CaptureItem = AddItem(FilesMenu, "&Logfile...", "Alt+L", &F::CaptureItemClick);
  CaptureItem->setCheckable(true);
  FilesMenu->addSeparator();
  ExitItem = AddItem(FilesMenu, "&Beenden", "Alt+F4", &F::ExitItemClick);

  EditMenu = bar->addMenu("&Bearbeiten");
  CopyItem = AddItem(EditMenu, "&Kopieren", "Ctrl+Ins", &F::CopyItemClick);
  EditMenu->addSeparator();
  Usernamesenden1 = AddItem(EditMenu, "Username senden", "Alt+N", &F::Usernamesenden1Click);
  Passwortsenden1 = AddItem(EditMenu, "Passwort senden", "Alt+S", &F::Passwortsenden1Click);
  Bildschirmlschen1 = AddItem(EditMenu, "Bildschirm löschen", "Alt+C", &F::Bildschirmlschen1Click);

  Ansicht1 = bar->addMenu("Ansicht");
  Buttonleiste1 = AddItem(Ansicht1, "Symbolleiste", nullptr, &F::Buttonleiste1Click);
  Buttonleiste1->setCheckable(true);
  Funktionsleiste1 = AddItem(Ansicht1, "Schalterleiste", nullptr, &F::Funktionsleiste1Click);
  Funktionsleiste1->setCheckable(true);

  PreferencesMenu = bar->addMenu("&Einstellungen");
  TerminalFontItem = PreferencesMenu->addMenu("&Zeichensatz");
  Terminal1 = AddItem(TerminalFontItem, "Terminal", "Alt+Z", &F::TerminalFontItemClick);
  WindowsClient1 = AddItem(TerminalFontItem, "Windows-Client", "Alt+W", &F::WindowsClient1Click);
  EmulationItem = AddItem(PreferencesMenu, "&Emulation...", nullptr, &F::EmulationItemClick);
  ParametersItem = AddItem(PreferencesMenu, "&Schnittstelle", "Alt+P", &F::ParametersItemClick);
  TapiItem = AddItem(PreferencesMenu, "&Modemmanager starten", nullptr, &F::TapiItemClick);
  TapiItem->setVisible(false);
  DialerItem = AddItem(PreferencesMenu, "&Anwahl...", nullptr, &F::DialerItemClick);
  DirectoriesItem = AddItem(PreferencesMenu, "&Verzeichnisse...", nullptr, &F::DirectoriesItemClick);
  ModemItem = AddItem(PreferencesMenu, "&Modem...", "Alt+M", &F::ModemItemClick);
  ModemConfigItem = AddItem(PreferencesMenu, "Modem Schnelleinstellung", nullptr, &F::ModemConfigItemClick);
  ProtocolsMenu = PreferencesMenu->addMenu("&Protokolle");
  GeneralItem = AddItem(ProtocolsMenu, "&Allgemein", nullptr, &F::GeneralItemClick);
  ZmodemItem = AddItem(ProtocolsMenu, "&Zmodem...", nullptr, &F::ZmodemItemClick);
  KermitItem = AddItem(ProtocolsMenu, "&Kermit...", nullptr, &F::KermitItemClick);
  ASCIIItem = AddItem(ProtocolsMenu, "&ASCII...", nullptr, &F::ASCIIItemClick);
  BPlusItem = AddItem(ProtocolsMenu, "&B+...", nullptr, &F::BPlusItemClick);

  ModemMenu = bar->addMenu("&Modem");
  PhonebookItem = AddItem(ModemMenu, "&Telefonbuch", "Alt+B", &F::PhonebookItemClick);
  DialItem = AddItem(ModemMenu, "&Anwahl starten", "Alt+D", &F::DialItemClick);
  HangupItem = AddItem(ModemMenu, "&Auflegen", "Alt+H", &F::HangupItemClick);

  HiddenStuffItem = bar->addMenu("Hidden stuff");
  // Hiding the menu does not switch off its item: the key is matched against hotKeys_ and not
  // against the visible menus, so "Ins" works all the same.
  HiddenStuffItem->menuAction()->setVisible(false);
  // "Einf" enters and leaves scroll-back, as the item's hint tells the user.
  ScrollbackItem = AddItem(HiddenStuffItem, "Scrollback", "Ins", &F::ScrollbackToggleItemClick);

  Hilfe1 = bar->addMenu("&Hilfe");
  Inhalt1 = AddItem(Hilfe1, "&Inhalt", nullptr, nullptr);
  connect(Inhalt1, &QAction::triggered, this, [this] { ShowHelpContext(this, kHelpContents); });
  Suchen1 = AddItem(Hilfe1, "&Suchen...", nullptr, nullptr);
  connect(Suchen1, &QAction::triggered, this, [this] { ShowHelpCommand(this, kHelpFinder); });
  Hilfebenutzen1 = AddItem(Hilfe1, "&Hilfe benutzen", nullptr, nullptr);
  connect(Hilfebenutzen1, &QAction::triggered, this, [this] { ShowHelpCommand(this, kHelpHelpOnHelp); });
  Info1 = AddItem(Hilfe1, "In&fo...", nullptr, &F::AboutItemClick);
  // AddItem disabled these three because they came without a handler; their own connections were
  // made above.
  for (QAction* a : {Inhalt1, Suchen1, Hilfebenutzen1}) a->setEnabled(true);

  const std::pair<QToolButton*, QAction*> tools[] = {
      {DialBtn, DialItem},         {HangupBtn, HangupItem},         {UploadBtn, UploadItem},
      {DownloadBtn, DownloadItem}, {FontBtn, Terminal1},            {ParametersBtn, ParametersItem},
      {PhonebookBtn, PhonebookItem}, {CaptureBtn, CaptureItem}};
  for (auto [button, item] : tools) {
    // A click triggers the item itself, so button, menu and hot key run the same handler.
    connect(button, &QToolButton::clicked, item, &QAction::trigger);
    // Sets the state as it is now; the connection below only reports later changes. After that,
    // code that enables or disables an item need not think of its button.
    button->setEnabled(item->isEnabled());
    // Init-captures: clang 14 (the fuzz build) captures no structured binding.
    connect(item, &QAction::changed, button, [button = button, item = item] { button->setEnabled(item->isEnabled()); });
  }
}

// Creates the components that show or edit what the session holds and connects the two sides. They
// are registered with Components, which the destructor empties while the session's objects still
// exist. The terminal comes after the emulator because CreateTerminal passes the emulator on to
// it.
void TMainForm::CreateComponents() {
  Emulator = new TZcEmulator(&Components);
  Emulator->SetName("Emulator");
  CreateTerminal();

  StatusLights = new TZcSLController(&Components);
  StatusLights->SetName("StatusLights");
  StatusLights->SetComPort(ComPort);
  TLightSet lights;
  // The numbers follow the label table in CreateBottom, where 8 is CTS and 1 is BRK.
  lights.CTSLight = ZcStatusLight[8];
  lights.DSRLight = ZcStatusLight[7];
  lights.DCDLight = ZcStatusLight[6];
  lights.RINGLight = ZcStatusLight[5];
  lights.TXDLight = ZcStatusLight[4];
  lights.RXDLight = ZcStatusLight[3];
  lights.ERRORLight = ZcStatusLight[2];
  lights.BREAKLight = ZcStatusLight[1];
  StatusLights->SetLights(lights);

  DialerDialog = new TZcDialerDialog(&Components);
  DialerDialog->SetName("DialerDialog");
  DialerDialog->SetModem(Modem);

  TapiStatus = new TZcTapiStatus(&Components);
  TapiStatus->SetName("TapiStatus");
  TapiDevice->SetStatusDisplay(TapiStatus);

  PhonebookEditor = new TZcPhonebookEditor(&Components);
  PhonebookEditor->SetName("PhonebookEditor");
  PhonebookEditor->SetPhonebook(Phonebook);
  PhoneNumberSelector = new TZcPhoneNumberSelector(&Components);
  PhoneNumberSelector->SetName("PhoneNumberSelector");
  PhoneNumberSelector->SetPhonebook(Phonebook);

  ProtocolStatus = new TZcProtocolStatus(&Components);
  ProtocolStatus->SetName("ProtocolStatus");
  Protocol->SetStatusDisplay(ProtocolStatus);
  ProtocolStatus->SetProtocol(Protocol);  // what it shows, and what its "Abbruch" cancels
  // Above the terminal, not behind it; a mailbox window's download above
  // that window (it waits modally), never above the dialler's, which goes.
  ProtocolStatus->SetOwnerWindow(this);
  ProtocolStatus->OwnerWindowProc = [this]() -> QWidget* {
    QWidget* modal = QApplication::activeModalWidget();
    return FCmdTransfer && modal ? modal : this;
  };
  // The protocol reports through this callback; the answer goes back in the resume reference.
  Protocol->OnProtocolResume = [this](TZcCustomProtocol& cp, std::uint16_t& resume) { BPlusResume(cp, resume); };
  MainTerminal->SetProtocol(&session_->BPlusLink());
}

// Creates the terminal with Components as its owner and Client as its parent widget, then ties it
// to the port and the emulator. The size in cells and the font are set later, by FormCreate.
void TMainForm::CreateTerminal() {
  MainTerminal = new TZcBPTerminal(&Components, Client);
  MainTerminal->setObjectName("MainTerminal");
  MainTerminal->SetName("MainTerminal");
  MainTerminal->SetComPort(ComPort);
  MainTerminal->SetEmulator(Emulator);
  MainTerminal->SetBlinkTimeMs(550);
  MainTerminal->SetPersistentMarkOn(true);
  MainTerminal->SetHalfDuplex(false);
  MainTerminal->OnBPlusStart = [this](TZcCustomBPTerminal&) { RunGuarded(this, [this] { session_->BPlusStart(); }); };
}

// Second stage of the start, to be run after the constructor. If OpenComPort returns false, it
// stops there with false, and font, layout and banner are left out. An exception from OpenComPort
// is only shown, and the start goes on without the port.
bool TMainForm::FormCreate() {
  const TWindowPlacement pos = LoadMainPos();
  move(pos.Left, pos.Top);
  // -1 means that no size limit is known yet; resizeEvent then leaves the window alone until
  // ArrangeControls has worked one out.
  FMaxHeight = -1;
  FMaxWidth = -1;
  session_->StartUp();

  try {
    if (!OpenComPort()) return false;
  } catch (const std::exception& e) {
    ShowException(this, e);  // the port stays closed; the window comes up all the same
  }

  MainTerminal->SetFont(TerminalQFont(TermFont));
  MainTerminal->SetFontColor(TermFont.Rgb());
  // Going through 24 and 79 first makes the second call a real change even if the terminal already
  // stood at 25 rows or 80 columns.
  MainTerminal->SetDisplayRows(24);
  MainTerminal->SetDisplayRows(25);
  MainTerminal->SetDisplayColumns(79);
  MainTerminal->SetDisplayColumns(80);
  // A stored number above 3 becomes 1, the same fallback that the emulation dialog shows.
  Emulator->SetEmulatorType(static_cast<TEmulatorType>(TermEmulation <= 3 ? TermEmulation : 1));

  // Has to follow the font and the cell counts, since the layout starts from the size of the
  // terminal.
  ArrangeControls();

  session_->CompleteStartUp();

  SetStatusPanel(1, QString());
  ModemConfigItem->setEnabled(ModemDatabase->NumModems() > 0);
  for (int i = 1; i <= 10; ++i)
    btn[static_cast<std::size_t>(i)]->setText(QString::fromStdString(ButtonCaptions[static_cast<std::size_t>(i)]));
  MainTerminal->WriteString(StartBanner());

  if (QScreen* s = screen()) {
    const QRect avail = s->availableGeometry();
    // Compared with the frame, so the title bar counts as well, and with the area that the desktop
    // leaves free.
    if (avail.height() < frameGeometry().height() || avail.width() < frameGeometry().width())
      ShowMessageBox(this,
                     "Wenn die Schriftart bzw. das Fenster zu groß ist, dann stellen Sie mit dem \"Schrift\"-Schalter "
                     "den Zeichensatz \"Terminal\" mit der Größe \"6\" ein!",
                     kApplicationTitle, TMsgIcon::Information, TMsgButtons::Ok);
  }

  session_->OfferModemInit();
  return true;
}

// The window is built around a full screen of 80 by 25 cells, so this changes only with the font.
QSize TMainForm::TerminalSize() const { return MainTerminal->SizeForCells(80, 25); }

// Lays out the whole window again from the terminal's size and the two visibility settings. Call
// it after any change to the font, ToolbarVisible or ButtonBarVisible. It also sets the check
// marks of the two view items, so these follow the settings and not the click.
void TMainForm::ArrangeControls() {
  Toolbar->setVisible(ToolbarVisible);
  BtnPanel->setVisible(ButtonBarVisible);
  Buttonleiste1->setChecked(ToolbarVisible);
  Funktionsleiste1->setChecked(ButtonBarVisible);
  // Lifts the limits of the previous layout first. Otherwise a larger font or a bar shown again
  // would be cut back to the old size by the maximum or by resizeEvent.
  FMaxHeight = -1;
  FMaxWidth = -1;
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setMinimumSize(0, 0);

  const QSize term = TerminalSize();
  const TMainLayout l = ComputeMainLayout(term.width(), term.height(), ToolbarVisible, ButtonBarVisible);
  Place(Toolbar, l.Toolbar);
  Place(MainTerminal, l.Terminal);
  Place(panDown, l.PanDown);
  Place(panMisc, l.PanMisc);
  Place(BtnPanel, l.BtnPanel);
  Place(LightPanel, l.LightPanel);
  Place(StatusBar, l.StatusBar);
  // Only the horizontal place is computed; y stays as CreateBottom set it.
  BtnUp->move(l.BtnUpLeft, BtnUp->y());
  BtnDown->move(l.BtnDownLeft, BtnDown->y());
  BtnLeft->move(l.BtnLeftLeft, BtnLeft->y());
  BtnRight->move(l.BtnRightLeft, BtnRight->y());
  BtnRet->move(l.BtnRetLeft, BtnRet->y());
  BtnEsc->move(l.BtnEscLeft, BtnEsc->y());
  for (int i = 1; i <= 10; ++i)
    btn[static_cast<std::size_t>(i)]->setGeometry(l.FunctionLeft[static_cast<std::size_t>(i)], 1, l.FunctionWidth,
                                                  kButtonBarHeight - 2);
  for (int k = 1; k <= 8; ++k) {
    QLabel* lab = SLab[static_cast<std::size_t>(k)];
    // The pixel places assume the original font: the lamp starts after its
    // label's text, whatever the font, and keeps its right edge.
    const int labelLeft = l.LabelLeft[static_cast<std::size_t>(k)];
    // With a label at 10, a text 30 wide and a lamp planned from 35 to 55, the lamp moves to 10 +
    // 30 + 4 = 44 and keeps its right edge, so it is 11 wide. If no room is left, it still gets 4
    // pixels.
    const int textWidth = lab->fontMetrics().horizontalAdvance(lab->text());
    const int lampRight = l.LampLeft[static_cast<std::size_t>(k)] + std::max(l.LampWidth, 4);
    const int lampLeft = std::max(l.LampLeft[static_cast<std::size_t>(k)], labelLeft + textWidth + 4);
    lab->setGeometry(labelLeft, 1, textWidth + 2, kLampRowHeight - 2);
    ZcStatusLight[static_cast<std::size_t>(k)]->SetBounds(lampLeft, 3, std::max(lampRight - lampLeft, 4),
                                                          kLampRowHeight - 6);
  }

  // A menu bar reports itself invisible as long as its window is not shown. Its height is
  // therefore counted then too, or the first layout would come out too low.
  const int menuHeight = menuBar()->isVisible() || !isVisible() ? menuBar()->sizeHint().height() : 0;
  const QSize window(l.ClientWidth, l.ClientHeight + menuHeight);
  resize(window);
  move(OnScreen(x()), OnScreen(y()));
  // A saved position beyond the right or bottom edge (a smaller screen now).
  QScreen* s = QGuiApplication::screenAt(frameGeometry().center());
  // No screen contains the centre of the frame when the saved position lies outside them all; the
  // window's own screen is used then.
  if (!s) s = screen();
  if (s) {
    const QRect avail = s->availableGeometry();
    const QRect frame = frameGeometry();
    // Uses the frame's size, so that the borders and the title bar are taken into account along
    // with the contents.
    move(OnScreen(x(), frame.width(), avail.left(), avail.width()), OnScreen(y(), frame.height(), avail.top(), avail.height()));
  }
  // The limits are set last, after the window has reached its size. From here on the user can make
  // it smaller but not larger.
  FMaxHeight = window.height();
  FMaxWidth = window.width();
  setMaximumSize(window);
}

// Holds the window to the size found by ArrangeControls: with a limit of 640, a width of 700 is
// set back to 640. The resize causes another event, which finds nothing too large and ends there.
void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (FMaxHeight == -1) return;
  if (width() > FMaxWidth || height() > FMaxHeight)
    resize(std::min(width(), FMaxWidth), std::min(height(), FMaxHeight));
}

// Returns an empty text for an index without a label, the same as for a panel that shows nothing.
QString TMainForm::StatusPanel(int index) const {
  auto* l = StatusBar->findChild<QLabel*>(QString("StatusPanel%1").arg(index));
  return l ? l->text() : QString();
}

void TMainForm::SetStatusPanel(int index, const QString& text) {
  if (auto* l = StatusBar->findChild<QLabel*>(QString("StatusPanel%1").arg(index))) l->setText(text);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A transfer does not outlive its window.
  if (session_->TransferRunning()) Protocol->CancelProtocol();
  // Runs before the base class handles the event, while the window still has the position to be
  // saved.
  FormClose();
  QMainWindow::closeEvent(event);
}

// FClosing makes this run once: a second close event finds it set and leaves at once, so the
// settings are not freed again.
void TMainForm::FormClose() {
  if (FClosing) return;
  RunGuarded(this, [this] { SaveMainPos(x(), y()); });
  FreeSettings();
  FClosing = true;
}

// Compares the key together with its modifiers, so "D" alone does not match "Alt+D". The first
// entry that fits wins; a key nobody registered gives null.
QAction* TMainForm::HotKeyAction(const QKeyEvent& key) const {
  const QKeySequence pressed(key.keyCombination());
  for (const auto& [seq, action] : hotKeys_)
    if (seq == pressed) return action;
  return nullptr;
}

// Sees the events of the whole application and picks out the hot keys. Qt first offers such a key
// as ShortcutOverride; accepting that makes it arrive again as an ordinary KeyPress, and only then
// is the action run.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // MainTerminalKeyDown: typing clears a message in panel 1.
  if (watched == MainTerminal && event->type() == QEvent::KeyPress && !MainTerminal->Scrollback() &&
      !StatusPanel(1).isEmpty())
    SetStatusPanel(1, QString());
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
    return QMainWindow::eventFilter(watched, event);
  auto* w = qobject_cast<QWidget*>(watched);
  // Keys for other windows pass through, and so do all keys while a dialog or a menu is open:
  // Alt+D in a dialog must not start dialling.
  if (!w || w->window() != this || QApplication::activeModalWidget() || QApplication::activePopupWidget())
    return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  QAction* action = HotKeyAction(*key);
  if (!action) return QMainWindow::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // keeps the menu bar from taking the key as a mnemonic
    return false;
  }
  // The key of a disabled action is swallowed too; it does not reach the terminal as typed input.
  if (action->isEnabled()) action->trigger();
  return true;
}

// ---- handlers ----------------------------------------------------------------

void TMainForm::ExitItemClick() { close(); }

// The setting is flipped first, since ArrangeControls reads it for the bar, the check mark and the
// height of the window. Funktionsleiste1Click works the same way.
void TMainForm::Buttonleiste1Click() {
  ToolbarVisible = !ToolbarVisible;
  ArrangeControls();
  SaveTerminalSettings();
}

void TMainForm::Funktionsleiste1Click() {
  ButtonBarVisible = !ButtonBarVisible;
  ArrangeControls();
  SaveTerminalSettings();
}

void TMainForm::TerminalFontItemClick() {
  // Qt's own dialog, so it has a button box to give a "Hilfe" button.
  QFontDialog dialog(this);
  dialog.setWindowTitle("Zeichensatz");
  dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
  // Set after the options: only then is the list of families made again,
  // fixed-pitch ones only.
  SetDialogFont(dialog, TerminalQFont(TermFont));
  KeepRegularFace(dialog);
  dialog.setProperty(kHelpContextProperty, kHelpTerminalFont);
  // The help button depends on finding the button box inside Qt's dialog. Without one the dialog
  // still works, and the help property set above stays in place.
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    box->addButton(QDialogButtonBox::Help)->setObjectName("HelpBtn");
    connect(box, &QDialogButtonBox::helpRequested, &dialog, [&dialog] { ShowHelpContext(&dialog, kHelpTerminalFont); });
  }
  if (RunModal(dialog) != QDialog::Accepted) return;
  const QFont chosen = dialog.selectedFont();
  StoreFontSetting(chosen, TermFont);
  // Reads the font back from TermFont instead of using the chosen one, so the terminal shows what
  // the setting holds.
  MainTerminal->SetFont(TerminalQFont(TermFont));
  MainTerminal->SetFontColor(TermFont.Rgb());
  MainTerminal->SetDisplayRows(25);
  MainTerminal->SetDisplayColumns(80);
  SaveTerminalSettings();
  // Another font changes the size of a cell and with it the whole layout.
  ArrangeControls();
}

// Changes only the stored ClientFont; no widget of this window is given the new font here.
void TMainForm::WindowsClient1Click() {
  QFontDialog dialog(this);
  dialog.setObjectName("FontDialogCl");
  dialog.setProperty(kHelpPageProperty, "zeichensatz.html");
  dialog.setWindowTitle("Zeichensatz");
  dialog.setOptions(QFontDialog::DontUseNativeDialog);
  SetDialogFont(dialog, ClientQFont(ClientFont));
  KeepRegularFace(dialog);
  if (RunModal(dialog) != QDialog::Accepted) return;
  StoreFontSetting(dialog.selectedFont(), ClientFont);
  SaveTerminalSettings();
}

void TMainForm::PhonebookItemClick() { PhonebookEditor->Execute(this); }

// Switches scroll-back and then asks the terminal for its state, so the message in panel 1 follows
// what the terminal reports. On leaving, the focus returns to the terminal for typing.
void TMainForm::ScrollbackToggleItemClick() {
  MainTerminal->SetScrollback(!MainTerminal->Scrollback());
  if (MainTerminal->Scrollback()) {
    SetStatusPanel(1, "Im Scrollmodus ...\"Einf\" zum beenden drücken");
  } else {
    SetStatusPanel(1, QString());
    MainTerminal->setFocus();
  }
}

void TMainForm::AboutItemClick() {
  TAboutForm about(this);
  about.exec();
}

// ---- what the session asks of the window ------------------------------------------

void TMainForm::SetTerminalActive(bool active) { MainTerminal->SetActive(active); }

void TMainForm::EnableBPlus(bool enabled) { MainTerminal->EnableBPlus(enabled); }

void TMainForm::FocusTerminal() { MainTerminal->setFocus(); }

void TMainForm::SetLightsMonitoring(bool on) { StatusLights->SetMonitoring(on); }

void TMainForm::SetStatusText(int panel, const std::string& text) {
  SetStatusPanel(panel, QString::fromStdString(text));
}

std::string TMainForm::ChoosePort(const std::string& reason) { return TComSelectForm::Choose(this, reason); }

std::string TMainForm::AskFileName(TFileDialogKind kind, const std::string& title) {
  // The qualifier is needed: inside the class the plain name finds this method, which hides the
  // free function of the same name.
  return zc::AskFileName(this, kind, title);
}

// The title is ignored because the batch form has its own. The result of the dialog is not looked
// at either; the list itself is the answer, and an empty one means that nothing is to be sent.
std::vector<std::string> TMainForm::AskFileNames(const std::string&) {
  std::vector<std::string> files;
  TBatchUploadForm form(files, this);
  RunModal(form);
  return files;
}

TMsgResult TMainForm::ShowMessage(const std::string& text, const std::string& caption, TMsgIcon icon,
                                  TMsgButtons buttons) {
  // Above a mailbox window that waits modally, not behind it.
  QWidget* modal = QApplication::activeModalWidget();
  return ShowMessageBox(modal ? modal : this, text, caption, icon, buttons);
}

// The fields are copied even if the selection was cancelled, so the caller has to go by the return
// value and not by a filled number.
bool TMainForm::SelectNumber(TDialChoice& choice) {
  const bool taken = PhoneNumberSelector->Execute(this);
  choice.Number = PhoneNumberSelector->Number;
  choice.UserName = PhoneNumberSelector->UserName;
  choice.Password = PhoneNumberSelector->Password;
  return taken;
}

void TMainForm::RunDialer(const TDialerSettings& settings) {
  // Assigns only the TDialerSettings part of the dialog. What belongs to the component itself,
  // such as the modem set in CreateComponents, is left alone.
  static_cast<TDialerSettings&>(*DialerDialog) = settings;
  DialerDialog->Execute(this);
}

void TMainForm::TapiItemClick() {
  TapiDevice->ShowConfigDialog();
  SaveTapiSettings();
}

// ---- transfers ---------------------------------------------------------------

void TMainForm::UploadItemClick() {
  // Nothing starts while the terminal is scrolled back or the session refuses another transfer.
  if (MainTerminal->Scrollback() || !session_->MayStartTransfer()) return;
  // A named object on purpose: it lives until the method returns and so spans both the choice of
  // protocol and the call that starts the transfer.
  TSession::TTransferChoice choosing(*session_);
  // Choose returns 0 when no protocol was picked.
  if (std::uint16_t p = TProtocolSelectForm::Choose(this)) DoUpload(p);
}

void TMainForm::DownloadItemClick() {
  // Nothing of a running receive (its file, its folder) may change.
  if (MainTerminal->Scrollback() || !session_->MayStartTransfer()) return;
  TSession::TTransferChoice choosing(*session_);
  const std::uint16_t p = TProtocolSelectForm::Choose(this);
  if (p == 0) return;
  // A batch protocol brings the file names along, so only the folder is asked for. The others need
  // a name from the user. Cancelling either dialog ends the method before the protocol is touched.
  if (IsBatchProtocol(p)) {
    TDownloadDirectoryForm form(this);
    if (RunModal(form) != QDialog::Accepted) return;
    Protocol->SetDestinationDirectory(form.Directory());
  } else {
    const std::string name = zc::AskFileName(this, TFileDialogKind::Save, "Bitte Dateinamen wählen");
    if (name.empty()) return;
    Protocol->SetFileName(name);
  }
  DoDownload(p);
}

void TMainForm::BPlusResume(TZcCustomProtocol& CP, std::uint16_t& Resume) {
  // During a transfer with FCmdTransfer set, no question is asked and Resume keeps the value it
  // came with.
  if (FCmdTransfer) return;
  Resume = TBPlusResume::Ask(this, CP.FileName());
}

// ---- port settings -------------------------------------------------------------

void TMainForm::ParametersItemClick() {
  if (!session_->MayStartTransfer()) return;  // the port stays with the running transfer
  // Remembered before the dialog, because Assign below may replace the port's mode and the last
  // line needs the old one.
  const bool wasDirect = ComPort->TapiMode() == tmOff;
  TComPortOptions dialog(this);
  dialog.ShowTapiLines = true;
  // The lamps stop watching the port while it is handed to the dialog. They resume only if the
  // port is open, and before Execute, so a cancelled dialog needs no clean-up.
  StatusLights->SetMonitoring(false);
  dialog.DeviceName = TapiDevice->SelectedDevice();
  dialog.SetComPort(*ComPort);
  StatusLights->SetMonitoring(ComPort->Open());
  if (!dialog.Execute()) return;
  TZcComPort* chosen = dialog.GetComPort();
  if (!chosen) return;
  // The port is closed before it takes over the new settings. The steps after this point run only
  // for a confirmed dialog that also returned a port.
  CloseComPort();
  ComPort->Assign(*chosen);
  StorePortSettings(*ComPort, dialog.DeviceName, TapiDevice->MaxAttempts, TapiDevice->RetryWait, this);
  SavePortSettings();
  SaveFlowSettings();
  SaveTapiSettings();
  // A port that was used directly is opened again at once, and CancelCall is not even called. In
  // the other modes the port is reopened only if CancelCall returns true.
  if (wasDirect || TapiDevice->CancelCall()) OpenComPort();
}

// ---- capture and edit ----------------------------------------------------------

void TMainForm::CaptureItemClick() {
  if (MainTerminal->Scrollback()) return;
  // The same item ends a running capture, without asking for a file.
  if (MainTerminal->Capture() != TCaptureMode::cmOff) {
    MainTerminal->SetCapture(TCaptureMode::cmOff);
    CaptureItem->setChecked(false);
    return;
  }
  // Qt flips the mark of a checkable item before the handler runs. It is taken back here and set
  // again only when the capture has started, so a cancelled dialog leaves it off.
  CaptureItem->setChecked(false);
  const std::string name = zc::AskFileName(this, TFileDialogKind::Save, "Capture-Dateiname wählen");
  if (name.empty()) return;
  TCaptureMode mode = TCaptureMode::cmOn;
  // The save dialog does not ask about existing files, so it is done here. "Ja" appends, "Nein"
  // keeps cmOn, and cancelling leaves without a capture.
  if (QFileInfo::exists(QString::fromStdString(name))) {
    switch (ShowMessageBox(this, "Datei existiert.  Anfügen?", kApplicationTitle, TMsgIcon::Question,
                           TMsgButtons::YesNoCancel)) {
      case TMsgResult::Cancel: return;
      case TMsgResult::Yes: mode = TCaptureMode::cmAppend; break;
      default: break;
    }
  }
  // The name is set before the capture is switched on, so that the mode applies to the new file.
  MainTerminal->SetCaptureFile(name);
  MainTerminal->SetCapture(mode);
  CaptureItem->setChecked(true);
}

void TMainForm::CopyItemClick() { MainTerminal->CopyToClipboard(); }

void TMainForm::Bildschirmlschen1Click() { MainTerminal->ClearWindow(); }

}  // namespace zc
