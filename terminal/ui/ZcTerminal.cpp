// The terminal component.
#include "terminal/ui/ZcTerminal.h"

#include <QFontDatabase>

#include <algorithm>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "terminal/ZcEmulator.h"
#include "terminal/ZcKeyboardEmulator.h"

namespace zc {

// Routes the base window's callbacks to the virtual event methods, then pushes this class's
// defaults down, since the base starts with others: both bars allowed and no snapping to cells.
// With ssNone and asNone no bar bits remain.
TZcCustomTerminal::TZcCustomTerminal(TZcComponent* owner, QWidget* parent) : TTerminal(parent), TZcComponent(owner) {
  OnStatus = [this](std::uintptr_t w, std::intptr_t l) {
    // The status arrives packed in two words: w holds the row in its low byte and the column in
    // the next, l the buffer row in its low 16 bits and the buffer column above. For example, w =
    // 0x0503 is row 3, column 5.
    TerminalStatus(static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>((w >> 8) & 0xFF),
                   static_cast<std::uint16_t>(l & 0xFFFF), static_cast<std::uint16_t>((l >> 16) & 0xFFFF));
  };
  OnError = [this](int code) { TerminalError(static_cast<std::uint16_t>(code)); };
  OnCursorReport = [this](int x, int y) { CursorPosReport(x, y); };
  ApplyScrollBars();
  SetIntegralBits(ibWidth | ibHeight);
  resize(200, 200);
  ApplyColors();
}

// Leaves the port's user list first, so the port holds no pointer to a dying terminal. Capture is
// ended through the base method because this class's SetCapture does nothing while designing.
// Clearing the in-use marks lets another terminal take the emulators.
TZcCustomTerminal::~TZcCustomTerminal() {
  if (comPort_) comPort_->RemoveUser(this);
  comPort_ = nullptr;
  if (capture_ != TCaptureMode::cmOff) TTerminal::SetCapture(false, false, std::string());
  if (emulator_) emulator_->SetInUse(false);
  if (keyEmu_) keyEmu_->SetInUse(false);
  SetEmulatorHook(nullptr);
}

// ---- links -------------------------------------------------------------------

void TZcCustomTerminal::LinkFromOwner() {
  TZcComponent* owner = Owner();
  if (!owner) return;
  // Fills only links that are still empty, so the first suitable component in the owner's order
  // wins and links set earlier stay. Emulators already serving another terminal are passed over.
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    TZcComponent* c = owner->Components(i);
    if (!comPort_) {
      if (auto* p = dynamic_cast<TTerminalPort*>(c)) SetComPort(p);
      else if (auto* cp = dynamic_cast<TZcCustomComPort*>(c)) SetComPort(cp);
    }
    if (!emulator_)
      if (auto* e = dynamic_cast<TZcCustomEmulator*>(c); e && !e->InUse()) SetEmulator(e);
    if (!keyEmu_)
      if (auto* k = dynamic_cast<TZcCustomKeyboardEmulator*>(c); k && !k->InUse()) SetKeyBoardEmu(k);
  }
}

// An inserted component can only fill an empty port link here; emulators are linked by
// LinkFromOwner or by their setters. Any other operation is taken as a removal and drops each link
// to the component.
void TZcCustomTerminal::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  if (operation == TOperation::opInsert) {
    if (!comPort_) {
      if (auto* p = dynamic_cast<TTerminalPort*>(component)) SetComPort(p);
      else if (auto* cp = dynamic_cast<TZcCustomComPort*>(component)) SetComPort(cp);
    }
    return;
  }
  // For a serial port component comPort_ points to the link object, not to the component, so its
  // removal has to be recognised through the link.
  bool ownPort = ownLink_ && component == static_cast<TZcComponent*>(ownLink_->Port());
  if (comPort_ && (ownPort || dynamic_cast<TTerminalPort*>(component) == comPort_)) {
    Stop();  // a removed port deactivates the terminal
    active_ = pending_ = false;
    // Must come before ownLink_.reset(), because comPort_ may be the very link that the reset
    // destroys.
    comPort_->RemoveUser(this);
    comPort_ = nullptr;
    if (ownPort) ownLink_.reset();
  }
  if (component == static_cast<TZcComponent*>(emulator_)) {
    emulator_ = nullptr;
    SetEmulatorHook(nullptr);
  }
  if (component == static_cast<TZcComponent*>(keyEmu_)) {
    keyEmu_ = nullptr;
    SetKeyboardEmulator(nullptr);
  }
}

