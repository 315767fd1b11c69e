// zc-termview: a window with one terminal component on one port, for
// looking at real screens. With --screenshot it saves the window to a PNG
// after --after milliseconds and ends.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <string>

#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "terminal/ZcEmulator.h"
#include "terminal/ui/ZcTerminal.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zc-termview --device PATH [--emulation none|ansi|vt52|vt100|ansibbs] [--baud N]\n"
               "                   [--half-duplex] [--send TEXT] [--screenshot FILE.png --after MS]\n"
               "--send types TEXT (\\r is a carriage return) halfway to the screenshot.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  std::string device, emulation = "ansibbs", screenshot, send;
  int baud = 38400, after = 2000;
  bool halfDuplex = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps the loop's own i, so the value is not read again as an option. An option that stands
    // last gets an empty string: --device then ends in Usage, and a number becomes 0.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--device") device = value();
    else if (a == "--emulation") emulation = value();
    else if (a == "--baud") baud = std::atoi(value().c_str());
    else if (a == "--screenshot") screenshot = value();
    else if (a == "--after") after = std::atoi(value().c_str());
    else if (a == "--half-duplex") halfDuplex = true;
    else if (a == "--send") send = value();
    else return Usage();
  }
  if (device.empty()) return Usage();
  static const std::pair<const char*, zc::TEmulatorType> names[] = {
      {"none", zc::TEmulatorType::etNone}, {"ansi", zc::TEmulatorType::etANSI}, {"vt52", zc::TEmulatorType::etVT52},
      {"vt100", zc::TEmulatorType::etVT100}, {"ansibbs", zc::TEmulatorType::etANSIBBS}};
  zc::TEmulatorType type = zc::TEmulatorType::etANSIBBS;
  bool known = false;
  // Names must match exactly, in lower case. The known flag tells a name that matched from a
  // misspelt one, since type already holds a usable default.
  for (auto& [n, v] : names)
    if (emulation == n) type = v, known = true;
  if (!known) return Usage();

  int port = 0;
  // A negative result is an error code for ErrorText; the port number itself comes back through
  // the first argument.
  int rc = zc::OpenPortByName(port, zc::dmThreads, device, baud, zc::pNone, 8, 1, 8192, 8192);
  if (rc < 0) {
    std::fprintf(stderr, "zc-termview: %s: %s\n", device.c_str(), zc::ErrorText(rc).c_str());
    return 1;
  }
  zc::TZcComponent form;
  zc::THandlePort portLink(port);
  auto* emulator = new zc::TZcEmulator(&form);
  emulator->SetEmulatorType(type);
  QMainWindow window;
  window.setWindowTitle(QString::fromStdString("zc-termview " + device));
  auto* terminal = new zc::TZcCustomTerminal(&form, &window);
  terminal->SetEmulator(emulator);
  terminal->SetHalfDuplex(halfDuplex);
  window.setCentralWidget(terminal);
  window.resize(terminal->sizeHint());
  window.show();
  terminal->setFocus();
  try {
    terminal->SetComPort(&portLink);
    terminal->SetActive(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zc-termview: %s\n", e.what());
    return 1;
  }
  if (!send.empty()) {
    std::string typed;
    for (std::size_t i = 0; i < send.size(); ++i) {
      // A backslash followed by r becomes one carriage return, so the five characters ATZ\r go out
      // as four bytes. Any other backslash, also one at the very end, is sent as it stands.
      if (send[i] == '\\' && i + 1 < send.size() && send[i + 1] == 'r') {
        typed += '\r';
        ++i;
      } else {
        typed += send[i];
      }
    }
    // port and typed are copied into the callback because typed is gone at the end of this block,
    // before the event loop can fire the timer. With the default of 2000 this runs at 1000 ms,
    // with or without a screenshot.
    QTimer::singleShot(after / 2, [port, typed] { zc::PutBlock(port, typed.data(), static_cast<std::uint16_t>(typed.size())); });
  }
  if (!screenshot.empty()) {
    // References are enough here, since the callback runs inside exec() while main's variables
    // still exist.
    QTimer::singleShot(after, [&] {
      terminal->ForcePaint();
      if (!window.grab().save(QString::fromStdString(screenshot))) std::fprintf(stderr, "zc-termview: cannot save\n");
      app.quit();
    });
  }
  int result = app.exec();
  // The terminal goes before its port is closed. Deleting it by hand also takes it out of the
  // window's children, so the window does not delete it a second time.
  terminal->SetActive(false);
  delete terminal;
  zc::ClosePort(port);
  return result;
}
