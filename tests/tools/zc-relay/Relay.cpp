/*
 * Joins two ptys in a single thread: what arrives at one master passes through a fault schedule
 * into a queue of timed chunks and is written to the other master. One Direction object does this
 * for each way, and both refer to the same options. Each round of RunRelay makes the delayed
 * reads, writes what is due, checks for a cut, and then sleeps in ppoll until a descriptor is
 * ready or the earliest deadline comes. A cut in either direction ends the relaying in both, after
 * which input is thrown away or the ptys are closed.
 */
#include "tests/tools/zc-relay/Relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "tests/tools/RawPty.h"

namespace zc::relay {
namespace {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// The handler does no more than set this flag. The loop in RunRelay tests it at the top of each
// round, after ppoll has been interrupted.
volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Bytes waiting for their time. pos counts those already written, so after a short write the chunk
// stays at the front of the queue and goes on from there.
struct Chunk {
  Time due;
  bool stallBefore = false;
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
};

struct Pair {
  int master = -1, slave = -1;
  std::string path;
};

// Our slave stays open so the master never sees a hang-up when a peer
// closes its side.
bool openPair(Pair& p) {
  p.slave = zc::tools::OpenRawPty(p.master, p.path);
  return p.slave >= 0;
}

// One way through the relay. queued_ is the number of bytes in queue_ not yet written: readSome
// raises it, writeDue lowers it, and wantsRead compares it with cap_ to hold back a fast sender.
// The options are kept by reference and must outlive the object.
class Direction {
 public:
  Direction(const char* name, int in, int out, bool faulted, const RelayOptions& o, std::uint64_t seed)
      : name_(name), in_(in), out_(out), faulted_(faulted), o_(o),
        sched_(faulted ? o.rates : FaultRates{}, seed) {
    if (o.cps > 0) {
      // At 11520 characters per second a burst is 115.2 bytes. The floor of 1 keeps slow lines
      // going: at 50 per second a hundredth would be half a byte, and no whole byte could ever be
      // paid for.
      burst_ = std::max(1.0, o.cps / 100);  // ~10 ms of line time per write
      // Room for the bytes under way during the latency, plus 50 ms of line time and 256 bytes.
      // With 11520 per second and 100 ms that is 1152 + 576 + 256 = 1984.
      cap_ = static_cast<std::size_t>(o.cps * o.latencyMs / 1000 + o.cps / 20) + 256;
    } else {
      cap_ = 4u << 20;
    }
    lastCredit_ = Clock::now();
  }

  int in() const { return in_; }
  int out() const { return out_; }
  // The cap is tested before a read and does not limit its size, so one read may take the queue
  // past it.
  bool wantsRead() const { return !cutPending_ && queued_ < cap_; }
  // With a read delay: bytes seen waiting are read only once readAt has come.
  std::optional<Time> readAt;
  bool wantsWrite() const { return writeBlocked_; }
  // A cut waits for the queue to empty, so the bytes before it still arrive with their latency and
  // throttling.
  bool cutDue() const { return cutPending_ && queue_.empty(); }
  std::uint64_t passed() const { return passed_; }
  std::uint64_t faults() const { return faults_; }

  // Reads what the input side holds; false when nothing was there.
  bool readSome(std::FILE* log) {
    std::uint8_t buf[65536];
    const ssize_t n = ::read(in_, buf, sizeof buf);
    if (n <= 0) return false;
    std::size_t len = static_cast<std::size_t>(n);
    // Keeps only the bytes before the cut. With cutAfter 1000, 900 bytes read so far and 300 new
    // ones, 100 go on and 200 are lost. A read that ends exactly at the mark cuts as well.
    if (faulted_ && o_.cutAfter != UINT64_MAX && readOffset_ + len >= o_.cutAfter) {
      len = static_cast<std::size_t>(o_.cutAfter - readOffset_);
      cutPending_ = true;
      if (log) std::fprintf(log, "%s cut %llu\n", name_, static_cast<unsigned long long>(o_.cutAfter));
    }
    readOffset_ += len;
    // All bytes of one read share a due time. The latency is fixed and the clock steady, so due
    // times never fall along the queue and writeDue needs to look only at its front.
    const Time due = Clock::now() + std::chrono::milliseconds(o_.latencyMs);
    // Must be empty here, because apply appends to the last piece it finds.
    pieces_.clear();
    sched_.apply(buf, len, pieces_, [&](FaultKind k, std::uint64_t at) {
      ++faults_;
      if (log) std::fprintf(log, "%s %s %llu\n", name_, FaultName(k), static_cast<unsigned long long>(at));
    });
    for (auto& p : pieces_) {
      // A piece is empty when each of its bytes was dropped, or when a stall falls on the first
      // byte of the read.
      if (p.bytes.empty() && !p.stallBefore) continue;
      queued_ += p.bytes.size();
      queue_.push_back(Chunk{due, p.stallBefore, std::move(p.bytes), 0});
    }
    return true;
  }

