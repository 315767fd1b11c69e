// The memory of one terminal window: cells of the screen page and of the
// scroll-back above it, cursor, pen, tab stops, scroll region, marked block,
// the damage still to paint, and the capture file. Rows are kept in a ring
// with a row map, so scrolling moves row numbers, never cells.
//
// Coordinates count from 0 here. Buffer rows count from the oldest row kept;
// the screen page is rows PageTop() .. PageTop() + PageHeight() - 1, and the
// host addresses it from 1. What the window shows starts at ViewTop(), which
// is apart from the page, so browsing never moves the host's cursor origin.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/TBufferOwner.h"
#include "terminal/TEmuCommand.h"
#include "terminal/TTabTable.h"

namespace zc {

struct TCell {
  std::uint8_t Ch = 32;
  std::uint8_t Color = 0;      // display colour: (background << 4) | foreground
  std::uint8_t TrueColor = 0;  // the colour the cell was written with
  std::uint8_t Attr = 0;
};

class TBuffer {
 public:
  static constexpr int MaxColumns = 133;
  static constexpr int MaxCells = 65535;
  static constexpr int CaptureSize = 8192;
  static constexpr int HorizontalTabs = 25;
  static constexpr int VerticalTabs = 12;

  // Rows x Columns with a page of 25 rows (fewer when Rows is smaller).
  // Null when the size is refused or memory is short.
  static std::unique_ptr<TBuffer> Create(int rows, int columns, TBufferOwner* owner);
  ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // ---- size and cells ----
  // New arrays, all contents lost; 0, ecBadArgument or ecOutOfMemory (then
  // the old arrays stay).
  int bNewBuffer(int rows, int columns, int pageHeight);
  int Rows() const { return rows_; }
  int Columns() const { return cols_; }
  int PageHeight() const { return pageHeight_; }
  int PageTop() const { return pageTop_; }
  int LastUsedRow() const { return pageTop_ + pageHeight_ - 1; }
  TCell Cell(int col, int row) const;  // blank outside the buffer
  std::uint8_t bGetCharXY(int col, int row) const;
  std::uint8_t bGetAttrXY(int col, int row) const;
  int bCurLineLength() const;

  // ---- pen and colours ----
  void bSetColors(std::uint8_t fg, std::uint8_t bg);
  void bSetHighlightColors(std::uint8_t fg, std::uint8_t bg);
  std::uint8_t Foreground() const { return fg_; }
  std::uint8_t Background() const { return bg_; }
  std::uint8_t HighlightForeground() const { return hiFg_; }
  std::uint8_t HighlightBackground() const { return hiBg_; }
  std::uint8_t Attribute() const { return attr_; }
  const std::array<std::uint32_t, 16>& ColorMap() const { return colorMap_; }
  void SetColorMap(const std::array<std::uint32_t, 16>& map);
  // Hidden: blinking cells show their background. Rewrites display colours.
  void SetBlinkPhase(bool hidden);
  bool BlinkHidden() const { return blinkHidden_; }

  // ---- cursor and region ----
  int CursorCol() const { return cursorCol_; }
  int CursorRow() const { return cursorRow_; }
  int ScreenRow() const { return cursorRow_ - pageTop_ + 1; }  // from 1
  int RegionTop() const { return regionTop_; }
  int RegionBottom() const { return regionBottom_; }
  const TTabTable<HorizontalTabs>& HorizontalTabTable() const { return htabs_; }
  const TTabTable<VerticalTabs>& VerticalTabTable() const { return vtabs_; }
  void bSetHorizontalTabStop(int v) { htabs_.Set(v); }
  void bClearHorizontalTabStop(int v) { htabs_.Remove(v); }
  void bSetVerticalTabStop(int v) { vtabs_.Set(v); }
  void bClearVerticalTabStop(int v) { vtabs_.Remove(v); }

  // ---- characters ----
  void SetEmulator(TEmulatorHook* hook) { emulator_ = hook; }
  TEmulatorHook* Emulator() const { return emulator_; }
  const TEmuCommand& Command() const { return cmd_; }
  void bProcessChar(std::uint8_t ch);
  // A span of received bytes; the same as bProcessChar for each, faster.
  void bProcessBlock(const std::uint8_t* data, std::size_t length);
  void bWriteChar(std::uint8_t ch);
  void bClearScreen();
  // Executes the record as it stands (the emulator has filled it).
  void ExecuteCommand();

  // ---- view, scrolling, painting ----
  int ViewTop() const;
  int HorizontalOffset() const { return hOffset_; }
  int VisibleRows() const { return visibleRows_ ? visibleRows_ : pageHeight_; }
  int VisibleColumns() const { return visibleCols_ ? visibleCols_ : cols_; }
  int CellWidth() const { return cellW_; }
  int CellHeight() const { return cellH_; }
  void bUpdateFont(int cellHeight, int cellWidth);
  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientW_; }
  int ClientHeight() const { return clientH_; }
  void bSetScrollMode(bool on);
  bool ScrollMode() const { return scrollMode_; }
  void bScroll(int cols, int rows);
  void bGotoTop(bool vertical);
  void bGotoBottom(bool vertical);
  void bUpdateScrollThumb(bool vertical);
  void SetCaretShown(bool shown) { caretShown_ = shown; caretDirty_ = true; }
  bool CaretShown() const { return caretShown_; }
  void bMoveCaret() { caretDirty_ = true; }
  void bInvalidateChar(int col, int row) { InvalidateRows(row, row, col, col + 1); }
  void InvalidateAll();
  bool bNeedPaint() const { return dirtyTop_ <= dirtyBottom_ || scrolled_; }
  // Hands the collected damage, caret and status to the owner.
  void bForcePaint();
  void bPostStatusMsg();
  int bConvertToRow(int y) const;
  int bConvertToCol(int x) const;

