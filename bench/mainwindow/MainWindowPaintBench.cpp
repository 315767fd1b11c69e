// What a user watches: a mailbox's full ANSI-BBS screens from a pty into the
// main window (offscreen unless a display is given), the session's triggers
// armed as after the port opened (the mode triggers and the Zmodem
// auto-start), against the same bytes through the same kind of pty into the
// terminal core alone and into head -c. Rounds interleaved, medians; prints
// the rates and their ratios, never fails on time.
//   bench_mainwindow_paint [MB] [RUNS]     (default 20 MB, 3 runs)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "app/ui/ComSelectForm.h"
#include "app/ui/MainForm.h"
#include "bench/termcore/Streams.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "terminal/StandaloneParser.h"
#include "terminal/TBuffer.h"
#include "terminal/ui/ZcBPTerminal.h"

namespace {

using Clock = std::chrono::steady_clock;
// ENDE-DER-MESSUNG is exactly 16 characters long, and EndsWithMarker compares exactly that many
// cells; a changed text needs a changed count there.
constexpr const char* Marker = "ENDE-DER-MESSUNG";

// Owns both ends of one pseudo-terminal. Both are set raw so that the line discipline neither
// echoes, nor translates line ends, nor holds bytes back until a line is complete. When openpty
// fails, name stays empty and no terminal settings are touched.
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    char n[128];
    if (::openpty(&master, &slave, n, nullptr, nullptr) != 0) return;
    name = n;
    for (int fd : {master, slave}) {
      termios t{};
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
    }
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

// Runs on a thread of its own, because a pty holds little and write blocks until the other side
// reads. A short write only advances done; EAGAIN and EINTR are tried again, and other errors end
// the writer early.
void Writer(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, std::min<std::size_t>(65536, data.size() - done));
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
  }
}

// The marker follows a CR LF in the stream, so it has to start in column 0 of the row the cursor
// is left on.
bool EndsWithMarker(const zc::TBuffer& b) {
  const int row = b.CursorRow();
  std::string line;
  for (int c = 0; c < 16; ++c) line += static_cast<char>(b.bGetCharXY(c, row));
  return line == Marker;
}

// Seconds until head -c has read the whole stream from the tty side.
double PlainReader(const std::string& data) {
  Pty pty;
  const auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    ::dup2(pty.slave, 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // The byte count makes head leave by itself; it would see no end of file, since the parent
    // keeps the master open.
    const std::string count = std::to_string(data.size());
    ::execlp("head", "head", "-c", count.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec failed. _exit keeps the child from running the parent's exit
    // handlers, and the 127 turns the result into 0.
    _exit(127);
  }
  std::thread w(Writer, pty.master, std::cref(data));
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The clock covers starting head as well as its reading.
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  w.join();
  // A time of 0 stands for a failed measurement, here and in the two other measurements; main
  // turns it into ok = false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : 0;
}

// Reads and parses on the calling thread with no window, so the time is that of the pty, the
// parser and the buffer.
double CoreAlone(const std::string& data) {
  Pty pty;
  auto buffer = zc::TBuffer::Create(200, 80, nullptr);
  zc::TStandaloneParser parser(zc::TEmulatorType::etANSIBBS);
  buffer->SetEmulator(&parser);
  const auto t0 = Clock::now();
  std::thread w(Writer, pty.master, std::cref(data));
  std::uint8_t buf[8192];
  std::size_t total = 0;
  // The loop ends by byte count; if a read fails earlier, the missing marker makes the result 0.
  while (total < data.size()) {
    ssize_t n = ::read(pty.slave, buf, sizeof buf);
    if (n <= 0) break;
    buffer->bProcessBlock(buf, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  w.join();
  return EndsWithMarker(*buffer) ? s : 0;
}

double MainWindow(const std::string& root, const std::string& data) {
  Pty pty;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // form is created. COM2 leads to the slave side of the pty.
  std::ofstream(root + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << pty.name << "\n";
  double s = 0;
  {
    // The inner block destroys the form before FreeSettings runs below.
    zc::TMainForm form;
    if (!form.FormCreate() || !form.ComPort->Open()) return 0;
    form.show();
    // The modem's init string goes out on the line; nobody answers it.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    // The settling time above stays outside the measurement.
    const auto t0 = Clock::now();
    std::thread w(Writer, pty.master, std::cref(data));
    // The program's own event loop; a look every 20 ms for the end.
    QEventLoop loop;
    QTimer check;
    bool done = false;
    // Polling makes the result up to about 20 ms too long, little against a run of seconds. After
    // 300 s the loop gives up with done still false, which gives 0.
    QObject::connect(&check, &QTimer::timeout, [&] {
      done = EndsWithMarker(form.MainTerminal->Buffer());
      if (done || Clock::now() - t0 > std::chrono::seconds(300)) loop.quit();
    });
    check.start(20);
    loop.exec();
    s = std::chrono::duration<double>(Clock::now() - t0).count();
    w.join();
    if (!done) s = 0;
  }
  zc::termcfg::FreeSettings();
  return s;
}

// Needs at least one value, which main ensures with runs >= 1. An even count takes the upper
// middle: of four sorted values, the one at index 2.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which chooses its platform plugin on construction.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  // atoi gives 0 for text that is no number, and max raises that to 1.
  const int mb = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  QDir().mkpath(dir.path() + "/prog");
  zc::platform::SetSettingsFolderOverride(root);
  zc::platform::SetProgramFolderOverride(root + "/prog");
  // Nobody sits at the bench, so questions get No and the port chooser an empty name instead of
  // waiting for a click.
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest&) { return zc::TMsgResult::No; });
  zc::TComSelectForm::SetChooserHandler([] { return std::string(); });

  const std::string data = bench::ColourScreens(static_cast<std::size_t>(mb) << 20) + "\x1b[0m\r\n" + Marker;
  std::vector<double> plain, core, window;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    const double p = PlainReader(data), c = CoreAlone(data), w = MainWindow(root, data);
    ok = ok && p > 0 && c > 0 && w > 0;
    plain.push_back(p);
    core.push_back(c);
    window.push_back(w);
  }
  // Rates count 10^6 bytes, while the argument counts 2^20: 20 gives about 20.97 here.
  const double size = static_cast<double>(data.size()) / 1e6;
  const double rp = size / Median(plain), rc = size / Median(core), rw = size / Median(window);
  std::printf("%d MB of ANSI-BBS screens from a pty, median of %d: head -c %.1f MB/s, terminal core %.1f MB/s, "
              "main window with the session's triggers %.1f MB/s; main window %.2f x head -c, %.2f x the core (ok=%d, %s)\n",
              mb, runs, rp, rc, rw, rw / rp, rw / rc, ok, qPrintable(QGuiApplication::platformName()));
  zc::SetMessageBoxHandler(nullptr);
  zc::TComSelectForm::SetChooserHandler(nullptr);
  zc::platform::SetSettingsFolderOverride("");
  zc::platform::SetProgramFolderOverride("");
  return ok ? 0 : 1;
}