  // Writes what is due; returns when the next write may be possible (or
  // nullopt when it waits only for input or for the output to drain).
  std::optional<Time> writeDue() {
    writeBlocked_ = false;
    while (!queue_.empty()) {
      Chunk& c = queue_.front();
      const Time now = Clock::now();
      if (now < c.due) return c.due;
      // The stall starts when its chunk is due at the front, not when it was read. Clearing the
      // flag keeps the next call from starting it again, while stallUntil_ goes on holding the
      // line.
      if (c.stallBefore) {
        c.stallBefore = false;
        stallUntil_ = now + std::chrono::milliseconds(o_.stallMs);
      }
      if (now < stallUntil_) return stallUntil_;
      std::size_t want = c.bytes.size() - c.pos;
      if (want == 0) { queue_.pop_front(); continue; }
      if (o_.cps > 0) {
        // Credit grows with the time passed and stops at one burst, so an idle line cannot save up
        // for a flood. At 11520 per second, 5 ms earn 57.6; a chunk of 200 bytes needs 115.2 and
        // so waits another 5 ms.
        credit_ = std::min(burst_, credit_ + std::chrono::duration<double>(now - lastCredit_).count() * o_.cps);
        lastCredit_ = now;
        const double need = std::min<double>(static_cast<double>(want), burst_);
        if (credit_ < need)
          return now + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>((need - credit_) / o_.cps));
        // Rounding down leaves at least 1, since both the bytes wanted and the burst are at least
        // 1.
        want = std::min<std::size_t>(want, static_cast<std::size_t>(credit_));
      }
      const ssize_t n = ::write(out_, c.bytes.data() + c.pos, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        writeBlocked_ = true;  // the far side is not reading: wait for room
        return std::nullopt;
      }
      c.pos += static_cast<std::size_t>(n);
      queued_ -= static_cast<std::size_t>(n);
      passed_ += static_cast<std::uint64_t>(n);
      // Only what was really written is charged, so a short write keeps the rest of its credit.
      if (o_.cps > 0) credit_ -= static_cast<double>(n);
      if (c.pos == c.bytes.size()) queue_.pop_front();
    }
    return std::nullopt;
  }

