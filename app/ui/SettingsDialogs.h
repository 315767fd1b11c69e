// The settings menu's dialogs as the main window runs them: each shows its
// dialog modally over owner and, on OK, saves the dialog's section and
// returns true. Taking the change over into the running line, modem,
// protocol or terminal is the caller's.
#pragma once

#include <string>

#include "connection/records/ModemRecords.h"

class QWidget;

namespace zc {

class TZcModemDBase;

bool RunDialerDialog(QWidget* owner);
// Then offers to create a missing download and upload folder.
bool RunDirectoriesDialog(QWidget* owner);
// Both write modem as [Modem] of ZUBTERM.INI.
bool RunModemDialog(QWidget* owner, TZcModemDBase& database, TModemData& modem);
bool RunQuickModemDialog(QWidget* owner, TZcModemDBase& database, TModemData& modem);
bool RunGeneralProtocolDialog(QWidget* owner);
bool RunZmodemDialog(QWidget* owner);
bool RunKermitDialog(QWidget* owner);
bool RunAsciiDialog(QWidget* owner);
bool RunBPlusDialog(QWidget* owner);
bool RunEmulationDialog(QWidget* owner);

// For the download and then the upload folder: when it does not exist,
// asks whether to create it (one level) and reports a failure.
void OfferMissingDirectories(QWidget* owner);

constexpr const char* kAskSendModemConfig = "Konfigurationsstring zum Modem senden?";

}  // namespace zc