// Wraps the component in a link and hands that to the other overload. The old link is replaced
// only afterwards, because the other overload still calls RemoveUser on it. A null port gives a
// null link and so detaches.
void TZcCustomTerminal::SetComPort(TZcCustomComPort* port) {
  if (ownLink_ && ownLink_->Port() == port) return;
  std::unique_ptr<TComPortLink> next = port ? std::make_unique<TComPortLink>(port) : nullptr;
  SetComPort(next.get());
  ownLink_ = std::move(next);
}

void TZcCustomTerminal::SetComPort(TTerminalPort* port) {
  if (port == comPort_) return;
  if (comPort_) comPort_->RemoveUser(this);
  comPort_ = port;
  if (!comPort_) {
    Stop();
    return;
  }
  comPort_->AddUser(this);
  if (comPort_->PortOpen()) {
    // On an open port, a terminal that was active or waiting is restarted. Both flags change only
    // after StartTerminal returns, so an exception from it leaves them as they were.
    bool want = active_ || pending_;
    StopTerminal(false);
    if (want) {
      StartTerminal(true);
      active_ = true;
      pending_ = false;
    } else {
      // A terminal that was not wanted yet is marked as waiting, so the next Loaded or PortOpened
      // starts it.
      pending_ = true;
    }
  } else {
    Stop();
  }
}

namespace {
// An emulator serves one terminal: the old link is freed, one in use elsewhere refused.
template <class T, class Install>
void Relink(T*& field, T* next, Install install) {
  // Released before the InUse test, so relinking the emulator already held succeeds instead of
  // being refused as in use.
  if (field) field->SetInUse(false);
  field = nullptr;
  if (next && !next->InUse()) {
    field = next;
    field->SetInUse(true);
  }
  // Runs with null too, when the link is cleared or the new emulator refused, so the window does
  // not go on using the old one.
  install(field);
}
}  // namespace

void TZcCustomTerminal::SetEmulator(TZcCustomEmulator* emulator) {
  Relink(emulator_, emulator, [this](TZcCustomEmulator* e) { SetEmulatorHook(e); });
}

void TZcCustomTerminal::SetKeyBoardEmu(TZcCustomKeyboardEmulator* emulator) {
  Relink(keyEmu_, emulator, [this](TZcCustomKeyboardEmulator* k) { SetKeyboardEmulator(k); });
}

// ---- activation --------------------------------------------------------------

int TZcCustomTerminal::StartTerminal(bool raise) {
  int rc;
  if (!comPort_) {
    rc = ecPortNotAssigned;
  } else {
    int handle = comPort_->PortHandle();
    if (handle == 0) {
      rc = ecBadHandle;
    } else {
      SetPortHandle(handle);
      rc = Start();
    }
  }
  if (rc < 0 && raise) CheckException(this, rc);
  return rc;
}

int TZcCustomTerminal::StopTerminal(bool raise) {
  int rc = comPort_ ? (comPort_->PortHandle() ? Stop() : ecBadHandle) : ecPortNotAssigned;
  if (rc == 0) return 0;
  // Reached for any nonzero code, including a missing port or a zero handle, where Stop has not
  // run yet; the window is stopped even when an error is then raised.
  Stop();
  if (raise) CheckException(this, rc);
  return rc;
}

// While designing, the value is only stored and Loaded acts on it later. At run time a missing
// port is an error only when switching on. A failed start is not raised: the terminal waits in
// pending_.
void TZcCustomTerminal::SetActive(bool on) {
  if (IsDesigning()) {
    active_ = on;
    return;
  }
  if (!comPort_) {
    active_ = false;
    if (on) CheckException(this, ecPortNotAssigned);
    return;
  }
  if (!on) {
    StopTerminal(false);
    active_ = false;
    pending_ = false;
    return;
  }
  if (StartTerminal(false) == 0) {
    pending_ = false;
    active_ = true;
  } else {
    pending_ = true;  // starts when the port reports it opened
  }
}

void TZcCustomTerminal::PortOpened() {
  int handle = comPort_ ? comPort_->PortHandle() : 0;
  // Passed on even when nothing is pending, so the window knows the port although it does not take
  // its data yet.
  SetPortHandle(handle);
  if (pending_) SetActive(true);
}

void TZcCustomTerminal::PortClosing() {
  Stop();
  // Reads active_ before the next line clears it: a terminal that was running becomes a waiting
  // one and starts again when the port reopens.
  pending_ = active_ || pending_;
  active_ = false;
  SetPortHandle(0);
}

void TZcCustomTerminal::Loaded() {
  TZcComponent::Loaded();
  // Links come first, because SetActive(true) raises an error when there is no port. An active_
  // stored before loading is turned into pending_ and started from there.
  LinkFromOwner();
  if (active_) pending_ = true;
  if (pending_) SetActive(true);
  ClearBuffer();
}

