// Which of the main window's data triggers a trigger handle names, and so
// what the window does with it: a mailbox mode, the EMSI answer, the
// automatic login, or the Zmodem auto-start.
#pragma once

#include <array>
#include <cstdint>

namespace zc {

enum class TTriggerAction { None, Write, List, Read, Msg, Upload, EmsiAnswer, Login, ZmodemStart };

struct TTriggerHandles {
  std::uint16_t Zmodem = 0;
  std::array<std::uint16_t, 6> Cmd{};  // CHAT, WRITE, LIST, READ, MSG, UPLOAD
  std::uint16_t User = 0;
  std::uint16_t Emsi = 0;
};

// The EMSI and login answers only while the login watch runs; the
// auto-start only outside a command-mode transfer. CHAT starts nothing.
TTriggerAction ClassifyTrigger(std::uint16_t handle, const TTriggerHandles& h, bool loginWatch, bool cmdTransfer);

}  // namespace zc
