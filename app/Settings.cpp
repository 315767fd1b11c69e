/*
 * Moves the settings between one shared INI object and a set of plain globals, a section at a
 * time. A loader selects its section, reads each key with a default, repairs port values that are
 * out of range and turns words into bits or positions. A saver does the reverse inside a
 * SectionWriter, which brackets its writes as one update. The selected section is state of the one
 * INI object, so a loader or saver must finish with its section before another is selected. The
 * globals have no lock and no change notice: whoever changes one calls the matching saver.
 */
#include "app/Settings.h"

#include <algorithm>

#include "connection/port/DeviceMap.h"
#include "connection/port/ZcPort.h"
#include "connection/ZcUtil.h"
#include "platform/Folders.h"
#include "transfer/ascii/AsciiEngine.h"

namespace zc::termcfg {

// Number, flag and port name initialisers repeat the defaults the loaders pass for missing keys,
// so code running before LoadSettings sees the same values. Change both places together. Fonts,
// folders, data file paths and PortDevice have no such start value and are filled only by their
// loaders.
TFontSetting TermFont;
TFontSetting ClientFont;
std::uint16_t TermEmulation = 1;
std::array<std::string, 11> ButtonCommands;
std::array<std::string, 11> ButtonCaptions;
bool ToolbarVisible = true;
bool ButtonBarVisible = false;
std::string PortName = "COM2";
std::string PortDevice;
std::int32_t PortBaud = 38400;
std::uint16_t PortParity = 0;
std::uint8_t PortDataBits = 8;
std::uint8_t PortStopBits = 1;
std::string TapiDeviceName;
std::uint16_t TapiAttempts = 3;
std::uint16_t TapiRetryWait = 60;
std::uint16_t HWFlow = hwfUseRTS | hwfRequireCTS;
std::uint16_t SWFlow = swfNone;
std::uint8_t FlowXonChar = 17;
std::uint8_t FlowXoffChar = 19;
std::string UploadDirectory;
std::string DownloadDirectory;
std::string FaxReceiveDirectory;
std::string ModemDatabasePath;
std::string HistoryPath;
std::string PhonebookPath;
std::int32_t DialRetries = 10;
std::int32_t DialRetryWait = 60;
std::uint8_t DialAbortOptions = mdAbortOnNoDialtone | mdAbortOnError;
std::uint16_t OverwriteAction = 1;
bool SavePartials = false;
bool RTSWhenWriting = true;
bool ZmodemAutoStart = true;
bool BPlusEnabled = true;
char KermitBlockCheck = '1';
std::uint8_t KermitHiBitPrefix = 89;
std::uint8_t KermitRepeatPrefix = 126;
std::uint8_t KermitControlPrefix = 35;
std::uint8_t KermitPadCount = 0;
std::uint8_t KermitPadChar = 0;
std::uint8_t KermitMaxPacket = 80;
std::uint8_t KermitTerminator = 13;
std::uint16_t AsciiUploadCR = 0;
std::uint16_t AsciiUploadLF = 0;
bool AsciiStopOnCtrlZ = true;
std::uint8_t AsciiEolChar = 13;
std::uint16_t AsciiCharDelay = 0;
std::uint16_t AsciiLineDelay = 0;
std::uint16_t AsciiDownloadCR = 0;
std::uint16_t AsciiDownloadLF = 0;
std::uint16_t AsciiDownloadTimeout = kAsciiEOFTimeout;

// Owns the INI object. Ini() makes it on first use, so a loader or saver called after FreeSettings
// creates a new one.
std::unique_ptr<TIniFile> SettingsIni;

namespace {

// Every access goes through here, so the file name is set before the first section is selected.
TIniFile& Ini() {
  if (!SettingsIni) {
    SettingsIni = std::make_unique<TIniFile>();
    SettingsIni->SetFileName(SettingsFileName);
  }
  return *SettingsIni;
}

// A saver writes its section in one go.
class SectionWriter {
 public:
  // Selects the section once for the writer's whole life. Calling Section() or making a second
  // writer before this one ends would send the remaining writes to the other section.
  explicit SectionWriter(const char* section) : ini_(Ini()) {
    ini_.SetSection(section);
    ini_.BeginUpdate();
  }
  // Ends the update when the saver's scope is left, also by an early return or an exception, so
  // BeginUpdate is never left without its partner.
  ~SectionWriter() { ini_.EndUpdate(); }
  TIniFile* operator->() { return &ini_; }

