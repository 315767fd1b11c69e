// The protocol component set up from the settings for a transfer started
// from the menu or by the mailbox, and the answers to its next-file
// question during a batch upload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zc {

class TZcCustomProtocol;

// Xmodem to Xmodem 1KG and ASCII send one named file; Ymodem to Kermit
// carry the file names with the data.
bool IsBatchProtocol(std::uint16_t protocolType);

// The Kermit block-check setting '1', '2' or '3' as a block-check method.
std::uint16_t KermitBlockCheckMethod(char check);

// Protocol type, Kermit and ASCII options (ASCII line ends of the
// direction); a download also its write-fail action and RTS handling.
void ApplyTransferSettings(TZcCustomProtocol& protocol, std::uint16_t protocolType, bool download);

// The next file of a batch: entry index (then index + 1), or empty when
// the list is done.
std::string NextBatchFile(const std::vector<std::string>& files, std::int32_t& index);

}  // namespace zc
