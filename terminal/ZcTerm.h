// The terminal's components in one include: emulator, keyboard emulator,
// terminal and B+ terminal.
#pragma once

#include "terminal/ZcEmulator.h"
#include "terminal/ZcKeyboardEmulator.h"
#include "terminal/ui/ZcBPTerminal.h"
#include "terminal/ui/ZcTerminal.h"