 private:
  TIniFile& ini_;
};

// Returns the shared object, not a view of one section: the reference reads from whatever section
// was selected last.
TIniFile& Section(const char* section) {
  Ini().SetSection(section);
  return Ini();
}

// The prefix keeps two fonts apart in one section: "" reads "Color" and "Height", "Cl" reads
// "ClColor" and "ClHeight". FixedPitch is not in the file and is left as it was.
void LoadFont(TIniFile& ini, TFontSetting& f, const char* prefix, std::int32_t color, std::int32_t height,
              const char* name) {
  std::string p(prefix);
  f.Color = ini.ReadLongint(p + "Color", color);
  f.Height = ini.ReadInteger(p + "Height", height);
  f.Name = ini.ReadString(p + "Name", name, 255);
  f.Style = ParseFontStyle(ini.ReadString(p + "Style", "", 255));
}

// Uses the same prefix and key names as LoadFont; a key renamed in only one of them would come
// back as its default at the next start.
void SaveFont(SectionWriter& w, const TFontSetting& f, const char* prefix) {
  std::string p(prefix);
  w->WriteInteger(p + "Color", f.Color);
  w->WriteInteger(p + "Height", f.Height);
  w->WriteString(p + "Name", f.Name);
  w->WriteString(p + "Style", FontStyleText(f.Style));
}

// The default folder: the program's, or the writable one beside it.
std::string ProgramDir() { return platform::WritableProgramFolder(); }

}  // namespace

// Accepts only exact entries of BaudRates: 38400 passes, 14400 does not.
bool ValidBaudRate(std::int32_t baud) {
  return std::find(BaudRates.begin(), BaudRates.end(), baud) != BaudRates.end();
}

std::string ValidPortName(const std::string& name) {
  std::string up = UpperCase(name);
  // The length test comes before up[3] is read, so a bare "COM" is refused without indexing past
  // its last character.
  if (up.rfind("COM", 0) != 0 || up.size() < 4 || up[3] == '0') return {};  // no "\\.\", no leading zero
  int n = ComNumberFromName(up);
  if (n < 1 || n > 99) return {};
  // The name is rebuilt from the number, so the result has one spelling whatever the case of the
  // input: "com12" gives "COM12".
  return "COM" + std::to_string(n);
}

// Word numbers start at 1. "BOLD,UNDERLINE" sets 1 and then 4, giving 5; an empty text has no
// words and gives 0. Repeated words change nothing, as the bits are only or-ed in.
std::uint8_t ParseFontStyle(const std::string& words) {
  std::uint8_t style = 0;
  int count = CountWords(words, " ,");
  for (int i = 1; i <= count; ++i) {
    std::string w = ExtractWordN(i, words, " ,");
    if (w == "BOLD")
      style |= fsBold;
    else if (w == "ITALIC")
      style |= fsItalic;
    else if (w == "UNDERLINE")
      style |= fsUnderline;
    else
      style |= fsStrikeOut;
  }
  return style;
}

// The table fixes the order of the words, whatever order they were read in. Style 5 gives
// "BOLD,UNDERLINE", and 0 gives an empty text, which ParseFontStyle turns back into 0.
std::string FontStyleText(std::uint8_t style) {
  static const std::pair<std::uint8_t, const char*> kNames[] = {
      {fsBold, "BOLD"}, {fsItalic, "ITALIC"}, {fsUnderline, "UNDERLINE"}, {fsStrikeOut, "STRIKEOUT"}};
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if (!(style & bit)) continue;
    if (!out.empty()) out += ",";
    out += name;
  }
  return out;
}

