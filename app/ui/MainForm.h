// TMainForm: ZubTerm's one window. It owns the port, terminal, modem,
// phone book and protocol components, lays itself out around the terminal,
// opens the line from the settings and dispatches the line's triggers.
// GUI thread only.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
class TProtocolBPlusLink;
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

class TMainForm : public QMainWindow {
  Q_OBJECT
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

  // ---- components (owned through Components) --------------------------------------
  TZcComponent Components;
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
  // The current modem, as [Modem] of ZUBTERM.INI holds it.
  TModemData CurrentModem{};

  // ---- fields (the command mode reaches the first two) ------------------------------
  bool FCmdTransfer = false;
  bool FCmdTransferDone = false;
  bool FClosing = false;
  bool FDialPending = false;
  bool FHangupPending = false;
  bool FModemInitPending = false;
  std::int32_t FBatchIndex = 0;
  std::vector<std::string> FBatchFiles;
  std::uint16_t FZmodemTrigger = 0;
  std::array<std::uint16_t, 6> FCmdTriggers{};
  std::uint16_t FUserTrigger = 0;
  std::uint16_t FEmsiTrigger = 0;
  std::string FUserName;
  std::string FPassword;  // in memory only
  std::uint8_t FSavedParity = 0;
  std::uint16_t FSavedDataBits = 0;
  std::uint16_t FSavedStopBits = 0;
  std::int32_t FMaxHeight = -1;
  std::int32_t FMaxWidth = -1;

  // ---- the line ------------------------------------------------------------------
  // (Re)opens the line from the settings. False when the configured port
  // cannot be opened and the user gave up choosing another.
  bool OpenComPort();
  void CloseComPort();
  void StartSession();
  void ArmZmodemAutoStart();
  // ComPort's data-trigger event.
  void ZmodemTrigger(TZcCustomComPort* CP, std::uint16_t TriggerHandle);

  // ---- dialling and hang-up ---------------------------------------------------------
  void DialItemClick();
  void HangupItemClick();
  void LoginTimerTimer();
  void ApplyDialerSettings();
  void ModemOk();
  void ModemError();
  void TapiDeviceTapiPortOpen();
  void TapiDeviceTapiPortClose();
  void TapiDeviceTapiFail();
  void WMTapiPortClosed();
  void WMTapiReopen();
  void TapiItemClick();
  static constexpr std::uint32_t WM_TAPIPORTCLOSED = platform::WM_USER + 1;
  static constexpr std::uint32_t WM_TAPIREOPEN = platform::WM_USER + 2;

  // ---- transfers ------------------------------------------------------------------
  void DoUpload(std::uint16_t ProtocolType);
  void DoDownload(std::uint16_t ProtocolType);
  void ProtocolFinish(TZcCustomProtocol& CP, int ErrorCode);
  void ProtocolNextFile(TZcCustomProtocol& CP, std::string& FName);
  void BPlusStart();
  void SaveLineSettings();
  void RestoreLineSettings();
  // The single file chosen for an upload.
  std::string UploadFileName;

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

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormClose
  void resizeEvent(QResizeEvent* event) override;  // FormResize
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateToolbar();
  void CreateMenus();
  void CreateBottom();
  void CreateComponents();
  void CreateTerminal();
  void RemoveTrigger(std::uint16_t& handle);
  void SendEmsiEscapes(int left);
  void ArmLoginWatch();
  void EndLoginWatch();
  void CreateLights();
  void ReportModemInit(const char* text);
  platform::MsgResult WindowProc(std::uint32_t msg, platform::WParam w, platform::LParam l);
  QAction* AddItem(QMenu* menu, const char* caption, const char* shortcut, void (TMainForm::*handler)());
  QSize TerminalSize() const;
  QAction* HotKeyAction(const QKeyEvent& key) const;
  void FormClose();

  std::vector<std::pair<QKeySequence, QAction*>> hotKeys_;
  std::unique_ptr<TProtocolBPlusLink> bplusLink_;
  platform::MsgHandle window_ = 0;
  std::string dialNumber_;  // the number a TAPI dial waits to dial
};

// The program's main window while it exists.
extern TMainForm* MainForm;

}  // namespace zc
