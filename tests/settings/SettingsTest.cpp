// ZUBTERM.INI: the loaders' edge cases, every saver's exact lines, round trips,
// a file as setup writes it, and unknown sections and keys kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/Settings.h"
#include "app/SettingsWindows.h"
#include "connection/port/ZcPort.h"
#include "platform/Folders.h"
#include "tests/support/Files.h"

using namespace zc::termcfg;
namespace fs = std::filesystem;

namespace {

// Drives the settings loaders and savers through the global variables they share, with a real INI
// file in a temporary folder. The fixture points the settings folder and the program folder there
// before a test runs. Most tests either write a file with Put, call LoadSettings and read the
// globals, or set globals, call a section's saver and compare the whole text of the file. The
// globals belong to the process, not to the fixture, so FreeSettings runs before and after each
// fixture test. The two tests at the end work on values and an unnamed section in memory and need
// no folder.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/zc-settings-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ + "/prog");
    // Both overrides come before FreeSettings and before the test body, so paths worked out from
    // then on lie under dir_.
    zc::platform::SetSettingsFolderOverride(dir_);
    zc::platform::SetProgramFolderOverride(dir_ + "/prog");
    FreeSettings();
  }
  void TearDown() override {
    FreeSettings();
    // The overrides outlive the fixture object, so they are replaced before the folder they name
    // is deleted.
    zc::platform::SetSettingsFolderOverride("");
    zc::platform::SetProgramFolderOverride("");
    fs::remove_all(dir_);
  }
  // The name has to match the one the loaders look for in the settings folder; otherwise Put would
  // write a file that LoadSettings does not read.
  std::string Path() const { return dir_ + "/ZUBTERM.INI"; }
  // Each call replaces the whole file. The unnamed stream is destroyed at the end of the
  // statement, which flushes and closes the file before a following LoadSettings reads it. Binary
  // mode leaves CRLF and single Windows-1252 bytes as given.
  void Put(const std::string& text) { std::ofstream(Path(), std::ios::binary) << text; }
  std::string Content() const { return zc::test::ReadFile(Path()); }
  std::string dir_;
};

// Turns numeric globals into text, so that numbers, flags and strings can share one table with a
// single expected column.
std::string S(long long v) { return std::to_string(v); }

// One file text and the value it must produce. The getter is a function because the table is built
// before any row is loaded; a plain value would capture the global too early.
struct EdgeCase {
  std::string ini;
  std::function<std::string()> got;
  const char* expected;
};

}  // namespace

