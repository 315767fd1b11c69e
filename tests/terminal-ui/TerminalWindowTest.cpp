// The terminal window offscreen: keys to bytes, half duplex, scroll-back
// that loses nothing, marking and copy, fonts and sizes, timers, and the
// data path from a real pty through the message layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "connection/port/ZcPort.h"
#include "platform/Folders.h"
#include "terminal/ZcEmulator.h"
#include "terminal/ZcKeyboardEmulator.h"
#include "terminal/ui/ZcTerminal.h"
#include "tests/support/PtyPair.h"

namespace zc {
namespace {

// A terminal with its emulator, shown in a fixed font, whose output is collected in sent. The
// order of the members matters: the form is built first because the emulator and the terminal take
// its address, and it is destroyed after the terminal.
struct Window {
  TZcComponent form;
  TZcEmulator* emulator = new TZcEmulator(&form);
  TZcCustomTerminal terminal{&form};
  std::string sent;
  Window() {
    terminal.SetEmulator(emulator);
    // With the hook set, tests read the typed bytes from sent and need no port. A test that wants
    // them on a real line has to clear the hook.
    terminal.SendHook = [this](const std::uint8_t* d, std::size_t n) { sent.append(reinterpret_cast<const char*>(d), n); };
    QFont f("DejaVu Sans Mono");
    f.setPixelSize(14);
    terminal.SetFont(f);
    // Done after the font is set, because the size hint is counted in character cells and changes
    // with them.
    terminal.resize(terminal.sizeHint());
    terminal.show();
    terminal.setFocus();
  }
  void Write(const std::string& s) {
    terminal.WriteString(s);
    terminal.ForcePaint();
  }
  // screenRow counts from 1 at the top of the page, not at the top of the visible part. The result
  // therefore follows incoming data even while the view is scrolled back.
  std::string Line(int screenRow) const {
    std::string s;
    int r = terminal.Buffer().PageTop() + screenRow - 1;
    for (int c = 0; c < terminal.Buffer().Columns(); ++c) s += static_cast<char>(terminal.GetCharAt(c, r));
    // In an all-blank row nothing is found, and npos + 1 wraps to 0, so the whole string is erased
    // and the row reads as empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
};

TEST(Keys, TypedKeysGiveTheirBytes) {
  // Key, modifiers and text are given separately, since a platform may report the same key with
  // different text: Ctrl+C must give byte 3 whether the text is "\x03" or "c". The two UTF-8 bytes
  // of the umlaut must go out as the single byte 0xE4.
  struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;
    std::string bytes;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", "a"},           {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
      {Qt::Key_Up, Qt::NoModifier, "", "\x1b[A"},      {Qt::Key_Down, Qt::NoModifier, "", "\x1b[B"},
      {Qt::Key_Right, Qt::NoModifier, "", "\x1b[C"},   {Qt::Key_Left, Qt::NoModifier, "", "\x1b[D"},
      {Qt::Key_Home, Qt::NoModifier, "", "\x1b[H"},    {Qt::Key_End, Qt::NoModifier, "", "\x1b[K"},
      {Qt::Key_Insert, Qt::NoModifier, "", "\x16"},    {Qt::Key_Delete, Qt::NoModifier, "", "\x07"},
      {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},       {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
      {Qt::Key_C, Qt::ControlModifier, "c", "\x03"},   {Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"}, {Qt::Key_Adiaeresis, Qt::NoModifier, "\xc3\xa4", "\xe4"},
      {Qt::Key_Shift, Qt::ShiftModifier, "", ""},
  };
  for (auto& c : cases) {
    // A new window for each case keeps sent and the screen free of the previous key's traces.
    Window w;
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, QString::fromUtf8(c.text));
    QApplication::sendEvent(&w.terminal, &press);
    EXPECT_EQ(w.sent, c.bytes) << "key " << c.key;
    EXPECT_EQ(w.Line(1), "") << "full duplex shows nothing";
  }
}

TEST(Keys, HalfDuplexEchoesTypedCharacters) {
  Window w;
  w.terminal.SetHalfDuplex(true);
  QTest::keyClicks(&w.terminal, "ab");
  QTest::keyClick(&w.terminal, Qt::Key_Up);  // fixed keys are not echoed
  EXPECT_EQ(w.sent, "ab\x1b[A");
  EXPECT_EQ(w.Line(1), "ab");
}

TEST(Keys, AMappingReplacesTheKeysOutputAndIsSentOnce) {
  struct KeyMapDir {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zc-keys-" + std::to_string(::getpid()));
    KeyMapDir() {
      std::filesystem::create_directories(dir);
      std::filesystem::copy_file(std::filesystem::path(std::getenv("ZC_SOURCE_DIR")) / "tests/terminal-ui/fixtures/ZCKEYBRD.INI",
                                 dir / "ZCKEYBRD.INI", std::filesystem::copy_options::overwrite_existing);
      platform::SetSettingsFolderOverride(dir.string());
    }
    // Cleanup sits in the destructor so that it also runs when the test leaves early. As files is
    // declared before the window, the folder outlives the emulator that reads from it.
    ~KeyMapDir() {
      platform::SetSettingsFolderOverride("");
      std::filesystem::remove_all(dir);
    }
  } files;
  Window w;
  auto* keys = new TZcKeyboardEmulator(&w.form);
  // F1 and the cursor keys are extended keys, which the map ignores without this switch.
  keys->SetProcessExtended(true);
  keys->SetEnabled(true);
  w.terminal.SetKeyBoardEmu(keys);
  QTest::keyClick(&w.terminal, Qt::Key_F1);
  QTest::keyClick(&w.terminal, Qt::Key_Up);
  QTest::keyClick(&w.terminal, Qt::Key_Down);
  // F1 and Up are mapped and send only their mapped text. Down has no entry and falls back to its
  // fixed sequence.
  EXPECT_EQ(w.sent, "ATZUP!\x1b[B");
  w.sent.clear();
  w.terminal.SetHalfDuplex(true);
  QTest::keyClick(&w.terminal, Qt::Key_F1);
  EXPECT_EQ(w.sent, "ATZ");
  // Mapped text is echoed in half duplex, unlike the fixed sequence of a cursor key.
  EXPECT_EQ(w.Line(1), "ATZ");
}

TEST(ScrollBack, FreezesTheViewAndLosesNothing) {
  Window w;
  for (int i = 1; i <= 60; ++i) w.Write("Zeile " + std::to_string(i) + "\r\n");
  w.terminal.SetScrollback(true);
  QTest::keyClick(&w.terminal, Qt::Key_PageUp);
  EXPECT_TRUE(w.sent.empty()) << "browsing sends nothing";
  int top = w.terminal.GetTopRow();
  // These forty lines arrive while the view is scrolled back. They must go into the buffer without
  // moving the top row.
  for (int i = 61; i <= 100; ++i) w.Write("Zeile " + std::to_string(i) + "\r\n");
  EXPECT_EQ(w.terminal.GetTopRow(), top);
  w.terminal.SetScrollback(false);
  EXPECT_EQ(w.terminal.GetTopRow(), w.terminal.Buffer().PageTop());
  // The last CR LF leaves the cursor in row 25 of the page, so the newest text stands in row 24.
  EXPECT_EQ(w.Line(24), "Zeile 100");
}

TEST(Marking, DragAndCopyGiveTheMarkedText) {
  Window w;
  w.Write("0123456789abcdef\r\nzweite\tZeile\x01!\r\n");
  QSize cell = w.terminal.CellSize();
  // Aims at the middle of a cell, so that a click cannot fall on the border between two cells.
  auto at = [&](int col, int row) { return QPoint(col * cell.width() + cell.width() / 2, row * cell.height() + cell.height() / 2); };
  QTest::mousePress(&w.terminal, Qt::LeftButton, Qt::NoModifier, at(5, 0));
  QTest::mouseMove(&w.terminal, at(10, 0));
  QTest::mouseRelease(&w.terminal, Qt::LeftButton, Qt::NoModifier, at(10, 0));
  // The cell where the drag ends is not included: from column 5 to column 10 marks columns 5 to 9.
  // A line end is added even though only part of the row is marked.
  EXPECT_EQ(w.terminal.MarkedText(), QStringLiteral("56789\r\n"));
  w.terminal.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("56789\r\n"));
  // Over two rows, through the character table; the control byte is dropped.
  w.terminal.SetPersistentMark(false);
  QTest::mousePress(&w.terminal, Qt::LeftButton, Qt::NoModifier, at(14, 0));
  QTest::mouseMove(&w.terminal, at(20, 1));
  QTest::mouseRelease(&w.terminal, Qt::LeftButton, Qt::NoModifier, at(20, 1));
  // Rows are copied to their end, blanks included, then CR LF.
  QString text = w.terminal.MarkedText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("ef ")));
  EXPECT_TRUE(text.contains(QStringLiteral(" \r\nzweite")));
  // The tab moves "Zeile" to columns 8 to 12, the control byte takes column 13 and "!" column 14.
  // The mark ends before column 20, which leaves the five blanks of columns 15 to 19.
  EXPECT_TRUE(text.endsWith(QStringLiteral("Zeile!     \r\n"))) << text.toStdString();
}

