// What the function buttons, the cursor buttons and the two login commands
// put on the line: the button macros, the cursor keys, the send guard and
// the login values as one line each.
#pragma once

#include <string>
#include <string_view>

namespace zc {

// A button command with its macros replaced, in this order, every
// occurrence: ^M CR, ^U cursor up, ^D down, ^L left, ^R right, ^E ESC.
std::string ExpandButtonCommand(std::string_view command);

enum class TCursorButton { Up, Down, Right, Left, Ret, Esc };
// The keys the terminal sends for the same keys.
std::string CursorButtonText(TCursorButton button);

// Buttons and menu hot keys: blocked only on a ready telephony line
// without carrier (a modem in command mode or a null-modem link has none).
bool ButtonSendAllowed(bool tapiReady, bool carrier);
// The user name and password go out only with carrier, on every line: a
// modem in command mode would echo them onto the screen and the capture.
bool LoginSendAllowed(bool carrier);

// True when the value holds CR or LF (refused where the value is entered).
bool HasLineBreak(std::string_view value);
// The value without CR and LF, followed by one CR.
std::string LoginLine(std::string_view value);

}  // namespace zc
