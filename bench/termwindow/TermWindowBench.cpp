// 10 MB of ANSI colour text from a pty into a terminal component shown
// offscreen (port threads, message layer, parser, buffer, painting), against
// the same bytes read from a pty straight into the core. Prints the ratio.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "terminal/TBuffer.h"
#include "terminal/StandaloneParser.h"
#include "terminal/ZcEmulator.h"
#include "terminal/ui/ZcTerminal.h"

namespace {

// 16 characters, the width EndsWithMarker compares. The stream's text is A to Z, so the hyphens
// rule out a match with an ordinary line.
constexpr const char* Marker = "ENDE-DER-MESSUNG";

std::string Stream() {
  std::mt19937 rng(3);
  std::string s;
  // Each line is 7 bytes of colour, 70 letters and CR LF, 79 in all, and stays short of column 80,
  // so nothing wraps.
  while (s.size() < 10u * 1024 * 1024) {
    s += "\x1b[" + std::to_string(rng() % 2) + ";3" + std::to_string(rng() % 8) + "m";
    for (int i = 0; i < 70; ++i) s += static_cast<char>('A' + rng() % 26);
    s += "\r\n";
  }
  // No line end follows the marker, so it stays on the cursor's row from column 0, where
  // EndsWithMarker looks.
  return s + "\x1b[0m" + Marker;
}

bool EndsWithMarker(const zc::TBuffer& b) {
  int row = b.CursorRow();
  std::string line;
  for (int c = 0; c < 16; ++c) line += static_cast<char>(b.bGetCharXY(c, row));
  return line == Marker;
}

// Runs on its own thread, since a pty holds far less than the stream and the writer must wait for
// the reader. EINTR and EAGAIN are retried; another error ends it early.
void Writer(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, std::min<std::size_t>(65536, data.size() - done));
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
  }
}

double CoreAlone(const std::string& data) {
  int master, slave;
  char name[128];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 0;
  // Raw mode must be set before the first byte: the default settings would echo input back to the
  // master and hold it until a line is complete.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  auto buffer = zc::TBuffer::Create(200, 80, nullptr);
  zc::TStandaloneParser parser(zc::TEmulatorType::etANSIBBS);
  buffer->SetEmulator(&parser);
  auto t0 = std::chrono::steady_clock::now();
  std::thread w(Writer, master, std::cref(data));
  std::uint8_t buf[8192];
  std::size_t total = 0;
  // Ends by count, because the pty gives no end of file while the master is open.
  while (total < data.size()) {
    ssize_t n = ::read(slave, buf, sizeof buf);
    if (n <= 0) break;
    buffer->bProcessBlock(buf, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  w.join();
  ::close(master);
  ::close(slave);
  // 0 stands for a failed run, which main tests before it divides.
  return EndsWithMarker(*buffer) ? s : 0;
}

double Window(const std::string& data) {
  int master, slave;
  char name[128];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 0;
  int port = 0;
  if (zc::OpenPortByName(port, zc::dmThreads, name, 115200, zc::pNone, 8, 1, 8192, 8192) < 0) return 0;
  double s = 0;
  {
    // This scope destroys the terminal, the link and the form before ClosePort takes the port away
    // below.
    zc::TZcComponent form;
    auto* emulator = new zc::TZcEmulator(&form);
    emulator->SetEmulatorType(zc::TEmulatorType::etANSIBBS);
    zc::THandlePort link(port);
    zc::TZcCustomTerminal terminal(&form);
    terminal.SetEmulator(emulator);
    terminal.resize(terminal.sizeHint());
    terminal.show();
    terminal.SetComPort(&link);
    terminal.SetActive(true);
    auto t0 = std::chrono::steady_clock::now();
    std::thread w(Writer, master, std::cref(data));
    // A plain event loop, as the program runs it (a test wait would sleep).
    QEventLoop loop;
    // The check runs every 20 ms, so the measured time can be about that much too long. The 120 s
    // limit ends a run whose marker does not arrive.
    QTimer check;
    bool done = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (EndsWithMarker(terminal.Buffer()) || std::chrono::steady_clock::now() - t0 > std::chrono::seconds(120)) {
        // Tested again to tell arrival from timeout; done stays false after a timeout and the
        // result becomes 0.
        done = EndsWithMarker(terminal.Buffer());
        loop.quit();
      }
    });
    check.start(20);
    loop.exec();
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    w.join();
    if (!done) s = 0;
    terminal.SetActive(false);
  }
  zc::ClosePort(port);
  ::close(master);
  ::close(slave);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform when constructed. A value set by the
  // user stands.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  std::string data = Stream();
  double core = CoreAlone(data);
  double window = Window(data);
  double mb = data.size() / 1e6;
  if (core <= 0 || window <= 0) {
    std::printf("measurement failed (core %.2f s, window %.2f s)\n", core, window);
    return 1;
  }
  // Here the ratio is a cost: 0.1 s for the core and 0.3 s for the window prints x3.00.
  std::printf("pty into core %8.1f MB/s   pty into window %8.1f MB/s   window costs x%.2f\n", mb / core, mb / window,
              window / core);
  return 0;
}
