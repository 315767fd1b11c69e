// The terminal window.
#include "terminal/ui/TTerminal.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <algorithm>

#include "connection/ZcErrors.h"
#include "connection/port/ZcPort.h"
#include "terminal/Cp437.h"
#include "terminal/ZcKeyboardEmulator.h"
#include "terminal/ui/CellGlyphs.h"
#include "terminal/ui/VirtualKeys.h"

namespace zc {

namespace {
// Shows a character buffer as a Qt widget and joins it to a serial port and the user's keys and
// mouse. Port bytes arrive as trigger messages, go through ReadPortData into the buffer, and the
// buffer calls back through its owner methods to invalidate cells, move the scroll bars and caret,
// or reply to the host. Painting then reads cells back from the buffer, paced by a frame timer.
// Keys and buffer replies leave through SendToHost, which needs an active terminal unless a
// SendHook is set. Layout must run after a change of font, buffer or mode, because it tells the
// buffer how many pixels it has.
constexpr int FrameMs = 16;       // at most one paint per display frame
// The caret is on for this long, then off for as long, so a full cycle takes 1060 ms.
constexpr int CaretMs = 530;
// Interval of the auto-scroll ticks while a marking is dragged above or below the view.
constexpr int MarkMs = 50;
constexpr int MaxReadPerMessage = 256 * 1024;  // let the event loop breathe on a fast line

// Unpacks 0xRRGGBB: 0xAA5500 gives red 170, green 85, blue 0.
QColor MapColor(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
}  // namespace

// The order matters: SetTerminalFont ends in Layout, which uses the buffer and both scroll bars,
// so these are created first.
TTerminal::TTerminal(QWidget* parent) : QWidget(parent) {
  buffer_ = TBuffer::Create(200, 80, this);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_->hide();
  hbar_->hide();
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
    // BufferThumb moves the bar from code, which also emits valueChanged; without this test the
    // buffer would be scrolled again by its own report.
    if (settingThumb_) return;
    // In scroll-back the bar counts rows from the buffer's start, otherwise from the page's top.
    // With PageTop 175 and v = 3 the target is row 178; bScroll wants a distance, so the current
    // top is subtracted.
    int target = buffer_->ScrollMode() ? v : buffer_->PageTop() + v;
    buffer_->bScroll(0, target - buffer_->ViewTop());
  });
  connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
    if (settingThumb_) return;
    buffer_->bScroll(v - buffer_->HorizontalOffset(), 0);
  });
  // The handler captures this, so the sink has to be unregistered before the object goes.
  sink_ = platform::RegisterSink(
      [this](std::uint32_t msg, platform::WParam w, platform::LParam l) { return HandleMessage(msg, w, l); });
  QFont f("DejaVu Sans Mono");
  f.setStyleHint(QFont::TypeWriter);
  f.setPointSize(11);
  // A refused font changes nothing, so the system's fixed font is tried next.
  if (!SetTerminalFont(f)) SetTerminalFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  blinkTimer_.start(blinkMs_, this);
}

TTerminal::~TTerminal() {
  // The port's trigger handler names the sink, so it is withdrawn while the sink still exists.
  if (active_) Stop();
  if (sink_) platform::UnregisterSink(sink_);
  buffer_->bSetCapture(false, false, std::string());
}

// ---- buffer operations -------------------------------------------------------

int TTerminal::NewBuffer(int rows, int columns, int pageHeight) {
  int rc = buffer_->bNewBuffer(rows, columns, pageHeight);
  if (rc == 0) {
    buffer_->bUpdateFont(buffer_->CellHeight(), buffer_->CellWidth());
    // The window may not grow past one full page, since there are no cells to show beyond it.
    setMaximumSize(SizeForCells(columns, pageHeight));
    Layout();
    updateGeometry();
  }
  return rc;
}

void TTerminal::ClearScreen() {
  buffer_->bClearScreen();
  ForcePaint();
}