// Unusable text falls back to the default of its key. BtnVisible=1 gives 0 and ToolVisible=1 gives
// 1 for the same reason: "1" is not taken as a flag, and the defaults are off and on. Flags that
// are absent keep their defaults too: the AbortOnVoice row yields 9, the voice bit plus the
// no-dialtone bit that is set by default.
TEST_F(SettingsFile, LoaderEdgeCases) {
  // Numbers are cut as text before they are converted: Height=-1200000 keeps six characters and
  // becomes -12000. Values too large for their variable wrap: HiBitPrefix=300 gives 300 - 256 =
  // 44, and DownloadTimeout=70000 gives 70000 - 65536 = 4464. Flow control is a set of bits,
  // RTS/CTS being 10 and DTR/DSR 5, so both together make 15. Port names are folded to upper case,
  // while style names are not: BOLD and bold give different results.
  const EdgeCase cases[] = {
      {"[Port]\nComPort=com3", [] { return PortName; }, "COM3"},
      {"[Port]\nComPort=COM9", [] { return PortName; }, "COM9"},
      {"[Port]\nComPort=COM12", [] { return PortName; }, "COM12"},
      {"[Port]\nComPort=COM99", [] { return PortName; }, "COM99"},
      {"[Port]\nComPort=COM100", [] { return PortName; }, "COM2"},
      {"[Port]\nComPort=COM0", [] { return PortName; }, "COM2"},
      {"[Port]\nComPort=COM03", [] { return PortName; }, "COM2"},
      {"[Port]\nComPort=LPT1", [] { return PortName; }, "COM2"},
      {"[Port]\nComPort=\\\\.\\COM3", [] { return PortName; }, "COM2"},
      {"[Port]\nBaudRate=38405", [] { return S(PortBaud); }, "38400"},
      {"[Port]\nBaudRate=1000", [] { return S(PortBaud); }, "38400"},
      {"[Port]\nBaudRate=115200", [] { return S(PortBaud); }, "115200"},
      {"[Port]\nBaudRate=300", [] { return S(PortBaud); }, "300"},
      {"[Port]\nBaudRate=9600baud", [] { return S(PortBaud); }, "38400"},
      {"[Port]\nDataBits=4", [] { return S(PortDataBits); }, "8"},
      {"[Port]\nDataBits=7", [] { return S(PortDataBits); }, "7"},
      {"[Port]\nDataBits=1237", [] { return S(PortDataBits); }, "8"},  // "123": out of range
      {"[Port]\nStopBits=0", [] { return S(PortStopBits); }, "1"},
      {"[Port]\nStopBits=3", [] { return S(PortStopBits); }, "1"},
      {"[Port]\nStopBits=2", [] { return S(PortStopBits); }, "2"},
      {"[Port]\nParity=even", [] { return S(PortParity); }, "2"},
      {"[Port]\nParity=odd-ish", [] { return S(PortParity); }, "0"},
      {"[TervanTerminal]\nEmulation=vt100", [] { return S(TermEmulation); }, "3"},
      {"[TervanTerminal]\nEmulation=VT220", [] { return S(TermEmulation); }, "1"},
      {"[TervanTerminal]\nEmulation=None", [] { return S(TermEmulation); }, "0"},
      {"[TervanTerminal]\nToolVisible=yes", [] { return S(ToolbarVisible); }, "1"},
      {"[TervanTerminal]\nToolVisible=no", [] { return S(ToolbarVisible); }, "0"},
      {"[TervanTerminal]\nToolVisible=1", [] { return S(ToolbarVisible); }, "1"},
      {"[TervanTerminal]\nBtnVisible=1", [] { return S(ButtonBarVisible); }, "0"},
      {"[TervanTerminal]\nBtnVisible=True", [] { return S(ButtonBarVisible); }, "1"},
      {"[TervanTerminal]\nStyle=bold", [] { return S(TermFont.Style); }, "8"},
      {"[TervanTerminal]\nStyle=BOLD ITALIC", [] { return S(TermFont.Style); }, "3"},
      {"[TervanTerminal]\nStyle=BOLD,ITALIC", [] { return S(TermFont.Style); }, "3"},
      {"[TervanTerminal]\nClStyle=UNDERLINE,,", [] { return S(ClientFont.Style); }, "4"},
      {"[TervanTerminal]\nHeight=-1200000", [] { return S(TermFont.Height); }, "-12000"},
      {"[TervanTerminal]\nHeight=12px", [] { return S(TermFont.Height); }, "-12"},
      {"[TervanTerminal]\nColor=255", [] { return S(TermFont.Color); }, "255"},
      {"[TervanTerminal]\nColor=99999999999999", [] { return S(TermFont.Color); }, "12632256"},
      {"[TervanTerminal]\nBtnDesc3=" + std::string(100, 'x'),
       [] { return S(static_cast<long long>(ButtonCaptions[3].size())); }, "80"},
      {"[TervanTerminal]\nBtnDesc4=" + std::string(30, 'a') + std::string(60, '\xC3') ,  // Windows-1252 \xC3 = U+00C3
       [] { return ButtonCaptions[4].substr(28, 6); }, "aa\xC3\x83\xC3\x83"},
      {"[TervanTerminal]\nBtnDesc5=" + [] { std::string u; for (int i = 0; i < 90; ++i) u += "\xC3\xA4"; return u; }(),
       [] { return S(static_cast<long long>(ButtonCaptions[5].size())); }, "160"},  // 80 characters of 2 bytes
      {"[TervanTerminal]\nName=" + std::string(300, 'n'), [] { return S(static_cast<long long>(TermFont.Name.size())); },
       "255"},
      {"[Kermit]\nErrorCorrection=", [] { return std::string(1, KermitBlockCheck); }, "1"},
      {"[Kermit]\nErrorCorrection=CRC", [] { return std::string(1, KermitBlockCheck); }, "3"},
      {"[Kermit]\nErrorCorrection=csum2", [] { return std::string(1, KermitBlockCheck); }, "2"},
      {"[Kermit]\nHiBitPrefix=300", [] { return S(KermitHiBitPrefix); }, "44"},
      {"[Flow control]\nHWFlowCtl=rts/cts", [] { return S(HWFlow); }, "10"},
      {"[Flow control]\nHWFlowCtl=XON", [] { return S(HWFlow); }, "0"},
      {"[Flow control]\nHWFlowCtl=DSR", [] { return S(HWFlow); }, "5"},
      {"[Flow control]\nHWFlowCtl=RTS/CTS,DTR/DSR", [] { return S(HWFlow); }, "15"},
      {"[Flow control]\nReceiveSwFlowCtl=TRUE\nTransmitSwFlowCtl=TRUE", [] { return S(SWFlow); }, "3"},
      {"[Flow control]\nTransmitSwFlowCtl=YES", [] { return S(SWFlow); }, "2"},
      {"[Directories]\nDownloadDir=/home/User/Down Loads", [] { return DownloadDirectory; }, "/home/User/Down Loads"},
      {"[Dialer]\nAbortOnVoice=TRUE\nAbortOnError=FALSE", [] { return S(DialAbortOptions); }, "9"},
      {"[Dialer]\nRetries=-3", [] { return S(DialRetries); }, "-3"},
      {"[Protocols]\nOverwriteFiles=resume", [] { return S(OverwriteAction); }, "4"},
      {"[ASCII]\nDownloadTimeout=70000", [] { return S(AsciiDownloadTimeout); }, "4464"},
      {"[ASCII]\nUploadLF=SENDCR", [] { return S(AsciiUploadLF); }, "2"},
      {"[TAPI]\nAttempts=abc", [] { return S(TapiAttempts); }, "3"},
      {"[B+]\nEnabled=FALSE", [] { return S(BPlusEnabled); }, "0"},
  };
  for (const auto& c : cases) {
    Put(c.ini + "\n");
    // No FreeSettings runs between rows, so a row that expects a default also proves that loading
    // replaces what the row before left: COM99 is followed by COM100, which must give COM2 and not
    // COM99.
    LoadSettings();
    EXPECT_EQ(c.got(), c.expected) << c.ini;
  }
}

