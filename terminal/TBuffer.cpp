// The screen buffer's model: the row ring, the primitives on rows and
// cells, writing characters, new lines and scrolling, the view and marking.
#include "terminal/TBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "connection/ZcErrors.h"
#include "terminal/EscapeParser.h"

namespace zc {

namespace {

// Received bytes enter through bProcessBlock or bProcessChar, pass the emulator hook when one is
// set, and end as cells written by WriteRun or as a command run by ExecuteCommand. Row() finds a
// row through ringStart_ and rowMap_, so scrolling renumbers rows, and a row pointer taken earlier
// may then belong to another row number. Changes only collect damage, in the dirty rectangle or
// the scrolled_ flag, until bForcePaint hands it to the owner and clears it. bNewBuffer must
// succeed before cells are touched, which Create sees to.
constexpr std::array<std::uint32_t, 16> DefaultColorMap = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

}  // namespace

TBuffer::TBuffer(TBufferOwner* owner) : owner_(owner), colorMap_(DefaultColorMap) {}

std::unique_ptr<TBuffer> TBuffer::Create(int rows, int columns, TBufferOwner* owner) {
  std::unique_ptr<TBuffer> b(new (std::nothrow) TBuffer(owner));
  if (!b) return nullptr;
  // The pen comes first because bNewBuffer fills the page with its colours.
  b->bSetColors(7, 0);
  if (b->bNewBuffer(rows, columns, std::min(rows, 25)) != 0) return nullptr;
  b->bSetHighlightColors(0, 7);
  return b;
}

TBuffer::~TBuffer() {
  if (CaptureOn()) bSetCapture(false, false, std::string());
}

int TBuffer::bNewBuffer(int rows, int columns, int pageHeight) {
  if (rows <= 0 || columns <= 0 || pageHeight <= 0) return ecBadArgument;
  // The cell limit also keeps row numbers within the 16 bits of the row map. At 80 columns it
  // allows 819 rows, 65520 cells.
  if (columns > MaxColumns || pageHeight > rows || rows * columns > MaxCells) return ecBadArgument;
  std::vector<TCell> cells;
  std::vector<std::uint16_t> map, scratch;
  // All three arrays are allocated as locals and swapped in only afterwards, so running out of
  // memory leaves the old screen intact.
  try {
    cells.resize(static_cast<std::size_t>(rows) * columns);
    map.resize(rows);
    scratch.resize(rows);
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
  cells_.swap(cells);
  rowMap_.swap(map);
  scratch_.swap(scratch);
  rows_ = rows;
  cols_ = columns;
  pageHeight_ = pageHeight;
  for (int r = 0; r < rows_; ++r) rowMap_[r] = static_cast<std::uint16_t>(r);
  ringStart_ = 0;
  pageTop_ = 0;
  cursorCol_ = cursorRow_ = 0;
  std::uint8_t pair = ColorPair();
  for (int r = 0; r < rows_; ++r) {
    TCell* row = Row(r);
    // Only the page takes the pen's colours; the unused rows below it get colour 0 until scrolling
    // clears them for use.
    std::uint8_t c = r < pageHeight_ ? pair : 0;
    for (int i = 0; i < cols_; ++i) row[i] = TCell{32, c, c, 0};
  }
  htabs_.SetDefaults(cols_);
  vtabs_.Clear();
  regionTop_ = 1;
  regionBottom_ = pageHeight_;
  hOffset_ = 0;
  viewTop_ = 0;
  pendingRows_ = 0;
  bResetMarking();
  InvalidateAll();
  return 0;
}

TCell TBuffer::Cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return TCell{0, 0, 0, 0};
  return Row(row)[col];
}

std::uint8_t TBuffer::bGetCharXY(int col, int row) const { return Cell(col, row).Ch; }
std::uint8_t TBuffer::bGetAttrXY(int col, int row) const { return Cell(col, row).Color; }

int TBuffer::bCurLineLength() const {
  const TCell* row = Row(cursorRow_);
  int n = cols_;
  while (n > 0 && row[n - 1].Ch == 32) --n;
  return n;
}

void TBuffer::bSetColors(std::uint8_t fg, std::uint8_t bg) {
  fg_ = sgrFg_ = static_cast<std::uint8_t>(fg & 15);
  bg_ = sgrBg_ = static_cast<std::uint8_t>(bg & 15);
  // The highlight becomes the pen swapped, so a highlight of its own must be set after this call.
  hiFg_ = bg_;
  hiBg_ = fg_;
}

void TBuffer::bSetHighlightColors(std::uint8_t fg, std::uint8_t bg) {
  hiFg_ = static_cast<std::uint8_t>(fg & 15);
  hiBg_ = static_cast<std::uint8_t>(bg & 15);
}

void TBuffer::SetColorMap(const std::array<std::uint32_t, 16>& map) {
  colorMap_ = map;
  InvalidateAll();
}

std::uint8_t TBuffer::DisplayColor(std::uint8_t pair, std::uint8_t attr) const {
  // The foreground takes the background's value, which hides the character: 0x17 becomes 0x11.
  if ((attr & atBlink) && blinkHidden_) return static_cast<std::uint8_t>((pair & 0xF0) | (pair >> 4));
  return pair;
}

void TBuffer::SetBlinkPhase(bool hidden) {
  if (hidden == blinkHidden_) return;
  blinkHidden_ = hidden;
  bool any = false;
  for (auto& c : cells_) {
    if (c.Attr & atBlink) {
      // Computed from TrueColor, not from Color, since the hidden phase has overwritten the
      // foreground there.
      c.Color = DisplayColor(c.TrueColor, c.Attr);
      any = true;
    }
  }
  if (any) InvalidateAll();
}

// ---- rows ------------------------------------------------------------------

void TBuffer::ClearRow(int r, std::uint8_t attr) {
  // Records no damage, so the caller must mark it. Unlike EraseCells, the blanks keep the given
  // attribute.
  TCell* row = Row(r);
  std::uint8_t pair = ColorPair();
  TCell blank{32, DisplayColor(pair, attr), pair, attr};
  std::fill(row, row + cols_, blank);
}

void TBuffer::EraseCells(int row, int from, int to) {
  from = std::clamp(from, 0, cols_);
  to = std::clamp(to, from, cols_);
  if (row < 0 || row >= rows_ || from == to) return;
  TCell* r = Row(row);
  std::uint8_t pair = ColorPair();
  // Erased cells take the pen's colours but no attributes.
  std::fill(r + from, r + to, TCell{32, pair, pair, 0});
  InvalidateRows(row, row, from, to);
}

void TBuffer::EraseRows(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, rows_ - 1);
  for (int r = first; r <= last; ++r) EraseCells(r, 0, cols_);
}

