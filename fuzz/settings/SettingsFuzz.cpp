// Any ZUBTERM.INI loads without a crash, and every global ends up valid.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Settings.h"
#include "platform/Folders.h"

using namespace zc::termcfg;

namespace {

const std::string& Folder() {
  // Never destroyed, so the clean-up at exit can still read it.
  static const std::string& dir = *new std::string([] {
    char tmpl[] = "/tmp/zc-fuzz-settings-XXXXXX";
    std::string d = mkdtemp(tmpl);
    zc::platform::SetSettingsFolderOverride(d);
    zc::platform::SetProgramFolderOverride(d);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return d;
  }());
  return dir;
}

void Require(bool ok) {
  if (!ok) std::abort();
}

// Texts are limited in characters; the file is UTF-8 (or Windows-1252 read
// as such), so one character may take several bytes.
std::size_t Chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Folder() + "/ZUBTERM.INI";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  LoadSettings();
  Require(!ValidPortName(PortName).empty());
  Require(ValidBaudRate(PortBaud));
  Require(PortDataBits >= 5 && PortDataBits <= 8);
  Require(PortStopBits >= 1 && PortStopBits <= 2);
  Require(PortParity <= 4 && TermEmulation <= 3 && OverwriteAction <= 4);
  Require(KermitBlockCheck >= '1' && KermitBlockCheck <= '3');
  Require(AsciiUploadCR <= 3 && AsciiUploadLF <= 2 && AsciiDownloadCR <= 3 && AsciiDownloadLF <= 2);
  Require(SWFlow <= swfBoth);
  Require(Chars(TermFont.Name) <= 255 && Chars(ClientFont.Name) <= 255);
  for (const auto& s : ButtonCommands) Require(Chars(s) <= 80);
  Require(Chars(UploadDirectory) <= 255 && Chars(DownloadDirectory) <= 255);
  return 0;
}
