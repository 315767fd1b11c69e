// The terminal window: paints a TBuffer, takes the port's received data
// through the message layer, sends typed keys, scrolls back, marks text with
// the mouse and copies it. It knows nothing of escape sequences.
#pragma once

#include <QBasicTimer>
#include <QFont>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/Messages.h"
#include "terminal/TBuffer.h"

class QScrollBar;

namespace zc {

class TZcCustomKeyboardEmulator;

class TTerminal : public QWidget, public TBufferOwner {
  Q_OBJECT

 public:
  explicit TTerminal(QWidget* parent = nullptr);
  ~TTerminal() override;

  // ---- the buffer (accessors only; no pointers into the cells) ----
  const TBuffer& Buffer() const { return *buffer_; }
  std::uint8_t CharAt(int col, int row) const { return buffer_->bGetCharXY(col, row); }
  std::uint8_t AttrAt(int col, int row) const { return buffer_->bGetAttrXY(col, row); }
  int TopRow() const { return buffer_->ViewTop(); }
  int NewBuffer(int rows, int columns, int pageHeight);
  void ClearScreen();
  void ClearBuffer();
  void SetColors(std::uint8_t fg, std::uint8_t bg);
  void SetHighlightColors(std::uint8_t fg, std::uint8_t bg);
  std::array<std::uint32_t, 16> ColorMap() const { return buffer_->ColorMap(); }
  void SetColorMap(const std::array<std::uint32_t, 16>& map);
  // (background << 16) | foreground of the pen.
  std::uint32_t CurrentColors() const;
  int SetCapture(bool on, bool append, const std::string& fileName);
  // Shows bytes as if received.
  void WriteData(const std::uint8_t* data, std::size_t length);
  void ForcePaint();

  // ---- port and emulators ----
  void SetPortHandle(int port);
  int PortHandle() const { return port_; }
  // Registers for the port's data; error codes of the port layer.
  int Start();
  int Stop();
  bool IsActive() const { return active_; }
  void SetEmulatorHook(TEmulatorHook* hook);
  void SetKeyboardEmulator(const TZcCustomKeyboardEmulator* emulator) { keyEmu_ = emulator; }
  platform::MsgHandle Sink() const { return sink_; }

  // ---- modes ----
  void SetScrollBack(bool on);
  bool ScrollBack() const { return buffer_->ScrollMode(); }
  void SetHalfDuplex(bool on) { halfDuplex_ = on; }
  bool HalfDuplex() const { return halfDuplex_; }
  void SetPersistentMark(bool on) { persistentMark_ = on; }
  void SetWantTabs(bool on) { wantTabs_ = on; }
  bool WantTabs() const { return wantTabs_; }
  void SetBlinkTime(int ms);
  enum ScrollBarBits { sbHorizontal = 1, sbVertical = 2 };
  // Bars that may show (when needed); both by default. In scroll-back mode
  // the vertical bar shows whatever the bits say.
  void SetScrollBarBits(int bits);
  enum IntegralBits { ibHeight = 2, ibWidth = 4 };
  // The directions in which the window snaps to whole cells; none by default.
  void SetIntegralBits(int bits);
  const QScrollBar* VerticalBar() const { return vbar_; }
  const QScrollBar* HorizontalBar() const { return hbar_; }
  int IntegralBits() const { return integralBits_; }

  // ---- font and size ----
  // Refuses (false) a font without fixed pitch; the old font stays.
  bool SetTerminalFont(const QFont& font);
  const QFont& TerminalFont() const { return font_; }
  QSize CellSize() const { return QSize(buffer_->CellWidth(), buffer_->CellHeight()); }
  // The widget size for columns x rows cells (bars included when shown).
  QSize SizeForCells(int columns, int rows) const;
  void ForceSize(int columns, int rows);
  QSize sizeHint() const override;

  // ---- mouse and clipboard ----
  int MouseColumn() const;
  int MouseRow() const;
  // The marked text through the character table, CR LF after each row;
  // control bytes other than TAB are dropped.
  QString MarkedText() const;
  void CopyToClipboard();

  // ---- notifications to the component ----
  std::function<void(std::uintptr_t w, std::intptr_t l)> OnStatus;
  std::function<void(int code)> OnError;
  std::function<void(int x, int y)> OnCursorReport;
  // A left click that marked no text, at its buffer cell; not the click
  // that ends a marking or drops an old one.
  std::function<void(int col, int row)> OnClick;
  // Where bytes for the host go; the port by default.
  std::function<void(const std::uint8_t*, std::size_t)> SendHook;

 protected:
  // Messages to the window's sink; the B+ terminal adds its triggers.
  virtual platform::MsgResult HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l);
  // The normal data path: the bytes the port offered into the buffer.
  void ReadPortData(std::size_t offered);
  void SendToHost(const std::uint8_t* data, std::size_t length);

  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  bool focusNextPrevChild(bool next) override;

  // TBufferOwner
  void BufferInvalidate(int col, int row, int cols, int rows) override;
  void BufferScroll(int cols, int rows) override;
  void BufferThumb(bool vertical, int pos, int max) override;
  void BufferCaret(int col, int row) override;
  void BufferStatus(std::uintptr_t w, std::intptr_t l) override;
  void BufferError(int code) override;
  void BufferReply(const std::uint8_t* data, std::size_t length) override;
  void BufferPositionReceived(int x, int y) override;

 private:
  void ScheduleFrame();
  void Layout();
  QRect Viewport() const;
  QRect CellRect(int viewCol, int viewRow) const;
  void SendTyped(const std::string& bytes, bool echo);
  bool ScrollBackKey(int key);
  void PaintRow(class QPainter& p, int viewRow, int bufferRow);
  void MarkTo(const QPoint& pos);

  std::unique_ptr<TBuffer> buffer_;
  platform::MsgHandle sink_ = 0;
  int port_ = 0;
  bool active_ = false;
  const TZcCustomKeyboardEmulator* keyEmu_ = nullptr;
  bool halfDuplex_ = false, persistentMark_ = true, wantTabs_ = true;
  int scrollBarBits_ = sbHorizontal | sbVertical;
  int integralBits_ = 0;
  int layoutDepth_ = 0;
  // Scroll-back: the size before it and the size it settled at.
  QSize sizeBeforeScrollBack_, sizeInScrollBack_;
  QFont font_;
  int ascent_ = 0;
  QScrollBar* vbar_ = nullptr;
  QScrollBar* hbar_ = nullptr;
  bool settingThumb_ = false;
  QBasicTimer frameTimer_, blinkTimer_, caretTimer_, markTimer_;
  int blinkMs_ = 550;
  bool caretOn_ = true;
  QPoint caretCell_{0, 0};
  bool autoScroll_ = false;
  QPoint lastMouse_;
  bool pressPending_ = false;  // a plain click with persistent mark, not yet moved
};

}  // namespace zc
