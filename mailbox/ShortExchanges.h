// The short exchanges the command-mode windows share: a file to the
// mailbox and files from it (a record handshake around a Zmodem transfer),
// marking an entry for download, the mailbox's messages, and the end of
// the mailbox's command mode.
#pragma once

#include <cstdint>
#include <string>

#include "mailbox/LineList.h"

namespace zc {

// Sends one file; true when the mailbox confirmed it.
bool UploadFileHandshake(const std::string& fileName);
// Fetches files into directory (nr -1: every entry marked for download);
// true when the transfer succeeded and its confirmation was acknowledged.
bool DownloadFileHandshake(const std::string& directory, const std::string& name, std::int32_t nr);
// Stores a message or a file's description: SAVEMSG: and its ACK:, then
// the record in list order; true when the mailbox acknowledged it. The bar
// moves while the mailbox stores it.
bool SaveMessageRecord(TLineList& record);
// True on ACK:. The area is given as the record bytes it came in.
bool MarkEntry(const std::string& area, std::int32_t nr, bool marked);
// Each MSG: line of the reply in an information box, in ascending order;
// true when at least one was shown.
bool ShowMailboxMessages();
// True when the mailbox answered EXIT:.
bool ExitCommandMode();

}  // namespace zc