TEST_F(SettingsFile, DefaultsForEveryKey) {
  LoadSettings();  // no file at all
  // 12632256 is 0xC0C0C0, the value 192 in each of the three colour bytes.
  EXPECT_EQ(TermFont.Color, 12632256);
  EXPECT_EQ(TermFont.Height, -12);
  EXPECT_EQ(TermFont.Name, "Fixedsys");
  EXPECT_EQ(TermFont.Style, 0);
  EXPECT_TRUE(TermFont.FixedPitch);
  EXPECT_EQ(TermEmulation, 1);
  // Buttons count from 1 to 10, as in the keys BtnCmd1 to BtnCmd10; index 0 has no key in the
  // file.
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(ButtonCommands[static_cast<std::size_t>(i)].empty());
  EXPECT_TRUE(ToolbarVisible);
  EXPECT_FALSE(ButtonBarVisible);
  EXPECT_EQ(ClientFont.Color, 0);
  EXPECT_EQ(ClientFont.Height, -8);
  EXPECT_EQ(ClientFont.Name, "MS Sans Serif");
  EXPECT_EQ(PortName, "COM2");
  // With no [Devices] entry the device follows from the port number, which counts from 1 while the
  // serial devices count from 0: COM2 becomes /dev/ttyS1.
  EXPECT_EQ(PortDevice, "/dev/ttyS1");
  EXPECT_EQ(PortBaud, 38400);
  EXPECT_EQ(PortParity, 0);
  EXPECT_EQ(PortDataBits, 8);
  EXPECT_EQ(PortStopBits, 1);
  EXPECT_EQ(TapiDeviceName, "");
  EXPECT_EQ(TapiAttempts, 3);
  EXPECT_EQ(TapiRetryWait, 60);
  EXPECT_EQ(HWFlow, zc::hwfUseRTS | zc::hwfRequireCTS);
  EXPECT_EQ(SWFlow, swfNone);
  // 17 and 19 are the ASCII control characters DC1 and DC3, the usual XON and XOFF.
  EXPECT_EQ(FlowXonChar, 17);
  EXPECT_EQ(FlowXoffChar, 19);
  // The folder defaults come from the program folder override, not from the settings folder, which
  // is why the fixture keeps the two apart.
  EXPECT_EQ(UploadDirectory, dir_ + "/prog");
  EXPECT_EQ(DownloadDirectory, dir_ + "/prog");
  EXPECT_EQ(FaxReceiveDirectory, dir_ + "/prog");
  EXPECT_EQ(ModemDatabasePath, dir_ + "/prog/ZUBTERM.DB");
  EXPECT_EQ(HistoryPath, dir_ + "/prog/ZUBTERM.HIS");
  EXPECT_EQ(PhonebookPath, dir_ + "/prog/ZUBTERM.PB");
  EXPECT_EQ(DialRetries, 10);
  EXPECT_EQ(DialRetryWait, 60);
  EXPECT_EQ(DialAbortOptions, mdAbortOnNoDialtone | mdAbortOnError);
  EXPECT_EQ(OverwriteAction, 1);
  EXPECT_FALSE(SavePartials);
  EXPECT_TRUE(RTSWhenWriting);
  EXPECT_TRUE(ZmodemAutoStart);
  EXPECT_TRUE(BPlusEnabled);
  // The block check is held as a digit character, not as a number: '1' here is the code 49.
  EXPECT_EQ(KermitBlockCheck, '1');
  EXPECT_EQ(KermitHiBitPrefix, 'Y');
  EXPECT_EQ(KermitRepeatPrefix, '~');
  EXPECT_EQ(KermitControlPrefix, '#');
  EXPECT_EQ(KermitPadCount, 0);
  EXPECT_EQ(KermitPadChar, 0);
  EXPECT_EQ(KermitMaxPacket, 80);
  EXPECT_EQ(KermitTerminator, 13);
  EXPECT_EQ(AsciiUploadCR, 0);
  EXPECT_EQ(AsciiUploadLF, 0);
  EXPECT_TRUE(AsciiStopOnCtrlZ);
  EXPECT_EQ(AsciiEolChar, 13);
  EXPECT_EQ(AsciiCharDelay, 0);
  EXPECT_EQ(AsciiLineDelay, 0);
  EXPECT_EQ(AsciiDownloadCR, 0);
  EXPECT_EQ(AsciiDownloadLF, 0);
  EXPECT_EQ(AsciiDownloadTimeout, 364);
  EXPECT_FALSE(fs::exists(Path()));  // loading writes nothing
}

