// zc-modemsim: a Hayes modem on a pseudo-terminal, for tests. Prints the
// path to open, then answers AT commands; the number dialled chooses the
// outcome. Online, data passes to a second pty (--data-pty, its path on the
// second line) or to a program (--exec), or is echoed. "+++" with guard
// times returns to command mode; ATH, or the port setting speed 0 (DTR
// dropped, as POSIX hang-up), or the port closing ends the call.
//
// zc-modemsim [--map DIGITS=RESULT]... [--connect TEXT] [--dial-ms N]
//             [--data-pty | --exec "PROG ARGS"] [--cps N] [--seconds N]
// --cps: online, what the far end sends reaches the line at N characters a
// second at most, as over a real modem's line.
// RESULT: a response line ("CONNECT 14400/ARQ/V42BIS", "BUSY", ...),
// SILENT (never answers), NOANSWER (NO CARRIER after S7 seconds).
// Without a map entry the first digit of the number decides:
// 1 the --connect text (default "CONNECT 14400"), 2 BUSY, 3 NO CARRIER,
// 4 NO DIALTONE, 5 VOICE, 6 NOANSWER, 7 CONNECT, 8 ERROR, 9 SILENT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/RawPty.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Zero or empty switches a feature off: cps 0 means no rate limit, seconds 0 runs until stopped,
// and an empty exec starts no program.
struct Options {
  std::map<std::string, std::string> map;
  std::string connect = "CONNECT 14400";
  int dialMs = 200;
  bool dataPty = false;
  std::string exec;
  int cps = 0;
  int seconds = 0;
};

// Writes the whole string even if the descriptor takes it in pieces. A full non-blocking
// descriptor is waited on in steps of 100 ms, which holds up the whole main loop; any other error
// drops the rest.
void WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A state machine with no thread of its own: the main loop hands it bytes through FromLine and
// FromData, sleeps no longer than Timeout, then calls Tick, where everything that depends on time
// happens. It keeps references and descriptors but closes none of them.
class Modem {
 public:
  Modem(const Options& o, int line, int lineSlave) : opt_(o), line_(line), lineSlave_(lineSlave) { Reset(); }

  // Restores the settings that AT commands can change. The call state is left alone, so ATZ or
  // AT&F from the escaped state does not hang up.
  void Reset() {
    echo_ = true;
    verbose_ = true;
    quiet_ = false;
    x_ = 4;
    std::memset(s_, 0, sizeof s_);
    s_[2] = '+';
    s_[3] = 13;
    s_[4] = 10;
    s_[5] = 8;
    s_[6] = 2;
    s_[7] = 50;
    s_[8] = 2;
    s_[9] = 6;
    s_[10] = 14;
    s_[11] = 95;
    s_[12] = 50;
  }

  void SetDataFd(int in, int out) {
    dataIn_ = in;
    dataOut_ = out;
  }

