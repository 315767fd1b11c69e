// The escape-sequence parser. One state machine for every emulation; the
// emulation only chooses the tables that decode a finished sequence.
#include "terminal/EscapeParser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zc {

namespace {

bool IsAnsi(TEmulatorType e) { return e == TEmulatorType::etANSI || e == TEmulatorType::etANSIBBS; }

// The separator, number and CSI states all go to StepCsi; they differ only in what came just
// before, which is how an empty parameter is noticed.
enum : std::uint8_t {
  stNormal = 0,
  stEscape = 1,
  stSeparator = 3,
  stNumber = 4,
  stCsi = 6,
  stCharsetG0 = 7,
  stCharsetG1 = 8,
  stPrivate = 10,
  stVT52Row = 20,
  stVT52Col = 21,
};

// VT52 ESC Y takes its coordinates as a byte 31 above the 1-based value.
std::uint8_t VT52Coordinate(std::uint8_t b) { return b > 32 ? static_cast<std::uint8_t>(b - 31) : 1; }

}  // namespace

// Returns to plain text. Attributes and the base colour are left alone, as they must last from one
// sequence to the next. paramIndex_ counts from 1, so even a sequence without digits has one,
// empty, parameter.
void TParserState::Reset() {
  escState_ = stNormal;
  count_ = 0;
  paramIndex_ = 1;
  std::fill(std::begin(given_), std::end(given_), false);
  std::fill(std::begin(values_), std::end(values_), 0);
}

// Tells a missing parameter from a typed 0: with empty = 1, ESC [ A gives 1 but ESC [ 0 A gives 0.
int TParserState::Param(int i, int empty) const { return given_[i] ? values_[i] : empty; }

bool TParserState::NextParam(TEmuCommand& cmd) {
  // One parameter too many gives up the whole sequence, which keeps the index inside given_ and
  // values_.
  if (paramIndex_ >= MaxParams) {
    Unrecognised(cmd);
    return false;
  }
  ++paramIndex_;
  return true;
}

void TParserState::Unrecognised(TEmuCommand& cmd) {
  cmd.Code = ecmUnrecognised;
  std::memset(cmd.Text, 0, sizeof cmd.Text);
  // Must come before Reset, which sets count_ to 0. Bytes that do not fit into Text are cut off.
  std::memcpy(cmd.Text, collected_, std::min<int>(count_, sizeof cmd.Text));
  Reset();
}

// Takes one byte and leaves at most one command in cmd. The caller must pass the same record each
// time, because colours and the host region stay in it between calls.
void TParserState::Step(std::uint8_t ch, TEmuCommand& cmd) {
  cmd.Ch = ch;
  if (emulation_ == TEmulatorType::etNone) {
    cmd.Code = ecmChar;
    return;
  }
  // The first byte under an emulation sets the record to colour 7 on 0 without attributes.
  if (firstPending_) {
    firstPending_ = false;
    cmd.FColor = 7;
    cmd.BColor = 0;
    cmd.Attributes = 0;
    attributes_ = 0;
    baseFg_ = 7;
  }
  // A long sequence is still parsed to its end; only the copy kept for Unrecognised stops growing.
  if (count_ < MaxCollected) collected_[count_++] = ch;
  // A byte in the middle of a sequence leaves this value, so nothing is executed until the
  // sequence ends.
  cmd.Code = ecmNone;
  cmd.Emulation = static_cast<std::uint8_t>(emulation_);

  switch (escState_) {
    case stNormal:
      switch (ch) {
        case 9: cmd.Code = ecmTab; break;
        // A form feed clears the whole page, as selector 2 of the erase does.
        case 12: cmd.Code = ecmEraseDisplay9; cmd.X = 2; break;
        case 14: case 15: break;
        case 27: escState_ = stEscape; return;
        default: cmd.Code = ecmChar; break;
      }
      count_ = 0;
      return;
    case stEscape:
      StepEscape(ch, cmd);
      return;
    case stSeparator:
    case stNumber:
    case stCsi:
      StepCsi(ch, cmd);
      return;
    case stCharsetG0:
    case stCharsetG1:
      // strchr also finds the string's closing zero, so a zero byte needs its own test. A known
      // charset letter is swallowed without effect, and any other byte is shown.
      if (!std::strchr("012AB", ch) || ch == 0) cmd.Code = ecmChar;
      Reset();
      return;
    case stPrivate:
      StepPrivate(ch, cmd);
      return;
    case stVT52Row:
      vt52Row_ = ch;
      escState_ = stVT52Col;
      return;
    case stVT52Col:
      cmd.Code = ecmDirectAddress;
      // The row comes first. Bytes 36 and 42 give row 5 and column 11, and a byte of 32 or less
      // gives 1.
      cmd.Y = VT52Coordinate(vt52Row_);
      cmd.X = VT52Coordinate(ch);
      Reset();
      return;
    default:
      Reset();
      return;
  }
}