// The expected text is the whole file, so the order of the keys, their spelling and the line ends
// are part of the check. A new key in a saver needs its line here.
struct SaverCase {
  std::function<void()> set;   // changes the globals
  std::function<void()> save;  // the section's saver
  const char* lines;           // exactly what it writes into an empty file
};

// Each section is saved alone into a fresh file, loaded, and saved again. The second comparison
// catches a value that is written in a form the loader does not understand, since it would come
// back as the default.
TEST_F(SettingsFile, EverySaverWritesItsLinesAndRoundTrips) {
  const SaverCase cases[] = {
      {[] {
         // The colour goes into the file in decimal: 0x00FF8000 is 16744448. The style bits become
         // names joined by commas. The last member, the fixed pitch flag, has no key of its own in
         // the expected lines.
         TermFont = {"ZUBANSI", -13, 0x00FF8000, fsBold | fsUnderline, true};
         ClientFont = {"DejaVu Sans", -9, 0, fsItalic | fsStrikeOut, false};
         TermEmulation = 3;
         // Clearing both arrays first leaves one command and one caption set, at the two ends of
         // the range, so an index that is off by one shows up in the expected text.
         ButtonCommands.fill("");
         ButtonCaptions.fill("");
         ButtonCommands[1] = "ATZ^M";
         ButtonCaptions[10] = "Reset";
         ToolbarVisible = false;
         ButtonBarVisible = true;
       },
       SaveTerminalSettings,
       "[TervanTerminal]\nColor=16744448\nHeight=-13\nName=ZUBANSI\nStyle=BOLD,UNDERLINE\nEmulation=VT100\n"
       "BtnCmd1=ATZ^M\nBtnCmd2=\nBtnCmd3=\nBtnCmd4=\nBtnCmd5=\nBtnCmd6=\nBtnCmd7=\nBtnCmd8=\nBtnCmd9=\nBtnCmd10=\n"
       "BtnDesc1=\nBtnDesc2=\nBtnDesc3=\nBtnDesc4=\nBtnDesc5=\nBtnDesc6=\nBtnDesc7=\nBtnDesc8=\nBtnDesc9=\n"
       "BtnDesc10=Reset\nToolVisible=FALSE\nBtnVisible=TRUE\nClColor=0\nClHeight=-9\nClName=DejaVu Sans\n"
       "ClStyle=ITALIC,STRIKEOUT\nVersion=2.06\n"},
      {[] {
         // The port name is saved but not PortDevice, which the loader works out from the name.
         PortName = "COM12";
         PortBaud = 115200;
         PortParity = 2;
         PortDataBits = 7;
         PortStopBits = 2;
       },
       SavePortSettings, "[Port]\nComPort=COM12\nBaudRate=115200\nParity=EVEN\nDataBits=7\nStopBits=2\n"},
      {[] {
         TapiDeviceName = "Modem an /dev/ttyUSB0";
         TapiAttempts = 5;
         TapiRetryWait = 30;
       },
       SaveTapiSettings, "[TAPI]\nDevice=Modem an /dev/ttyUSB0\nAttempts=5\nRetryWait=30\n"},
      {[] {
         // The pair of bits is written as one name. On the software side swfReceive is one bit of
         // two, so one line says TRUE and the other FALSE.
         HWFlow = zc::hwfUseDTR | zc::hwfRequireDSR;
         SWFlow = swfReceive;
         FlowXonChar = 1;
         FlowXoffChar = 2;
       },
       SaveFlowSettings,
       "[Flow control]\nHWFlowCtl=DTR/DSR\nReceiveSwFlowCtl=TRUE\nTransmitSwFlowCtl=FALSE\nXonChar=1\nXoffChar=2\n"},
      {[] {
         // With all four bits set the RTS pair is named first, whatever the order in this
         // expression.
         HWFlow = zc::hwfUseDTR | zc::hwfRequireDSR | zc::hwfUseRTS | zc::hwfRequireCTS;
         SWFlow = swfNone;
         FlowXonChar = 17;
         FlowXoffChar = 19;
       },
       SaveFlowSettings,
       "[Flow control]\nHWFlowCtl=RTS/CTS,DTR/DSR\nReceiveSwFlowCtl=FALSE\nTransmitSwFlowCtl=FALSE\nXonChar=17\nXoffChar=19\n"},
      {[] {
         // The test does not create these folders, so the round trip also shows that loading keeps
         // a path that need not exist.
         UploadDirectory = "/home/Ute/Up";
         DownloadDirectory = "/home/Ute/Down";
         FaxReceiveDirectory = "/tmp/Fax";
       },
       SaveDirectorySettings, "[Directories]\nUploadDir=/home/Ute/Up\nDownloadDir=/home/Ute/Down\nFaxReceiveDir=/tmp/Fax\n"},
      {[] {
         DialRetries = 3;
         DialRetryWait = 20;
         // The bit set is spread over five flag lines. The default bits are replaced here, so
         // AbortOnNoDialTone and AbortOnError must be written as FALSE rather than left out, or
         // they would come back as set.
         DialAbortOptions = mdAbortOnVoice | mdAbortOnNoCarrier;
       },
       SaveDialerSettings,
       "[Dialer]\nRetries=3\nRetryWait=20\nAbortOnVoice=TRUE\nAbortOnBusy=FALSE\nAbortOnNoCarrier=TRUE\n"
       "AbortOnNoDialTone=FALSE\nAbortOnError=FALSE\n"},
      {[] {
         OverwriteAction = 2;
         SavePartials = true;
         RTSWhenWriting = false;
       },
       SaveProtocolSettings, "[Protocols]\nOverwriteFiles=RENAME\nSavePartials=TRUE\nRTSWhenWriting=FALSE\n"},
      {[] { ZmodemAutoStart = false; }, SaveZmodemSettings, "[Zmodem]\nAutoStart=FALSE\n"},
      {[] { BPlusEnabled = false; }, SaveBPlusSettings, "[B+]\nEnabled=FALSE\n"},
      {[] {
         // The digit is saved by name, '3' as CRC, while the prefix characters are saved as
         // decimal codes: '&' is 38, '~' is 126 and '#' is 35.
         KermitBlockCheck = '3';
         KermitHiBitPrefix = '&';
         KermitRepeatPrefix = '~';
         KermitControlPrefix = '#';
         KermitPadCount = 2;
         KermitPadChar = 0;
         KermitMaxPacket = 94;
         KermitTerminator = 10;
       },
       SaveKermitSettings,
       "[Kermit]\nErrorCorrection=CRC\nHiBitPrefix=38\nRepeatPrefix=126\nControlPrefix=35\nPaddingCount=2\n"
       "PaddingChar=0\nMaxPacketLength=94\nTerminator=10\n"},
      {[] {
         // The meaning of a code depends on its key: 2 is written as ADDCR for DownloadLF, while
         // UploadLF=SENDCR also loads as 2. The name tables therefore cannot be shared freely.
         AsciiUploadCR = 3;
         AsciiUploadLF = 1;
         AsciiStopOnCtrlZ = false;
         AsciiEolChar = 10;
         AsciiCharDelay = 5;
         AsciiLineDelay = 100;
         AsciiDownloadCR = 1;
         AsciiDownloadLF = 2;
         AsciiDownloadTimeout = 182;
       },
       SaveAsciiSettings,
       "[ASCII]\nUploadCR=SENDLF\nUploadLF=STRIP\nStopOnCtrlZ=FALSE\nEolChar=10\nDelayAfterChar=5\n"
       "DelayAfterLine=100\nDownloadCR=STRIP\nDownloadLF=ADDCR\nDownloadTimeout=182\n"},
  };
  for (const auto& c : cases) {
    // Savers change their own section and keep the others, so without this the sections of earlier
    // rows would still be in the file. Removing a file that is missing, as in the first round, is
    // not an error.
    fs::remove(Path());
    LoadSettings();  // defaults
    c.set();
    c.save();
    EXPECT_EQ(Content(), c.lines);
    // Loading what was written and saving again gives the same file.
    LoadSettings();
    c.save();
    EXPECT_EQ(Content(), c.lines);
  }
  EXPECT_EQ(AsciiDownloadLF, 2);  // the last section's globals came back
}