  // Bytes from the port; a command may change the state part way through.
  void FromLine(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // Once online, the rest of the chunk is data, as when ATO and the first data bytes arrive in
      // one read.
      if (state_ == State::Online) return Online(p + i, n - i);
      if (state_ == State::Dialing) {  // any character aborts a dial
        state_ = State::Command;
        dialAt_.reset();
        Result("NO CARRIER", 3);
        // The rest of the chunk is dropped together with the aborting character, so it is not
        // taken for a new command.
        return;
      }
      CommandChar(p[i]);
    }
  }

  // Bytes from the far side while online.
  void FromData(const char* p, std::size_t n) {
    if (state_ == State::Online) WriteAll(line_, std::string(p, n));
  }

  // How long poll may sleep before Tick must run.
  int Timeout() const {
    auto now = Clock::now();
    int t = 200;  // speed 0 on the port (DTR drop) is checked this often
    auto until = [&](Clock::time_point at) {
      // The cast rounds down, so one millisecond is added; otherwise poll could wake just before
      // the deadline and loop with zero timeouts until it passed.
      return static_cast<int>(std::max<long long>(0, std::chrono::duration_cast<Ms>(at - now).count() + 1));
    };
    if (state_ == State::Dialing && dialAt_) t = std::min(t, until(*dialAt_));
    if (state_ == State::Online && plusCount_ == 3) t = std::min(t, until(lastByte_ + Guard()));
    return t;
  }

  void Tick() {
    auto now = Clock::now();
    if (state_ != State::Command && DtrDropped()) {
      Hangup();
      if (!quiet_) Result("NO CARRIER", 3);
      return;
    }
    // Answer may go online here, but it clears the plus count, so the escape check below cannot
    // fire in the same pass.
    if (state_ == State::Dialing && dialAt_ && now >= *dialAt_) Answer();
    if (state_ == State::Online && plusCount_ == 3 && now - lastByte_ >= Guard()) {
      plusCount_ = 0;
      state_ = State::Escaped;
      // The call stays up in the escaped state: OnHangup is not run, and ATO can resume it.
      Result("OK", 0);
    }
  }

  bool OnlineNow() const { return state_ == State::Online; }
  // For a far side that has ended by itself. The state check makes it harmless once the call is
  // already down, so NO CARRIER is not sent twice.
  void CarrierLost() {
    if (state_ != State::Online && state_ != State::Escaped) return;
    Hangup();
    Result("NO CARRIER", 3);
  }
  std::function<void()> OnConnect, OnHangup;

 private:
  enum class State { Command, Dialing, Online, Escaped };

  // S12 counts in units of 20 ms, so the default of 50 gives a guard time of 1000 ms.
  Ms Guard() const { return Ms(s_[12] * 20); }

  bool DtrDropped() const {
    termios t{};
    // Terminal settings belong to the pty, not to one descriptor, so the slave kept open here
    // shows the speed that the port's user set. If the query fails, the line counts as still up.
    return tcgetattr(lineSlave_, &t) == 0 && cfgetospeed(&t) == B0;
  }

  void Send(const std::string& s) { WriteAll(line_, s); }

  // With the default registers, OK goes out as CR LF "OK" CR LF, or after ATV0 as "0" CR. Changing
  // S3 or S4 changes these characters, and ATQ1 silences them all.
  void Result(const std::string& verbose, int numeric) {
    if (quiet_) return;
    std::string cr(1, static_cast<char>(s_[3])), lf(1, static_cast<char>(s_[4]));
    if (verbose_)
      Send(cr + lf + verbose + cr + lf);
    else
      Send(std::to_string(numeric) + cr);
  }

  void CommandChar(char c) {
    // The echo comes before the character is interpreted, so the line "ATE0" is itself still
    // echoed, including its CR.
    if (echo_) Send(std::string(1, c));
    if (static_cast<unsigned char>(c) == s_[5]) {
      if (!buf_.empty()) buf_.pop_back();
      return;
    }
    if (static_cast<unsigned char>(c) == s_[3]) {
      std::string line = buf_;
      buf_.clear();
      std::string up = Upper(line);
      // AT may stand anywhere in the line, so noise before it is skipped. The search uses the
      // upper-case copy, but the command is cut from the original at the same offset. A line with
      // neither AT nor A/ gets no answer.
      auto at = up.find("AT");
      if (up.rfind("A/", 0) == 0) {
        Execute(last_);
      } else if (at != std::string::npos) {
        last_ = line.substr(at + 2);
        Execute(last_);
      }
      return;
    }
    // Lets a port end its lines with CR LF without the LF starting the next command.
    if (c == '\n') return;
    if (buf_.size() < 255) buf_ += c;
  }

  // Reads digits from position i and moves i past them. No digits give 0, so "ATE" equals "ATE0".
  // It stops once the value reaches 100000, which keeps the int from overflowing.
  static int Number(const std::string& s, std::size_t& i) {
    int v = 0;
    bool any = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 100000) {
      v = v * 10 + (s[i++] - '0');
      any = true;
    }
    return any ? v : 0;
  }

  // Runs the commands of one line from left to right. An error ends the line, but what came before
  // it stays in force: "E0J" turns echo off and then answers ERROR. A single OK ends a line that
  // runs through.
  void Execute(const std::string& cmd) {
    std::string up = Upper(cmd);
    std::size_t i = 0;
    while (i < up.size()) {
      char c = up[i++];
      if (c == ' ') continue;
      // Dialling takes all the rest of the line and sends its own result, or none until the call
      // is answered, so no OK may follow.
      if (c == 'D') return Dial(cmd.substr(i));
      if (c == 'S') {
        int reg = Number(up, i);
        // The register array has 256 entries, so this bound must come before every access by
        // number.
        if (reg > 255) return Result("ERROR", 4);
        if (i < up.size() && up[i] == '=') {
          ++i;
          s_[reg] = static_cast<unsigned char>(Number(up, i));
        } else if (i < up.size() && up[i] == '?') {
          ++i;
          char v[8];
          std::snprintf(v, sizeof v, "%03d", s_[reg]);
          // The value is sent directly, not through Result, so it appears even after ATQ1 and
          // always with plain CR LF.
          Send(std::string("\r\n") + v + "\r\n");
        } else {
          return Result("ERROR", 4);
        }
        continue;
      }
      if (c == '&' || c == '\\' || c == '%' || c == '+') {
        if (i >= up.size() || !std::isalpha(static_cast<unsigned char>(up[i]))) return Result("ERROR", 4);
        char sub = up[i++];
        // The number is only skipped. These extended commands are accepted so that usual init
        // strings get OK; only &F has an effect.
        Number(up, i);
        if (c == '&' && sub == 'F') Reset();
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(c))) return Result("ERROR", 4);
      int n = Number(up, i);
      switch (c) {
        case 'E': echo_ = n != 0; break;
        case 'V': verbose_ = n != 0; break;
        case 'Q': quiet_ = n != 0; break;
        case 'X': x_ = n; break;
        case 'Z': Reset(); break;
        case 'H':
          if (state_ == State::Escaped) Hangup();
          break;
        case 'O':
          if (state_ == State::Escaped) {
            state_ = State::Online;
            // Restarts the silence measurement, so a new "+++" needs a full guard time after going
            // back online.
            lastByte_ = Clock::now();
            return Result("CONNECT", 1);
          }
          return Result("NO CARRIER", 3);
        case 'A':
          return Result("NO CARRIER", 3);
        case 'I':
          Send("\r\nzc-modemsim\r\n");
          break;
        case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W': case 'Y':
          break;
        default:
          return Result("ERROR", 4);
      }
    }
    Result("OK", 0);
  }

  // Keeps only digits, * and #, so "T1-234" dials "1234". A --map key must match that whole
  // string, and one with other characters in it never matches. With ";" the modem stays in command
  // mode and just answers OK.
  void Dial(const std::string& rest) {
    if (state_ == State::Escaped) return Result("ERROR", 4);
    std::string digits;
    bool stay = false;
    for (char ch : rest) {
      if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '*' || ch == '#') digits += ch;
      if (ch == ';') stay = true;
    }
    if (stay) return Result("OK", 0);
    auto it = opt_.map.find(digits);
    if (it != opt_.map.end()) {
      outcome_ = it->second;
    } else {
      static const char* byDigit[] = {"NO CARRIER", opt_.connect.c_str(), "BUSY",   "NO CARRIER", "NO DIALTONE",
                                      "VOICE",      "NOANSWER",          "CONNECT", "ERROR",      "SILENT"};
      outcome_ = digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])) ? "NO CARRIER"
                                                                                      : byDigit[digits[0] - '0'];
      if (digits[0] == '1') outcome_ = opt_.connect;
    }
    state_ = State::Dialing;
    dialAt_.reset();
    // Without a deadline Answer never runs; the dial ends only by a character from the port or by
    // speed 0.
    if (outcome_ == "SILENT") return;
    if (outcome_ == "NOANSWER")
      dialAt_ = Clock::now() + Ms(1000LL * s_[7]);
    else
      dialAt_ = Clock::now() + Ms(opt_.dialMs);
  }

  void Answer() {
    dialAt_.reset();
    std::string out = outcome_ == "NOANSWER" ? "NO CARRIER" : outcome_;
    // Lower X levels hide detail: below 3 BUSY becomes NO CARRIER, below 2 so does NO DIALTONE,
    // and at 0 CONNECT loses its speed.
    if (x_ < 3 && out == "BUSY") out = "NO CARRIER";
    if (x_ < 2 && out == "NO DIALTONE") out = "NO CARRIER";
    if (Upper(out).rfind("CONNECT", 0) == 0) {
      if (x_ == 0) out = "CONNECT";
      state_ = State::Online;
      plusCount_ = 0;
      lastByte_ = Clock::now();
      Result(out, 1);
      // Runs after the CONNECT line is written, so nothing from the started program can come
      // before it.
      if (OnConnect) OnConnect();
      return;
    }
    state_ = State::Command;
    static const std::map<std::string, int> codes = {
        {"NO CARRIER", 3}, {"ERROR", 4}, {"NO DIALTONE", 6}, {"BUSY", 7}, {"VOICE", 8}};
    auto c = codes.find(out);
    // A --map result outside the table is sent as written in verbose mode and as 4 in numeric
    // mode.
    Result(out, c == codes.end() ? 4 : c->second);
  }

  // Sends no result itself, because ATH ends with OK while a lost call reports NO CARRIER; the
  // callers choose.
  void Hangup() {
    state_ = State::Command;
    plusCount_ = 0;
    dialAt_.reset();
    if (OnHangup) OnHangup();
  }

  // Online: "+++" counts only after a guard time of silence and with the
  // pluses close together; anything else is data.
  void Online(const char* p, std::size_t n) {
    // One time serves the whole chunk. If "+++" arrives in one read after 1.5 s of silence, the
    // first plus sees the silence and the next two see a gap of 0, so the count reaches 3; Tick
    // completes the escape after another guard time.
    auto now = Clock::now();
    std::string data;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      bool quiet = now - lastByte_ >= Guard();
      if (c == s_[2] && ((plusCount_ == 0 && quiet) || (plusCount_ > 0 && plusCount_ < 3 && !quiet))) {
        ++plusCount_;
      } else {
        // Pluses are held back while they may still be an escape. When another byte breaks the
        // sequence they go out first, so "++a" arrives unchanged, and a fourth plus sends all four
        // as data.
        if (plusCount_ > 0) data.append(static_cast<std::size_t>(plusCount_), static_cast<char>(s_[2]));
        plusCount_ = 0;
        data += static_cast<char>(c);
      }
      lastByte_ = now;
    }
    if (!data.empty()) {
      if (dataOut_ >= 0)
        WriteAll(dataOut_, data);
      else
        Send(data);  // without a far side the call echoes
    }
  }

  const Options& opt_;
  int line_, lineSlave_;
  // A negative dataOut_ means there is no far side, and online data is echoed.
  int dataIn_ = -1, dataOut_ = -1;
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int x_ = 4;
  unsigned char s_[256];
  std::string buf_, last_;
  State state_ = State::Command;
  std::string outcome_;
  std::optional<Clock::time_point> dialAt_;
  Clock::time_point lastByte_{};
  int plusCount_ = 0;
};

