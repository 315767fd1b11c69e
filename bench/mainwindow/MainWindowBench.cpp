// The download a user feels: sz on the master of a pty starts a Zmodem
// download by itself, the main window (offscreen, terminal shown) on the tty
// side receives it into the download folder; against rz on the same tty side
// in the same run. Times until sz exits, medians of interleaved runs, and the
// CPU per MB of the receiving process. Prints the ratio; never fails on time.
//   bench_mainwindow [MB] [RUNS]     (default 20 MB, 3 runs)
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
#include <fstream>
#include <random>
#include <string>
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
// or the limit; a posted message wakes it at once.
template <class F>
bool LoopUntil(F done, int limitMs) {
  QEventLoop loop;
  QTimer poll;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || Clock::now() > deadline) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return done();
}

struct Run {
  double seconds = 0, cpu = 0;
  bool ok = false;
};

// sz on the master, started once the receiver has had time to get ready.
template <class Wait>
double TimeSz(int master, const std::string& up, Wait wait) {
  auto t0 = Clock::now();
  pid_t sz = Spawn(master, up, {"sz", "-q", "big.bin"});
  int status = 0;
  wait([&] { return waitpid(sz, &status, WNOHANG) == sz; });
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool Same(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
}

Run Ours(const std::string& root, int master, const std::string& slavePath) {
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
    r.seconds = TimeSz(master, root + "/up", [](auto done) { LoopUntil(done, 300000); });
    LoopUntil([&] { return !form.Protocol->Running(); }, 30000);
    r.cpu = SelfCpu() - cpu0;
    r.ok = Same(root + "/up/big.bin", down + "/big.bin");
  }
  termcfg::FreeSettings();
  return r;
}

Run Rz(const std::string& root, int master, int slave) {
  const std::string down = root + "/down-rz";
  QDir(QString::fromStdString(down)).removeRecursively();
  QDir().mkpath(QString::fromStdString(down));
  Run r;
  pid_t rz = Spawn(slave, down, {"rz", "-y", "-q"});
  usleep(1500 * 1000);
  r.seconds = TimeSz(master, root + "/up", [](auto done) {
    while (!done()) usleep(1000);
  });
  int status = 0;
  rusage ru{};
  for (int i = 0; i < 30000 && wait4(rz, &status, WNOHANG, &ru) != rz; ++i) usleep(1000);
  if (kill(rz, 0) == 0) {
    kill(rz, SIGKILL);
    wait4(rz, &status, 0, &ru);
  }
  r.cpu = Cpu(ru);
  r.ok = Same(root + "/up/big.bin", down + "/big.bin");
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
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
  {
    std::mt19937 rng(7);
    std::string data(static_cast<std::size_t>(mb) << 20, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    std::ofstream(root + "/up/big.bin", std::ios::binary) << data;
  }

  std::vector<double> ot, oc, rt, rc;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    for (int who = 0; who < 2; ++who) {
      int master = -1, slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
      Raw(master);
      Raw(slave);
      Run r = who == 0 ? Ours(root, master, ttyname(slave)) : Rz(root, master, slave);
      ok = ok && r.ok;
      (who == 0 ? ot : rt).push_back(r.seconds);
      (who == 0 ? oc : rc).push_back(r.cpu / mb);
      close(master);
      close(slave);
    }
  }
  std::printf("Zmodem auto-start download of %d MB into the shown main window, tty side of a pty, median of %d: "
              "ZubTerm %.2f s, %.1f CPU ms/MB; rz %.2f s, %.1f CPU ms/MB; speed ratio %.2f, CPU ratio %.2f (ok=%d)\n",
              mb, runs, Median(ot), Median(oc) * 1000, Median(rt), Median(rc) * 1000, Median(rt) / Median(ot),
              Median(oc) / Median(rc), ok);
  zc::SetMessageBoxHandler(nullptr);
  zc::TComSelectForm::SetChooserHandler(nullptr);
  zc::platform::SetSettingsFolderOverride("");
  zc::platform::SetProgramFolderOverride("");
  return 0;
}
