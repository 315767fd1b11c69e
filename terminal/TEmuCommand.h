// The command record an emulator fills for every received character, and the
// emulation types. The buffer executes the record (EmulatorCommands.cpp).
#pragma once

#include <cstdint>

namespace zc {

enum class TEmulatorType : std::uint8_t { etNone = 0, etANSI = 1, etVT52 = 2, etVT100 = 3, etANSIBBS = 4 };

// Attribute bits of a cell and of the pen.
constexpr std::uint8_t atBlink = 1;
constexpr std::uint8_t atReverse = 2;
constexpr std::uint8_t atBold = 4;
constexpr std::uint8_t atInvisible = 8;
constexpr std::uint8_t atUnderline = 16;

// Command codes.
enum : std::uint8_t {
  ecmNone = 0,
  ecmChar = 1,
  ecmCursorPos = 2,
  ecmCursorUp = 3,
  ecmCursorDown = 4,
  ecmCursorRight = 5,
  ecmCursorLeft = 6,
  ecmEraseDisplay7 = 7,
  ecmEraseDisplay8 = 8,
  ecmEraseDisplay9 = 9,
  ecmEraseLine10 = 10,
  ecmEraseLine11 = 11,
  ecmEraseLine12 = 12,
  ecmSetAttributes = 16,
  ecmSaveCursor = 17,
  ecmRestoreCursor = 18,
  ecmStatusReport = 19,
  ecmWriteText = 20,
  ecmTab = 21,
  ecmTabBackwards = 31,
  ecmColumnAbsolute = 33,
  ecmTabForwards = 34,
  ecmNextLineN = 35,
  ecmPrevLine = 36,
  ecmPositionReceived = 37,
  ecmTabControl = 39,
  ecmVerticalTab = 40,
  ecmDeviceAttributes = 41,
  ecmDeleteChars = 43,
  ecmDeleteLines = 45,
  ecmEraseChars = 49,
  ecmEraseDisplay = 50,
  ecmEraseLine = 52,
  ecmTabInsert = 64,
  ecmSetHorizontalTab = 65,
  ecmInsertChars = 66,
  ecmInsertLines = 67,
  ecmNextLine = 76,
  ecmTabClear = 106,
  ecmRowAbsolute = 111,
  ecmSetVerticalTab = 112,
  ecmSetRegion = 113,
  ecmReverseIndex = 153,
  ecmDirectAddress = 154,  // VT52 ESC Y: X column, Y row, both from 1
  ecmUnrecognised = 255,
};

struct TEmuCommand {
  std::uint8_t Ch = 0;
  std::uint8_t Code = 0;
  std::uint8_t X = 0;
  std::uint8_t Y = 0;
  std::uint8_t FColor = 7;
  std::uint8_t BColor = 0;
  std::uint8_t Attributes = 0;
  std::uint8_t Emulation = 0;
  std::uint8_t RegionTop = 0;
  std::uint8_t RegionBottom = 0;
  bool RegionSet = false;
  // Code 20: a length byte and up to 10 characters. Code 255: the collected
  // characters of the sequence (up to 11, no length byte).
  std::uint8_t Text[11] = {};
};

}  // namespace zc