void TBuffer::RotateRows(int first, int last, int shift) {
  first = std::max(first, 0);
  last = std::min(last, rows_ - 1);
  int n = last - first + 1;
  if (n <= 1 || shift % n == 0) return;
  auto slot = [&](int r) {
    int s = ringStart_ + r;
    return s >= rows_ ? s - rows_ : s;
  };
  // The row numbers are copied out first, as writing them back in place would overwrite entries
  // still to be read.
  for (int i = 0; i < n; ++i) scratch_[i] = rowMap_[slot(first + i)];
  // Brings a negative shift into 0 to n - 1. Rows A B C D with shift -1 give k = 3: A goes to
  // place 3 and B to (1 + 3) % 4 = 0, so the result is B C D A.
  int k = ((shift % n) + n) % n;  // row i goes to i + k
  for (int i = 0; i < n; ++i) rowMap_[slot(first + (i + k) % n)] = scratch_[i];
  InvalidateRows(first, last, 0, cols_);
}

void TBuffer::DropOldestRows(int n) {
  n = std::min(n, rows_);
  // Advancing the start lowers the number of each kept row by n, and the dropped rows return as
  // the last n, to be cleared. pageTop_ and cursorRow_ are left alone, which suits a page at the
  // buffer's end; bClearScreen sets both itself afterwards.
  ringStart_ = (ringStart_ + n) % rows_;
  for (int r = rows_ - n; r < rows_; ++r) ClearRow(r, attr_);
  // A frozen view moves with its text, until that text itself is dropped.
  if (scrollMode_) viewTop_ = std::max(0, viewTop_ - n);
  if (mark_.Marked || mark_.Marking) {
    mark_.AnchorRow -= n;
    mark_.StartRow -= n;
    mark_.EndRow -= n;
    // A block whose start has been dropped can no longer be shown or copied whole, so it is given
    // up.
    if (mark_.StartRow < 0) bResetMarking();
  }
  MarkScrolled();
}

