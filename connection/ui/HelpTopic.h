// What F1 opens in a window: its help context (a number the help window
// knows) or, for windows without one, the name of its help page. The
// program's help router reads these from the window and its owners.
#pragma once

namespace zc {

constexpr const char* kHelpContextProperty = "HelpContext";
constexpr const char* kHelpPageProperty = "HelpPage";

}  // namespace zc
