// The download a user feels: sz on the master of a pty starts a Zmodem
// download by itself, the main window (terminal shown; offscreen unless a
// display is given) on the tty side receives it into the download folder;
// against rz on the same tty side in the same run. Times until sz exits,
// medians of interleaved runs, and the CPU per MB of the receiving process.
// Prints the ratio; never fails on time.
//   bench_mainwindow [MB] [RUNS]     (default 20 MB, 3 runs; MB above 1)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "app/ui/ComSelectForm.h"
#include "app/ui/MainForm.h"
#include "connection/ZcComPort.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "transfer/ZcProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

double Cpu(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return Cpu(r);
}

void Raw(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

pid_t Spawn(int fd, const std::string& dir, std::vector<const char*> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 0);
    dup2(fd, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    argv.push_back(nullptr);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return pid;
}

// Runs the application's own event loop (as the program does) until done()
// or the limit, looking every few milliseconds.
template <class F>
bool LoopUntil(F done, int limitMs) {
  QEventLoop loop;
  QTimer poll;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || Clock::now() > deadline) loop.quit();
  });
  poll.start(5);
  loop.exec();
  return done();
}

struct Run {
  double seconds = 0, cpu = 0;
  bool ok = false;
};

// Seconds from sz's start on the master until it exits; the event loop runs
// meanwhile and wakes only for the program's own events, not to look.
double TimeSzInLoop(int master, const std::string& up, const char* file) {
  QEventLoop loop;
  const auto t0 = Clock::now();
  pid_t sz = Spawn(master, up, {"sz", "-q", file});
  double seconds = 0;
  std::thread waiter([&] {
    int status = 0;
    waitpid(sz, &status, 0);
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  waiter.join();
  return seconds;
}

double TimeSz(int master, const std::string& up, const char* file) {
  const auto t0 = Clock::now();
  pid_t sz = Spawn(master, up, {"sz", "-q", file});
  int status = 0;
  waitpid(sz, &status, 0);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool Same(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
}

Run Ours(const std::string& root, int master, const std::string& slavePath, const char* file) {
  using namespace zc;
  const std::string down = root + "/down-ours";
  QDir(QString::fromStdString(down)).removeRecursively();
  QDir().mkpath(QString::fromStdString(down));
  std::ofstream(root + "/ZUBTERM.INI") << "[Devices]\nCOM2=" << slavePath << "\n[Directories]\nDownloadDir=" << down
                                        << "\n";
  Run r;
  {
    TMainForm form;
    if (!form.FormCreate() || !form.ComPort->Open()) return r;
    form.show();
    LoopUntil([] { return false; }, 1500);
    const double cpu0 = SelfCpu();
    r.seconds = TimeSzInLoop(master, root + "/up", file);
    LoopUntil([&] { return !form.Protocol->Running(); }, 30000);
    r.cpu = SelfCpu() - cpu0;
    r.ok = Same(root + "/up/" + file, down + "/" + file);
  }
  termcfg::FreeSettings();
  return r;
}

Run Rz(const std::string& root, int master, int slave, const char* file) {
  const std::string down = root + "/down-rz";
  QDir(QString::fromStdString(down)).removeRecursively();
  QDir().mkpath(QString::fromStdString(down));
  Run r;
  pid_t rz = Spawn(slave, down, {"rz", "-y", "-q"});
  usleep(1500 * 1000);
  r.seconds = TimeSz(master, root + "/up", file);
  int status = 0;
  rusage ru{};
  // sz flushes the line as it leaves, at times before rz has read its "OO";
  // rz then waits long for it with its work done. Not waited for.
  for (int i = 0; i < 5000 && wait4(rz, &status, WNOHANG, &ru) != rz; ++i) usleep(1000);
  if (kill(rz, 0) == 0) {
    kill(rz, SIGKILL);
    wait4(rz, &status, 0, &ru);
  }
  r.cpu = Cpu(ru);
  r.ok = Same(root + "/up/" + file, down + "/" + file);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless a display is given (a check under Xvfb runs on it).
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  const int mb = argc > 1 ? std::atoi(argv[1]) : 20;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  QDir().mkpath(dir.path() + "/prog");
  QDir().mkpath(dir.path() + "/up");
  zc::platform::SetSettingsFolderOverride(root);
  zc::platform::SetProgramFolderOverride(root + "/prog");
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest&) { return zc::TMsgResult::No; });
  zc::TComSelectForm::SetChooserHandler([] { return std::string(); });
  // The big file, and one of 1 MB whose time is mostly the start of a
  // download (the auto-start, the receiver's pause before its first header).
  const int smallMb = 1;
  for (auto [name, size] : {std::pair{"big.bin", mb}, std::pair{"small.bin", smallMb}}) {
    std::mt19937 rng(7);
    std::string data(static_cast<std::size_t>(size) << 20, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    std::ofstream(root + "/up/" + name, std::ios::binary) << data;
  }

  std::vector<double> ot, oc, rt, rc, os, rs;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    for (int job = 0; job < 4; ++job) {
      const bool ours = job % 2 == 0, big = job < 2;
      const char* file = big ? "big.bin" : "small.bin";
      int master = -1, slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
      Raw(master);
      Raw(slave);
      Run r = ours ? Ours(root, master, ttyname(slave), file) : Rz(root, master, slave, file);
      ok = ok && r.ok;
      if (big) {
        (ours ? ot : rt).push_back(r.seconds);
        (ours ? oc : rc).push_back(r.cpu / mb);
      } else {
        (ours ? os : rs).push_back(r.seconds);
      }
      close(master);
      close(slave);
    }
  }
  std::printf("Zmodem auto-start download of %d MB into the shown main window, tty side of a pty, median of %d: "
              "ZubTerm %.2f s, %.1f CPU ms/MB; rz %.2f s, %.1f CPU ms/MB; speed ratio %.2f, CPU ratio %.2f (ok=%d, %s)\n",
              mb, runs, Median(ot), Median(oc) * 1000, Median(rt), Median(rc) * 1000, Median(rt) / Median(ot),
              Median(oc) / Median(rc), ok, qPrintable(QGuiApplication::platformName()));
  // What each further MB costs, the start taken out: the difference to the
  // small download.
  const double oursPerMb = (Median(ot) - Median(os)) / (mb - smallMb);
  const double rzPerMb = (Median(rt) - Median(rs)) / (mb - smallMb);
  std::printf("  %d MB download: ZubTerm %.3f s, rz %.3f s; each further MB: ZubTerm %.1f ms, rz %.1f ms, "
              "speed ratio %.2f\n",
              smallMb, Median(os), Median(rs), oursPerMb * 1000, rzPerMb * 1000, rzPerMb / oursPerMb);
  zc::SetMessageBoxHandler(nullptr);
  zc::TComSelectForm::SetChooserHandler(nullptr);
  zc::platform::SetSettingsFolderOverride("");
  zc::platform::SetProgramFolderOverride("");
  return 0;
}
