// ZubTerm's settings: the settings globals, filled once at start from
// ZUBTERM.INI by LoadSettings, and one saver per section that a confirmed
// dialog calls. Values are kept as the file holds them (colours 0x00BBGGRR,
// font heights negative pixel heights); windows convert where they use them.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/SettingsIni.h"

namespace zc::termcfg {

constexpr const char* SettingsFileName = "ZUBTERM.INI";
constexpr const char* SettingsVersion = "2.06";
// The longest folder the settings keep (upload, download, fax).
constexpr int kMaxFolderLength = 255;

// The enumerations as the file writes them (0-based positions).
constexpr const char* EmulationNames = "NONE|ANSI|VT52|VT100";
constexpr const char* ParityNames = "NONE|ODD|EVEN|MARK|SPACE";
constexpr const char* OverwriteNames = "NONE|FAIL|RENAME|OVERWRITE|RESUME";
constexpr const char* KermitCheckNames = "CSUM|CSUM2|CRC";
constexpr const char* AsciiUploadCRNames = "SEND|STRIP|BOOGA|SENDLF";
constexpr const char* AsciiUploadLFNames = "SEND|STRIP|SENDCR";
constexpr const char* AsciiDownloadCRNames = "KEEP|STRIP|BOOGA|ADDLF";
constexpr const char* AsciiDownloadLFNames = "KEEP|STRIP|ADDCR";

// The baud rates a port may be set to.
constexpr std::array<std::int32_t, 10> BaudRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
bool ValidBaudRate(std::int32_t baud);
// "COMn" with n from 1 to 99 (every port the device map can name), else "".
std::string ValidPortName(const std::string& name);

// Font styles (bits of TFontSetting::Style).
constexpr std::uint8_t fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;
// Words separated by blanks or commas, compared as written; unknown words mean strike-out.
std::uint8_t ParseFontStyle(const std::string& words);
std::string FontStyleText(std::uint8_t style);  // e.g. "BOLD,UNDERLINE"

struct TFontSetting {
  std::string Name;
  std::int32_t Height = 0;  // negative: character height in pixels
  std::int32_t Color = 0;   // 0x00BBGGRR
  std::uint8_t Style = 0;
  bool FixedPitch = false;

  std::uint32_t Rgb() const;  // 0xRRGGBB
  int PixelHeight() const;    // the character height in pixels
};

// Software flow (TSWFlowOptions order).
constexpr std::uint16_t swfNone = 0, swfReceive = 1, swfTransmit = 2, swfBoth = 3;
// Dialer abort options (TDialerOptions bits).
constexpr std::uint8_t mdAbortOnVoice = 1, mdAbortOnBusy = 2, mdAbortOnNoCarrier = 4, mdAbortOnNoDialtone = 8,
                       mdAbortOnError = 16;

// ---- the settings globals -------------------------------------------------

// [TervanTerminal]
extern TFontSetting TermFont;
extern TFontSetting ClientFont;
extern std::uint16_t TermEmulation;                // 0 none, 1 ANSI, 2 VT52, 3 VT100
extern std::array<std::string, 11> ButtonCommands;  // [1..10]
extern std::array<std::string, 11> ButtonCaptions;  // [1..10]
extern bool ToolbarVisible;
extern bool ButtonBarVisible;
// [Port]
extern std::string PortName;    // "COMn"
extern std::string PortDevice;  // the device path PortName names ([Devices])
extern std::int32_t PortBaud;
extern std::uint16_t PortParity;  // pNone..pSpace
extern std::uint8_t PortDataBits;
extern std::uint8_t PortStopBits;
// [TAPI]
extern std::string TapiDeviceName;  // empty: the direct port PortName
extern std::uint16_t TapiAttempts;
extern std::uint16_t TapiRetryWait;  // seconds
// [Flow control]
extern std::uint16_t HWFlow;  // hwfUseRTS|hwfRequireCTS, hwfUseDTR|hwfRequireDSR or 0
extern std::uint16_t SWFlow;  // swfNone..swfBoth
extern std::uint8_t FlowXonChar;
extern std::uint8_t FlowXoffChar;
// [Directories] and the data files beside the program
extern std::string UploadDirectory;
extern std::string DownloadDirectory;
extern std::string FaxReceiveDirectory;
extern std::string ModemDatabasePath;  // ZUBTERM.DB
extern std::string HistoryPath;        // ZUBTERM.HIS
extern std::string PhonebookPath;      // ZUBTERM.PB
// [Dialer]
extern std::int32_t DialRetries;
extern std::int32_t DialRetryWait;  // seconds
extern std::uint8_t DialAbortOptions;
// [Protocols], [Zmodem], [B+]
extern std::uint16_t OverwriteAction;  // TWriteFailAction
extern bool SavePartials;
extern bool RTSWhenWriting;
extern bool ZmodemAutoStart;
extern bool BPlusEnabled;
// [Kermit]
extern char KermitBlockCheck;  // '1', '2' or '3'
extern std::uint8_t KermitHiBitPrefix;
extern std::uint8_t KermitRepeatPrefix;
extern std::uint8_t KermitControlPrefix;
extern std::uint8_t KermitPadCount;
extern std::uint8_t KermitPadChar;
extern std::uint8_t KermitMaxPacket;
extern std::uint8_t KermitTerminator;
// [ASCII] (line-end values are TAsciiEOLTranslation)
extern std::uint16_t AsciiUploadCR;
extern std::uint16_t AsciiUploadLF;
extern bool AsciiStopOnCtrlZ;
extern std::uint8_t AsciiEolChar;
extern std::uint16_t AsciiCharDelay;  // milliseconds
extern std::uint16_t AsciiLineDelay;  // milliseconds
extern std::uint16_t AsciiDownloadCR;
extern std::uint16_t AsciiDownloadLF;
extern std::uint16_t AsciiDownloadTimeout;  // ticks

// The one INI object on ZUBTERM.INI; none until LoadSettings.
extern std::unique_ptr<TIniFile> SettingsIni;

// Creates SettingsIni when needed and runs every section loader in order.
void LoadSettings();
// Releases SettingsIni (the main window's close).
void FreeSettings();

void LoadTerminalSettings();
void LoadPortSettings();
void LoadTapiSettings();
void LoadFlowSettings();
void LoadDirectorySettings();
void LoadDialerSettings();
void LoadProtocolSettings();
void LoadZmodemSettings();
void LoadBPlusSettings();
void LoadKermitSettings();
void LoadAsciiSettings();

void SaveTerminalSettings();
void SavePortSettings();
void SaveTapiSettings();
void SaveFlowSettings();
void SaveDirectorySettings();
void SaveDialerSettings();
void SaveProtocolSettings();
void SaveZmodemSettings();
void SaveBPlusSettings();
void SaveKermitSettings();
void SaveAsciiSettings();

}  // namespace zc::termcfg
