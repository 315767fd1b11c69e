// What the session needs of the window it runs in: the terminal taking or
// giving up the line, the status texts, and the questions only a person
// can answer. The main window implements it; session tests fake it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connection/MessageBoxKinds.h"
#include "connection/modem/ModemDialer.h"

namespace zc {

enum class TFileDialogKind { Save, Open, OpenMany, Directory };

// The entry the user took from the phone book for a call.
struct TDialChoice {
  std::string Number;
  std::string UserName;
  std::string Password;
};

class TSessionWindow {
 public:
  virtual ~TSessionWindow() = default;

  // The terminal reads and writes the line (true) or leaves it to a transfer.
  virtual void SetTerminalActive(bool active) = 0;
  // The terminal answers the mailbox's B+ requests.
  virtual void EnableBPlus(bool enabled) = 0;
  virtual void FocusTerminal() = 0;
  // The lamp row follows the line.
  virtual void SetLightsMonitoring(bool on) = 0;
  // Status bar: panel 0 the line settings, panel 1 messages.
  virtual void SetStatusText(int panel, const std::string& text) = 0;

  // The port chooser after a port failed to open, saying why: "COMn", empty
  // when the user gave up.
  virtual std::string ChoosePort(const std::string& reason) = 0;
  // A path, empty when cancelled.
  virtual std::string AskFileName(TFileDialogKind kind, const std::string& title) = 0;
  // Several existing files (a batch upload), none when cancelled.
  virtual std::vector<std::string> AskFileNames(const std::string& title) = 0;
  virtual TMsgResult ShowMessage(const std::string& text, const std::string& caption, TMsgIcon icon,
                                 TMsgButtons buttons) = 0;
  // The phone book's number picker; false when cancelled. The choice holds
  // what the picker holds afterwards, taken or not.
  virtual bool SelectNumber(TDialChoice& choice) = 0;
  // The modem dialler window: dials the settings' number, retrying as they say.
  virtual void RunDialer(const TDialerSettings& settings) = 0;
};

}  // namespace zc
