// What a screen buffer needs of the window that shows it. Coordinates are
// cells relative to the view (column 0, row 0 is the window's top left).
// Every call has a do-nothing default, so a headless owner overrides only
// what it watches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zc {

class TBufferOwner {
 public:
  virtual ~TBufferOwner() = default;
  // Cells to repaint.
  virtual void BufferInvalidate(int /*col*/, int /*row*/, int /*cols*/, int /*rows*/) {}
  // The content moved: rows < 0 up, cols < 0 left; all of the view is
  // invalidated as well, so an owner may ignore this.
  virtual void BufferScroll(int /*cols*/, int /*rows*/) {}
  // Scroll bar position and range (0 .. max).
  virtual void BufferThumb(bool /*vertical*/, int /*pos*/, int /*max*/) {}
  // The caret goes to this cell.
  virtual void BufferCaret(int /*col*/, int /*row*/) {}
  // Status: w = ((column + 1) << 8) | screen row from 1 (0 while browsing),
  // l = ((horizontal offset + 1) << 16) | (top row + 1).
  virtual void BufferStatus(std::uintptr_t /*w*/, std::intptr_t /*l*/) {}
  // A capture write failed with this (positive) error; the capture is off.
  virtual void BufferError(int /*code*/) {}
  // Bytes for the host (reports and identification).
  virtual void BufferReply(const std::uint8_t* /*data*/, std::size_t /*length*/) {}
  // The host reported a cursor position (column, row from 1).
  virtual void BufferPositionReceived(int /*x*/, int /*y*/) {}
};

// An emulator as the buffer calls it: fills the record for one byte.
class TEmulatorHook {
 public:
  virtual ~TEmulatorHook() = default;
  virtual void EmulateChar(std::uint8_t ch, struct TEmuCommand& cmd) = 0;
  // True when every byte the parser calls plain (TParserState::IsPlain)
  // would now just be written, so the buffer may write runs of them itself.
  virtual bool PlainRunsPass() const { return false; }
  // Feeds bytes until one gives a command (Code != 0), or until a plain run
  // may follow; returns how many were taken (at least one).
  virtual std::size_t EmulateSpan(const std::uint8_t* data, std::size_t /*length*/, struct TEmuCommand& cmd) {
    EmulateChar(data[0], cmd);
    return 1;
  }
};

}  // namespace zc
