// Test streams shared by the terminal benches.
#pragma once

#include <random>
#include <string>

namespace bench {

// Full ANSI-BBS screens: a cursor move per row, colour changes every few
// cells, box-drawing and block characters among letters.
inline std::string ColourScreens(std::size_t size) {
  std::mt19937 rng(42);
  std::string s;
  while (s.size() < size) {
    s += "\x1b[2J\x1b[H";
    for (int row = 1; row <= 24; ++row) {
      s += "\x1b[" + std::to_string(row) + ";1H";
      for (int col = 0; col < 76;) {
        s += "\x1b[" + std::to_string(rng() % 2) + ";3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
        int run = 3 + rng() % 10;
        for (int i = 0; i < run && col < 76; ++i, ++col) {
          unsigned k = rng() % 10;
          s += static_cast<char>(k < 2 ? 0xC4 + (rng() % 12) : k < 3 ? 0xB0 + rng() % 3 : 'A' + rng() % 26);
        }
      }
      s += "\x1b[0m";
    }
  }
  s.resize(size);
  return s;
}

}  // namespace bench