// Lead-ins of longer sequences only change the state and return, keeping the collected bytes. Any
// other byte completes a two-byte sequence and ends in Reset.
void TParserState::StepEscape(std::uint8_t ch, TEmuCommand& cmd) {
  if (ch == '[' && emulation_ != TEmulatorType::etVT52) {
    escState_ = stCsi;
    return;
  }
  if (emulation_ == TEmulatorType::etVT100 && (ch == '(' || ch == ')')) {
    escState_ = ch == '(' ? stCharsetG0 : stCharsetG1;
    return;
  }
  if (emulation_ == TEmulatorType::etVT52 && ch == 'Y') {
    escState_ = stVT52Row;
    return;
  }
  // A letter no table knows stays an ordinary character: the escape vanishes and the letter is
  // shown.
  cmd.Code = ecmChar;
  if (IsAnsi(emulation_)) {
    switch (ch) {
      case 'D': cmd.Code = ecmCursorDown; cmd.Y = 1; break;
      case 'E': cmd.Code = ecmNextLine; break;
      case 'H': cmd.Code = ecmSetHorizontalTab; break;
      case 'I': cmd.Code = ecmTabInsert; break;
      case 'J': cmd.Code = ecmSetVerticalTab; break;
      // Without a host region there is nothing to scroll, so the command is dropped here.
      case 'M': cmd.Code = cmd.RegionSet ? ecmReverseIndex : ecmNone; break;
      default:
        if (ch && std::strchr("FGKLNOPQRSTUVW\\^abc", ch)) cmd.Code = ecmNone;
        break;
    }
  } else if (emulation_ == TEmulatorType::etVT100) {
    switch (ch) {
      case '7': cmd.Code = ecmSaveCursor; break;
      case '8': cmd.Code = ecmRestoreCursor; break;
      case 'D': cmd.Code = ecmCursorDown; cmd.Y = 1; break;
      case 'E': cmd.Code = ecmNextLine; break;
      case 'H': cmd.Code = ecmSetHorizontalTab; break;
      case 'Z': cmd.Code = ecmDeviceAttributes; cmd.X = 0; cmd.Y = 1; break;
      case '=': case '>': case 'M': case 'c': cmd.Code = ecmNone; break;
      default: break;
    }
  } else {
    DecodeVT52(ch, cmd);
  }
  Reset();
}

void TParserState::StepCsi(std::uint8_t ch, TEmuCommand& cmd) {
  if (ch >= '0' && ch <= '9') {
    int i = paramIndex_ - 1;
    int v = given_[i] ? values_[i] * 10 + (ch - '0') : ch - '0';
    // Values stop at 255 to fit a byte: the digits of 300 give 3, 30 and then 255, and further
    // digits change nothing.
    values_[i] = static_cast<std::uint8_t>(std::min(v, 255));
    given_[i] = true;
    escState_ = stNumber;
    return;
  }
  if (ch == ';') {
    // Two separators in a row are refused, so ESC [ 1 ; ; 5 m is unrecognised. A leading one is
    // accepted, and ESC [ ; 5 H takes row 1.
    if (escState_ == stSeparator) {
      Unrecognised(cmd);
      return;
    }
    if (NextParam(cmd)) escState_ = stSeparator;
    return;
  }
  if (ch == '=') return;
  if (ch == '?') {
    // Private modes of any emulation are read to their end and dropped.
    escState_ = stPrivate;
    return;
  }
  // Any byte not handled above ends the sequence, whether or not a table knows it.
  Decode(ch, cmd);
  Reset();
}

// Code is still ecmNone when a proper final byte arrives, so ESC [ ? 2 5 h passes without a trace.
void TParserState::StepPrivate(std::uint8_t ch, TEmuCommand& cmd) {
  if (ch >= 0x20 && ch <= 0x3F) return;        // parameters and intermediates
  if (ch < 0x40 || ch > 0x7E) cmd.Code = ecmChar;  // broken off: the byte shows
  Reset();
}

void TParserState::Decode(std::uint8_t final, TEmuCommand& cmd) {
  cmd.Ch = final;
  // The default for a final byte the tables do not know: it is shown as text. VT52 has no such
  // sequences, as StepEscape does not enter this state for it.
  cmd.Code = ecmChar;
  if (IsAnsi(emulation_))
    DecodeAnsi(final, cmd);
  else if (emulation_ == TEmulatorType::etVT100)
    DecodeVT100(final, cmd);
}

