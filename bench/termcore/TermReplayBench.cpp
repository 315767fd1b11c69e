// Whole processes: zc-termreplay against bench_vterm_replay on the same
// ANSI-BBS colour stream, interleaved runs, medians of wall and CPU time.
// Prints the ratios; never fails on time.
//   bench_termreplay [MB] [RUNS]     (default 20 MB, 5 runs)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/termcore/Streams.h"

namespace {

struct Run {
  double wall = 0, cpu = 0;
};

// Starts argv[0] as a child and waits for it. The wall time includes fork, exec and exit; a failed
// run is reported on stderr, but its times are still returned.
Run Time(const std::vector<std::string>& argv) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Output goes to /dev/null, so no terminal or pipe reader slows the child.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ::execv(a[0], a.data());
    ::_exit(127);
  }
  int status = 0;
  // wait4 reports the resource use of this one child, which keeps the runs apart.
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  return r;
}

// v must hold at least one value; an even count gives the upper middle one.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// build/bench_termreplay gives build/zc-termreplay; a self without a slash gives ./zc-termreplay.
std::string Beside(const char* self, const char* name) {
  std::string s = self;
  auto slash = s.rfind('/');
  return (slash == std::string::npos ? std::string(".") : s.substr(0, slash)) + "/" + name;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // mkstemp writes the real name over the X characters, so this must be a writable array, and the
  // argument lists below have to be built after that call.
  char path[] = "/tmp/termreplay-bench-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return 1;
  std::string data = bench::ColourScreens(mb << 20);
  if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return 1;
  ::close(fd);
  std::vector<std::string> ours = {Beside(argv[0], "zc-termreplay"), "--emulation", "ansibbs", path};
  std::vector<std::string> theirs = {Beside(argv[0], "bench_vterm_replay"), path};
  std::vector<double> ow, oc, tw, tc, ratio;
  Time(ours), Time(theirs);  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    // The two programs take turns, so a slow spell of the machine tends to hit both.
    Run o = Time(ours), t = Time(theirs);
    ow.push_back(o.wall), oc.push_back(o.cpu), tw.push_back(t.wall), tc.push_back(t.cpu);
    // Taken per pair; the median of these can differ from the ratio of the two medians.
    ratio.push_back(t.wall / o.wall);
  }
  ::unlink(path);
  std::printf("ansi-bbs colour %zu MB, whole process, median of %d: zc-termreplay %.3f s (%.3f CPU s), "
              "libvterm %.3f s (%.3f CPU s); speed ratio %.2f, CPU ratio %.2f\n",
              mb, runs, Median(ow), Median(oc), Median(tw), Median(tc), Median(ratio), Median(oc) / Median(tc));
  return 0;
}
