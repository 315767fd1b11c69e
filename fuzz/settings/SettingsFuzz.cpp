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
  Require(TermFont.Name.size() <= 255 && ClientFont.Name.size() <= 255);
  for (const auto& s : ButtonCommands) Require(s.size() <= 80);
  Require(UploadDirectory.size() <= 255 && DownloadDirectory.size() <= 255);
  return 0;
}