void TTerminal::ClearBuffer() {
  // Both colours are read before the buffer is rebuilt and set again afterwards, so clearing keeps
  // them.
  std::uint8_t fg = buffer_->Foreground(), bg = buffer_->Background();
  buffer_->bNewBuffer(buffer_->Rows(), buffer_->Columns(), buffer_->PageHeight());
  buffer_->bSetColors(fg, bg);
  buffer_->bUpdateFont(buffer_->CellHeight(), buffer_->CellWidth());
  ForcePaint();
}

void TTerminal::SetColors(std::uint8_t fg, std::uint8_t bg) {
  buffer_->bSetColors(fg, bg);
  update();
}

void TTerminal::SetHighlightColors(std::uint8_t fg, std::uint8_t bg) {
  buffer_->bSetHighlightColors(fg, bg);
  update();
}

void TTerminal::SetColorMap(const std::array<std::uint32_t, 16>& map) {
  buffer_->SetColorMap(map);
  update();
}

std::uint32_t TTerminal::CurrentColors() const {
  // Background in the high word, foreground in the low: foreground 7 on background 1 gives
  // 0x10007.
  return (static_cast<std::uint32_t>(buffer_->Background()) << 16) | buffer_->Foreground();
}

int TTerminal::SetCapture(bool on, bool append, const std::string& fileName) {
  return buffer_->bSetCapture(on, append, fileName);
}

void TTerminal::WriteData(const std::uint8_t* bytes, std::size_t length) {
  // Takes the same way into the buffer as port data, so escape sequences act here too; only the
  // painting waits for the next frame.
  buffer_->bProcessBlock(bytes, length);
  ScheduleFrame();
}

void TTerminal::ForcePaint() {
  // This paint covers whatever the pending frame was for.
  frameTimer_.stop();
  buffer_->bForcePaint();
}

void TTerminal::ScheduleFrame() {
  // A running timer is left alone. Restarting it on every block would push the paint back for as
  // long as data kept streaming in.
  if (!frameTimer_.isActive()) frameTimer_.start(FrameMs, this);
}

// ---- port --------------------------------------------------------------------

void TTerminal::SetPortHandle(int port) { port_ = port; }

// Returns 0 or a negative error. The active flag is set before the handle is tested, so it is on
// even when ecBadHandle comes back; reading and sending therefore test the port as well.
int TTerminal::Start() {
  active_ = true;
  if (!port_) return ecBadHandle;
  DeregisterTriggerHandler(port_, sink_, nullptr);  // never twice
  int rc = RegisterTriggerHandler(port_, sink_, nullptr, true);
  // One waiting byte is enough to raise msgTriggerAvail.
  if (rc >= 0) rc = SetTriggerLength(port_, 1);
  // Bytes that came before (or whose notice timed out) are read once the
  // event loop runs; the port offers them again only when more arrive.
  if (rc >= 0) platform::PostMessage(sink_, msgTriggerAvail, InBuffUsed(port_), 0);
  return rc < 0 ? rc : 0;
}

int TTerminal::Stop() {
  // Cleared first, so a trigger message still in the queue is ignored by ReadPortData.
  active_ = false;
  if (!port_) return 0;
  int rc = DeregisterTriggerHandler(port_, sink_, nullptr);
  // A bad handle means there is no registration left to remove, which counts as stopped.
  return rc < 0 && rc != ecBadHandle ? rc : 0;
}

void TTerminal::SetEmulatorHook(TEmulatorHook* hook) { buffer_->SetEmulator(hook); }

platform::MsgResult TTerminal::HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam) {
  // The message's w is the number of bytes offered; Start posts its own message in the same form.
  if (msg == msgTriggerAvail) ReadPortData(static_cast<std::size_t>(w));
  return 0;
}