void TBuffer::ScrollRegionUp(int top, int bottom, bool keepScrollBack) {
  if (keepScrollBack && top == 1) {
    // The row leaving the top stays above the page as scroll-back; rows
    // under the region keep their screen places.
    if (pageTop_ + pageHeight_ < rows_) {
      // The page slides down one row over the buffer. cursorRow_ counts buffer rows, so it has to
      // move too for the cursor to keep its screen row.
      ++pageTop_;
      ClearRow(pageTop_ + pageHeight_ - 1, attr_);
      ++cursorRow_;
    } else {
      DropOldestRows(1);
    }
    // The blank row is now last on the page and must move to the region's bottom. With a 25-row
    // page and bottom 20, the rows from screen 21 to 25 have slipped to 20 to 24; the rotation
    // puts them back and the blank at 20.
    RotateRows(pageTop_ + bottom - 1, pageTop_ + pageHeight_ - 1, 1);
  } else {
    // The top row goes round to the bottom and is cleared there, so its text is lost and no
    // scroll-back grows.
    RotateRows(pageTop_ + top - 1, pageTop_ + bottom - 1, -1);
    ClearRow(pageTop_ + bottom - 1, attr_);
  }
  pendingRows_ -= 1;
  MarkScrolled();
}

void TBuffer::ScrollRegionDown(int top, int bottom) {
  RotateRows(pageTop_ + top - 1, pageTop_ + bottom - 1, 1);
  // The rotation brought the region's bottom row to its top, where it is blanked.
  EraseCells(pageTop_ + top - 1, 0, cols_);
  MarkScrolled();
}

void TBuffer::NewLine() {
  int s = ScreenRow();
  // Only the region's last row scrolls. The cursor keeps its screen row then, because
  // ScrollRegionUp adjusts cursorRow_ when the page slides.
  if (s == regionBottom_)
    ScrollRegionUp(regionTop_, regionBottom_, true);
  else if (s < pageHeight_)
    ++cursorRow_;
  // Below the region on the page's last row the cursor stays put.
}

void TBuffer::SetScreenRow(int s) { cursorRow_ = pageTop_ + std::clamp(s, 1, pageHeight_) - 1; }

bool TBuffer::InRegion() const {
  int s = ScreenRow();
  return s >= regionTop_ && s <= regionBottom_;
}

// ---- characters --------------------------------------------------------------

void TBuffer::bProcessChar(std::uint8_t ch) {
  if (emulator_) {
    emulator_->EmulateChar(ch, cmd_);
  } else {
    cmd_.Ch = ch;
    cmd_.Code = ecmChar;
  }
  ExecuteCommand();
}

void TBuffer::bProcessBlock(const std::uint8_t* data, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    // Plain bytes bypass the emulator only while no sequence is open; otherwise they may be part
    // of one.
    if (TParserState::IsPlain(data[i]) && (!emulator_ || emulator_->PlainRunsPass())) {
      std::size_t j = i + 1;
      while (j < length && TParserState::IsPlain(data[j])) ++j;
      WriteRun(data + i, j - i);
      // Leaves the record as byte-by-byte processing would, so Command() reads the same either
      // way.
      cmd_.Ch = data[j - 1];
      cmd_.Code = ecmChar;
      i = j;
    } else if (emulator_) {
      // The span must take at least one byte, or this loop would not end. It stops at the first
      // command, so each command is executed before the next byte is parsed.
      i += emulator_->EmulateSpan(data + i, length - i, cmd_);
      ExecuteCommand();
    } else {
      bProcessChar(data[i++]);
    }
  }
}

void TBuffer::WriteRun(const std::uint8_t* p, std::size_t n) {
  std::uint8_t pair = ColorPair();
  std::uint8_t disp = DisplayColor(pair, attr_);
  const std::uint8_t* end = p + n;
  while (p < end) {
    // Fetched anew on each pass, since NewLine may have moved the cursor or renumbered the rows.
    TCell* row = Row(cursorRow_);
    int room = cols_ - cursorCol_;
    int k = static_cast<int>(std::min<std::size_t>(room, end - p));
    for (int i = 0; i < k; ++i) row[cursorCol_ + i] = TCell{p[i], disp, pair, attr_};
    InvalidateRows(cursorRow_, cursorRow_, cursorCol_, cursorCol_ + k);
    if (CaptureOn())
      for (int i = 0; i < k; ++i) bAddToCapture(p[i]);
    p += k;
    cursorCol_ += k;
    // The wrap happens at once when the last column is filled, which keeps cursorCol_ below cols_.
    // At column 75 of 80, a run of 10 writes 5 cells, wraps, and writes 5 more.
    if (cursorCol_ >= cols_) {
      cursorCol_ = 0;
      NewLine();
    }
  }
  bMoveCaret();
}