 private:
  const char* name_;
  int in_, out_;
  bool faulted_;
  const RelayOptions& o_;
  FaultSchedule sched_;
  std::vector<Piece> pieces_;
  std::deque<Chunk> queue_;
  std::size_t queued_ = 0, cap_ = 0;
  double credit_ = 0, burst_ = 0;
  Time lastCredit_;
  Time stallUntil_{};
  bool writeBlocked_ = false, cutPending_ = false;
  std::uint64_t readOffset_ = 0, passed_ = 0, faults_ = 0;
};

// Drains whatever a dead line's peers still write, so they never block.
void discard(int fd) {
  std::uint8_t buf[65536];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

timespec toTimespec(Clock::duration d) {
  // A deadline may pass before ppoll is called. A negative timeout would be refused as invalid,
  // whereas zero makes ppoll return at once.
  if (d < Clock::duration::zero()) d = Clock::duration::zero();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

void makeLink(const std::string& link, const std::string& target) {
  if (link.empty()) return;
  struct stat st {};
  // Only an old symbolic link is replaced. Anything else at that path stays, symlink then fails,
  // and the relay runs on without the link.
  if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0)
    std::fprintf(stderr, "zc-relay: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
}

}  // namespace

int RunRelay(const RelayOptions& o) {
  Pair a, b;
  if (!openPair(a) || !openPair(b)) {
    std::fprintf(stderr, "zc-relay: openpty: %s\n", std::strerror(errno));
    return 1;
  }
  makeLink(o.linkA, a.path);
  makeLink(o.linkB, b.path);
  std::FILE* log = nullptr;
  if (!o.logPath.empty()) {
    log = std::fopen(o.logPath.c_str(), "w");
    if (!log) {
      std::fprintf(stderr, "zc-relay: cannot write %s: %s\n", o.logPath.c_str(), std::strerror(errno));
      return 1;
    }
    std::setvbuf(log, nullptr, _IOLBF, 0);
  }

  // Signals are blocked except inside ppoll, so a stop is never missed.
  sigset_t block, waitMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGHUP);
  // waitMask receives the mask from before. With the three signals taken out, ppoll lets them in
  // and keeps whatever else the caller had blocked.
  sigprocmask(SIG_BLOCK, &block, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGHUP);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("%s\n%s\n", a.path.c_str(), b.path.c_str());
  // Into a pipe stdout is fully buffered, so without the flush a program waiting for the paths
  // would not get them.
  std::fflush(stdout);

  // Each direction draws from its own stream of the seed.
  Direction ab("a>b", a.master, b.master, o.faulted != Faulted::BtoA, o, o.seed * 2 + 1);
  // Seed 1 gives 3 and 4, seed 2 gives 5 and 6, so neighbouring seeds share no stream. A direction
  // is faulted unless the option names the other one.
  Direction ba("b>a", b.master, a.master, o.faulted != Faulted::AtoB, o, o.seed * 2 + 2);
  Direction* dirs[2] = {&ab, &ba};

  const Time end = o.seconds > 0 ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(o.seconds))
                                 : Time::max();
  bool cut = false;
  while (!gStop) {
    const Time now = Clock::now();
    if (now >= end) break;
    std::optional<Time> wake;
    if (end != Time::max()) wake = end;
    pollfd fds[2] = {{a.master, 0, 0}, {b.master, 0, 0}};
    if (cut) {
      fds[0].events = fds[1].events = POLLIN;
    } else {
      for (Direction* d : dirs) {
        // Delayed reads first, so what they queue is written in this round.
        if (!d->readAt || !d->wantsRead()) continue;
        if (now >= *d->readAt) {
          d->readAt.reset();
          d->readSome(log);
        } else {
          wake = wake ? std::min(*wake, *d->readAt) : *d->readAt;
        }
      }
      for (Direction* d : dirs) {
        if (auto t = d->writeDue()) wake = wake ? std::min(*wake, *t) : *t;
        // One finished cut stops both directions: what the other still has queued is not written
        // any more.
        if (d->cutDue()) cut = true;
      }
      if (cut) {
        if (o.hangup) {
          close(a.master); close(a.slave); close(b.master); close(b.slave);
          a.master = b.master = -1;
          // A hung-up line stays dead until the relay is stopped.
          fds[0].fd = fds[1].fd = -1;
        }
        continue;
      }
      for (Direction* d : dirs) {
        // Each master is the input of one direction and the output of the other, so both add their
        // events to the same entry.
        pollfd& in = d->in() == a.master ? fds[0] : fds[1];
        pollfd& out = d->out() == a.master ? fds[0] : fds[1];
        // While a read delay runs, POLLIN is left out. The bytes are still waiting, and ppoll
        // would return at once again and again until readAt.
        if (d->wantsRead() && !d->readAt) in.events |= POLLIN;
        if (d->wantsWrite()) out.events |= POLLOUT;
      }
    }
    // Negative descriptors are ignored by ppoll, so after a hang-up only a signal or the time
    // limit wakes the loop.
    if (a.master < 0) fds[0].fd = fds[1].fd = -1;
    timespec ts{};
    timespec* tsp = nullptr;
    if (wake) {
      ts = toTimespec(*wake - Clock::now());
      tsp = &ts;
    }
    const int r = ppoll(fds, 2, tsp, &waitMask);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "zc-relay: poll: %s\n", std::strerror(errno));
      break;
    }
    if (cut) {
      for (auto& f : fds)
        if (f.fd >= 0 && (f.revents & POLLIN)) discard(f.fd);
      continue;
    }
    for (Direction* d : dirs) {
      const pollfd& in = d->in() == a.master ? fds[0] : fds[1];
      if (!(in.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Seeing the bytes only sets the time. The read itself happens at the top of a later round,
      // which readAt wakes.
      if (o.readDelayMs > 0) d->readAt = Clock::now() + std::chrono::milliseconds(o.readDelayMs);
      else d->readSome(log);
    }
  }

  std::fprintf(stderr, "zc-relay: a>b %llu bytes, b>a %llu bytes, %llu faults%s\n",
               static_cast<unsigned long long>(ab.passed()), static_cast<unsigned long long>(ba.passed()),
               static_cast<unsigned long long>(ab.faults() + ba.faults()), cut ? ", line cut" : "");
  if (!o.linkA.empty()) unlink(o.linkA.c_str());
  if (!o.linkB.empty()) unlink(o.linkB.c_str());
  if (log) std::fclose(log);
  return 0;
}

}  // namespace zc::relay
