/*
 * Carries the global transfer settings into a protocol component and hands out the files of a
 * batch one by one. ApplyTransferSettings sets the protocol type first, then the options of that
 * protocol.
 */
#include "app/TransferSettings.h"

#include "app/Settings.h"
#include "transfer/ProtocolCodes.h"
#include "transfer/ZcProtocol.h"

namespace zc {

using namespace termcfg;

// The range test relies on the batch protocols having adjacent codes from ptYmodem to ptKermit.
bool IsBatchProtocol(std::uint16_t t) { return t >= ptYmodem && t <= ptKermit; }

std::uint16_t KermitBlockCheckMethod(char check) {
  switch (check) {
    case '2': return bcmChecksum2;
    case '3': return bcmCrcK;
    default: return bcmChecksum;
  }
}

void ApplyTransferSettings(TZcCustomProtocol& p, std::uint16_t protocolType, bool download) {
  p.SetProtocolType(protocolType);
  if (download) {
    p.SetWriteFailAction(OverwriteAction);
    // The setting is the inverse of the property: RTSWhenWriting true passes false.
    p.SetRTSLowForWrite(!RTSWhenWriting);
  }
  if (protocolType == ptKermit) {
    p.SetKermitCtlPrefix(static_cast<char>(KermitControlPrefix));
    p.SetKermitHighbitPrefix(static_cast<char>(KermitHiBitPrefix));
    p.SetKermitMaxLen(KermitMaxPacket);
    p.SetKermitRepeatPrefix(static_cast<char>(KermitRepeatPrefix));
    p.SetKermitTerminator(static_cast<char>(KermitTerminator));
    p.SetBlockCheckMethod(KermitBlockCheckMethod(KermitBlockCheck));
    p.SetKermitPadCharacter(static_cast<char>(KermitPadChar));
    p.SetKermitPadCount(KermitPadCount);
  } else if (protocolType == ptAscii) {
    p.SetAsciiCharDelay(AsciiCharDelay);
    p.SetAsciiLineDelay(AsciiLineDelay);
    p.SetAsciiEOLChar(static_cast<char>(AsciiEolChar));
    // Within the ASCII options only the CR and LF settings depend on the direction.
    p.SetAsciiCRTranslation(download ? AsciiDownloadCR : AsciiUploadCR);
    p.SetAsciiLFTranslation(download ? AsciiDownloadLF : AsciiUploadLF);
    p.SetAsciiSuppressCtrlZ(AsciiStopOnCtrlZ);
    p.SetAsciiEOFTimeout(AsciiDownloadTimeout);
  }
}

std::string NextBatchFile(const std::vector<std::string>& files, std::int32_t& index) {
  if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return {};
  // With two files and index 0, calls return entries 0 and 1, then empty, with index staying at 2.
  return files[static_cast<std::size_t>(index++)];
}

}  // namespace zc
