// TSession: the line and what runs on it, without widgets. It opens and
// closes the port (directly or through a telephony line), arms and answers
// the data triggers, watches for the login after a call, dials and hangs up,
// and hands the line to a transfer and back. The window it runs in answers
// through TSessionWindow. GUI thread only.
//
// While a session exists, the global Session points to it: the mailbox's
// command mode reaches the port, the protocol, FCmdTransfer,
// FCmdTransferDone and FFinishCode there, without the window.
#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/SessionWindow.h"
#include "app/TriggerDispatch.h"
#include "connection/ZcComponent.h"
#include "connection/modem/ModemDialer.h"
#include "connection/records/ModemRecords.h"
#include "platform/Messages.h"

class QTimer;

namespace zc {

class TBPlusProtocol;
class TProtocolBPlusLink;
class TZcComPort;
class TZcCustomComPort;
class TZcCustomProtocol;
class TZcModem;
class TZcModemDBase;
class TZcPhonebook;
class TZcProtocol;
class TZcProtocolLog;
class TZcTapiDevice;

class TSession : public QObject {
  Q_OBJECT
 public:
  explicit TSession(TSessionWindow& window);
  ~TSession() override;

  // ---- components (owned through Components) ------------------------------------
  TZcComponent Components;
  TZcComPort* ComPort;
  TZcModem* Modem;
  TZcTapiDevice* TapiDevice;
  TZcModemDBase* ModemDatabase;
  TZcPhonebook* Phonebook;
  TZcProtocol* Protocol;
  TZcProtocolLog* ProtocolLog;
  // The current modem, as [Modem] of ZUBTERM.INI holds it.
  TModemData CurrentModem{};
  // The dialler's retries and abort options, from the settings.
  TDialerSettings DialerSettings;
  // Runs while the login and EMSI triggers wait after a call.
  QTimer* LoginTimer;

  // ---- fields (the command mode reaches the first three) -----------------------------
  bool FCmdTransfer = false;
  bool FCmdTransferDone = false;
  int FFinishCode = 0;  // of the last transfer; 0 when it succeeded
  // A mailbox mode or the login has the line: triggers wait, menu transfers are refused.
  bool FCmdModeRunning = false;
  // Runs a mailbox mode or the login for its trigger (the command mode binds it).
  std::function<void(TTriggerAction action)> OnCommandTrigger;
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
  // The single file chosen for an upload.
  std::string UploadFileName;

  // ---- start-up, in this order around the window's own steps ------------------------
  // Flags and triggers cleared, the settings loaded, the current modem read.
  void StartUp();
  // Phone book, dialler settings, protocol log, an empty batch.
  void CompleteStartUp();
  // A direct line that shows carrier asks before the modem init is sent.
  void OfferModemInit();

  // ---- the line --------------------------------------------------------------------
  // (Re)opens the line from the settings. False when the configured port
  // cannot be opened and the user gave up choosing another.
  bool OpenComPort();
  void CloseComPort();
  void StartSession();
  void ArmZmodemAutoStart();
  void DisarmZmodemAutoStart();
  // ComPort's data-trigger event.
  void ZmodemTrigger(TZcCustomComPort* CP, std::uint16_t TriggerHandle);

  // ---- dialling and hang-up -----------------------------------------------------------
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
  static constexpr std::uint32_t WM_TAPIPORTCLOSED = platform::WM_USER + 1;
  static constexpr std::uint32_t WM_TAPIREOPEN = platform::WM_USER + 2;

  // ---- transfers --------------------------------------------------------------------
  void DoUpload(std::uint16_t ProtocolType);
  void DoDownload(std::uint16_t ProtocolType);
  void ProtocolFinish(TZcCustomProtocol& CP, int ErrorCode);
  void ProtocolNextFile(TZcCustomProtocol& CP, std::string& FName);
  void BPlusStart();
  void SaveLineSettings();
  void RestoreLineSettings();
  TSessionWindow& Window() { return window_; }
  // The protocol's B+ entry points, for the terminal that meets a B+ request.
  TBPlusProtocol& BPlusLink();

  // A transfer has the line (menu, auto-start, B+ or the command mode's).
  bool TransferRunning() const;
  // False, after telling the user, while a transfer runs or is being chosen,
  // or a mailbox mode runs.
  bool MayStartTransfer();
  // Held while the window asks for a menu transfer's protocol and files: no
  // auto-start comes in between.
  class TTransferChoice {
   public:
    explicit TTransferChoice(TSession& s) : s_(s) { s_.choosing_ = true; }
    ~TTransferChoice() { s_.choosing_ = false; }
    TTransferChoice(const TTransferChoice&) = delete;
    TTransferChoice& operator=(const TTransferChoice&) = delete;

   private:
    TSession& s_;
  };

 private:
  // Waits, bounded, until what was sent has left the line: closing or
  // dropping it, or new line settings, would lose the rest.
  void DrainLine();
  void CreateComponents();
  void RemoveTrigger(std::uint16_t& handle);
  void RemoveClosedRemovals();
  void SendEmsiEscapes(int left);
  void ArmLoginWatch();
  void ArmLoginTriggers();
  void EndLoginWatch();
  void ReportModemInit(const char* text);
  // The line back to the terminal after a transfer (or a start that failed).
  void GiveLineBack();
  // A transfer's data are no mailbox requests: the command, login and EMSI
  // triggers leave the line for the transfer and come back after it.
  void SuspendTriggers();
  void ResumeTriggers();
  void ArmCommandTriggers();
  // The auto-start's folder: there, made after asking, or refused with a
  // message, a cancel to the sender and a history line.
  bool DownloadFolderReady();
  void RefuseZmodemStart(const std::string& why);
  // What a transfer could not do, in the user's words, said once it has
  // ended and the line is free again: a file that could not be written, a
  // file skipped because it is there already.
  void NoteTransferLog(std::uint16_t log);
  void TellTransferNotes();
  std::vector<std::string> transferNotes_;
  int firstError_ = 0;  // of the running transfer
  void StartTransfer(bool transmit);
  // Runs an event handler and shows what it throws, as the window's handlers do.
  void Guarded(const std::function<void()>& handler);
  platform::MsgResult WindowProc(std::uint32_t msg, platform::WParam w, platform::LParam l);

  TSessionWindow& window_;
  std::unique_ptr<TProtocolBPlusLink> bplusLink_;
  platform::MsgHandle sink_ = 0;
  std::string dialNumber_;  // the number a TAPI dial waits to dial
  bool transferActive_ = false;  // from a transfer's start to its finish
  bool choosing_ = false;        // a menu transfer is being chosen
  bool suspendedCmd_ = false, suspendedUser_ = false, suspendedEmsi_ = false;
  bool startedUp_ = false;
  std::vector<std::uint16_t> closedRemovals_;  // removed while the port was closed
  bool dialling_ = false;  // the dialler window is open
  bool emsiSeen_ = false, loginSeen_ = false;  // while it was
  unsigned modemInitRound_ = 0;       // the window is up: a closed line is reported, not fatal
};

// The session while it exists.
extern TSession* Session;

}  // namespace zc