void TTerminal::ReadPortData(std::size_t offered) {
  // Only the bytes offered: the port holds back those from a data trigger
  // on, so the trigger's owner sees them first. Browsing the scroll-back
  // freezes only the view: data keeps coming in.
  if (!active_ || !port_) return;
  std::uint8_t buf[8192];
  std::size_t total = 0;
  int n;
  // With 300000 bytes offered, this call stops at 262144, which is 32 full buffers of 8192.
  std::size_t limit = std::min<std::size_t>(offered, MaxReadPerMessage);
  while (total < limit &&
         (n = GetBlock(port_, buf, static_cast<std::uint16_t>(std::min(sizeof buf, limit - total)))) > 0) {
    buffer_->bProcessBlock(buf, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  if (total) ScheduleFrame();
}

void TTerminal::SendToHost(const std::uint8_t* bytes, std::size_t length) {
  // A hook replaces the port completely: it gets the bytes even when the terminal is stopped or
  // has no port.
  if (SendHook) {
    SendHook(bytes, length);
    return;
  }
  // Stopped, the terminal has lent the line (to a transfer, the mailbox's
  // records): a key typed now would land in their bytes.
  if (!active_) return;
  while (port_ && length) {
    // PutBlock takes a 16-bit count, so long data goes in pieces: 70000 bytes become 65535 and
    // 4465. If a later piece fails, the earlier ones have already been handed over.
    auto n = static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    if (PutBlock(port_, bytes, n) < 0) return;  // a failed key or reply write is dropped
    bytes += n;
    length -= n;
  }
}

// ---- modes -------------------------------------------------------------------

void TTerminal::SetScrollBack(bool on) {
  // A repeated call must not get further, or the size saved below would be overwritten with the
  // scroll-back size.
  if (on == buffer_->ScrollMode()) return;
  if (on) {
    // Saved before Layout, which may shrink the window to whole cells.
    sizeBeforeScrollBack_ = size();
    buffer_->bSetScrollMode(true);
    Layout();  // the bar takes its room, the size snaps to whole cells
    sizeInScrollBack_ = size();
  } else {
    buffer_->bSetScrollMode(false);
    // The size from before comes back unless the user chose another meanwhile.
    if (size() == sizeInScrollBack_ && sizeBeforeScrollBack_.isValid()) resize(sizeBeforeScrollBack_);
    Layout();
  }
  ForcePaint();
}

void TTerminal::SetBlinkTime(int ms) {
  // At least 50 ms, so a zero or negative value cannot turn the blinking into a busy loop of
  // repaints.
  blinkMs_ = std::max(ms, 50);
  blinkTimer_.start(blinkMs_, this);
}

void TTerminal::SetScrollBarBits(int bits) {
  scrollBarBits_ = bits;
  Layout();
}

void TTerminal::SetIntegralBits(int bits) {
  integralBits_ = bits & (ibHeight | ibWidth);
  Layout();
}

// ---- font and size -------------------------------------------------------------

bool TTerminal::SetTerminalFont(const QFont& font) {
  // QFontInfo describes the font actually found, not the one asked for, so a missing family
  // replaced by a proportional one is refused here. Nothing has been changed at this point.
  if (!QFontInfo(font).fixedPitch()) return false;
  QFontMetrics m(font);
  int w = m.horizontalAdvance(QLatin1Char('M'));
  int h = m.height();
  if (w <= 0 || h <= 0) return false;
  font_ = font;
  // A run is drawn in one call, so every glyph must advance by exactly one
  // cell: take up the fraction the integer metrics round away.
  font_.setKerning(false);
  // If M really advances 8.4 pixels and w is 8, the spacing becomes -0.4. The measure is taken
  // from the font passed in, which doesn't carry this spacing yet.
  font_.setLetterSpacing(QFont::AbsoluteSpacing, w - QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')));
  ascent_ = m.ascent();
  // Height comes first. SizeForCells and Layout read the cell size back from the buffer, so this
  // precedes them.
  buffer_->bUpdateFont(h, w);
  setMaximumSize(SizeForCells(buffer_->Columns(), buffer_->PageHeight()));
  Layout();
  updateGeometry();
  update();
  return true;
}

QSize TTerminal::SizeForCells(int columns, int rows) const {
  return QSize(columns * buffer_->CellWidth(), rows * buffer_->CellHeight());
}

void TTerminal::ForceSize(int columns, int rows) {
  // Asking for 0 cells gives 1, asking for more than the page gives the page. The pixels are those
  // of the cells alone, without room for scroll bars.
  columns = std::clamp(columns, 1, buffer_->Columns());
  rows = std::clamp(rows, 1, buffer_->PageHeight());
  resize(SizeForCells(columns, rows));
}

QSize TTerminal::sizeHint() const { return SizeForCells(buffer_->Columns(), buffer_->PageHeight()); }

QRect TTerminal::Viewport() const {
  int w = width() - (vbar_->isVisible() ? vbar_->sizeHint().width() : 0);
  int h = height() - (hbar_->isVisible() ? hbar_->sizeHint().height() : 0);
  // A window smaller than its bars yields an empty area, never a negative one.
  return QRect(0, 0, std::max(w, 0), std::max(h, 0));
}

// Decides which bars show, places them, trims the window to whole cells and finally reports the
// remaining area to the buffer.
void TTerminal::Layout() {
  int cw = buffer_->CellWidth(), ch = buffer_->CellHeight();
  int fullW = buffer_->Columns() * cw, fullH = buffer_->PageHeight() * ch;
  // Bars show when the page does not fit; the vertical one in scroll-back
  // mode always, or the user would not see where in the text the view is.
  bool needV = buffer_->ScrollMode() || ((scrollBarBits_ & sbVertical) && height() < fullH);
  int vw = needV ? vbar_->sizeHint().width() : 0;
  bool needH = (scrollBarBits_ & sbHorizontal) && width() - vw < fullW;
  int hh = needH ? hbar_->sizeHint().height() : 0;
  // The horizontal bar takes height, so the vertical need is tested again. With a page of 640 x
  // 400, a window of 630 x 400 and both bits set, the height fits at first; a 15-pixel horizontal
  // bar leaves 385, and now both bars are needed. The reverse test is unnecessary: a vertical bar
  // only makes the width smaller.
  if (!needV && (scrollBarBits_ & sbVertical) && height() - hh < fullH) {
    needV = true;
    vw = vbar_->sizeHint().width();
  }
  vbar_->setVisible(needV);
  hbar_->setVisible(needH);
  if (needV) vbar_->setGeometry(width() - vw, 0, vw, height() - hh);
  if (needH) hbar_->setGeometry(0, height() - hh, width() - vw, hh);
  QRect v = Viewport();
  // Whole cells: the window gives up the part of a cell at its edge. Bars
  // may come or go with the new size, so lay out again (a few steps at most).
  const int dw = (integralBits_ & ibWidth) && cw > 0 ? v.width() % cw : 0;
  const int dh = (integralBits_ & ibHeight) && ch > 0 ? v.height() % ch : 0;
  // A 645-pixel view with 8-pixel cells gives up 5. The resize can itself come back through
  // resizeEvent, so the depth counter bounds both that way and the direct call. The inner call has
  // already told the buffer its size, hence the return.
  if ((dw || dh) && layoutDepth_ < 4) {
    ++layoutDepth_;
    resize(width() - dw, height() - dh);
    Layout();
    --layoutDepth_;
    return;
  }
  // The size goes in before the thumbs are updated, because BufferThumb takes the page step from
  // the visible rows and columns.
  buffer_->SetClientSize(v.width(), v.height());
  buffer_->bUpdateScrollThumb(true);
  buffer_->bUpdateScrollThumb(false);
  ScheduleFrame();
}

void TTerminal::resizeEvent(QResizeEvent*) { Layout(); }

QRect TTerminal::CellRect(int viewCol, int viewRow) const {
  int cw = buffer_->CellWidth(), ch = buffer_->CellHeight();
  return QRect(viewCol * cw, viewRow * ch, cw, ch);
}

// ---- painting ----------------------------------------------------------------

void TTerminal::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const auto& map = buffer_->ColorMap();
  QRect v = Viewport();
  p.setClipRect(v & e->rect());
  // WA_OpaquePaintEvent means Qt erases nothing beforehand, so the area outside the cells must be
  // filled here.
  p.fillRect(v, MapColor(map[buffer_->Background() & 15]));
  int ch = buffer_->CellHeight();
  if (ch <= 0) return;
  p.setFont(font_);
  int top = buffer_->ViewTop();
  // Only rows touched by the dirty rectangle are drawn: with 16-pixel cells, pixels 40 to 59 give
  // rows 2 and 3. The extra row allows for one cut off at the bottom.
  int first = std::max(0, e->rect().top() / ch), last = std::min(e->rect().bottom() / ch, v.height() / ch + 1);
  for (int r = first; r <= last; ++r) {
    if (top + r >= buffer_->Rows()) break;
    PaintRow(p, r, top + r);
  }
  // A block caret on the cursor cell.
  if (hasFocus() && caretOn_ && !buffer_->ScrollMode()) {
    int col = buffer_->CursorCol(), row = buffer_->CursorRow();
    QRect c = CellRect(col - buffer_->HorizontalOffset(), row - top);
    TCell cell = buffer_->Cell(col, row);
    // The cell is drawn with its colours swapped: the low four bits of Color are the foreground,
    // used here as the fill, and the high four the background, used for the character.
    p.fillRect(c, MapColor(map[cell.Color & 15]));
    p.setPen(MapColor(map[cell.Color >> 4]));
    if (IsCellGlyph(cell.Ch))
      DrawCellGlyph(p, c, cell.Ch, MapColor(map[cell.Color >> 4]));
    else if (cell.Ch > 32)
      p.drawText(QPoint(c.x(), c.y() + ascent_), QString(QChar(static_cast<char16_t>(Cp437ToUnicode(cell.Ch)))));
  }
}

void TTerminal::PaintRow(QPainter& p, int viewRow, int bufferRow) {
  const auto& map = buffer_->ColorMap();
  int cw = buffer_->CellWidth();
  int off = buffer_->HorizontalOffset();
  // One column more than fits, for a cell cut off at the right edge, but never past the buffer's
  // last column.
  int end = std::min(buffer_->Columns(), off + buffer_->VisibleColumns() + 1);
  int y = viewRow * buffer_->CellHeight();
  // Packed like a cell's Color, so marked and plain cells compare directly: background 7 with
  // foreground 0 is 0x70.
  std::uint8_t hi = static_cast<std::uint8_t>((buffer_->HighlightBackground() << 4) | buffer_->HighlightForeground());
  int c = off;
  while (c < end) {
    // One run of equal colour: one fill and one text call.
    auto colorOf = [&](int col) {
      // The highlight replaces the cell's colour, so a run also ends where the marking begins or
      // ends.
      return buffer_->IsMarked(col, bufferRow) ? hi : buffer_->Cell(col, bufferRow).Color;
    };
    std::uint8_t color = colorOf(c);
    int runEnd = c + 1;
    while (runEnd < end && colorOf(runEnd) == color) ++runEnd;
    QColor fg = MapColor(map[color & 15]), bg = MapColor(map[color >> 4]);
    QRect run((c - off) * cw, y, (runEnd - c) * cw, buffer_->CellHeight());
    p.fillRect(run, bg);
    QString text;
    text.reserve(runEnd - c);
    for (int i = c; i < runEnd; ++i) {
      std::uint8_t b = buffer_->bGetCharXY(i, bufferRow);
      if (IsCellGlyph(b))
        DrawCellGlyph(p, CellRect(i - off, viewRow), b, fg);
      // Shapes and empty cells leave a space in the string; dropping them would shift the rest of
      // the run to the left.
      text += (IsCellGlyph(b) || b == 0) ? QChar(u' ') : QChar(static_cast<char16_t>(Cp437ToUnicode(b)));
    }
    if (!text.trimmed().isEmpty()) {
      p.setPen(fg);
      p.drawText(QPoint(run.x(), y + ascent_), text);
    }
    c = runEnd;
  }
}

// ---- buffer owner ------------------------------------------------------------

void TTerminal::BufferInvalidate(int col, int row, int cols, int rows) {
  int cw = buffer_->CellWidth(), ch = buffer_->CellHeight();
  update(QRect(col * cw, row * ch, cols * cw, rows * ch));
}

// Pixels aren't moved; the whole widget is repainted at its new position instead.
void TTerminal::BufferScroll(int, int) { update(); }

void TTerminal::BufferThumb(bool vertical, int pos, int max) {
  // Covers setRange as well as setValue, since a smaller range can change the bar's value by
  // itself.
  settingThumb_ = true;
  QScrollBar* bar = vertical ? vbar_ : hbar_;
  bar->setRange(0, max);
  bar->setPageStep(vertical ? buffer_->VisibleRows() : buffer_->VisibleColumns());
  bar->setValue(pos);
  settingThumb_ = false;
}

void TTerminal::BufferCaret(int col, int row) {
  if (caretCell_ != QPoint(col, row)) {
    // The old cell is repainted too, or the block would stay behind there.
    update(CellRect(caretCell_.x(), caretCell_.y()));
    caretCell_ = QPoint(col, row);
    update(CellRect(col, row));
  }
}

void TTerminal::BufferStatus(std::uintptr_t w, std::intptr_t l) {
  if (OnStatus) OnStatus(w, l);
}

void TTerminal::BufferError(int code) {
  if (OnError) OnError(code);
}

void TTerminal::BufferReply(const std::uint8_t* bytes, std::size_t length) { SendToHost(bytes, length); }

void TTerminal::BufferPositionReceived(int x, int y) {
  if (OnCursorReport) OnCursorReport(x, y);
}

// ---- focus, timers -------------------------------------------------------------

void TTerminal::focusInEvent(QFocusEvent*) {
  buffer_->SetCaretShown(true);
  // Starts visible, so the caret appears at once instead of after up to one interval.
  caretOn_ = true;
  caretTimer_.start(CaretMs, this);
  ForcePaint();
}

void TTerminal::focusOutEvent(QFocusEvent*) {
  buffer_->SetCaretShown(false);
  caretTimer_.stop();
  update(CellRect(caretCell_.x(), caretCell_.y()));
}

// Returning false lets Qt deliver Tab and Backtab to keyPressEvent instead of moving the focus.
bool TTerminal::focusNextPrevChild(bool next) { return wantTabs_ ? false : QWidget::focusNextPrevChild(next); }

void TTerminal::timerEvent(QTimerEvent* e) {
  if (e->timerId() == frameTimer_.timerId()) {
    // Stopped on each firing, so ScheduleFrame can start it again and an idle terminal paints no
    // frames.
    frameTimer_.stop();
    buffer_->bForcePaint();
  } else if (e->timerId() == blinkTimer_.timerId()) {
    buffer_->SetBlinkPhase(!buffer_->BlinkHidden());
    ScheduleFrame();
  } else if (e->timerId() == caretTimer_.timerId()) {
    caretOn_ = !caretOn_;
    update(CellRect(caretCell_.x(), caretCell_.y()));
  } else if (e->timerId() == markTimer_.timerId()) {
    // A pointer held still outside the view sends no move events, so the tick does the scrolling
    // from the last known position.
    if (!autoScroll_) return;
    QRect v = Viewport();
    if (lastMouse_.y() < 0) {
      // One row per tick, or three when the pointer is more than 20 pixels out: y = -25 scrolls
      // three rows. The marking is then extended to the edge row that has come into view.
      buffer_->bScroll(0, lastMouse_.y() < -20 ? -3 : -1);
      MarkTo(QPoint(lastMouse_.x(), 0));
    } else if (lastMouse_.y() > v.height()) {
      buffer_->bScroll(0, lastMouse_.y() > v.height() + 20 ? 3 : 1);
      MarkTo(QPoint(lastMouse_.x(), v.height()));
    }
  }
}

// ---- keyboard ------------------------------------------------------------------

bool TTerminal::ScrollBackKey(int key) {
  int vis = buffer_->VisibleRows();
  switch (key) {
    case Qt::Key_PageUp: buffer_->bScroll(0, -vis); break;
    case Qt::Key_PageDown: buffer_->bScroll(0, vis); break;
    case Qt::Key_Up: buffer_->bScroll(0, -1); break;
    case Qt::Key_Down: buffer_->bScroll(0, 1); break;
    case Qt::Key_Left: buffer_->bScroll(-1, 0); break;
    case Qt::Key_Right: buffer_->bScroll(1, 0); break;
    case Qt::Key_Home: buffer_->bScroll(-buffer_->Columns(), 0); break;
    case Qt::Key_End: buffer_->bScroll(buffer_->bCurLineLength() - buffer_->CursorCol(), 0); break;
    default: return false;
  }
  return true;
}

// With half duplex the host doesn't echo, so the bytes are also run through the buffer. Cursor and
// editing keys pass echo as false, so their sequences are sent but not executed locally.
void TTerminal::SendTyped(const std::string& bytes, bool echo) {
  if (bytes.empty()) return;
  auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  SendToHost(p, bytes.size());
  if (halfDuplex_ && echo) {
    buffer_->bProcessBlock(p, bytes.size());
    ForcePaint();
  }
}

// The first match wins: scroll-back browsing, the key map, the fixed sequences, Ctrl with a
// letter, then the typed text.
void TTerminal::keyPressEvent(QKeyEvent* e) {
  if (buffer_->ScrollMode()) {
    ScrollBackKey(e->key());
    return;  // browsing sends nothing
  }
  Qt::KeyboardModifiers mods = e->modifiers();
  std::uint16_t vk = QtKeyToVirtualKey(e->key(), mods & Qt::KeypadModifier);
  // A key without a virtual key code can't be looked up and goes on to the built-in handling.
  if (keyEmu_ && vk) {
    TKeyRecord record;
    keyEmu_->ProcessKey(vk, mods & Qt::ControlModifier, mods & Qt::AltModifier, mods & Qt::ShiftModifier, record);
    if (record.Found) {
      SendTyped(record.Text, true);  // a mapping replaces the key's own output
      return;
    }
  }
  static const struct {
    int key;
    const char* bytes;
  } fixed[] = {{Qt::Key_Up, "\x1b[A"},   {Qt::Key_Down, "\x1b[B"}, {Qt::Key_Right, "\x1b[C"},
               {Qt::Key_Left, "\x1b[D"}, {Qt::Key_Home, "\x1b[H"}, {Qt::Key_End, "\x1b[K"},
               {Qt::Key_Insert, "\x16"}, {Qt::Key_Delete, "\x07"}};
  for (auto& f : fixed) {
    if (e->key() == f.key) {
      SendTyped(f.bytes, false);
      return;
    }
  }
  // Typed characters go out as Latin-1 bytes; others have no byte.
  std::string bytes;
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
    // Ctrl+A is 1 and Ctrl+C is 3. With Alt held as well, the key falls through to its text, which
    // keeps characters typed that way.
    bytes.push_back(static_cast<char>(e->key() - Qt::Key_A + 1));  // whatever text the platform gave
    SendTyped(bytes, true);
    return;
  }
  // U+00E9 goes out as byte 0xE9, while U+20AC is left out.
  for (QChar c : e->text())
    if (c.unicode() <= 0xFF) bytes += static_cast<char>(c.unicode());
  // Shift+Tab may come without text; it is sent as a plain Tab.
  if (bytes.empty() && e->key() == Qt::Key_Backtab) bytes.push_back(9);
  if (!bytes.empty())
    SendTyped(bytes, true);
  else
    QWidget::keyPressEvent(e);
}

// ---- mouse and clipboard -------------------------------------------------------

int TTerminal::MouseColumn() const {
  QPoint p = mapFromGlobal(QCursor::pos());
  // A pointer outside the window counts as being at the nearest edge.
  return buffer_->bConvertToCol(std::clamp(p.x(), 0, Viewport().width()));
}

int TTerminal::MouseRow() const {
  QPoint p = mapFromGlobal(QCursor::pos());
  return buffer_->bConvertToRow(std::clamp(p.y(), 0, Viewport().height()));
}

void TTerminal::MarkTo(const QPoint& pos) {
  buffer_->bUpdateMarks(pos.x(), pos.y());
  update();
}

void TTerminal::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  QPoint pos = e->position().toPoint();
  lastMouse_ = pos;
  int col = buffer_->bConvertToCol(pos.x()), row = buffer_->bConvertToRow(pos.y());
  // Shift extends an existing marking: it starts again from the old anchor and runs to the click.
  // The mark is copied first, because BeginMarking works on the buffer's own record.
  if (e->modifiers() & Qt::ShiftModifier && (buffer_->Mark().Marked || buffer_->Mark().Marking)) {
    TBuffer::TMark keep = buffer_->Mark();
    buffer_->BeginMarking(keep.AnchorCol, keep.AnchorRow);
    MarkTo(pos);
  } else if (persistentMark_ && buffer_->Mark().Marked) {
    pressPending_ = true;  // the old block stays until the mouse moves
    buffer_->EndMarking();
  } else {
    buffer_->BeginMarking(col, row);
    update();
  }
  // Runs while the button is down; its ticks do nothing until mouseMoveEvent sets autoScroll_.
  markTimer_.start(MarkMs, this);
}