  // ---- marking ----
  struct TMark {
    bool Marking = false, Marked = false, AutoScroll = false;
    int AnchorCol = 0, AnchorRow = 0, StartCol = 0, StartRow = 0, EndCol = 0, EndRow = 0;
  };
  const TMark& Mark() const { return mark_; }
  void bResetMarking();
  void BeginMarking(int col, int row);
  void EndMarking() { mark_.Marking = false; }
  void bFixMarking(int col, int row);
  void bUpdateMarks(int x, int y);
  bool IsMarked(int col, int row) const;

  // ---- capture ----
  int bSetCapture(bool on, bool append, const std::string& fileName);
  void bAddToCapture(std::uint8_t ch);
  void bFlushCapture();
  bool CaptureOn() const { return captureFd_ >= 0; }
  const std::string& CaptureName() const { return captureName_; }

  // Consistency of the model, for tests: cursor and region in the page, tab
  // tables sorted.
  bool InvariantsHold() const;

 private:
  TBuffer(TBufferOwner* owner);

  TCell* Row(int r) { return &cells_[static_cast<std::size_t>(RowIndex(r)) * cols_]; }
  const TCell* Row(int r) const { return &cells_[static_cast<std::size_t>(RowIndex(r)) * cols_]; }
  int RowIndex(int r) const {
    int s = ringStart_ + r;
    if (s >= rows_) s -= rows_;
    return rowMap_[s];
  }
  std::uint8_t ColorPair() const { return static_cast<std::uint8_t>((bg_ << 4) | (fg_ & 15)); }
  std::uint8_t DisplayColor(std::uint8_t pair, std::uint8_t attr) const;
  void ClearRow(int r, std::uint8_t attr);
  void EraseCells(int row, int from, int to);  // one row, from .. to excluded
  void EraseRows(int first, int last);         // whole rows, inclusive
  void RotateRows(int first, int last, int shift);  // shift > 0 moves rows down
  void DropOldestRows(int n);
  void NewLine();
  void ScrollRegionUp(int top, int bottom, bool keepScrollBack);
  void ScrollRegionDown(int top, int bottom);
  bool HostRegion(int& top, int& bottom) const;
  void WriteRun(const std::uint8_t* p, std::size_t n);
  void InvalidateRows(int first, int last, int colFirst, int colEnd);
  void MarkScrolled() { scrolled_ = true; }
  void SetScreenRow(int s);
  bool InRegion() const;
  void Reply(const char* text, std::size_t n);
  void CursorUp(int n);
  void CursorDown(int n);
  void EraseInDisplay(int selector);
  void EraseInLine(int selector);
  void DeleteChars(int n);
  void InsertChars(int n);
  void InsertLines(int n);
  void DeleteLines(int n);
  void TabControl(int selector, bool clearCodes);
  void ClampView();

  TBufferOwner* owner_;
  TEmulatorHook* emulator_ = nullptr;
  TEmuCommand cmd_;

  int rows_ = 0, cols_ = 0, pageHeight_ = 0;
  std::vector<TCell> cells_;
  std::vector<std::uint16_t> rowMap_;
  std::vector<std::uint16_t> scratch_;
  int ringStart_ = 0;
  int pageTop_ = 0;
  int cursorCol_ = 0, cursorRow_ = 0;
  int regionTop_ = 1, regionBottom_ = 1;

  std::uint8_t fg_ = 7, bg_ = 0, sgrFg_ = 7, sgrBg_ = 0, attr_ = 0;
  std::uint8_t hiFg_ = 0, hiBg_ = 7;
  std::array<std::uint32_t, 16> colorMap_{};
  bool blinkHidden_ = false;

  struct {
    bool Valid = false;
    int Col = 0, ScreenRow = 1;
    std::uint8_t Color = 7, Attr = 0;
  } saved_;

  TTabTable<HorizontalTabs> htabs_;
  TTabTable<VerticalTabs> vtabs_;

  // View.
  bool scrollMode_ = false;
  int followedRow_ = 0;  // cursor row the view last followed
  int viewTop_ = 0;  // in scroll-back mode the frozen view; else follows the page
  int hOffset_ = 0;
  int cellW_ = 0, cellH_ = 0, clientW_ = 0, clientH_ = 0;
  int visibleRows_ = 0, visibleCols_ = 0;
  bool caretShown_ = false, caretDirty_ = true;
  int dirtyTop_ = 1, dirtyBottom_ = 0, dirtyLeft_ = 0, dirtyRight_ = 0;  // buffer rows
  bool scrolled_ = false;
  int pendingRows_ = 0;
  int lastThumbV_ = -1, lastThumbH_ = -1, lastThumbVMax_ = -1, lastThumbHMax_ = -1;

  TMark mark_;

  // Capture.
  int captureFd_ = -1;
  std::vector<std::uint8_t> captureBuf_;
  std::size_t captureCount_ = 0;
  std::string captureName_;
};

}  // namespace zc