// A text holds 255 characters, however many bytes they take: the saver
// cuts as the loader does, so a saved name loads back as it was saved.
TEST_F(SettingsFile, TextLimitsCountCharactersInLoaderAndSaver) {
  // 300 characters of two bytes each. The limit of 255 characters therefore falls at 510 bytes; a
  // limit counted in bytes would stop at 255 and split a character in half.
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";
  TermFont.Name = umlauts;
  SaveTerminalSettings();
  const std::string saved = Content();
  // The search also matches inside ClName=, but the terminal font is written earlier, so the first
  // hit is the right one. The 5 skips the key and its equals sign.
  const auto at = saved.find("Name=") + 5;
  EXPECT_EQ(saved.substr(at, saved.find('\n', at) - at), umlauts.substr(0, 510));
  LoadSettings();
  EXPECT_EQ(TermFont.Name, umlauts.substr(0, 510));
  // 255 bytes 0xFF of Windows-1252 are 255 characters of two bytes each.
  Put("[TervanTerminal]\r\nName=[Flow " + std::string(300, '\xFF') + "\r\n");
  LoadSettings();
  // The bracket stands inside a value and must not be read as the start of a section.
  std::string expected = "[Flow ";
  // "[Flow " takes 6 of the 255 characters, which leaves 249. Byte 0xFF in Windows-1252 is U+00FF,
  // in UTF-8 the two bytes C3 BF.
  for (int i = 0; i < 249; ++i) expected += "\xC3\xBF";
  EXPECT_EQ(TermFont.Name, expected);
}

