/*
 * Plays the modem on a thread of its own, which polls the pty master together with an eventfd.
 * Bytes from the caller are recorded first, then gathered into command lines and answered, unless
 * the modem is silent or already online. The eventfd carries orders from the test's thread: 2
 * closes the line and 1 ends the thread, which the destructor joins before the members go.
 */
#include "tests/tapi/FakeModem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

namespace {
// Dial outcomes by number.
std::string Outcome(const std::string& number) {
  if (number == "5551") return "CONNECT 33600";
  if (number == "5552") return "BUSY";
  if (number == "5553") return "NO CARRIER";
  if (number == "5554") return "NO DIALTONE";
  return "CONNECT";
}
}  // namespace

FakeModem::FakeModem() : mutex_(new std::mutex) {
  termios t{};
  ::tcgetattr(pty_.master, &t);
  ::cfsetspeed(&t, B115200);
  ::tcsetattr(pty_.master, TCSANOW, &t);
  pty_.CloseSlave();  // the line library opens it by path
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

FakeModem::~FakeModem() {
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  delete mutex_;
}

// Only asks for the hang-up: Run closes the master itself, so this may return before the line is
// down.
void FakeModem::HangUpRemote() {
  std::uint64_t one = 2;
  (void)!::write(wake_, &one, sizeof one);
}

void FakeModem::Say(const std::string& text) { (void)!::write(pty_.master, text.data(), text.size()); }

std::string FakeModem::Received() {
  std::lock_guard<std::mutex> lock(*mutex_);
  return received_;
}

void FakeModem::Run() {
  std::string line;
  for (;;) {
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents & POLLIN) {
      std::uint64_t v = 0;
      (void)!::read(wake_, &v, sizeof v);
      if (v == 2) {
        // The descriptor becomes -1, which poll ignores, so the thread then sleeps until the next
        // order.
        pty_.CloseMaster();
        continue;
      }
      return;
    }
    if (pty_.master < 0) continue;
    char buf[512];
    ssize_t n = ::read(pty_.master, buf, sizeof buf);
    if (n <= 0) {
      // No one has the slave open (yet): wait for the next event.
      ::poll(p + 1, 1, 20);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      received_.append(buf, static_cast<std::size_t>(n));
    }
    // Once online, bytes are call data and not commands; they were recorded above, so Received()
    // still shows them.
    if (online_ || silent_) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\r') {
        // The line is kept across reads, so a command that arrives in pieces is answered once, at
        // its carriage return.
        line += buf[i];
        continue;
      }
      std::string reply = "OK";
      if (line.rfind("ATD", 0) == 0) {
        // "ATDT5551" has T at index 3, so the number starts at 4; in "ATD5551" it starts at 3.
        std::string number = line.substr(line.size() > 3 && (line[3] == 'T' || line[3] == 'P') ? 4 : 3);
        reply = Outcome(number);
        online_ = reply.rfind("CONNECT", 0) == 0;
      }
      line.clear();
      std::string out = "\r\n" + reply + "\r\n";
      (void)!::write(pty_.master, out.data(), out.size());
    }
  }
}