// Splits at white space only; quotes have no special meaning, so an argument of --exec cannot
// contain a space.
std::vector<std::string> SplitArgs(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zc-modemsim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--map") {
      std::string m = value();
      auto eq = m.find('=');
      if (eq == std::string::npos) return 2;
      // Splits at the first "=", so the result may contain more of them. A repeated number
      // replaces the earlier entry.
      opt.map[m.substr(0, eq)] = m.substr(eq + 1);
    } else if (a == "--connect") {
      opt.connect = value();
    } else if (a == "--dial-ms") {
      opt.dialMs = std::atoi(value().c_str());
    } else if (a == "--data-pty") {
      opt.dataPty = true;
    } else if (a == "--exec") {
      opt.exec = value();
    } else if (a == "--cps") {
      opt.cps = std::atoi(value().c_str());
    } else if (a == "--seconds") {
      opt.seconds = std::atoi(value().c_str());
    } else {
      std::fprintf(stderr, "zc-modemsim: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // Writing to a program that has already exited would otherwise kill the simulator; now the write
  // fails and WriteAll returns.
  signal(SIGPIPE, SIG_IGN);
  int line = -1;
  std::string linePath;
  // The sim keeps the port side open itself, so a port that closes and
  // opens again finds the same modem.
  int lineSlave = zc::tools::OpenRawPty(line, linePath);
  if (lineSlave < 0) {
    std::perror("zc-modemsim: openpty");
    return 1;
  }
  int data = -1, dataSlave = -1;
  std::string dataPath;
  if (opt.dataPty) {
    dataSlave = zc::tools::OpenRawPty(data, dataPath);
    if (dataSlave < 0) return 1;
  }
  std::printf("%s\n", linePath.c_str());
  if (opt.dataPty) std::printf("%s\n", dataPath.c_str());
  // Into a pipe, stdout is buffered in full, and a test waiting for the path would not see it
  // without this flush.
  std::fflush(stdout);

  Modem modem(opt, line, lineSlave);
  pid_t child = -1;
  int childIn = -1, childOut = -1;
  if (opt.dataPty) modem.SetDataFd(data, data);
  if (!opt.exec.empty()) {
    modem.OnConnect = [&] {
      int toChild[2], fromChild[2];
      // Close-on-exec removes the original pipe ends from the new program, while the copies dup2
      // makes on 0 and 1 stay open.
      if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
      child = fork();
      if (child == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        auto args = SplitArgs(opt.exec);
        std::vector<char*> argvv;
        for (auto& s : args) argvv.push_back(s.data());
        argvv.push_back(nullptr);
        execvp(argvv[0], argvv.data());
        // Leaves the forked copy at once if the program cannot start, without running the parent's
        // exit handlers or flushing its buffers.
        _exit(127);
      }
      close(toChild[0]);
      // The parent must drop its copy of the write end, or reading childOut would never report end
      // of file when the program exits.
      close(fromChild[1]);
      childIn = toChild[1];
      childOut = fromChild[0];
      modem.SetDataFd(childOut, childIn);
    };
    modem.OnHangup = [&] {
      if (child > 0) {
        kill(child, SIGTERM);
        // Reaps the program, also when it ended by itself, so repeated calls leave no zombies. The
        // loop stands still until it is gone.
        waitpid(child, nullptr, 0);
        child = -1;
      }
      if (childIn >= 0) close(childIn);
      if (childOut >= 0) close(childOut);
      childIn = childOut = -1;
      modem.SetDataFd(-1, -1);
    };
  }

  auto end = Clock::now() + std::chrono::seconds(opt.seconds);
  char buf[4096];
  // The far end's bytes that may go on the line now (--cps), refilled with time.
  double allowance = 0;
  // Limits what idle time can save up to a twentieth of a second, but at least 64 bytes: 1440 cps
  // gives 72, 300 cps gives 64.
  const double burst = std::max(64.0, opt.cps / 20.0);
  auto refilled = Clock::now();
  for (;;) {
    if (opt.seconds > 0 && Clock::now() >= end) break;
    pollfd fds[2] = {{line, POLLIN, 0}, {-1, POLLIN, 0}};
    int farFd = opt.dataPty ? data : childOut;
    int timeout = modem.Timeout();
    std::size_t farMax = sizeof buf;
    if (opt.cps > 0) {
      const auto now = Clock::now();
      allowance = std::min(burst, allowance + std::chrono::duration<double>(now - refilled).count() * opt.cps);
      refilled = now;
      // Only whole bytes are read and the fraction carries over: 10 ms at 1440 cps earns 14.4, so
      // 14 may go and 0.4 remains.
      farMax = std::min(farMax, static_cast<std::size_t>(allowance));
      // Sleeps until one whole byte is earned: at 10 cps with 0.25 saved that is 75 ms, plus 1 for
      // rounding.
      if (farMax == 0) timeout = std::min(timeout, static_cast<int>(1000.0 * (1 - allowance) / opt.cps) + 1);
    }
    // poll ignores a negative descriptor, so while offline, escaped or out of allowance the far
    // side's bytes wait unread in the kernel.
    if (modem.OnlineNow() && farFd >= 0 && farMax > 0) fds[1].fd = farFd;
    int n = poll(fds, 2, timeout);
    // After EINTR the revents fields are still zero from their initialisation, so the reads are
    // skipped and Tick still runs.
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      ssize_t r = read(line, buf, sizeof buf);
      if (r > 0) modem.FromLine(buf, static_cast<std::size_t>(r));
    }
    // The descriptor is still open here: it is polled only while online, and in that state
    // FromLine just passes data and cannot hang up.
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t r = read(fds[1].fd, buf, farMax);
      if (r > 0) {
        allowance -= static_cast<double>(r);
        modem.FromData(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR && !opt.dataPty)) {
        modem.CarrierLost();  // the far program ended
      }
    }
    // Runs after the reads, so a byte that has just arrived still counts against the guard time
    // before an escape is accepted.
    modem.Tick();
  }
  if (child > 0) kill(child, SIGTERM);
  return 0;
}
