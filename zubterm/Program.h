// The program as main() runs it: Qt, the main window and the command mode's
// windows, the start-up and the event loop, ending with the main window.
#pragma once

#include <functional>

namespace zc {

class TMainForm;

// The exit code. started runs once the main window is shown (tools that
// drive the program as a user would).
int RunProgram(int argc, char** argv, const std::function<void(TMainForm&)>& started = {});

}  // namespace zc
