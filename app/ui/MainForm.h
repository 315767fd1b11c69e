// TMainForm: ZubTerm's one window. It owns the session (the line and what
// runs on it) and the components that show it: the terminal, the lamps,
// the dialler and phone-book dialogs, the transfer and telephony status
// windows. It lays itself out around the terminal and answers the
// session's questions. GUI thread only.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FunctionKeys.h"
#include "app/Session.h"
#include "app/SessionWindow.h"
#include "connection/records/ModemRecords.h"
#include "connection/ZcComponent.h"
#include "platform/Messages.h"
#include "terminal/ui/ZcBPTerminal.h"

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;

namespace zc {

class TZcComPort;
class TZcCustomComPort;
class TZcCustomProtocol;
class TZcDialerDialog;
class TZcEmulator;
class TZcModem;
class TZcSLController;
class TZcStatusLight;
class TZcTapiDevice;
class TZcTapiStatus;
class TZcModemDBase;
class TZcPhonebook;
class TZcPhonebookEditor;
class TZcPhoneNumberSelector;
class TZcProtocol;
class TZcProtocolLog;
class TZcProtocolStatus;

class TMainForm : public QMainWindow, public TSessionWindow {
  Q_OBJECT
  // First, so the session's fields below can refer into it.
  std::unique_ptr<TSession> session_;

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The start-up: settings, modem, line, terminal, phone book, banner.
  // False when the user gave up choosing a port: the program then ends
  // without showing the window.
  bool FormCreate();
  void ArrangeControls();

  // Status bar panel 0 (line settings) or 1 (messages).
  QString StatusPanel(int index) const;
  void SetStatusPanel(int index, const QString& text);

  // ---- controls ----------------------------------------------------------------
  QWidget* Client;
  QFrame* Toolbar;
  QToolButton *DialBtn, *HangupBtn, *UploadBtn, *DownloadBtn, *FontBtn, *ParametersBtn, *PhonebookBtn, *CaptureBtn;
  TZcBPTerminal* MainTerminal;
  QFrame *panDown, *panMisc, *BtnPanel, *LightPanel;
  std::array<QPushButton*, 11> btn{};        // [1..10]
  std::array<QMenu*, 11> PopupMenu{};        // [1..10]
  QPushButton *BtnUp, *BtnDown, *BtnLeft, *BtnRight, *BtnRet, *BtnEsc;
  std::array<QLabel*, 9> SLab{};             // [1..8]
  std::array<TZcStatusLight*, 9> ZcStatusLight{};  // [1..8]
  QStatusBar* StatusBar;
  QTimer* LoginTimer;

  // ---- menus -------------------------------------------------------------------
  QMenu *FilesMenu, *EditMenu, *Ansicht1, *PreferencesMenu, *TerminalFontItem, *ProtocolsMenu, *ModemMenu,
      *HiddenStuffItem, *Hilfe1;
  QAction *UploadItem, *DownloadItem, *CaptureItem, *ExitItem;
  QAction *CopyItem, *Usernamesenden1, *Passwortsenden1, *Bildschirmlschen1;
  QAction *Buttonleiste1, *Funktionsleiste1;
  QAction *Terminal1, *WindowsClient1, *EmulationItem, *ParametersItem, *TapiItem, *DialerItem, *DirectoriesItem,
      *ModemItem, *ModemConfigItem;
  QAction *GeneralItem, *ZmodemItem, *KermitItem, *ASCIIItem, *BPlusItem;
  QAction *PhonebookItem, *DialItem, *HangupItem;
  QAction* ScrollbackItem;
  QAction *Inhalt1, *Suchen1, *Hilfebenutzen1, *Info1;

  // ---- components (owned through Components; the line's are the session's) ------------
  TZcComponent Components;
  TSession& CurrentSession() { return *session_; }
  TZcComPort* ComPort;
  TZcEmulator* Emulator;
  TZcSLController* StatusLights;
  TZcModem* Modem;
  TZcDialerDialog* DialerDialog;
  TZcTapiDevice* TapiDevice;
  TZcTapiStatus* TapiStatus;
  TZcModemDBase* ModemDatabase;
  TZcPhonebook* Phonebook;
  TZcPhonebookEditor* PhonebookEditor;
  TZcPhoneNumberSelector* PhoneNumberSelector;
  TZcProtocol* Protocol;
  TZcProtocolLog* ProtocolLog;
  TZcProtocolStatus* ProtocolStatus;
  TModemData& CurrentModem;

