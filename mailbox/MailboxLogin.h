// The automatic login: ZubTerm identifies itself, receives the mailbox's
// request for login data and answers with the phone book's user name and
// password, asking through the login dialog when they are missing or
// refused. Guests log in as GAST with name and phone.
#pragma once

#include <string>

#include "mailbox/MailboxUi.h"

namespace zc {

inline constexpr const char* kClientIdent = "0ZUBTERM\r";
inline constexpr const char* kProtocolVersionLine = "VERSION: 2.05";
inline constexpr std::size_t kGuestFieldMax = 40;

// True when the mailbox answered ACK:. The caller switches the terminal
// off before and on after, and clears AbortFlag before.
bool MailboxLogin(std::string userName, std::string password);

// The dialog through ShowLoginDialogProc, with the guest values kept within
// their 40 characters.
bool ShowLoginDialog(std::string& userName, std::string& password, std::string& guestName, std::string& guestPhone,
                     bool guest);

}  // namespace zc
