/*
 * Answers the mailbox's login request with stored or typed credentials. MailboxLogin announces the
 * client, waits for a record with LOGINDATA: and then sends DATA: records until ACK: arrives, the
 * user cancels a dialog, the exchange is aborted or six attempts are used up. Dialogs and message
 * boxes are reached through callables that the windows install.
 */
#include "mailbox/MailboxLogin.h"

#include "mailbox/LineList.h"
#include "mailbox/LineProcs.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/Windows1252.h"
#include "platform/TextEncoding.h"
#include "mailbox/strings/StringRoutines.h"

namespace zc {

std::function<bool(TLoginValues&, bool)> ShowLoginDialogProc;
std::function<void(const std::string&)> MailboxErrorBoxProc;
std::function<void(const std::string&)> MailboxInfoBoxProc;

namespace {

void ErrorBox(const std::string& text) {
  if (MailboxErrorBoxProc) MailboxErrorBoxProc(text);
}

bool HasKeyword(const TLineList& lines, const std::string& key) {
  for (const auto& l : lines)
    if (LineKeyword(l) == key) return true;
  return false;
}

// Cut to n characters, not inside a UTF-8 sequence.
std::string CutChars(const std::string& s, std::size_t n) {
  return platform::Utf8CutChars(s, n, platform::StrayStart::OneCharacter);
}

}  // namespace

bool ShowLoginDialog(std::string& userName, std::string& password, std::string& guestName, std::string& guestPhone,
                     bool guest) {
  if (!ShowLoginDialogProc) return false;
  TLoginValues v{userName, password, guestName, guestPhone};
  // The dialog edits a copy, so a cancel leaves the caller's four strings as they were.
  if (!ShowLoginDialogProc(v, guest)) return false;
  userName = v.UserName;
  password = v.Password;
  guestName = CutChars(v.GuestName, kGuestFieldMax);
  guestPhone = CutChars(v.GuestPhone, kGuestFieldMax);
  return true;
}

bool MailboxLogin(std::string userName, std::string password) {
  auto replies = NewLineList();
  if (PutStringProc) PutStringProc(kClientIdent);
  PauseMs(MailboxTimes.IdentPauseMs);
  // Comes after the pause so that everything received up to its end is dropped before the first
  // record is read.
  if (FlushInProc) FlushInProc();

  // The mailbox's screens before its first record carry ESC sequences.
  EscAborts = false;
  const bool got = ReceiveRecordMs(*replies, MailboxTimes.LoginFirstSilenceMs);
  // Set back before any return, or an ESC would no longer abort later receives.
  EscAborts = true;
  if (!got || !HasKeyword(*replies, "LOGINDATA:")) return false;

  bool result = false;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    bool success = false;
    userName = TrimStr(userName);
    password = TrimStr(password);
    // Start empty at each attempt, so a guest's details are not carried over from a refused one.
    std::string guestName, guestPhone;
    if (userName.empty() || password.empty()) {
      if (!ShowLoginDialog(userName, password, guestName, guestPhone, false)) break;
    }
    userName = UpperStr(TrimStr(userName));
    std::string value;
    if (userName == "GAST") {
      // Details typed into the first dialog are kept; the guest dialog opens only when both are
      // empty.
      if (guestName.empty() && guestPhone.empty()) {
        if (!ShowLoginDialog(userName, password, guestName, guestPhone, true)) break;
      }
      value = "GAST," + guestName + "," + guestPhone;
    } else {
      value = userName + "," + TrimStr(password);
    }
    // The mailbox reads its own code page; the settings hold UTF-8.
    if (SendRecord("DATA:" + Utf8ToWin1252(value), kProtocolVersionLine)) {
      if (ReceiveRecordMs(*replies, MailboxTimes.LoginReplySilenceMs)) {
        // The lines come in byte order, not as received, so an upper-case NAK: is handled before
        // PWDERR: or USRERR:.
        for (const auto& line : *replies) {
          const std::string key = LineKeyword(line);
          if (key == "ACK:") {
            success = true;
            result = true;
          } else if (key == "NAK:") {
            // Emptied values make the next attempt ask through the dialog; the error keywords
            // below leave them as they are.
            userName.clear();
            password.clear();
          } else if (key == "PWDERR:") {
            ErrorBox("Passwort nicht korrekt!");
          } else if (key == "USRERR:") {
            ErrorBox("Username nicht bekannt!");
          } else if (key == "ONLINEERR:") {
            ErrorBox("User schon in der Mailbox!");
          }
        }
      }
    }
    // A failed send or a silence has set AbortFlag, which ends the login here instead of trying
    // again.
    if (success || (UserAbortProc ? UserAbortProc() : AbortFlag)) break;
  }
  EscAborts = true;
  return result;
}

}  // namespace zc