TEST(Font, ProportionalFontIsRefusedAndSizesFollowTheCell) {
  Window w;
  QSize cell = w.terminal.CellSize();
  ASSERT_GT(cell.width(), 0);
  QFont proportional("DejaVu Sans");
  proportional.setPixelSize(20);
  // Font matching may substitute another font when this one is not installed. If the substitute
  // had a fixed pitch, the refusal below would prove nothing, so the test stops here.
  ASSERT_FALSE(QFontInfo(proportional).fixedPitch());
  EXPECT_FALSE(w.terminal.SetTerminalFont(proportional));
  EXPECT_EQ(w.terminal.CellSize(), cell);
  // 80 x 25 cells: the window cannot grow beyond the page.
  EXPECT_EQ(w.terminal.maximumSize(), QSize(80 * cell.width(), 25 * cell.height()));
  EXPECT_EQ(w.terminal.sizeHint(), QSize(80 * cell.width(), 25 * cell.height()));
  w.terminal.SetDisplayRows(10);
  QApplication::processEvents();
  EXPECT_EQ(w.terminal.DisplayRows(), 10);
}

TEST(Timers, BlinkAndCaretRun) {
  Window w;
  // A short period lets both phases pass quickly, well inside the waiting limits.
  w.terminal.SetBlinkTimeMs(60);
  w.Write("\x1b[5;31mB");
  std::uint8_t shown = w.terminal.GetAttrAt(0, 0);
  // The blink shows in the stored attribute: it must leave the value seen first and then come back
  // to it, which takes two changes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.terminal.GetAttrAt(0, 0) != shown; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.terminal.GetAttrAt(0, 0) == shown; }, 5000));
  QImage before = w.terminal.grab().toImage();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.terminal.grab().toImage() != before; }, 5000));
}