void TBuffer::bWriteChar(std::uint8_t ch) {
  switch (ch) {
    case 8:
      // Backspace blanks the cell it moves onto but keeps its colours, and does not go back past
      // the start of the line.
      if (cursorCol_ > 0) {
        --cursorCol_;
        Row(cursorRow_)[cursorCol_].Ch = 32;
        bInvalidateChar(cursorCol_, cursorRow_);
      }
      break;
    case 10:
      NewLine();
      break;
    case 13:
      cursorCol_ = 0;
      break;
    default:
      WriteRun(&ch, 1);
      return;  // WriteRun captured it
  }
  bMoveCaret();
  bAddToCapture(ch);
}

void TBuffer::bClearScreen() {
  cursorCol_ = 0;
  if (pageTop_ + 2 * pageHeight_ < rows_) {
    pageTop_ += pageHeight_;  // the old screen stays as scroll-back
  } else {
    // Frees just enough rows for a whole new page below the old one. With 100 rows, a page of 25
    // and pageTop_ 60, 10 rows are dropped: the old screen then lies at 50 to 74 and the new page
    // at 75 to 99.
    int drop = pageTop_ + 2 * pageHeight_ - rows_;
    if (drop > 0) DropOldestRows(drop);
    pageTop_ = rows_ - pageHeight_;
    for (int i = 0; i < pageHeight_; ++i) bAddToCapture(10);
  }
  cursorRow_ = pageTop_;
  for (int r = pageTop_; r < pageTop_ + pageHeight_; ++r) ClearRow(r, attr_);
  MarkScrolled();
  bMoveCaret();
}

// ---- view --------------------------------------------------------------------

int TBuffer::ViewTop() const {
  int vis = VisibleRows();
  // Scroll-back may show anything from the oldest row to the page's end; otherwise the view stays
  // within the page.
  if (scrollMode_) return std::clamp(viewTop_, 0, std::max(0, LastUsedRow() + 1 - vis));
  if (vis >= pageHeight_) return pageTop_;
  return std::clamp(viewTop_, pageTop_, pageTop_ + pageHeight_ - vis);
}

void TBuffer::ClampView() {
  int old = viewTop_;
  viewTop_ = ViewTop();
  if (!scrollMode_ && VisibleRows() < pageHeight_ && cursorRow_ != followedRow_) {
    // A window smaller than the page follows the cursor when it moves to
    // another row; in between the user may look at another part.
    int vis = VisibleRows();
    if (cursorRow_ < viewTop_) viewTop_ = cursorRow_;
    if (cursorRow_ >= viewTop_ + vis) viewTop_ = cursorRow_ - vis + 1;
  }
  // Remembered so that the next call can tell whether the cursor has changed rows since.
  followedRow_ = cursorRow_;
  if (viewTop_ != old) MarkScrolled();
}

void TBuffer::bUpdateFont(int cellHeight, int cellWidth) {
  cellH_ = std::max(cellHeight, 0);
  cellW_ = std::max(cellWidth, 0);
  SetClientSize(clientW_, clientH_);
  regionTop_ = 1;
  regionBottom_ = pageHeight_;
}

void TBuffer::SetClientSize(int width, int height) {
  clientW_ = std::max(width, 0);
  clientH_ = std::max(height, 0);
  // Zero means the size is not known yet; VisibleRows and VisibleColumns then fall back to the
  // page height and the full width.
  visibleRows_ = cellH_ ? clientH_ / cellH_ : 0;
  visibleCols_ = cellW_ ? clientW_ / cellW_ : 0;
  hOffset_ = std::clamp(hOffset_, 0, std::max(0, cols_ - VisibleColumns()));
  InvalidateAll();
}

void TBuffer::bSetScrollMode(bool on) {
  if (on == scrollMode_) return;
  // Read before the mode changes, because ViewTop depends on it. Entering scroll-back freezes what
  // is shown; leaving returns to the page.
  int shown = ViewTop();
  scrollMode_ = on;
  viewTop_ = on ? shown : pageTop_;
  ClampView();
  InvalidateAll();
}