// The [Devices] section maps a port name to a device and takes the place of the path derived from
// the number: COM12 opens as /dev/ttyUSB0.
TEST_F(SettingsFile, FileAsSetupWritesItLoads) {
  Put("[TervanTerminal]\r\nName=ZUBANSI\r\nHeight=-13\r\n\r\n[Port]\r\nComPort=COM12\r\n\r\n"
      "[Devices]\r\nCOM12=/dev/ttyUSB0\r\n");
  LoadSettings();
  EXPECT_EQ(TermFont.Name, "ZUBANSI");
  EXPECT_EQ(TermFont.Height, -13);
  // A negative height is a size in pixels with the sign reversed, so -13 gives 13.
  EXPECT_EQ(TermFont.PixelHeight(), 13);
  EXPECT_EQ(PortName, "COM12");
  EXPECT_EQ(PortDevice, "/dev/ttyUSB0");
  // The file was read with CRLF line ends, and the saver must keep to them. The search below
  // includes \r\n for that reason, while files that a saver creates itself use plain \n.
  SaveTerminalSettings();
  // Setup recognises the installed version by this key.
  EXPECT_NE(Content().find("Version=2.06\r\n"), std::string::npos);
}

TEST_F(SettingsFile, UnknownSectionsAndKeysAreKept) {
  // ComPort keeps its place and the keys that were missing are added at the end of [Port], ahead
  // of the blank line that separates it from the next section. Parity, DataBits and StopBits
  // appear with their loaded defaults, because the saver writes all its keys and not just the
  // changed one.
  const std::string before =
      "; written by hand\n[Port]\nComPort=COM1\nLegacy=keep me\n\n[Custom]\nx=1\n\n[Modem]\nName=Hayes\n";
  Put(before);
  LoadSettings();
  PortBaud = 9600;
  SavePortSettings();
  EXPECT_EQ(Content(),
            "; written by hand\n[Port]\nComPort=COM1\nLegacy=keep me\nBaudRate=9600\nParity=NONE\nDataBits=8\n"
            "StopBits=1\n\n[Custom]\nx=1\n\n[Modem]\nName=Hayes\n");
}

