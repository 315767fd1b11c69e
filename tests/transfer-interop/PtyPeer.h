// Helpers of the interop tests: a pty whose far side the test plays, and
// child programs started without a shell.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

struct Pty {
  int master = -1;
  int hold = -1;  // keeps the slave side open, so the master never sees a hang-up
  std::string slave;
  Pty() {
    int s = -1;
    char name[256];
    struct termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &s, name, &raw, nullptr) == 0) {
      slave = name;
      hold = s;  // zc-xfer opens it again by name
    }
  }
  ~Pty() {
    if (hold >= 0) close(hold);
    if (master >= 0) close(master);
  }
  // Reads until nothing came for quietMs (or limitMs passed).
  std::string ReadAll(int quietMs, int limitMs) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) {
        if (!got.empty()) break;
        continue;
      }
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void Write(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = write(master, s.data() + done, s.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
};

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output, when asked for
  explicit Child(std::vector<std::string> args, bool pipeOut = false) {
    int fds[2] = {-1, -1};
    if (pipeOut && pipe(fds) != 0) return;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(pipeOut ? fds[1] : devnull, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pipeOut) {
      close(fds[1]);
      out = fds[0];
    }
  }
  ~Child() {
    if (out >= 0) close(out);
  }
  // The first line the child printed.
  std::string Line() {
    std::string s;
    char c;
    while (out >= 0 && read(out, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  int Wait() {
    int status = 0;
    for (int i = 0; i < 600; ++i) {  // 60 s at most
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }
};


inline std::string Tool(const char* name) { return std::string(std::getenv("ZC_BIN_DIR")) + "/" + name; }
