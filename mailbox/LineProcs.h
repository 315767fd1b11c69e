// The six line procedures between the record layer and the line. At start
// they are bound to the session's port, looked up at each call so they
// always act on the port that is open then; tests bind them to a line of
// their own. A failing port never raises through them.
#pragma once

#include <functional>
#include <string_view>

namespace zc {

class TZcCustomComPort;

// Sends the text whole; false when it could not go out.
extern std::function<bool(std::string_view s)> PutStringProc;
// A received character; 0 when the port fails.
extern std::function<char()> GetCharProc;
// Received data is waiting.
extern std::function<bool()> CharReadyProc;
// Discards received data.
extern std::function<void()> FlushInProc;
extern std::function<bool()> OnlineProc;
extern std::function<bool()> UserAbortProc;

// Binds the six to the port that currentPort names at each call (null: no
// port, every call fails quietly).
void InstallPortHooks(std::function<TZcCustomComPort*()> currentPort);

// The longest wait for room in the output ring before a text counts as not
// sent (a stopped line), in milliseconds.
extern int PutRoomWaitMs;

}  // namespace zc