// Swaps the outer bytes and leaves green in place: 0x000000FF, red as the file holds it, becomes
// 0xFF0000. Bits above the lowest 24 are dropped.
std::uint32_t TFontSetting::Rgb() const {
  auto c = static_cast<std::uint32_t>(Color);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Drops the sign the file uses for character heights: -12 gives 12.
int TFontSetting::PixelHeight() const { return Height < 0 ? -Height : Height; }

// ---- loaders ---------------------------------------------------------------

void LoadSettings() {
  Ini();
  LoadTerminalSettings();
  LoadPortSettings();
  LoadTapiSettings();
  LoadFlowSettings();
  LoadDirectorySettings();
  LoadDialerSettings();
  LoadProtocolSettings();
  LoadZmodemSettings();
  LoadBPlusSettings();
  LoadKermitSettings();
  LoadAsciiSettings();
}

// Only the INI object goes; the globals keep their values and can still be read.
void FreeSettings() { SettingsIni.reset(); }

void LoadTerminalSettings() {
  TIniFile& ini = Section("TervanTerminal");
  LoadFont(ini, TermFont, "", 12632256, -12, "Fixedsys");
  // Set after LoadFont, which doesn't touch this field. ClientFont keeps false.
  TermFont.FixedPitch = true;
  TermEmulation = static_cast<std::uint16_t>(ini.ReadEnum("Emulation", EmulationNames, 1));
  // Button numbers serve directly as indexes, so slot 0 of the eleven stays unused.
  for (int i = 1; i <= 10; ++i) {
    ButtonCommands[static_cast<std::size_t>(i)] = ini.ReadString("BtnCmd" + std::to_string(i), "", 80);
    ButtonCaptions[static_cast<std::size_t>(i)] = ini.ReadString("BtnDesc" + std::to_string(i), "", 80);
  }
  ToolbarVisible = ini.ReadBool("ToolVisible", true);
  ButtonBarVisible = ini.ReadBool("BtnVisible", false);
  LoadFont(ini, ClientFont, "Cl", 0, -8, "MS Sans Serif");
}

void LoadPortSettings() {
  TIniFile& ini = Section("Port");
  PortName = ValidPortName(ini.ReadString("ComPort", "COM2", 255));
  // A missing, malformed or out-of-range name ends as COM2, so the device lookup below always gets
  // a valid port number.
  if (PortName.empty()) PortName = "COM2";
  // Derived from the name after its repair and never saved, so the path and PortName agree once
  // the section is loaded.
  PortDevice = DevicePathForPort(ComNumberFromName(PortName));
  PortBaud = ini.ReadLongint("BaudRate", 38400);
  if (!ValidBaudRate(PortBaud)) PortBaud = 38400;
  PortParity = static_cast<std::uint16_t>(ini.ReadEnum("Parity", ParityNames, 0));
  PortDataBits = ini.ReadByte("DataBits", 8);
  // A value outside its range is replaced by the default, not moved to the nearest limit: 4 data
  // bits become 8, and 3 stop bits become 1.
  if (PortDataBits < 5 || PortDataBits > 8) PortDataBits = 8;
  PortStopBits = ini.ReadByte("StopBits", 1);
  if (PortStopBits == 0 || PortStopBits > 2) PortStopBits = 1;
}

void LoadTapiSettings() {
  TIniFile& ini = Section("TAPI");
  TapiDeviceName = ini.ReadString("Device", "", 255);
  TapiAttempts = ini.ReadWord("Attempts", 3);
  TapiRetryWait = ini.ReadWord("RetryWait", 60);
}

void LoadFlowSettings() {
  TIniFile& ini = Section("Flow control");
  // One name, or both halves joined by a comma.
  const std::string hw = ini.ReadUpperString("HWFlowCtl", "CTS/RTS", 80);
  // Starts from none and adds a pair for each name found. "RTS,DTR" sets both pairs; "NONE" or an
  // unknown name adds nothing.
  HWFlow = 0;
  for (int i = 1, n = CountWords(hw, ","); i <= n; ++i) {
    const std::string half = ExtractWordN(i, hw, ",");
    if (half == "CTS" || half == "CTS/RTS" || half == "RTS" || half == "RTS/CTS")
      HWFlow |= hwfUseRTS | hwfRequireCTS;
    else if (half == "DTR" || half == "DTR/DSR" || half == "DSR" || half == "DSR/DTR")
      HWFlow |= hwfUseDTR | hwfRequireDSR;
  }
  bool rx = ini.ReadBool("ReceiveSwFlowCtl", false);
  bool tx = ini.ReadBool("TransmitSwFlowCtl", false);
  // The file keeps two switches, the program one value: both on give swfBoth (3), receive alone
  // gives 1, transmit alone 2.
  SWFlow = rx && tx ? swfBoth : rx ? swfReceive : tx ? swfTransmit : swfNone;
  FlowXonChar = ini.ReadByte("XonChar", 17);
  FlowXoffChar = ini.ReadByte("XoffChar", 19);
}

void LoadDirectorySettings() {
  TIniFile& ini = Section("Directories");
  // Paths keep their case: upper-casing them would break every mixed-case path.
  std::string dir = ProgramDir();
  UploadDirectory = ini.ReadString("UploadDir", dir, kMaxFolderLength);
  DownloadDirectory = ini.ReadString("DownloadDir", dir, kMaxFolderLength);
  FaxReceiveDirectory = ini.ReadString("FaxReceiveDir", dir, kMaxFolderLength);
  // The data file paths are not read from the INI file and SaveDirectorySettings doesn't write
  // them; they are worked out anew at each load.
  ModemDatabasePath = platform::WritableProgramFile("ZUBTERM.DB");
  HistoryPath = platform::WritableProgramFile("ZUBTERM.HIS");
  PhonebookPath = platform::WritableProgramFile("ZUBTERM.PB");
}

void LoadDialerSettings() {
  TIniFile& ini = Section("Dialer");
  DialRetries = ini.ReadInteger("Retries", 10);
  DialRetryWait = ini.ReadInteger("RetryWait", 60);
  // Cleared first, so bits from the initialiser or an earlier load can't survive a switch that is
  // off. With no keys in the file the result is 8 + 16 = 24.
  DialAbortOptions = 0;
  if (ini.ReadBool("AbortOnVoice", false)) DialAbortOptions |= mdAbortOnVoice;
  if (ini.ReadBool("AbortOnBusy", false)) DialAbortOptions |= mdAbortOnBusy;
  if (ini.ReadBool("AbortOnNoCarrier", false)) DialAbortOptions |= mdAbortOnNoCarrier;
  if (ini.ReadBool("AbortOnNoDialTone", true)) DialAbortOptions |= mdAbortOnNoDialtone;
  if (ini.ReadBool("AbortOnError", true)) DialAbortOptions |= mdAbortOnError;
}

void LoadProtocolSettings() {
  TIniFile& ini = Section("Protocols");
  // The file holds a word, the global its position in the name list: "RENAME" is 2. Reordering a
  // list changes what the stored numbers mean to code that compares them.
  OverwriteAction = static_cast<std::uint16_t>(ini.ReadEnum("OverwriteFiles", OverwriteNames, 1));
  SavePartials = ini.ReadBool("SavePartials", false);
  RTSWhenWriting = ini.ReadBool("RTSWhenWriting", true);
}

void LoadZmodemSettings() { ZmodemAutoStart = Section("Zmodem").ReadBool("AutoStart", true); }

void LoadBPlusSettings() { BPlusEnabled = Section("B+").ReadBool("Enabled", true); }

void LoadKermitSettings() {
  TIniFile& ini = Section("Kermit");
  // Turns the position into the digit character: "CRC" is position 2 and gives '3'. The saver
  // subtracts '1' again.
  KermitBlockCheck = static_cast<char>('1' + ini.ReadEnum("ErrorCorrection", KermitCheckNames, 0));
  KermitHiBitPrefix = ini.ReadByte("HiBitPrefix", 89);
  KermitRepeatPrefix = ini.ReadByte("RepeatPrefix", 126);
  KermitControlPrefix = ini.ReadByte("ControlPrefix", 35);
  KermitPadCount = ini.ReadByte("PaddingCount", 0);
  KermitPadChar = ini.ReadByte("PaddingChar", 0);
  KermitMaxPacket = ini.ReadByte("MaxPacketLength", 80);
  KermitTerminator = ini.ReadByte("Terminator", 13);
}

void LoadAsciiSettings() {
  TIniFile& ini = Section("ASCII");
  AsciiUploadCR = static_cast<std::uint16_t>(ini.ReadEnum("UploadCR", AsciiUploadCRNames, 0));
  AsciiUploadLF = static_cast<std::uint16_t>(ini.ReadEnum("UploadLF", AsciiUploadLFNames, 0));
  AsciiStopOnCtrlZ = ini.ReadBool("StopOnCtrlZ", true);
  AsciiEolChar = ini.ReadByte("EolChar", 13);
  AsciiCharDelay = ini.ReadWord("DelayAfterChar", 0);
  AsciiLineDelay = ini.ReadWord("DelayAfterLine", 0);
  AsciiDownloadCR = static_cast<std::uint16_t>(ini.ReadEnum("DownloadCR", AsciiDownloadCRNames, 0));
  AsciiDownloadLF = static_cast<std::uint16_t>(ini.ReadEnum("DownloadLF", AsciiDownloadLFNames, 0));
  AsciiDownloadTimeout = ini.ReadWord("DownloadTimeout", kAsciiEOFTimeout);
}

// ---- savers ----------------------------------------------------------------

void SaveTerminalSettings() {
  SectionWriter w("TervanTerminal");
  SaveFont(w, TermFont, "");
  w->WriteEnum("Emulation", EmulationNames, TermEmulation);
  for (int i = 1; i <= 10; ++i) w->WriteString("BtnCmd" + std::to_string(i), ButtonCommands[static_cast<std::size_t>(i)]);
  for (int i = 1; i <= 10; ++i) w->WriteString("BtnDesc" + std::to_string(i), ButtonCaptions[static_cast<std::size_t>(i)]);
  w->WriteBool("ToolVisible", ToolbarVisible);
  w->WriteBool("BtnVisible", ButtonBarVisible);
  SaveFont(w, ClientFont, "Cl");
  // Written along with the terminal settings; no loader here reads it back.
  w->WriteString("Version", SettingsVersion);
}

void SavePortSettings() {
  SectionWriter w("Port");
  // PortDevice is left out, since LoadPortSettings derives it from this name.
  w->WriteUpperString("ComPort", PortName);
  w->WriteInteger("BaudRate", PortBaud);
  w->WriteEnum("Parity", ParityNames, PortParity);
  w->WriteInteger("DataBits", PortDataBits);
  w->WriteInteger("StopBits", PortStopBits);
}

void SaveTapiSettings() {
  SectionWriter w("TAPI");
  w->WriteString("Device", TapiDeviceName);
  w->WriteInteger("Attempts", TapiAttempts);
  w->WriteInteger("RetryWait", TapiRetryWait);
}

void SaveFlowSettings() {
  SectionWriter w("Flow control");
  // Only the two "use" bits are looked at. The loader sets each together with its "require" bit,
  // so one stands for the pair; a value holding only a "require" bit would be saved as "NONE".
  const bool rts = (HWFlow & hwfUseRTS) != 0, dtr = (HWFlow & hwfUseDTR) != 0;
  w->WriteString("HWFlowCtl", rts && dtr ? "RTS/CTS,DTR/DSR" : rts ? "RTS/CTS" : dtr ? "DTR/DSR" : "NONE");
  // swfBoth must turn on both switches, so each line tests two values; the loader joins them
  // again.
  w->WriteBool("ReceiveSwFlowCtl", SWFlow == swfReceive || SWFlow == swfBoth);
  w->WriteBool("TransmitSwFlowCtl", SWFlow == swfTransmit || SWFlow == swfBoth);
  w->WriteInteger("XonChar", FlowXonChar);
  w->WriteInteger("XoffChar", FlowXoffChar);
}

void SaveDirectorySettings() {
  SectionWriter w("Directories");
  w->WriteString("UploadDir", UploadDirectory);
  w->WriteString("DownloadDir", DownloadDirectory);
  w->WriteString("FaxReceiveDir", FaxReceiveDirectory);
}

void SaveDialerSettings() {
  SectionWriter w("Dialer");
  w->WriteInteger("Retries", DialRetries);
  w->WriteInteger("RetryWait", DialRetryWait);
  // Each bit becomes its own switch: 24 writes true for no dial tone and error, false for the
  // other three.
  w->WriteBool("AbortOnVoice", DialAbortOptions & mdAbortOnVoice);
  w->WriteBool("AbortOnBusy", DialAbortOptions & mdAbortOnBusy);
  w->WriteBool("AbortOnNoCarrier", DialAbortOptions & mdAbortOnNoCarrier);
  w->WriteBool("AbortOnNoDialTone", DialAbortOptions & mdAbortOnNoDialtone);
  w->WriteBool("AbortOnError", DialAbortOptions & mdAbortOnError);
}

void SaveProtocolSettings() {
  SectionWriter w("Protocols");
  w->WriteEnum("OverwriteFiles", OverwriteNames, OverwriteAction);
  w->WriteBool("SavePartials", SavePartials);
  w->WriteBool("RTSWhenWriting", RTSWhenWriting);
}

void SaveZmodemSettings() {
  SectionWriter w("Zmodem");
  w->WriteBool("AutoStart", ZmodemAutoStart);
}

void SaveBPlusSettings() {
  SectionWriter w("B+");
  w->WriteBool("Enabled", BPlusEnabled);
}

void SaveKermitSettings() {
  SectionWriter w("Kermit");
  // Relies on KermitBlockCheck being '1' to '3', which gives positions 0 to 2 in the three-name
  // list.
  w->WriteEnum("ErrorCorrection", KermitCheckNames, KermitBlockCheck - '1');
  w->WriteInteger("HiBitPrefix", KermitHiBitPrefix);
  w->WriteInteger("RepeatPrefix", KermitRepeatPrefix);
  w->WriteInteger("ControlPrefix", KermitControlPrefix);
  w->WriteInteger("PaddingCount", KermitPadCount);
  w->WriteInteger("PaddingChar", KermitPadChar);
  w->WriteInteger("MaxPacketLength", KermitMaxPacket);
  w->WriteInteger("Terminator", KermitTerminator);
}

void SaveAsciiSettings() {
  SectionWriter w("ASCII");
  // Uses the same name lists as LoadAsciiSettings. Upload and download have separate lists, so
  // position 1 of UploadCR and of DownloadCR are looked up independently.
  w->WriteEnum("UploadCR", AsciiUploadCRNames, AsciiUploadCR);
  w->WriteEnum("UploadLF", AsciiUploadLFNames, AsciiUploadLF);
  w->WriteBool("StopOnCtrlZ", AsciiStopOnCtrlZ);
  w->WriteInteger("EolChar", AsciiEolChar);
  w->WriteInteger("DelayAfterChar", AsciiCharDelay);
  w->WriteInteger("DelayAfterLine", AsciiLineDelay);
  w->WriteEnum("DownloadCR", AsciiDownloadCRNames, AsciiDownloadCR);
  w->WriteEnum("DownloadLF", AsciiDownloadLFNames, AsciiDownloadLF);
  w->WriteInteger("DownloadTimeout", AsciiDownloadTimeout);
}

}  // namespace zc::termcfg