void TParserState::DecodeAnsi(std::uint8_t final, TEmuCommand& cmd) {
  // Counts and positions default to 1, selectors to 0. ESC [ H therefore goes to row 1, column 1,
  // and ESC [ J erases from the cursor on.
  auto p1 = static_cast<std::uint8_t>(Param(0, 1));
  auto p2 = static_cast<std::uint8_t>(Param(1, 1));
  auto p1z = static_cast<std::uint8_t>(Param(0, 0));
  auto set = [&](std::uint8_t code, std::uint8_t x, std::uint8_t y) {
    cmd.Code = code;
    cmd.X = x;
    cmd.Y = y;
  };
  auto setX = [&](std::uint8_t code, std::uint8_t x) { cmd.Code = code; cmd.X = x; };
  auto setY = [&](std::uint8_t code, std::uint8_t y) { cmd.Code = code; cmd.Y = y; };
  switch (final) {
    case '@': setX(ecmInsertChars, p1); break;
    case 'A': setY(ecmCursorUp, p1); break;
    case 'B': case 'e': setY(ecmCursorDown, p1); break;
    case 'C': case 'a': setX(ecmCursorRight, p1); break;
    case 'D': setX(ecmCursorLeft, p1); break;
    case 'E': setY(ecmNextLineN, p1); break;
    case 'F': setY(ecmPrevLine, p1); break;
    case 'G': case '`': setX(ecmColumnAbsolute, p1); break;
    // The host sends the row first, so the second parameter is X.
    case 'H': case 'f': set(ecmCursorPos, p2, p1); break;
    case 'I': setX(ecmTabForwards, p1); break;
    case 'J': set(ecmEraseDisplay, p1z, 0); break;
    // Y = 1 asks for the real background under reverse. ANSI wants it for the line erase, VT100
    // for the display erase.
    case 'K': set(ecmEraseLine, p1z, 1); break;
    case 'L': setY(ecmInsertLines, p1); break;
    case 'M': setY(ecmDeleteLines, p1); break;
    case 'P': setX(ecmDeleteChars, p1); break;
    case 'R': set(ecmPositionReceived, p2, p1); break;
    case 'X': setX(ecmEraseChars, p1); break;
    case 'Z': setX(ecmTabBackwards, p1); break;
    case 'c': set(ecmDeviceAttributes, p1z, 1); break;
    case 'd': setY(ecmRowAbsolute, p1); break;
    case 'g': setX(ecmTabClear, p1z); break;
    case 'n': setX(ecmStatusReport, p1); break;
    case 's': cmd.Code = ecmSaveCursor; break;
    case 'u': cmd.Code = ecmRestoreCursor; break;
    case 'W': setX(ecmTabControl, p1z); break;
    case 'Y': setY(ecmVerticalTab, p1); break;
    case 'm': ApplySgr(cmd); break;
    case 'r':
      // The host's region lives in the record; 0 or nothing clears it.
      cmd.Code = ecmNone;
      if (p1z == 0) {
        cmd.RegionSet = false;
      } else {
        cmd.RegionTop = p1z;
        // A missing bottom is kept as 0, which HostRegion reads as the page's last row.
        cmd.RegionBottom = static_cast<std::uint8_t>(Param(1, 0));
        cmd.RegionSet = true;
      }
      break;
    default:
      // Known but unsupported finals are swallowed instead of being shown.
      if (std::strchr("NOQSTUVbhilo", final) && final) cmd.Code = ecmNone;
      break;
  }
}

