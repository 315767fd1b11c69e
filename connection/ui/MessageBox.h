// The one message-box service: modal boxes with German button texts
// ("Ja", "Nein", "Abbrechen", "OK"), the default handling of an exception
// that reaches a form, and the beep. Tests install a handler that answers
// in place of the user.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "connection/MessageBoxKinds.h"

class QWidget;

namespace zc {

TMsgResult ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                          TMsgIcon icon = TMsgIcon::Information, TMsgButtons buttons = TMsgButtons::Ok);
// What the application's default handler does with an exception: shows its message.
void ShowException(QWidget* parent, const std::exception& e);
// Runs a handler of a form and shows any exception it raises.
void RunGuarded(QWidget* parent, const std::function<void()>& handler);
void MessageBeep();

struct TMessageBoxRequest {
  std::string text;
  std::string caption;
  TMsgIcon icon;
  TMsgButtons buttons;
};
// Tests: answers every box instead of showing it; null restores the real boxes.
void SetMessageBoxHandler(std::function<TMsgResult(const TMessageBoxRequest&)> handler);
// Tests: called for every beep instead of sounding it.
void SetBeepHandler(std::function<void()> handler);

}  // namespace zc