// ---- sizes and modes -----------------------------------------------------------

void TZcCustomTerminal::NewBufferChecked() {
  if (rows_ * columns_ > TBuffer::MaxCells) CheckException(this, ecBufferTooBig);
  CheckException(this, NewBuffer(rows_, columns_, pageHeight_));
}

// The setters change the fields before the buffer is made. They pass the previous sizes here, so
// on a refusal the fields go back to them and the caller still sees the exception.
void TZcCustomTerminal::NewBufferOrKeep(int oldRows, int oldColumns, int oldPageHeight) {
  try {
    NewBufferChecked();
  } catch (...) {
    rows_ = oldRows;
    columns_ = oldColumns;
    pageHeight_ = oldPageHeight;
    throw;
  }
}

void TZcCustomTerminal::SetRows(int n) {
  const int r = rows_, c = columns_, p = pageHeight_;
  // The buffer holds at least one page: with a page height of 25, SetRows(10) gives 25 rows. If
  // the cells exceed the limit, columns give way, and the division rounds down so the product
  // fits.
  rows_ = std::max(n, pageHeight_);
  if (rows_ * columns_ > TBuffer::MaxCells) columns_ = TBuffer::MaxCells / rows_;
  NewBufferOrKeep(r, c, p);
}

void TZcCustomTerminal::SetColumns(int n) {
  const int r = rows_, c = columns_, p = pageHeight_;
  // Never fewer columns than the window shows.
  columns_ = std::max({n, DisplayColumns(), 1});
  // Here rows give way instead, and the page height follows them down so that it stays within the
  // buffer.
  if (rows_ * columns_ > TBuffer::MaxCells) rows_ = TBuffer::MaxCells / columns_;
  pageHeight_ = std::min(pageHeight_, rows_);
  NewBufferOrKeep(r, c, p);
}

void TZcCustomTerminal::SetPageHeight(int n) {
  const int r = rows_, c = columns_, p = pageHeight_;
  // With 200 rows, 0 becomes 1 and 300 becomes 200. The clamp needs rows_ to be at least 1.
  pageHeight_ = std::clamp(n, 1, rows_);
  NewBufferOrKeep(r, c, p);
}

// Takes effect only while the height snaps to whole cells, and shows at most one page.
void TZcCustomTerminal::SetDisplayRows(int n) {
  if (integral_ != TIntegralSize::isHeight && integral_ != TIntegralSize::isBoth) return;
  ForceSize(DisplayColumns(), std::min(n, pageHeight_));
}

void TZcCustomTerminal::SetDisplayColumns(int n) {
  if (integral_ != TIntegralSize::isWidth && integral_ != TIntegralSize::isBoth) return;
  ForceSize(std::min(n, columns_), DisplayRows());
}

void TZcCustomTerminal::SetScrollback(bool on) {
  if (on == Scrollback()) return;
  if (on) {
    // Both values must be taken before SetScrollBack(true), which shows the vertical bar and so
    // can change the number of visible columns.
    allColumnsShown_ = DisplayColumns() == Columns();
    widthBeforeScrollBack_ = width();
    SetScrollBack(true);
    return;
  }
  SetScrollBack(false);
  if (!allColumnsShown_) return;
  // The bar took columns away: the window shows them all again.
  if (integral_ == TIntegralSize::isNone || integral_ == TIntegralSize::isHeight)
    resize(widthBeforeScrollBack_, height());
  else
    SetDisplayColumns(columns_);
}

void TZcCustomTerminal::SetIntegralSize(TIntegralSize s) {
  integral_ = s;
  int bits = 0;
  if (s == TIntegralSize::isWidth || s == TIntegralSize::isBoth) bits |= ibWidth;
  if (s == TIntegralSize::isHeight || s == TIntegralSize::isBoth) bits |= ibHeight;
  SetIntegralBits(bits);
}

void TZcCustomTerminal::SetColor(std::uint32_t rgb) {
  color_ = rgb & 0xFFFFFF;
  ApplyColors();
}

void TZcCustomTerminal::SetFontColor(std::uint32_t rgb) {
  fontColor_ = rgb & 0xFFFFFF;
  ApplyColors();
}

// Matches both colours to map entries and makes them the pen. CurrentColors of 0x00010007 means
// background entry 1 and text entry 7; a background missing from the map then overwrites entry 1.
// The background goes first, so an equal text colour finds the entry just written.
void TZcCustomTerminal::ApplyColors() {
  std::array<std::uint32_t, 16> map = ColorMap();
  const std::uint32_t current = CurrentColors();
  bool changed = false;
  // The colour's index in the map, or the current one's entry becomes it.
  auto indexOf = [&](std::uint32_t rgb, int currentIndex) {
    for (int i = 0; i < 16; ++i)
      if (map[static_cast<std::size_t>(i)] == rgb) return i;
    map[static_cast<std::size_t>(currentIndex)] = rgb;
    changed = true;
    return currentIndex;
  };
  const int bg = indexOf(color_, static_cast<int>((current >> 16) & 15));
  const int fg = indexOf(fontColor_, static_cast<int>(current & 15));
  if (changed) SetColorMap(map);
  SetColors(static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg));
}