void TParserState::DecodeVT100(std::uint8_t final, TEmuCommand& cmd) {
  auto p1 = static_cast<std::uint8_t>(Param(0, 1));
  auto p2 = static_cast<std::uint8_t>(Param(1, 1));
  auto p1z = static_cast<std::uint8_t>(Param(0, 0));
  switch (final) {
    case 'A': cmd.Code = ecmCursorUp; cmd.Y = p1; break;
    case 'B': cmd.Code = ecmCursorDown; cmd.Y = p1; break;
    case 'C': cmd.Code = ecmCursorRight; cmd.X = p1; break;
    case 'D': cmd.Code = ecmCursorLeft; cmd.X = p1; break;
    case 'H': case 'f': cmd.Code = ecmCursorPos; cmd.X = p2; cmd.Y = p1; break;
    case 'J': cmd.Code = ecmEraseDisplay; cmd.X = p1z; cmd.Y = 1; break;
    case 'K': cmd.Code = ecmEraseLine; cmd.X = p1z; cmd.Y = 0; break;
    case 'L': cmd.Code = ecmInsertLines; cmd.Y = p1; break;
    case 'M': cmd.Code = ecmDeleteLines; cmd.Y = p1; break;
    case 'R': cmd.Code = ecmPositionReceived; cmd.X = p2; cmd.Y = p1; break;
    case 'c':
      if (p1z == 0) {
        cmd.Code = ecmDeviceAttributes;
        cmd.X = 0;
        cmd.Y = 1;
      }
      break;
    case 'm':
      // Here each sequence starts without attributes, while in ANSI they add up. After ESC [ 1 m
      // and ESC [ 4 m, VT100 has underline alone and ANSI has bold and underline.
      attributes_ = 0;
      ApplySgr(cmd);
      break;
    case 'n': cmd.Code = ecmStatusReport; cmd.X = p1; break;
    case 'r':
      // Goes to the buffer as a command, unlike the ANSI form, which only changes the record.
      cmd.Code = ecmSetRegion;
      cmd.X = p1z;
      cmd.Y = static_cast<std::uint8_t>(Param(1, 0));
      break;
    case 'h':
    case 'l':
      // These modes are accepted without effect; other numbers leave the final letter to be shown.
      if (p1 == 2 || p1 == 3 || p1 == 4 || p1 == 20) cmd.Code = ecmNone;
      break;
    case 'i': cmd.Code = ecmNone; break;
    default: break;
  }
}

void TParserState::DecodeVT52(std::uint8_t letter, TEmuCommand& cmd) {
  switch (letter) {
    case 'A': cmd.Code = ecmCursorUp; cmd.Y = 1; break;
    case 'B': cmd.Code = ecmCursorDown; cmd.Y = 1; break;
    case 'C': cmd.Code = ecmCursorRight; cmd.X = 1; break;
    case 'D': cmd.Code = ecmCursorLeft; cmd.X = 1; break;
    case 'H': cmd.Code = ecmCursorPos; cmd.X = 1; cmd.Y = 1; break;
    case 'J': cmd.Code = ecmEraseDisplay; cmd.X = 0; cmd.Y = 0; break;
    case 'K': cmd.Code = ecmEraseLine; cmd.X = 0; cmd.Y = 0; break;
    case 'Z': cmd.Code = ecmDeviceAttributes; cmd.X = 0; cmd.Y = 0; break;
    case 'c': case '=': case '>': case '<': case 'F': case 'G': cmd.Code = ecmNone; break;
    default: break;
  }
}

// Works through the parameters from left to right, so later ones win. ESC [ 1 ; 3 1 m gives base
// colour 1 and FColor 9, and in ANSI a following ESC [ 2 2 m brings FColor back to 1.
void TParserState::ApplySgr(TEmuCommand& cmd) {
  cmd.Code = ecmSetAttributes;
  for (int i = 0; i < paramIndex_; ++i) {
    // Only an empty first parameter means reset. A later one counts as 1, so ESC [ 4 ; m sets
    // underline and bold.
    int v = Param(i, i == 0 ? 0 : 1);
    switch (v) {
      case 0:
        baseFg_ = 7;
        cmd.BColor = 0;
        attributes_ = 0;
        break;
      case 1: attributes_ |= atBold; break;
      case 4: attributes_ |= atUnderline; break;
      case 5: attributes_ |= atBlink; break;
      // Only the flag is set here; the buffer swaps the colours when it executes the command.
      case 7: attributes_ |= atReverse; break;
      case 8: attributes_ |= atInvisible; break;
      case 22: attributes_ &= ~atBold; break;
      case 24: attributes_ &= ~atUnderline; break;
      case 25: attributes_ &= ~atBlink; break;
      case 27: attributes_ &= ~atReverse; break;
      case 28: attributes_ &= ~atInvisible; break;
      case 39: baseFg_ = 7; break;
      case 49: cmd.BColor = 0; break;
      default:
        // The last digit is the colour, so 31 gives 1 and 44 gives 4. Codes outside both ranges
        // are skipped and the rest of the list still applies.
        if (v >= 30 && v <= 37) baseFg_ = static_cast<std::uint8_t>(v - 30);
        else if (v >= 40 && v <= 47) cmd.BColor = static_cast<std::uint8_t>(v - 40);
        break;
    }
  }
  // Bold brightens the colour it is shown with; the colour itself is kept,
  // so clearing bold gives the plain colour back.
  cmd.FColor = static_cast<std::uint8_t>(baseFg_ + ((attributes_ & atBold) && baseFg_ < 8 ? 8 : 0));
  cmd.Attributes = attributes_;
}

}  // namespace zc
