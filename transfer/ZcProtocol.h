// TZcCustomProtocol / TZcProtocol: the component through which the program
// runs file transfers. It owns the protocol record and a message sink, sets
// the record up for the chosen protocol (engines come from the engine
// table), keeps every engine option across changes of the protocol type,
// and turns the messages of a running transfer into events on the GUI
// thread. It also offers the B+ entry points of the B+ terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connection/ZcComponent.h"
#include "platform/Messages.h"
#include "transfer/ProtocolData.h"
#include "transfer/ProtocolEngine.h"

namespace zc {

class TZcAbstractStatus;
class TZcProtocolLog;
class TZcCustomProtocol;
class TZcCustomComPort;

using TProtocolAcceptEvent = std::function<void(TZcCustomProtocol& CP, bool& Accept, std::string& FName)>;
using TProtocolErrorEvent = std::function<void(TZcCustomProtocol& CP, int ErrorCode)>;
using TProtocolFinishEvent = std::function<void(TZcCustomProtocol& CP, int ErrorCode)>;
using TProtocolLogEvent = std::function<void(TZcCustomProtocol& CP, std::uint16_t Log)>;
using TProtocolNextFileEvent = std::function<void(TZcCustomProtocol& CP, std::string& FName)>;
using TProtocolResumeEvent = std::function<void(TZcCustomProtocol& CP, std::uint16_t& Resume)>;
using TProtocolStatusEvent = std::function<void(TZcCustomProtocol& CP, std::uint16_t Options)>;

class TZcCustomProtocol : public TZcComponent {
 public:
  explicit TZcCustomProtocol(TZcComponent* owner = nullptr);
  ~TZcCustomProtocol() override;

  // ---- links --------------------------------------------------------------------
  TZcCustomComPort* ComPort() const { return comPort_; }
  void SetComPort(TZcCustomComPort* port);
  // Runs on this line instead of a port component (tests, tools).
  void SetLine(std::shared_ptr<ProtocolPort> line, std::uint32_t baud);
  TZcAbstractStatus* StatusDisplay() const { return statusDisplay_; }
  void SetStatusDisplay(TZcAbstractStatus* display);
  TZcProtocolLog* ProtocolLog() const { return protocolLog_; }
  void SetProtocolLog(TZcProtocolLog* log);

  // ---- protocol and record settings ------------------------------------------------
  std::uint16_t ProtocolType() const { return protocolType_; }
  void SetProtocolType(std::uint16_t value);
  std::string DestinationDirectory() const { return data_->DestDirectory; }
  void SetDestinationDirectory(const std::string& dir);
  // The only folder from which a B+ host may have files uploaded.
  std::string UploadDirectory() const { return data_->UploadDirectory; }
  void SetUploadDirectory(const std::string& dir) { data_->UploadDirectory = dir.substr(0, kMaxPathName); }
  std::string FileMask() const { return data_->SearchMask; }
  void SetFileMask(const std::string& mask);
  std::uint16_t BlockCheckMethod() const { return data_->BlockCheckMethod; }
  void SetBlockCheckMethod(std::uint16_t method);
  std::uint16_t HandshakeRetry() const { return data_->HandshakeRetry; }
  void SetHandshakeRetry(std::uint16_t v) { data_->HandshakeRetry = v; }
  std::uint16_t HandshakeWait() const { return data_->HandshakeWait; }
  void SetHandshakeWait(std::uint16_t v) { data_->HandshakeWait = v; }
  std::uint16_t TransmitTimeout() const { return data_->TransmitTimeout; }
  void SetTransmitTimeout(std::uint16_t v) { data_->TransmitTimeout = v; }
  std::uint16_t FinishWait() const { return data_->FinishWait; }
  void SetFinishWait(std::uint16_t v) { data_->FinishWait = v; }
  std::uint16_t TurnDelay() const { return data_->TurnDelay; }
  void SetTurnDelay(std::uint16_t v) { data_->TurnDelay = v; }
  std::uint16_t Overhead() const { return data_->Overhead; }
  void SetOverhead(std::uint16_t v) { data_->Overhead = v; }
  std::uint16_t WriteFailAction() const { return data_->WriteFailAction; }
  void SetWriteFailAction(std::uint16_t v) { data_->WriteFailAction = v; }
  std::uint16_t StatusInterval() const { return data_->StatusInterval; }
  void SetStatusInterval(std::uint16_t v) { data_->StatusInterval = v; }
  bool UpcaseFileNames() const { return data_->UpcaseFileNames; }
  void SetUpcaseFileNames(bool v) { data_->UpcaseFileNames = v; }
  bool HonorDirectory() const { return OptionSet(poHonorDirectory); }
  void SetHonorDirectory(bool v) { SetRecordOption(poHonorDirectory, v); }
  bool IncludeDirectory() const { return OptionSet(poIncludeDirectory); }
  void SetIncludeDirectory(bool v) { SetRecordOption(poIncludeDirectory, v); }
  bool RTSLowForWrite() const { return OptionSet(poRTSLowForWrite); }
  void SetRTSLowForWrite(bool v) { SetRecordOption(poRTSLowForWrite, v); }
  bool AbortNoCarrier() const { return OptionSet(poAbortNoCarrier); }
  void SetAbortNoCarrier(bool v) { SetRecordOption(poAbortNoCarrier, v); }
  bool BP2KTransmit() const { return OptionSet(poBP2KTransmit); }
  void SetBP2KTransmit(bool v) { SetRecordOption(poBP2KTransmit, v); }
  bool AsciiSuppressCtrlZ() const { return OptionSet(poAsciiSuppressCtrlZ); }
  void SetAsciiSuppressCtrlZ(bool v) { SetRecordOption(poAsciiSuppressCtrlZ, v); }
  std::string FileName() const { return data_->PathName; }
  // Why the last name from the line was refused (empty when none was).
  std::string RefusedNote() const { return data_->RefusedNote; }
  // Ignored while the record's file is open.
  void SetFileName(const std::string& name);