void TZcCustomTerminal::ApplyScrollBars() {
  int bits = 0;
  // Relies on the shared order of both enums: 1 horizontal, 2 vertical, 3 both. A bar is allowed
  // when either property asks for it, so ssHorizontal with asVertical allows both.
  auto horizontal = [](int s) { return s == 1 || s == 3; };
  auto vertical = [](int s) { return s == 2 || s == 3; };
  int s = static_cast<int>(scrollBars_), a = static_cast<int>(autoScroll_);
  if (horizontal(s) || horizontal(a)) bits |= sbHorizontal;
  if (vertical(s) || vertical(a)) bits |= sbVertical;
  SetScrollBarBits(bits);
}

void TZcCustomTerminal::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  ApplyScrollBars();
}

void TZcCustomTerminal::SetAutoScroll(TAutoScroll a) {
  autoScroll_ = a;
  ApplyScrollBars();
}

void TZcCustomTerminal::SetCapture(TCaptureMode mode) {
  if (mode == capture_ || IsDesigning()) return;
  if (capture_ != TCaptureMode::cmOff) TTerminal::SetCapture(false, false, std::string());
  // Set to off before the new file is opened, so a failed open leaves the property at cmOff. Going
  // from cmOn to cmAppend also closes and reopens.
  capture_ = TCaptureMode::cmOff;
  if (mode == TCaptureMode::cmOff) return;
  CheckException(this, TTerminal::SetCapture(true, mode == TCaptureMode::cmAppend, captureFile_));
  capture_ = mode;
}

void TZcCustomTerminal::SetCaptureFile(const std::string& name) {
  // Paths keep their case: LOG.txt and log.txt are two files.
  if (name == captureFile_) return;
  // A running capture is closed under the old name and reopened in the same mode under the new
  // one. If that open fails, the new name stays and capture is off.
  TCaptureMode running = capture_;
  if (running != TCaptureMode::cmOff) SetCapture(TCaptureMode::cmOff);
  captureFile_ = name;
  if (running != TCaptureMode::cmOff) SetCapture(running);
}

void TZcCustomTerminal::SetBlinkTimeMs(int ms) {
  blinkTime_ = ms;
  SetBlinkTime(ms);
}

void TZcCustomTerminal::SetPersistentMarkOn(bool on) {
  persistentMark_ = on;
  SetPersistentMark(on);
}

// SetTerminalFont refuses a font without fixed pitch; the 9 point system font then takes its place
// rather than the previous font staying.
void TZcCustomTerminal::SetFont(const QFont& font) {
  if (SetTerminalFont(font)) return;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fallback.setPointSize(9);
  SetTerminalFont(fallback);
}

// Goes the way of received data. The length is passed along, so zero bytes inside the string do
// not end it.
void TZcCustomTerminal::WriteString(const std::string& s) {
  WriteData(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// ---- events ------------------------------------------------------------------

void TZcCustomTerminal::TerminalStatus(std::uint8_t row, std::uint8_t col, std::uint16_t bufRow, std::uint16_t bufCol) {
  if (OnTerminalStatus) OnTerminalStatus(*this, row, col, bufRow, bufCol);
}

void TZcCustomTerminal::TerminalError(std::uint16_t code) {
  if (OnTerminalError) OnTerminalError(*this, code);
}

void TZcCustomTerminal::CursorPosReport(std::int32_t x, std::int32_t y) {
  if (OnCursorPosReport) OnCursorPosReport(*this, x, y);
}

void TZcCustomTerminal::ReportException(const std::exception& e) {
  int code = ecInternal;
  if (auto* z = dynamic_cast<const EZcException*>(&e)) code = z->ErrorCode();
  // The event carries an unsigned code, so a negative one is turned positive first: -5 is reported
  // as 5. Exceptions other than EZcException count as ecInternal.
  TerminalError(static_cast<std::uint16_t>(code < 0 ? -code : code));
}

platform::MsgResult TZcCustomTerminal::HandleMessage(std::uint32_t msg, platform::WParam w, platform::LParam l) {
  try {
    return TTerminal::HandleMessage(msg, w, l);
  } catch (const std::exception& e) {
    ReportException(e);
    return 0;
  }
}

}  // namespace zc