void TBuffer::bScroll(int cols, int rows) {
  int vis = VisibleRows();
  int top = ViewTop();
  if (scrollMode_)
    viewTop_ = std::clamp(top + rows, 0, std::max(0, LastUsedRow() + 1 - vis));
  else if (vis < pageHeight_)
    viewTop_ = std::clamp(top + rows, pageTop_, pageTop_ + pageHeight_ - vis);
  int oldOffset = hOffset_;
  hOffset_ = std::clamp(hOffset_ + cols, 0, std::max(0, cols_ - VisibleColumns()));
  if (viewTop_ != top || hOffset_ != oldOffset) {
    // The content moves against the view, so the signs are reversed: looking 3 rows further down
    // passes -3.
    if (owner_) owner_->BufferScroll(oldOffset - hOffset_, top - viewTop_);
    MarkScrolled();
  }
  bForcePaint();
}

void TBuffer::bGotoTop(bool vertical) {
  if (!vertical)
    hOffset_ = 0;
  else
    viewTop_ = scrollMode_ ? 0 : pageTop_;
  InvalidateAll();
  bForcePaint();
}

void TBuffer::bGotoBottom(bool vertical) {
  int vis = VisibleRows();
  if (!vertical)
    hOffset_ = std::max(0, cols_ - VisibleColumns());
  else
    viewTop_ = scrollMode_ ? std::max(0, LastUsedRow() + 1 - vis) : pageTop_ + std::max(0, pageHeight_ - vis);
  InvalidateAll();
  bForcePaint();
}

void TBuffer::bUpdateScrollThumb(bool vertical) {
  if (!owner_) return;
  if (vertical) {
    int vis = VisibleRows();
    int pos = scrollMode_ ? ViewTop() : ViewTop() - pageTop_;
    int max = scrollMode_ ? std::max(0, LastUsedRow() + 1 - vis) : std::max(0, pageHeight_ - vis);
    // The owner is told only of changes. The remembered values start at -1, which no real position
    // equals, so the first call reports.
    if (pos != lastThumbV_ || max != lastThumbVMax_) owner_->BufferThumb(true, pos, max);
    lastThumbV_ = pos;
    lastThumbVMax_ = max;
  } else {
    int max = std::max(0, cols_ - VisibleColumns());
    if (hOffset_ != lastThumbH_ || max != lastThumbHMax_) owner_->BufferThumb(false, hOffset_, max);
    lastThumbH_ = hOffset_;
    lastThumbHMax_ = max;
  }
}

void TBuffer::InvalidateRows(int first, int last, int colFirst, int colEnd) {
  // A top below the bottom means no damage, so the first area is taken as it is. Later ones only
  // widen the single rectangle, which may then cover untouched cells.
  if (dirtyTop_ > dirtyBottom_) {
    dirtyTop_ = first;
    dirtyBottom_ = last;
    dirtyLeft_ = colFirst;
    dirtyRight_ = colEnd;
    return;
  }
  dirtyTop_ = std::min(dirtyTop_, first);
  dirtyBottom_ = std::max(dirtyBottom_, last);
  dirtyLeft_ = std::min(dirtyLeft_, colFirst);
  dirtyRight_ = std::max(dirtyRight_, colEnd);
}

// The scrolled flag makes bForcePaint repaint the whole window and ignore the rectangle.
void TBuffer::InvalidateAll() { MarkScrolled(); }

void TBuffer::bForcePaint() {
  // Must run before the damage is read, since moving the view sets scrolled_.
  ClampView();
  int top = ViewTop();
  int visRows = VisibleRows(), visCols = VisibleColumns();
  if (owner_) {
    if (scrolled_) {
      if (pendingRows_) owner_->BufferScroll(0, pendingRows_);
      owner_->BufferInvalidate(0, 0, visCols, visRows);
    } else if (dirtyTop_ <= dirtyBottom_) {
      // Turns buffer places into window places and clips them. r1 is inclusive and c1 is not. With
      // the view at row 75, damage to row 80, columns 5 to 6, becomes one cell at column 5, row 5.
      int r0 = std::max(dirtyTop_ - top, 0), r1 = std::min(dirtyBottom_ - top, visRows - 1);
      int c0 = std::max(dirtyLeft_ - hOffset_, 0), c1 = std::min(dirtyRight_ - hOffset_, visCols);
      if (r0 <= r1 && c0 < c1) owner_->BufferInvalidate(c0, r0, c1 - c0, r1 - r0 + 1);
    }
  }
  // Cleared even without an owner, so old damage does not pile up.
  scrolled_ = false;
  pendingRows_ = 0;
  dirtyTop_ = 1;
  dirtyBottom_ = 0;
  bUpdateScrollThumb(true);
  bUpdateScrollThumb(false);
  if (owner_ && caretShown_) owner_->BufferCaret(cursorCol_ - hOffset_, cursorRow_ - top);
  caretDirty_ = false;
  bPostStatusMsg();
}

