// What the command mode's core asks of its windows: message boxes and the
// login dialog. The windows (ui) install the real ones at start; tests
// answer in their place. Texts are UTF-8.
#pragma once

#include <functional>
#include <string>

namespace zc {

struct TLoginValues {
  std::string UserName, Password, GuestName, GuestPhone;
};

// Shows the login dialog (in guest mode when guest is set); true on "OK",
// with the values written back. Without one installed the login is cancelled.
extern std::function<bool(TLoginValues& values, bool guest)> ShowLoginDialogProc;
// A modal error box / information box with an OK button.
extern std::function<void(const std::string& text)> MailboxErrorBoxProc;
extern std::function<void(const std::string& text)> MailboxInfoBoxProc;

}  // namespace zc
