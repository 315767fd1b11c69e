// The hot key of a mailbox menu item under a mouse click: pipe menus,
// box-line buttons, bracketed words, highlighted letters and box menus, read
// from one screen row. Plain logic on the row's characters (code page 437)
// and colour bytes; every range stays inside the row.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zc {

// chars and attrs are one row (the same length); col is the clicked column
// and screenRow the row on the screen, both from 1. Empty: nothing to send.
std::string MenuHotKey(std::span<const std::uint8_t> chars, std::span<const std::uint8_t> attrs, int col,
                       int screenRow);

}  // namespace zc