TEST(DataPath, PtyBytesReachTheScreenAlsoWhileBrowsing) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master;
  int port = 0;
  ASSERT_EQ(OpenPortByName(port, dmThreads, pty.path, 38400, pNone, 8, 1, 8192, 8192), 0);
  THandlePort link(port);  // outlives the terminal that uses it
  {
    Window w;
    // Without the hook, typed keys take the way through the port, which the end of this test reads
    // at the master side.
    w.terminal.SendHook = nullptr;
    w.terminal.SetComPort(&link);
    w.terminal.SetActive(true);
    ASSERT_TRUE(w.terminal.Active());
    std::string data;
    // The colour digit runs from 0 to 7 through i % 8, so each line brings its own sequence for
    // the parser to take out of the text.
    for (int i = 1; i <= 80; ++i) data += "\x1b[1;3" + std::to_string(i % 8) + "mZeile " + std::to_string(i) + "\r\n";
    ASSERT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Line(24) == "Zeile 80"; }, 10000)) << w.Line(24);
    w.terminal.SetScrollback(true);
    int top = w.terminal.GetTopRow();
    std::string more = "im Hintergrund\r\n";
    ASSERT_EQ(::write(master, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    // Line() reads from the top of the page and so sees the new row, while GetTopRow() shows that
    // the visible part has stayed where it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Line(24) == "im Hintergrund"; }, 10000));
    EXPECT_EQ(w.terminal.GetTopRow(), top);
    // Keys go out on the line.
    w.terminal.SetScrollback(false);
    QTest::keyClicks(&w.terminal, "ok");
    char got[8] = {};
    std::string received;
    // Bytes pile up in received over all calls, so want is everything sent since the start, not
    // just the latest keys. The wait ends once enough bytes are there, and the comparison then
    // catches any that should not have been sent.
    auto receive = [&](const std::string& want) {
      return QTest::qWaitFor([&] {
        ssize_t n = ::read(master, got, sizeof got);
        if (n > 0) received.append(got, static_cast<std::size_t>(n));
        return received.size() >= want.size();
      }, 10000) && received == want;
    };
    EXPECT_TRUE(receive("ok")) << received;
    // Stopped, it has lent the line (a transfer, the mailbox's records):
    // what is typed then never goes out.
    w.terminal.SetActive(false);
    QTest::keyClicks(&w.terminal, "xy");
    QTest::keyClick(&w.terminal, Qt::Key_Up);
    w.terminal.SetActive(true);
    QTest::keyClicks(&w.terminal, "!");
    // Keys typed while stopped must be dropped, not queued: had "xy" been kept, it would stand
    // between "ok" and "!" and the comparison would fail.
    EXPECT_TRUE(receive("ok!")) << received;
    w.terminal.SetActive(false);
  }
  // The port is closed only after the inner block has destroyed the window, so no terminal is
  // still using it.
  ClosePort(port);
}

}  // namespace
}  // namespace zc

