// The main window's settings menu: each item runs its dialog and, on OK,
// hands the change to the running line, modem, protocol or terminal.
#include "app/Settings.h"
#include "app/ui/MainForm.h"
#include "app/ui/DialogKit.h"
#include "app/ui/SettingsDialogs.h"
#include "connection/modem/Modem.h"
#include "connection/records/ModemDatabase.h"
#include "connection/ZcComPort.h"
#include "terminal/ZcEmulator.h"
#include "transfer/ZcProtocol.h"

namespace zc {

using namespace termcfg;

void TMainForm::EmulationItemClick() {
  if (RunEmulationDialog(this)) Emulator->SetEmulatorType(static_cast<TEmulatorType>(TermEmulation));
}

void TMainForm::DialerItemClick() {
  if (RunDialerDialog(this)) ApplyDialerSettings();
}

void TMainForm::DirectoriesItemClick() { RunDirectoriesDialog(this); }

void TMainForm::ModemItemClick() {
  if (RunModemDialog(this, *ModemDatabase, CurrentModem)) Modem->AssignModemRecord(CurrentModem);
}

void TMainForm::ModemConfigItemClick() {
  if (!RunQuickModemDialog(this, *ModemDatabase, CurrentModem)) return;
  Modem->AssignModemRecord(CurrentModem);
  if (ComPort->TapiMode() == tmOff && !CurrentModem.ConfigCmd.empty() && !session_->TransferRunning() &&
      AskYesNo(this, kAskSendModemConfig))
    Modem->Configure();
}

void TMainForm::GeneralItemClick() { RunGeneralProtocolDialog(this); }

void TMainForm::ZmodemItemClick() {
  const bool was = ZmodemAutoStart;
  if (!RunZmodemDialog(this) || ZmodemAutoStart == was) return;
  if (!ZmodemAutoStart)
    session_->DisarmZmodemAutoStart();
  else if (ComPort->Open() && !session_->TransferRunning())
    ArmZmodemAutoStart();  // a running transfer arms it when it ends
}

void TMainForm::KermitItemClick() { RunKermitDialog(this); }

void TMainForm::ASCIIItemClick() { RunAsciiDialog(this); }

void TMainForm::BPlusItemClick() {
  const bool was = BPlusEnabled;
  if (!RunBPlusDialog(this) || BPlusEnabled == was) return;
  // During a transfer the terminal is off the line; its end switches B+ back.
  if (!BPlusEnabled || MainTerminal->Active()) MainTerminal->EnableBPlus(BPlusEnabled);
}

}  // namespace zc