  // ---- engine options (kept across protocol changes) ----------------------------------
  std::uint32_t EngineOption(TEngineOption option);
  void SetEngineOption(TEngineOption option, std::uint32_t value);
#define ZC_ENGINE_PROPERTY(Name, Type)                                                        \
  Type Name() { return static_cast<Type>(EngineOption(eo##Name)); }                         \
  void Set##Name(Type v) { SetEngineOption(eo##Name, static_cast<std::uint32_t>(v)); }
  ZC_ENGINE_PROPERTY(XYmodemBlockWait, std::uint16_t)
  ZC_ENGINE_PROPERTY(ZmodemOptionOverride, bool)
  ZC_ENGINE_PROPERTY(ZmodemSkipNoFile, bool)
  ZC_ENGINE_PROPERTY(ZmodemFileOption, std::uint16_t)
  ZC_ENGINE_PROPERTY(ZmodemRecover, bool)
  ZC_ENGINE_PROPERTY(Zmodem8K, bool)
  ZC_ENGINE_PROPERTY(ZmodemFinishRetry, std::uint16_t)
  ZC_ENGINE_PROPERTY(KermitMaxLen, std::uint16_t)
  ZC_ENGINE_PROPERTY(KermitMaxWindows, std::uint16_t)
  ZC_ENGINE_PROPERTY(KermitSWCTurnDelay, std::uint16_t)
  ZC_ENGINE_PROPERTY(KermitTimeoutSecs, std::uint16_t)
  ZC_ENGINE_PROPERTY(KermitPadCharacter, char)
  ZC_ENGINE_PROPERTY(KermitPadCount, std::uint16_t)
  ZC_ENGINE_PROPERTY(KermitTerminator, char)
  ZC_ENGINE_PROPERTY(KermitCtlPrefix, char)
  ZC_ENGINE_PROPERTY(KermitHighbitPrefix, char)
  ZC_ENGINE_PROPERTY(KermitRepeatPrefix, char)
  ZC_ENGINE_PROPERTY(AsciiCharDelay, std::uint16_t)
  ZC_ENGINE_PROPERTY(AsciiLineDelay, std::uint16_t)
  ZC_ENGINE_PROPERTY(AsciiEOLChar, char)
  ZC_ENGINE_PROPERTY(AsciiCRTranslation, std::uint16_t)
  ZC_ENGINE_PROPERTY(AsciiLFTranslation, std::uint16_t)
  ZC_ENGINE_PROPERTY(AsciiEOFTimeout, std::uint16_t)
#undef ZC_ENGINE_PROPERTY

  // ---- read-only values (no lock; each is one atomic field) --------------------------
  std::uint16_t ProtocolStatus() const { return data_->ProtocolStatus; }
  std::uint32_t FileLength() const { return data_->FileSize; }
  std::uint32_t InitialPosition() const { return data_->InitialPosition; }
  bool InProgress() const { return data_->InProgress != 0; }
  std::uint16_t BlockErrors() const { return data_->BlockErrors; }
  std::uint16_t TotalErrors() const { return data_->TotalErrors; }
  std::uint32_t BytesRemaining() const { return GetBytesRemaining(*data_); }
  std::uint32_t BytesTransferred() const { return GetBytesTransferred(*data_); }
  std::int32_t ElapsedTicks() const { return data_->ElapsedTicks; }
  std::uint16_t BlockLength() const { return data_->BlockLength; }
  std::uint32_t ActualBPS() const { return data_->ActualCPS * 10; }
  std::uint16_t KermitWindowsUsed();
  // The baud rate of the port component (or of the line given directly).
  std::uint32_t PortBaud();
  // True from a start to its finish event.
  bool Running() const;
  // The other side has not answered for a whole protocol wait.
  bool PeerSilent() const { return data_->PeerSilent; }

  // ---- actions ----------------------------------------------------------------------
  // Raise EPortNotAssigned without a port; a start while a transfer runs is
  // refused with EProtocol. Other failures arrive as the finish event.
  void StartTransmit();
  void StartReceive();
  void CancelProtocol();
  std::string StatusMsg(std::uint16_t status) const { return ProtocolStatusText(status); }
  std::uint32_t EstimateTransferTime(std::uint32_t bytes) const { return EstimateTransferSecs(*data_, bytes); }
  void Assign(TZcCustomProtocol& source);

  // ---- B+ entry points (negative results are raised) ----------------------------------
  void ProcessENQ();
  void ProcessESCI(std::uint8_t X, std::uint8_t Y);
  void ProcessDLE(std::uint16_t& Value);
  void ProcessBPlusData(bool DataArrived, bool& Done, bool& Start, bool& Upload);

  // ---- events (GUI thread) -------------------------------------------------------------
  TProtocolAcceptEvent OnProtocolAccept;
  TProtocolErrorEvent OnProtocolError;
  TProtocolFinishEvent OnProtocolFinish;
  TProtocolLogEvent OnProtocolLog;
  TProtocolNextFileEvent OnProtocolNextFile;
  TProtocolResumeEvent OnProtocolResume;
  TProtocolStatusEvent OnProtocolStatus;

  TProtocolData& Data() { return *data_; }
  platform::MsgHandle MsgHandle() const { return msgHandle_; }

 protected:
  virtual void DoProtocolAccept(bool& Accept, std::string& FName);
  virtual void DoProtocolError(int ErrorCode);
  virtual void DoProtocolFinish(int ErrorCode);
  virtual void DoProtocolLog(std::uint16_t Log);
  virtual void DoProtocolNextFile(std::string& FName);
  virtual void DoProtocolResume(std::uint16_t& Resume);
  virtual void DoProtocolStatus(std::uint16_t Options);
  void Notification(TZcComponent* component, TOperation operation) override;

 private:
  bool OptionSet(std::uint16_t flag) const { return (data_->Options & flag) != 0; }
  void SetRecordOption(std::uint16_t flag, bool on);
  void CheckPort();
  void Start(bool transmit);
  void StartBPlusEntry();
  platform::MsgResult HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l);
  void StopRunningTransfer();

  bool baudPending_ = true;
  TProtocolMachine activeMachine_ = nullptr;
  bool forceOptions_ = false;
  platform::MsgHandle msgHandle_ = 0;
  TZcCustomComPort* comPort_ = nullptr;
  std::shared_ptr<ProtocolPort> line_;
  std::uint32_t lineBaud_ = 0;
  std::uint16_t protocolType_ = ptNoProtocol;
  TZcAbstractStatus* statusDisplay_ = nullptr;
  TZcProtocolLog* protocolLog_ = nullptr;
  std::array<std::uint32_t, kEngineOptionCount> options_{};
  std::unique_ptr<TProtocolData> data_;
  bool destroying_ = false;
  bool transmitting_ = false;  // the direction of the last transfer started
  bool fileEnded_ = false;     // the last transfer logged the end of a file
};

// The published form; the main window owns one named "Protocol".
class TZcProtocol : public TZcCustomProtocol {
 public:
  using TZcCustomProtocol::TZcCustomProtocol;
};

}  // namespace zc