namespace zc {
namespace {

TEST(ScrollBars, VerticalBarOnlyWhenNeededAndTheScrollBackRange) {
  Window w;
  w.terminal.SetScrollBars(TScrollStyle::ssBoth);
  QApplication::processEvents();
  QScrollBar* vbar = nullptr;
  for (auto* bar : w.terminal.findChildren<QScrollBar*>())
    if (bar->orientation() == Qt::Vertical) vbar = bar;
  ASSERT_NE(vbar, nullptr);
  EXPECT_FALSE(vbar->isVisible()) << "all 25 rows show";
  // The cursor starts in row 0, so 99 line feeds bring it to row 99 and the buffer has 100 used
  // rows.
  for (int i = 0; i < 99; ++i) w.Write("\r\n");  // last used row 99
  ASSERT_EQ(w.terminal.Buffer().LastUsedRow(), 99);
  w.terminal.SetScrollback(true);
  EXPECT_TRUE(vbar->isVisible());
  EXPECT_EQ(vbar->minimum(), 0);
  // The largest value is the top row at which the last used row is still at the bottom: with 25
  // rows on display, 100 - 25 = 75.
  EXPECT_EQ(vbar->maximum(), 100 - w.terminal.DisplayRows());
  vbar->setValue(3);
  EXPECT_EQ(w.terminal.GetTopRow(), 3);
  w.terminal.SetScrollback(false);
  EXPECT_FALSE(vbar->isVisible());
}

TEST(Marking, DraggingFarAboveScrollsThreeRowsAStep) {
  Window w;
  for (int i = 0; i < 80; ++i) w.Write("Zeile " + std::to_string(i) + "\r\n");
  w.terminal.SetScrollback(true);
  int top = w.terminal.GetTopRow();
  QSize cell = w.terminal.CellSize();
  QTest::mousePress(&w.terminal, Qt::LeftButton, Qt::NoModifier, QPoint(cell.width() * 3, cell.height() * 2));
  // Built by hand to put the pointer 40 pixels above the window with the left button still held.
  QMouseEvent move(QEvent::MouseMove, QPointF(cell.width() * 3, -40), QPointF(cell.width() * 3, -40), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w.terminal, &move);
  // Six rows are two steps of three. Only one move event was sent, so the scrolling has to repeat
  // by itself while the pointer rests outside.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.terminal.GetTopRow() <= top - 6; }, 5000));
  QTest::mouseRelease(&w.terminal, Qt::LeftButton, Qt::NoModifier, QPoint(cell.width() * 3, 0));
  EXPECT_TRUE(w.terminal.Buffer().Mark().Marked);
  // The mark has grown upwards into rows that were out of view at the press. StartRow is its upper
  // end, although the drag began at the lower one.
  EXPECT_LT(w.terminal.Buffer().Mark().StartRow, top);
}

}  // namespace
}  // namespace zc
