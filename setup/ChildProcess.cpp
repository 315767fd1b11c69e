#include "setup/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zc::setup {

namespace {

// Gives -1 where the kernel lacks the call; RunAndWait then sleeps 10 ms a round instead of
// polling.
int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool Reap(pid_t pid, bool block, TChildResult& r) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return false;
  r.exited = WIFEXITED(status);
  // status holds an exit code or a signal number, so it has meaning only together with exited.
  r.status = r.exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
  return true;
}

// The program's file as the shell's PATH search finds it; empty when none.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t from = 0; from <= path.size();) {
    std::size_t to = path.find(':', from);
    if (to == std::string::npos) to = path.size();
    const std::string folder = to > from ? path.substr(from, to - from) : ".";
    const std::string file = folder + "/" + name;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) return file;
    from = to + 1;
  }
  return {};
}

}  // namespace

TChildResult RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                        const std::function<void()>& idle) {
  TChildResult r;
  if (argv.empty() || argv[0].empty()) {
    r.error = "kein Programm";
    return r;
  }
  // Everything the child needs is made before the fork: after it, in a
  // process with threads, only async-signal-safe calls are allowed.
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    r.startError = ENOENT;
    r.error = std::strerror(ENOENT);
    return r;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    r.startError = errno;
    r.error = std::strerror(errno);
    return r;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    // A session of its own: no controlling terminal, and its group can be
    // ended with it. It ends with setup, however setup ends.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), args.data(), environ);
    const int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    r.startError = errno;
    r.error = std::strerror(errno);
    ::close(report[0]);
    return r;
  }
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    TChildResult ignored;
    Reap(pid, true, ignored);
    r.startError = err;
    r.error = std::strerror(err);
    return r;
  }
  r.started = true;
  r.pid = pid;

  const int pfd = PidFd(pid);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (idle) idle();
    if (pfd >= 0) {
      pollfd p{pfd, POLLIN, 0};
      ::poll(&p, 1, 10);
    } else {
      ::usleep(10000);
    }
    if (Reap(pid, false, r)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timedOut = true;
      ::kill(pid, SIGKILL);
      ::kill(-pid, SIGKILL);  // what it started in its session
      Reap(pid, true, r);
      break;
    }
  }
  if (pfd >= 0) ::close(pfd);
  return r;
}

}  // namespace zc::setup
