// Executing the command record on the buffer, and the replies to the host.
// Every host parameter is checked against the page here: the host can move
// the cursor and the region only inside it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal/TBuffer.h"

namespace zc {

namespace {
bool IsAnsiEmulation(std::uint8_t e) {
  return e == static_cast<std::uint8_t>(TEmulatorType::etANSI) || e == static_cast<std::uint8_t>(TEmulatorType::etANSIBBS);
}
}  // namespace

// Gives the ANSI host region in 1-based screen rows, limited to the page. With 24 rows, a top of 5
// and a bottom of 30 give 5 to 24, and a bottom of 0 means row 24. False when no region is set or
// it has fewer than two rows.
bool TBuffer::HostRegion(int& top, int& bottom) const {
  if (!cmd_.RegionSet) return false;
  top = std::max<int>(cmd_.RegionTop, 1);
  bottom = cmd_.RegionBottom == 0 ? pageHeight_ : std::min<int>(cmd_.RegionBottom, pageHeight_);
  return top < bottom;
}

void TBuffer::Reply(const char* text, std::size_t n) {
  if (owner_) owner_->BufferReply(reinterpret_cast<const std::uint8_t*>(text), n);
}

// The region's top stops a cursor that starts inside the region or would cross into it from below.
// With a region of 5 to 20, going up 20 from row 22 ends at 5, while a cursor at row 3 is already
// above it and may go on to row 1.
void TBuffer::CursorUp(int n) {
  int s = ScreenRow();
  bool keep = InRegion() || (s > regionTop_ && s - n < regionTop_);
  int ns = std::max(s - n, 1);
  if (keep && ns < regionTop_) ns = regionTop_;
  SetScreenRow(ns);
}

// Mirror of CursorUp: the region's bottom stops the cursor unless it starts below it.
void TBuffer::CursorDown(int n) {
  int s = ScreenRow();
  bool keep = InRegion() || (s < regionBottom_ && s + n > regionBottom_);
  int ns = std::min(s + n, pageHeight_);
  if (keep && ns > regionBottom_) ns = regionBottom_;
  SetScreenRow(ns);
}

void TBuffer::EraseInDisplay(int selector) {
  int pageBottom = pageTop_ + pageHeight_ - 1;
  switch (selector) {
    case 0:
      EraseCells(cursorRow_, cursorCol_, cols_);
      EraseRows(cursorRow_ + 1, pageBottom);
      break;
    case 1:
      // From the page's first cell, never into the scroll-back.
      EraseRows(pageTop_, cursorRow_ - 1);
      // The end column is exclusive, so the + 1 erases the cell under the cursor as well.
      EraseCells(cursorRow_, 0, cursorCol_ + 1);
      break;
    case 2:
      bClearScreen();
      break;
    default:
      break;
  }
}

void TBuffer::EraseInLine(int selector) {
  switch (selector) {
    case 0: EraseCells(cursorRow_, cursorCol_, cols_); break;
    case 1: EraseCells(cursorRow_, 0, cursorCol_ + 1); break;
    case 2: EraseCells(cursorRow_, 0, cols_); break;
    default: break;
  }
}

// With 80 columns and the cursor at column 70, n = 3 moves seven cells left from 73 and blanks 77
// to 79. An n of 20 is cut to 10, so nothing moves and the rest of the row is blanked.
void TBuffer::DeleteChars(int n) {
  n = std::min(n, cols_ - cursorCol_);
  if (n <= 0) return;
  TCell* row = Row(cursorRow_);
  std::memmove(row + cursorCol_, row + cursorCol_ + n, sizeof(TCell) * (cols_ - cursorCol_ - n));
  EraseCells(cursorRow_, cols_ - n, cols_);
  InvalidateRows(cursorRow_, cursorRow_, 0, cols_);
}

void TBuffer::InsertChars(int n) {
  n = std::min(n, cols_ - cursorCol_);
  if (n <= 0) return;
  TCell* row = Row(cursorRow_);
  // Source and target overlap, hence memmove. Cells pushed past the right edge are lost.
  std::memmove(row + cursorCol_ + n, row + cursorCol_, sizeof(TCell) * (cols_ - cursorCol_ - n));
  EraseCells(cursorRow_, cursorCol_, cursorCol_ + n);
  InvalidateRows(cursorRow_, cursorRow_, 0, cols_);
}

void TBuffer::InsertLines(int n) {
  int pageBottom = pageTop_ + pageHeight_ - 1;
  n = std::min(n, pageBottom - cursorRow_ + 1);
  if (n <= 0) return;
  // The page's last n rows come round to the cursor row, where the next step blanks them.
  RotateRows(cursorRow_, pageBottom, n);
  EraseRows(cursorRow_, cursorRow_ + n - 1);
}

void TBuffer::DeleteLines(int n) {
  int pageBottom = pageTop_ + pageHeight_ - 1;
  // A count of 0 deletes one line, whereas InsertLines does nothing for it.
  n = std::min(std::max(n, 1), pageBottom - cursorRow_ + 1);
  RotateRows(cursorRow_, pageBottom, -n);
  EraseRows(pageBottom - n + 1, pageBottom);
}

void TBuffer::TabControl(int selector, bool clearCodes) {
  // The two commands number the same actions differently.
  static constexpr int control[] = {0, 1, 2, 3, 4, 4, 5};  // ESC [ n W
  static constexpr int clear[] = {2, 3, 4, 4, 5};          // ESC [ n g
  // A selector beyond its table leaves -1, which does nothing. As an example, ESC [ 0 g maps to
  // action 2 and removes the stop at the cursor column.
  int action = -1;
  if (clearCodes) {
    if (selector < 5) action = clear[selector];
  } else if (selector < 7) {
    action = control[selector];
  }
  int vrow = ScreenRow() - 1;
  switch (action) {
    case 0: htabs_.Set(cursorCol_); break;
    case 1: vtabs_.Set(vrow); break;
    case 2: htabs_.Remove(cursorCol_); break;
    case 3: vtabs_.Remove(vrow); break;
    case 4: htabs_.SetDefaults(cols_); break;
    case 5: vtabs_.Clear(); break;
    default: break;
  }
}

// Cases that break go on to bMoveCaret at the end; cases that return skip it, so a command that
// moves the cursor must break.
void TBuffer::ExecuteCommand() {
  TEmuCommand& c = cmd_;
  switch (c.Code) {
    case ecmChar: {
      int top, bottom;
      // A line feed on the last row of the host region scrolls that region alone. bWriteChar is
      // bypassed here, so the byte is put into the capture by hand.
      if (c.Ch == 10 && HostRegion(top, bottom) && ScreenRow() == bottom) {
        ScrollRegionUp(top, bottom, false);
        bAddToCapture(10);
      } else if (c.Ch != 0) {
        bWriteChar(c.Ch);
      }
      return;
    }
    case ecmCursorPos:
    case ecmDirectAddress:
      // Host coordinates start at 1 and columns here at 0. A 0 leaves that coordinate as it is,
      // and X = 200 on 80 columns gives column 79.
      if (c.X > 0) cursorCol_ = std::min<int>(c.X - 1, cols_ - 1);
      if (c.Y > 0) SetScreenRow(c.Y);
      break;
    case ecmCursorUp: CursorUp(c.Y); break;
    case ecmCursorDown: CursorDown(c.Y); break;
    case ecmCursorRight: cursorCol_ = std::min<int>(cursorCol_ + c.X, cols_ - 1); break;
    case ecmCursorLeft: cursorCol_ = std::max<int>(cursorCol_ - c.X, 0); break;
    case ecmEraseDisplay7:
    case ecmEraseDisplay8:
    case ecmEraseDisplay9:
    case ecmEraseDisplay:
    case ecmEraseLine10:
    case ecmEraseLine11:
    case ecmEraseLine12:
    case ecmEraseLine: {
      std::uint8_t keptBg = bg_;
      // Under reverse the two colours are already swapped, so fg_ holds the real background. With
      // colours 7 on 1 reversed, bg_ is 7 and the erase uses 1. The parser sets Y to 1 for the
      // erases that want this.
      if (c.Y == 1 && (c.Attributes & atReverse)) bg_ = fg_;
      // The comparison relies on the numbered display codes lying below the line-erase codes.
      bool display = c.Code == ecmEraseDisplay || c.Code <= ecmEraseDisplay9;
      if (display)
        EraseInDisplay(c.X);
      else
        EraseInLine(c.X);
      bg_ = keptBg;
      break;
    }
    case ecmSetAttributes:
      // A colour must fit four bits, because the saved pair keeps the background above the lower
      // four.
      if (c.FColor > 15 || c.BColor > 15) return;
      sgrFg_ = c.FColor;
      sgrBg_ = c.BColor;
      attr_ = c.Attributes;
      fg_ = (attr_ & atReverse) ? c.BColor : c.FColor;
      bg_ = (attr_ & atReverse) ? c.FColor : c.BColor;
      return;
    case ecmSaveCursor:
      saved_.Valid = true;
      saved_.Col = cursorCol_;
      // Kept as a screen row, so the position stays right when the page moves on through the
      // scroll-back.
      saved_.ScreenRow = ScreenRow();
      saved_.Color = ColorPair();
      saved_.Attr = attr_;
      return;
    case ecmRestoreCursor:
      // The saved cursor stays saved: hosts restore one position many times.
      if (saved_.Valid) {
        cursorCol_ = std::min(saved_.Col, cols_ - 1);
        SetScreenRow(saved_.ScreenRow);
        // These were saved after any reverse swap, so they go back without swapping again.
        fg_ = saved_.Color & 15;
        bg_ = saved_.Color >> 4;
        attr_ = saved_.Attr;
      } else if (IsAnsiEmulation(c.Emulation)) {
        cursorCol_ = 0;
        cursorRow_ = pageTop_;
        fg_ = 7;
        bg_ = 0;
        attr_ = 0;
      }
      break;
    case ecmStatusReport:
      // Only report 6, the cursor position, is answered. Screen row 5 and column 0 give ESC [ 5 ;
      // 1 R.
      if (c.X == 6) {
        char text[24];
        int n = std::snprintf(text, sizeof text, "\x1b[%d;%dR", std::clamp(ScreenRow(), 1, 999),
                              std::min(cursorCol_ + 1, 999));
        Reply(text, static_cast<std::size_t>(n));
      }
      return;
    case ecmWriteText: {
      // The first byte of Text is the length, and the limit of 10 matches the local array.
      int n = std::min<int>(c.Text[0], 10);
      std::uint8_t text[10];
      std::memcpy(text, c.Text + 1, n);
      for (int i = 0; i < n; ++i) bWriteChar(text[i]);
      return;
    }
    case ecmTab: cursorCol_ = htabs_.Next(cursorCol_, 1, cols_); break;
    case ecmTabBackwards: cursorCol_ = htabs_.Prev(cursorCol_, c.X); break;
    case ecmColumnAbsolute:
      if (c.X >= 1) cursorCol_ = std::min<int>(c.X - 1, cols_ - 1);
      break;
    case ecmTabForwards: cursorCol_ = htabs_.Next(cursorCol_, c.X, cols_); break;
    case ecmNextLineN:
      SetScreenRow(ScreenRow() + std::max<int>(c.Y, 1));
      cursorCol_ = 0;
      break;
    case ecmPrevLine:
      SetScreenRow(ScreenRow() - std::max<int>(c.Y, 1));
      cursorCol_ = 0;
      break;
    case ecmPositionReceived:
      if (owner_) owner_->BufferPositionReceived(c.X, c.Y);
      return;
    case ecmTabControl: TabControl(c.X, false); return;
    case ecmTabClear: TabControl(c.X, true); return;
    case ecmVerticalTab: {
      int row0 = ScreenRow() - 1;
      // Vertical stops count rows from 0 and screen rows from 1, hence the - 1 and + 1. On the
      // last row the command does nothing.
      if (row0 < pageHeight_ - 1) SetScreenRow(vtabs_.Next(row0, c.Y, pageHeight_) + 1);
      break;
    }
    case ecmDeviceAttributes:
      if (c.X != 0) return;
      // Y selects the form of the answer: the parser sets 0 for VT52 and 1 for the other
      // emulations.
      if (c.Y == 0) Reply("\x1b/Z", 3);
      if (c.Y == 1) Reply("\x1b[?1;0c", 7);
      return;
    case ecmDeleteChars: DeleteChars(c.X); break;
    case ecmDeleteLines: DeleteLines(c.Y); break;
    case ecmEraseChars: EraseCells(cursorRow_, cursorCol_, cursorCol_ + c.X); break;
    case ecmTabInsert: {
      // Opens blanks up to the next stop and moves past them: from column 5 with a stop at 8,
      // three cells are inserted.
      int n = htabs_.Next(cursorCol_, 1, cols_) - cursorCol_;
      if (n > 0) {
        InsertChars(n);
        cursorCol_ = std::min(cursorCol_ + n, cols_ - 1);
      }
      break;
    }
    case ecmSetHorizontalTab: htabs_.Set(cursorCol_); return;
    case ecmInsertChars: InsertChars(c.X); break;
    case ecmInsertLines: InsertLines(c.Y); break;
    case ecmNextLine:
      SetScreenRow(ScreenRow() + 1);
      cursorCol_ = 0;
      break;
    case ecmRowAbsolute:
      if (c.Y > 0) SetScreenRow(c.Y);
      break;
    case ecmSetVerticalTab: vtabs_.Set(ScreenRow() - 1); return;
    case ecmSetRegion: {
      // A 0 stands for the page's own edge. This region also limits CursorUp and CursorDown,
      // unlike the one HostRegion reads from the record.
      int top = c.X ? c.X : 1;
      int bottom = c.Y ? std::min<int>(c.Y, pageHeight_) : pageHeight_;
      if (top >= bottom) return;  // an inverted or empty region is refused
      regionTop_ = top;
      regionBottom_ = bottom;
      cursorCol_ = 0;
      cursorRow_ = pageTop_;
      break;
    }
    case ecmReverseIndex: {
      int top, bottom;
      if (HostRegion(top, bottom)) ScrollRegionDown(top, bottom);
      return;
    }
    default:
      return;
  }
  bMoveCaret();
}

}  // namespace zc