void TTerminal::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  QPoint pos = e->position().toPoint();
  lastMouse_ = pos;
  // The first movement after a press on a persistent block replaces it with a new one, anchored
  // where the pointer is now.
  if (pressPending_) {
    pressPending_ = false;
    buffer_->BeginMarking(buffer_->bConvertToCol(pos.x()), buffer_->bConvertToRow(pos.y()));
  }
  QRect v = Viewport();
  // Outside the view vertically, the mark timer takes over both scrolling and marking.
  autoScroll_ = pos.y() < 0 || pos.y() > v.height();
  if (!autoScroll_) MarkTo(pos);
}

void TTerminal::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  markTimer_.stop();
  autoScroll_ = false;
  if (pressPending_) {
    // A click without moving: the old block goes.
    pressPending_ = false;
    // The return below also means that a click which removes a block isn't reported through
    // OnClick.
    buffer_->bResetMarking();
    update();
    return;
  }
  buffer_->EndMarking();
  update();
  // A click that marked nothing is a click on the host's screen; the end
  // of a marking is not.
  if (!buffer_->Mark().Marked && OnClick) {
    const QPoint pos = e->position().toPoint();
    OnClick(buffer_->bConvertToCol(pos.x()), buffer_->bConvertToRow(pos.y()));
  }
}