  // ---- the session's fields, as the window's handlers and tests see them -------------
  bool& FCmdTransfer;
  bool& FCmdTransferDone;
  bool& FClosing;
  bool& FDialPending;
  bool& FHangupPending;
  bool& FModemInitPending;
  std::int32_t& FBatchIndex;
  std::vector<std::string>& FBatchFiles;
  std::uint16_t& FZmodemTrigger;
  std::array<std::uint16_t, 6>& FCmdTriggers;
  std::uint16_t& FUserTrigger;
  std::uint16_t& FEmsiTrigger;
  std::string& FUserName;
  std::string& FPassword;
  std::uint8_t& FSavedParity;
  std::uint16_t& FSavedDataBits;
  std::uint16_t& FSavedStopBits;
  std::string& UploadFileName;
  std::int32_t FMaxHeight = -1;
  std::int32_t FMaxWidth = -1;

  // ---- the line, dialling and transfers: the session's --------------------------------
  bool OpenComPort() { return session_->OpenComPort(); }
  void CloseComPort() { session_->CloseComPort(); }
  void StartSession() { session_->StartSession(); }
  void ArmZmodemAutoStart() { session_->ArmZmodemAutoStart(); }
  void DialItemClick() { session_->DialItemClick(); }
  void HangupItemClick() { session_->HangupItemClick(); }
  void LoginTimerTimer() { session_->LoginTimerTimer(); }
  void ApplyDialerSettings() { session_->ApplyDialerSettings(); }
  void DoUpload(std::uint16_t ProtocolType) { session_->DoUpload(ProtocolType); }
  void DoDownload(std::uint16_t ProtocolType) { session_->DoDownload(ProtocolType); }
  void TapiItemClick();
  static constexpr std::uint32_t WM_TAPIPORTCLOSED = TSession::WM_TAPIPORTCLOSED;
  static constexpr std::uint32_t WM_TAPIREOPEN = TSession::WM_TAPIREOPEN;

  // ---- handlers ------------------------------------------------------------------
  void UploadItemClick();
  void DownloadItemClick();
  void CaptureItemClick();
  void CopyItemClick();
  void Bildschirmlschen1Click();
  void ExitItemClick();
  void Buttonleiste1Click();
  void Funktionsleiste1Click();
  void TerminalFontItemClick();
  void WindowsClient1Click();
  void PhonebookItemClick();
  void ScrollbackToggleItemClick();
  void AboutItemClick();
  void ParametersItemClick();
  // The protocol's resume question (B+): what to do with a file that is here.
  void BPlusResume(TZcCustomProtocol& CP, std::uint16_t& Resume);

  // ---- settings dialogs (MainFormSettings.cpp) ------------------------------------
  void EmulationItemClick();
  void DialerItemClick();
  void DirectoriesItemClick();
  void ModemItemClick();
  void ModemConfigItemClick();
  void GeneralItemClick();
  void ZmodemItemClick();
  void KermitItemClick();
  void ASCIIItemClick();
  void BPlusItemClick();

  // ---- what the buttons, two menu items and clicks send (MainFormSends.cpp) -------
  // Function button Tag (1..10): its command with the macros replaced.
  void btn1Click(int tag);
  void CursorButtonClick(TCursorButton button);
  void Usernamesenden1Click();
  void Passwortsenden1Click();
  // The two pop-up edits of function button Tag.
  void Befehleditieren1Click(int tag);
  void Beschreibungndern1Click(int tag);
  // A click on the terminal at a buffer cell: the hot key there.
  void MainTerminalClick(int col, int row);

 protected:
  // ---- what the session asks of the window --------------------------------------------
  void SetTerminalActive(bool active) override;
  void EnableBPlus(bool enabled) override;
  void FocusTerminal() override;
  void SetLightsMonitoring(bool on) override;
  void SetStatusText(int panel, const std::string& text) override;
  std::string ChoosePort(const std::string& reason) override;
  std::string AskFileName(TFileDialogKind kind, const std::string& title) override;
  std::vector<std::string> AskFileNames(const std::string& title) override;
  TMsgResult ShowMessage(const std::string& text, const std::string& caption, TMsgIcon icon,
                         TMsgButtons buttons) override;
  bool SelectNumber(TDialChoice& choice) override;
  void RunDialer(const TDialerSettings& settings) override;

  void closeEvent(QCloseEvent* event) override;  // FormClose
  void resizeEvent(QResizeEvent* event) override;  // FormResize
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolbar();
  void CreateMenus();
  void CreateBottom();
  void CreateComponents();
  void CreateTerminal();
  void CreateLights();
  QAction* AddItem(QMenu* menu, const char* caption, const char* shortcut, void (TMainForm::*handler)());
  QSize TerminalSize() const;
  QAction* HotKeyAction(const QKeyEvent& key) const;
  void FormClose();
  void ConnectButtons();
  // Sends unless the guard holds it back: a ready telephony line without
  // carrier; for the login values, any line without carrier; a transfer.
  bool SendGuarded(const std::string& text, bool login);

  std::vector<std::pair<QKeySequence, QAction*>> hotKeys_;
};

// The program's main window while it exists.
extern TMainForm* MainForm;

}  // namespace zc