void TBuffer::bPostStatusMsg() {
  if (!owner_) return;
  // The cursor column from 1 sits above the low 8 bits, which hold the screen row: the first
  // column on row 5 gives 261. Zero stands for scroll-back mode.
  std::uintptr_t w = scrollMode_ ? 0
                                 : (static_cast<std::uintptr_t>(cursorCol_ + 1) << 8) |
                                       static_cast<std::uintptr_t>(ScreenRow() & 0xFF);
  std::intptr_t l = (static_cast<std::intptr_t>(hOffset_ + 1) << 16) | static_cast<std::intptr_t>(ViewTop() + 1);
  owner_->BufferStatus(w, l);
}

int TBuffer::bConvertToRow(int y) const {
  if (y < 0) y = 0;
  if (cellH_ == 0) return 0;
  int r = y / cellH_;
  // A point exactly on a boundary belongs to the cell before it. With 16-pixel cells, y = 16 gives
  // row 0 and y = 17 row 1, before the view's top is added.
  if (y > 0 && y % cellH_ == 0) --r;
  return std::min(r + ViewTop(), rows_ - 1);
}

int TBuffer::bConvertToCol(int x) const {
  if (x < 0) x = 0;
  if (cellW_ == 0) return 0;
  int c = x / cellW_;
  if (x > 0 && x % cellW_ == 0) --c;
  return std::min(c + hOffset_, cols_ - 1);
}

// ---- marking -------------------------------------------------------------------

void TBuffer::bResetMarking() { mark_ = TMark{}; }

void TBuffer::BeginMarking(int col, int row) {
  bResetMarking();
  mark_.Marking = true;
  mark_.AnchorCol = mark_.StartCol = mark_.EndCol = col;
  mark_.AnchorRow = mark_.StartRow = mark_.EndRow = row;
  InvalidateAll();
}

void TBuffer::bFixMarking(int col, int row) {
  // The anchor stays where marking began while start and end are put in reading order, so dragging
  // upwards works as well.
  bool after = row > mark_.AnchorRow || (row == mark_.AnchorRow && col > mark_.AnchorCol);
  bool before = row < mark_.AnchorRow || (row == mark_.AnchorRow && col < mark_.AnchorCol);
  if (after) {
    mark_.StartCol = mark_.AnchorCol;
    mark_.StartRow = mark_.AnchorRow;
    mark_.EndCol = col;
    mark_.EndRow = row;
  } else if (before) {
    mark_.StartCol = col;
    mark_.StartRow = row;
    mark_.EndCol = mark_.AnchorCol;
    mark_.EndRow = mark_.AnchorRow;
  } else {
    return;
  }
  mark_.Marked = true;
}

void TBuffer::bUpdateMarks(int x, int y) {
  if (!mark_.Marking) return;
  // A pointer dragged outside the window counts as being on its edge.
  x = std::clamp(x, 0, clientW_);
  y = std::clamp(y, 0, clientH_);
  bFixMarking(bConvertToCol(x), bConvertToRow(y));
  InvalidateAll();
}

bool TBuffer::IsMarked(int col, int row) const {
  if (!mark_.Marked) return false;
  // A block runs as text does, not as a rectangle. From column 5 of row 2 to column 3 of row 4 it
  // takes row 2 from column 5, the whole of row 3, and columns 0 to 2 of row 4.
  if (row < mark_.StartRow || row > mark_.EndRow) return false;
  if (row == mark_.StartRow && col < mark_.StartCol) return false;
  if (row == mark_.EndRow && col >= mark_.EndCol) return false;  // as copied: the end cell is out
  return true;
}

bool TBuffer::InvariantsHold() const {
  // The cursor must lie within the page, not merely the buffer, or ScreenRow would leave its range
  // of 1 to the page height.
  return cursorCol_ >= 0 && cursorCol_ < cols_ && cursorRow_ >= pageTop_ && cursorRow_ < pageTop_ + pageHeight_ &&
         pageTop_ >= 0 && pageTop_ + pageHeight_ <= rows_ && regionTop_ >= 1 && regionTop_ <= regionBottom_ &&
         regionBottom_ <= pageHeight_ && htabs_.Sorted() && vtabs_.Sorted() && ViewTop() >= 0 &&
         ViewTop() < rows_ && hOffset_ >= 0 && hOffset_ < cols_;
}

}  // namespace zc