TEST_F(SettingsFile, WindowSections) {
  EXPECT_EQ(LoadMainPos().Left, 50);
  // A window may stand left of the screen's origin, so negative positions have to survive the
  // round trip.
  SaveMainPos(-200, 30);
  TWindowPlacement p = LoadMainPos();
  EXPECT_EQ(p.Left, -200);
  EXPECT_EQ(p.Top, 30);
  // The members are left, top, width and height in this order, while the file lists height and
  // width first.
  SaveWindowPlacement("ReadMsg", {10, 20, 558, 336});
  EXPECT_EQ(Content(), "[MainPos]\nLeft=-200\nTop=30\n\n[ReadMsg]\nHeight=336\nWidth=558\nLeft=10\nTop=20\n");
  // The fallback differs from the stored values, so a load that ignored the section would return a
  // width of 1 and fail.
  TWindowPlacement r = LoadWindowPlacement("ReadMsg", {50, 50, 1, 1});
  EXPECT_EQ(r.Width, 558);
  // No section of this name was saved, so the whole fallback comes back.
  TWindowPlacement w = LoadWindowPlacement("WriteMsg", {50, 50, 530, 361});
  EXPECT_EQ(w.Height, 361);
  EXPECT_EQ(w.Left, 50);
}

TEST(SettingsIni, NoSectionRaisesWithTheFileName) {
  TIniFile ini;
  ini.SetFileName("ZUBTERM.INI");
  // The exception is caught by hand because its text is checked as well: it must carry the file
  // name.
  try {
    ini.ReadString("Key", "", 10);
    FAIL();
  } catch (const ENoIniSection& e) {
    EXPECT_STREQ(e.what(), "ZUBTERM.INI");
  }
  EXPECT_THROW(ini.WriteBool("Key", true), ENoIniSection);
}

TEST(SettingsValues, ConversionsAndNames) {
  TFontSetting f{"x", -12, 0x00112233, 0, true};
  // The colour is stored with red in the lowest byte, as Windows does it, and Rgb swaps the outer
  // bytes: 0x112233 becomes 0x332211.
  EXPECT_EQ(f.Rgb(), 0x332211u);
  EXPECT_EQ(FontStyleText(fsBold | fsItalic | fsUnderline | fsStrikeOut), "BOLD,ITALIC,UNDERLINE,STRIKEOUT");
  EXPECT_EQ(FontStyleText(0), "");
  EXPECT_EQ(ValidPortName("com7"), "COM7");
  // A name without a number yields an empty text, which is how the function reports an invalid
  // port.
  EXPECT_EQ(ValidPortName("COM"), "");
}