// Rows between the first and last are taken in full, and EndCol is exclusive. From row 3, column
// 10 to row 4, column 5 in an 80-column buffer, this takes columns 10 to 79 and then 0 to 4.
// Trailing blanks are kept.
QString TTerminal::MarkedText() const {
  const TBuffer::TMark& m = buffer_->Mark();
  QString out;
  if (!m.Marked) return out;
  for (int r = m.StartRow; r <= m.EndRow; ++r) {
    int from = r == m.StartRow ? m.StartCol : 0;
    int to = r == m.EndRow ? m.EndCol : buffer_->Columns();
    for (int c = from; c < to; ++c) {
      std::uint8_t b = buffer_->bGetCharXY(c, r);
      // Tab and printable codes are converted and empty cells become spaces; other control codes
      // and 127 are left out.
      if (b == 9 || (b >= 32 && b != 127))
        out += QChar(static_cast<char16_t>(Cp437ToUnicode(b)));
      else if (b == 0)
        out += QChar(u' ');
    }
    // Added after the last row as well, so even a marking within one row ends with a line break.
    out += QStringLiteral("\r\n");
  }
  return out;
}

void TTerminal::CopyToClipboard() {
  // Without a marking the clipboard keeps what it holds.
  if (!buffer_->Mark().Marked) return;
  QApplication::clipboard()->setText(MarkedText());
}

}  // namespace zc
