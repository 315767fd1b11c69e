/*
 * Turns button macros, cursor buttons and login values into the bytes sent on the line, with two
 * guards telling whether sending is allowed.
 */
#include "app/FunctionKeys.h"

namespace zc {

std::string ExpandButtonCommand(std::string_view command) {
  static const struct {
    const char* macro;
    const char* text;
  } kMacros[] = {{"^M", "\r"}, {"^U", "\x1b[A"}, {"^D", "\x1b[B"}, {"^L", "\x1b[D"}, {"^R", "\x1b[C"}, {"^E", "\x1b"}};
  std::string s(command);
  // Each macro gets its own pass over the result of the pass before it. For "ATZ^M" the first pass
  // finds at = 3, copies "ATZ", adds CR and goes on from 5, behind both characters of the macro;
  // text without macros comes out unchanged.
  for (const auto& m : kMacros) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(m.macro, from)) != std::string::npos; from = at + 2) {
      out.append(s, from, at - from);
      out += m.text;
    }
    out.append(s, from, std::string::npos);
    s = std::move(out);
  }
  return s;
}

std::string CursorButtonText(TCursorButton button) {
  switch (button) {
    case TCursorButton::Up: return "\x1b[A";
    case TCursorButton::Down: return "\x1b[B";
    case TCursorButton::Right: return "\x1b[C";
    case TCursorButton::Left: return "\x1b[D";
    case TCursorButton::Ret: return "\r";
    case TCursorButton::Esc: return "\x1b";
  }
  return {};
}

bool ButtonSendAllowed(bool tapiReady, bool carrier) { return !tapiReady || carrier; }

bool LoginSendAllowed(bool carrier) { return carrier; }

bool HasLineBreak(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

std::string LoginLine(std::string_view value) {
  std::string out;
  for (char c : value)
    if (c != '\r' && c != '\n') out += c;
  out += '\r';
  return out;
}

}  // namespace zc
