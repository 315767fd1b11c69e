// The terminal component: the terminal window coupled to a port component,
// an emulator and a keyboard emulator, with the properties and events the
// forms use. Property setters act at once and raise the communication
// exceptions.
#pragma once

#include <functional>
#include <string>

#include <memory>

#include "connection/ZcComponent.h"
#include "terminal/ComPortLink.h"
#include "terminal/TerminalPort.h"
#include "terminal/ui/TTerminal.h"

namespace zc {

class TZcCustomEmulator;
class TZcCustomKeyboardEmulator;

// The enumerators run from 0 to 3 and name one state each. Code that asks for one direction has to
// accept the Both value as well, since an enum class offers no bit test of its own.
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TAutoScroll { asNone, asHorizontal, asVertical, asBoth };
enum class TIntegralSize { isNone, isWidth, isHeight, isBoth };
enum class TCaptureMode { cmOff, cmOn, cmAppend };

// Declared ahead because the event types below take the sender by reference before the class is
// defined.
class TZcCustomTerminal;
using TTerminalStatusEvent = std::function<void(TZcCustomTerminal& sender, std::uint8_t row, std::uint8_t col,
                                                std::uint16_t bufRow, std::uint16_t bufCol)>;
using TTerminalErrorEvent = std::function<void(TZcCustomTerminal& sender, std::uint16_t errorCode)>;
using TTerminalCursorPosReportEvent = std::function<void(TZcCustomTerminal& sender, std::int32_t x, std::int32_t y)>;

class TZcCustomTerminal : public TTerminal, public TZcComponent, public TTerminalPortUser {
  Q_OBJECT

 public:
  // The owner is a component and the parent a widget; the two are independent and each may be left
  // out.
  explicit TZcCustomTerminal(TZcComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TZcCustomTerminal() override;

  // ---- links ----
  TTerminalPort* ComPort() const { return comPort_; }
  // A bare nullptr fits both overloads and does not compile. To clear the link, pass a null
  // pointer of one of the two types.
  void SetComPort(TTerminalPort* port);
  // The serial port component; the terminal keeps the link to it.
  void SetComPort(TZcCustomComPort* port);
  TZcCustomEmulator* Emulator() const { return emulator_; }
  void SetEmulator(TZcCustomEmulator* emulator);
  TZcCustomKeyboardEmulator* KeyBoardEmu() const { return keyEmu_; }
  void SetKeyBoardEmu(TZcCustomKeyboardEmulator* emulator);

  // ---- properties ----
  bool Active() const { return active_; }
  void SetActive(bool on);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  TAutoScroll AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(TAutoScroll a);
  TIntegralSize IntegralSize() const { return integral_; }
  void SetIntegralSize(TIntegralSize s);
  bool Scrollback() const { return ScrollBack(); }
  void SetScrollback(bool on);
  int Rows() const { return rows_; }
  void SetRows(int n);
  int Columns() const { return columns_; }
  void SetColumns(int n);
  int PageHeight() const { return pageHeight_; }
  void SetPageHeight(int n);
  int DisplayRows() const { return Buffer().VisibleRows(); }
  void SetDisplayRows(int n);
  int DisplayColumns() const { return Buffer().VisibleColumns(); }
  void SetDisplayColumns(int n);
  const std::string& CaptureFile() const { return captureFile_; }
  void SetCaptureFile(const std::string& name);
  TCaptureMode Capture() const { return capture_; }
  void SetCapture(TCaptureMode mode);
  int BlinkTime() const { return blinkTime_; }
  void SetBlinkTimeMs(int ms);
  bool PersistentMark() const { return persistentMark_; }
  void SetPersistentMarkOn(bool on);
  // Falls back to the system's fixed font when the font has no fixed pitch.
  void SetFont(const QFont& font);
  // The background (Color, black by default) and the text colour (the
  // font's, silver by default), as 0xRRGGBB. Each is found in the colour
  // map or takes the entry of the current colour there.
  std::uint32_t Color() const { return color_; }
  void SetColor(std::uint32_t rgb);
  std::uint32_t FontColor() const { return fontColor_; }
  void SetFontColor(std::uint32_t rgb);

  // The events start out empty. Calling an empty std::function throws std::bad_function_call, so
  // test one before firing it.
  TTerminalStatusEvent OnTerminalStatus;
  TTerminalErrorEvent OnTerminalError;
  TTerminalCursorPosReportEvent OnCursorPosReport;

  // ---- methods ----
  void ClearWindow() { ClearScreen(); }
  void ClearBufferAll() { ClearBuffer(); }
  void WriteString(const std::string& s);
  void SetColorsChecked(std::uint8_t fg, std::uint8_t bg) { SetColors(fg, bg); }
  int GetMouseColumn() const { return MouseColumn(); }
  int GetMouseRow() const { return MouseRow(); }
  int GetTopRow() const { return TopRow(); }
  std::uint8_t GetCharAt(int col, int row) const { return CharAt(col, row); }
  std::uint8_t GetAttrAt(int col, int row) const { return AttrAt(col, row); }
  // Raise when asked; return the code otherwise.
  int StartTerminal(bool raise);
  int StopTerminal(bool raise);
  void NewBufferChecked();

  // TTerminalPortUser
  void PortOpened() override;
  void PortClosing() override;

  void Loaded() override;

  // These three virtuals take the same values as the events above, without the sender. The order
  // differs: here the row comes first, while CursorPosReport takes x and then y, and GetCharAt the
  // column and then the row. All are integers, so a swapped pair still compiles. The 8-bit row and
  // col end at 255; the buffer positions have 16 bits.
  virtual void TerminalStatus(std::uint8_t row, std::uint8_t col, std::uint16_t bufRow, std::uint16_t bufCol);
  virtual void TerminalError(std::uint16_t code);
  virtual void CursorPosReport(std::int32_t x, std::int32_t y);

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;
  platform::MsgResult HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l) override;
  // Exceptions stop at the message boundary and become the error event.
  void ReportException(const std::exception& e);
  void LinkFromOwner();

 private:
  void ApplyScrollBars();
  void ApplyColors();
  // Puts back the sizes of a buffer the window refused.
  void NewBufferOrKeep(int oldRows, int oldColumns, int oldPageHeight);

  TTerminalPort* comPort_ = nullptr;
  std::unique_ptr<TComPortLink> ownLink_;
  TZcCustomEmulator* emulator_ = nullptr;
  TZcCustomKeyboardEmulator* keyEmu_ = nullptr;
  bool active_ = false, pending_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
  TAutoScroll autoScroll_ = TAutoScroll::asNone;
  TIntegralSize integral_ = TIntegralSize::isBoth;
  int rows_ = 200, columns_ = 80, pageHeight_ = 25;
  std::string captureFile_ = "ZCOM.CAP";
  TCaptureMode capture_ = TCaptureMode::cmOff;
  int blinkTime_ = 550;
  bool persistentMark_ = true;
  std::uint32_t color_ = 0x000000, fontColor_ = 0xC0C0C0;
  // Scroll-back: whether all columns showed when it began, and the width then.
  bool allColumnsShown_ = false;
  int widthBeforeScrollBack_ = 0;
};

}  // namespace zc
