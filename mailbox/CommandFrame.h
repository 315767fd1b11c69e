// The command mode on the session: the line procedures on its port, the
// file steps on its protocol and flags, and the frame its mode and login
// triggers run in: the terminal (and its B+ recognition) off, the abort
// flag clear, the mode, then the terminal on again. While a mode or the
// login runs, the session ignores further triggers.
#pragma once

#include "app/TriggerDispatch.h"

namespace zc {

class TSession;

void InstallCommandMode(TSession& session);
// The frame around one mode or the login (the session's trigger hook).
void RunCommandTrigger(TSession& session, TTriggerAction action);

}  // namespace zc
