// The native device layer (the one the system calls the Win32 layer): a tty
// opened exclusively, configured through termios, modem lines and line-error
// counters through ioctls. A pseudo-terminal has no modem lines: there CTS,
// DSR and DCD read as on and no line errors are seen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <linux/serial.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "connection/port/BaudRate.h"
#include "connection/port/DeviceLayer.h"
#include "connection/port/DeviceMap.h"
#include "connection/port/PortRecord.h"
#include "connection/ZcErrors.h"
#include "platform/ErrnoMap.h"

namespace zc {

namespace {

using Clock = std::chrono::steady_clock;

struct TNativeDev {
  int Fd = -1;
  std::mutex Mu;
  TDcb Shadow;  // what termios cannot hold (DTR/RTS control, limits, DSR flow)
  bool NoModemIoctl = false;
  bool NoIcount = false;
  bool HungUp = false;  // the device reported a hang-up: it will not come back
  std::uint8_t EventLines = 0;       // modem lines at the last event check
  serial_icounter_struct EventCount{};  // counters at the last event check
  serial_icounter_struct ErrorCount{};  // counters at the last GetCommError
  Clock::time_point LastLineCheck{};
  std::uint32_t CharsPerSec = 960;  // at the line's speed
  // A pty holds no output of its own: a write lands in the far side's
  // input at once, and a flush of the output throws that away. Once drained,
  // what was written is the far side's, and a flush (the one closing does)
  // leaves it alone.
  bool Pty = false;
  bool PtyWritten = false;  // since the last flush or drain
  // The kernel applies the termios calls of a pty's master to the slave: a
  // program there that sets up its own end (sz turns on XON/XOFF) changes
  // ours, and the tty then takes every received byte through its slow
  // per-character path. A slave this layer opened keeps the settings the
  // port gave it; reads put them back when they find them changed.
  bool KeepOwn = false;
  termios Own{};
  std::uint32_t OwnBaud = 0;
  Clock::time_point LastOwnCheck{};
  // A second, blocking description of the same device (opened by path
  // only), for writes that wait for room in the kernel (WriteWithin).
  int WriteFd = -1;
  // The comm-event wait (its thread only): the device edge-triggered, so
  // that bytes already reported wake nobody while the dispatch thread reads
  // them, and the comm-event thread waits for the next ones at once.
  int Epoll = -1;
  bool EpollDevice = false;  // the device is in it
  int EpollWake = -1;        // the wake descriptor in it
  bool RxReported = false;  // the last wait watched the received bytes
};

std::mutex gListMu;
std::map<int, std::shared_ptr<TNativeDev>> gDevs;

std::shared_ptr<TNativeDev> Find(int dev) {
  std::lock_guard<std::mutex> g(gListMu);
  auto it = gDevs.find(dev);
  return it == gDevs.end() ? nullptr : it->second;
}

std::shared_ptr<TNativeDev> Remove(int dev) {
  std::lock_guard<std::mutex> g(gListMu);
  auto it = gDevs.find(dev);
  if (it == gDevs.end()) return nullptr;
  auto d = it->second;
  gDevs.erase(it);
  return d;
}

}  // namespace

bool DeviceOpenHere(const std::string& path) {
  struct stat want {};
  if (::stat(path.c_str(), &want) != 0 || !S_ISCHR(want.st_mode)) return false;
  std::lock_guard<std::mutex> g(gListMu);
  for (const auto& [fd, d] : gDevs) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == want.st_rdev) return true;
  }
  return false;
}

namespace {

bool ReadIcount(TNativeDev& d, serial_icounter_struct& c) {
  if (d.NoIcount) return false;
  if (::ioctl(d.Fd, TIOCGICOUNT, &c) != 0) {
    d.NoIcount = true;
    return false;
  }
  return true;
}

bool DeviceGoneErrno(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

std::uint8_t ModemBits(TNativeDev& d) {
  int s = 0;
  if (d.HungUp) return msCtsOn | msDsrOn | msLineGone;
  if (d.NoModemIoctl || ::ioctl(d.Fd, TIOCMGET, &s) != 0) {
    if (!d.NoModemIoctl && DeviceGoneErrno(errno)) {
      d.HungUp = true;
      return msCtsOn | msDsrOn | msLineGone;
    }
    d.NoModemIoctl = true;
    return msCtsOn | msDsrOn | msDcdOn;
  }
  std::uint8_t b = 0;
  if (s & TIOCM_CTS) b |= msCtsOn;
  if (s & TIOCM_DSR) b |= msDsrOn;
  if (s & TIOCM_RNG) b |= msRingOn;
  if (s & TIOCM_CAR) b |= msDcdOn;
  return b;
}

void SetLine(int fd, int bit, bool on) { ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit); }

bool IsPty(int fd) {
  unsigned n = 0;
  if (::ioctl(fd, TIOCGPTN, &n) == 0) return true;  // a master
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned major = ::major(st.st_rdev);
  return major >= 136 && major <= 143;  // the slaves
}

// Characters a second at the line's speed and its bits per character.
std::uint32_t CharRate(int fd) {
  termios t{};
  std::uint32_t baud = detail::GetTtyBaud(fd);
  if (baud == 0 || ::tcgetattr(fd, &t) != 0) return 960;
  std::uint32_t data = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: break;
  }
  const std::uint32_t bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
  return std::max<std::uint32_t>(1, baud / bits);
}

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Notes the settings just given to a slave this layer keeps (under d.Mu).
void RecordOwn(TNativeDev& d) {
  if (!d.KeepOwn) return;
  termios t{};
  if (::tcgetattr(d.Fd, &t) != 0) return;
  d.Own = t;
  d.OwnBaud = detail::GetTtyBaud(d.Fd);
  d.LastOwnCheck = Clock::now();
}

// Puts the port's settings back when the far end has changed them; looked
// at every few ms, not at every read.
void KeepOwnSettings(TNativeDev& d) {
  std::lock_guard<std::mutex> g(d.Mu);
  if (!d.KeepOwn) return;
  const auto now = Clock::now();
  if (now - d.LastOwnCheck < std::chrono::milliseconds(10)) return;
  d.LastOwnCheck = now;
  termios t{};
  if (::tcgetattr(d.Fd, &t) != 0 || SameTermios(t, d.Own)) return;
  ::tcsetattr(d.Fd, TCSANOW, &d.Own);
  if (d.OwnBaud && detail::GetTtyBaud(d.Fd) != d.OwnBaud) detail::SetTtyBaud(d.Fd, d.OwnBaud);
}

void NoteWritten(int dev, int n) {
  if (n <= 0) return;
  auto d = Find(dev);
  if (!d || !d->Pty) return;
  std::lock_guard<std::mutex> g(d->Mu);
  d->PtyWritten = true;
}

std::shared_ptr<TNativeDev> AddRecord(int fd) {
  auto d = std::make_shared<TNativeDev>();
  d->Fd = fd;
  d->Shadow.Flags = dcbBinary | dcbDtrEnable | dcbRtsEnable;
  d->Shadow.XonLim = 2048;
  d->Shadow.XoffLim = 512;
  d->EventLines = ModemBits(*d);
  ReadIcount(*d, d->EventCount);
  d->ErrorCount = d->EventCount;
  d->Pty = IsPty(fd);
  d->CharsPerSec = CharRate(fd);
  std::lock_guard<std::mutex> g(gListMu);
  gDevs[fd] = d;
  return d;
}

int Fail(int err) {
  SetLastDeviceError(platform::MapErrno(err));
  return -1;
}

// ---- comm entries ----

// Reads never block (the descriptor is non-blocking). VMIN 1 rather than 0:
// with 0 the tty hands a reader whatever little it holds at that instant,
// and a stream arrives in several times as many reads.
void SetReadTimes(termios& t) {
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

int NOpenComm(const char* name, std::uint16_t, std::uint16_t) {
  std::string path = ResolveDeviceName(name ? name : "");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  if (!S_ISCHR(st.st_mode)) return Fail(ENODEV);  // only character devices
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  termios t{};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::tcgetattr(fd, &t) != 0) {
    ::close(fd);
    return Fail(ENODEV);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Fail(EBUSY);
  }
  // Before TIOCEXCL, which would refuse it. Opened without waiting for a
  // carrier, then made blocking (the flag is this description's alone).
  int writeFd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writeFd >= 0) {
    struct stat ws {};
    const int fl = ::fcntl(writeFd, F_GETFL);
    if (::fstat(writeFd, &ws) != 0 || ws.st_rdev != st.st_rdev || fl < 0 ||
        ::fcntl(writeFd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      ::close(writeFd);
      writeFd = -1;
    }
  }
  ::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | HUPCL;
  SetReadTimes(t);
  ::tcsetattr(fd, TCSANOW, &t);
  auto d = AddRecord(fd);
  std::lock_guard<std::mutex> g(d->Mu);
  d->KeepOwn = d->Pty;
  d->WriteFd = writeFd;
  RecordOwn(*d);
  return fd;
}

int NCloseComm(int dev) {
  auto d = Remove(dev);
  if (!d) return -1;
  ::ioctl(dev, TIOCNXCL);
  // The writing description goes first: the last close is the one that
  // drops the lines (HUPCL), as before.
  if (d->WriteFd >= 0) ::close(d->WriteFd);
  if (d->Epoll >= 0) ::close(d->Epoll);
  return ::close(dev) == 0 ? 0 : -1;
}

int NBuildCommDCB(const char* def, TDcb* dcb) {
  // "baud,parity,data,stop", e.g. "9600,n,8,1".
  unsigned baud = 0, data = 0, stop = 0;
  char parity = 0;
  if (!def || !dcb || std::sscanf(def, "%u,%c,%u,%u", &baud, &parity, &data, &stop) != 4) return -1;
  const char* codes = "noems";
  const char* p = std::strchr(codes, parity | 0x20);
  if (!p || *p == 0 || data < 5 || data > 8 || (stop != 1 && stop != 2)) return -1;
  dcb->BaudRate = baud;
  dcb->Parity = static_cast<std::uint8_t>(p - codes);
  dcb->ByteSize = static_cast<std::uint8_t>(data);
  dcb->StopBits = stop == 1 ? 0 : 2;
  return 0;
}

int NClearCommBreak(int dev) { return ::ioctl(dev, TIOCCBRK) == 0 ? 0 : -1; }
int NSetCommBreak(int dev) { return ::ioctl(dev, TIOCSBRK) == 0 ? 0 : -1; }

int NEscapeCommFunction(int dev, int func) {
  switch (func) {
    case escSetDtr: SetLine(dev, TIOCM_DTR, true); break;
    case escClrDtr: SetLine(dev, TIOCM_DTR, false); break;
    case escSetRts: SetLine(dev, TIOCM_RTS, true); break;
    case escClrRts: SetLine(dev, TIOCM_RTS, false); break;
    case escSetBreak: ::ioctl(dev, TIOCSBRK); break;
    case escClrBreak: ::ioctl(dev, TIOCCBRK); break;
    case escSetXoff: ::tcflow(dev, TCOOFF); break;
    case escSetXon: ::tcflow(dev, TCOON); break;
    default: break;
  }
  return 0;
}

int NFlushComm(int dev, int queue) {
  if (queue == 0) {
    detail::FlushOutputRing(dev, NOpenComm);
    if (auto d = Find(dev)) {
      std::lock_guard<std::mutex> g(d->Mu);
      const bool written = d->PtyWritten;
      d->PtyWritten = false;
      if (d->Pty && !written) return 0;
    }
    return ::tcflush(dev, TCOFLUSH) == 0 ? 0 : platform::MapErrno(errno);
  }
  return ::tcflush(dev, TCIFLUSH) == 0 ? 0 : platform::MapErrno(errno);
}

int NGetCommError(int dev, TComStat* stat) {
  auto d = Find(dev);
  if (!d) return -103;
  int bits = 0;
  {
    std::lock_guard<std::mutex> g(d->Mu);
    serial_icounter_struct c{};
    if (ReadIcount(*d, c)) {
      if (c.buf_overrun != d->ErrorCount.buf_overrun) bits |= ceRxOver;
      if (c.overrun != d->ErrorCount.overrun) bits |= ceOverrun;
      if (c.parity != d->ErrorCount.parity) bits |= ceParity;
      if (c.frame != d->ErrorCount.frame) bits |= ceFrame;
      if (c.brk != d->ErrorCount.brk) bits |= ceBreak;
      d->ErrorCount = c;
    }
  }
  if (stat) {
    int n = 0;
    stat->Flags = 0;
    stat->InQue = ::ioctl(dev, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::uint32_t>(n) : 0;
    n = 0;
    stat->OutQue = ::ioctl(dev, TIOCOUTQ, &n) == 0 && n > 0 ? static_cast<std::uint32_t>(n) : 0;
  }
  return bits;
}

int NGetCommEventMask(int, int) { return 0; }
int NSetCommEventMask(int, std::uint16_t) { return 0; }

int NGetCommState(int dev, TDcb* dcb) {
  auto d = Find(dev);
  termios t{};
  if (!d || !dcb || ::tcgetattr(dev, &t) != 0) return -1;
  std::lock_guard<std::mutex> g(d->Mu);
  TDcb r = d->Shadow;
  r.DCBlength = sizeof(TDcb);
  std::uint32_t baud = detail::GetTtyBaud(dev);
  if (baud) r.BaudRate = baud;
  switch (t.c_cflag & CSIZE) {
    case CS5: r.ByteSize = 5; break;
    case CS6: r.ByteSize = 6; break;
    case CS7: r.ByteSize = 7; break;
    default: r.ByteSize = 8; break;
  }
  if (!(t.c_cflag & PARENB)) r.Parity = pNone;
  else if (t.c_cflag & CMSPAR) r.Parity = (t.c_cflag & PARODD) ? pMark : pSpace;
  else r.Parity = (t.c_cflag & PARODD) ? pOdd : pEven;
  if (!(t.c_cflag & CSTOPB)) r.StopBits = 0;
  else if (r.StopBits == 0) r.StopBits = 2;
  bool crtscts = (t.c_cflag & CRTSCTS) != 0;
  bool shadowHw = (r.Flags & dcbOutxCtsFlow) || (r.Flags & dcbRtsControlMask) == dcbRtsHandshake;
  if (crtscts != shadowHw) {
    r.Flags &= ~(dcbOutxCtsFlow | dcbRtsControlMask);
    r.Flags |= crtscts ? (dcbOutxCtsFlow | dcbRtsHandshake) : dcbRtsEnable;
  }
  r.Flags = (t.c_iflag & IXON) ? (r.Flags | dcbOutX) : (r.Flags & ~dcbOutX);
  r.Flags = (t.c_iflag & IXOFF) ? (r.Flags | dcbInX) : (r.Flags & ~dcbInX);
  r.XonChar = static_cast<char>(t.c_cc[VSTART]);
  r.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
  *dcb = r;
  return 0;
}

int NSetCommState(int dev, const TDcb* dcb) {
  auto d = Find(dev);
  termios t{};
  if (!d || !dcb || ::tcgetattr(dev, &t) != 0) return -1;
  if (dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > pSpace || dcb->StopBits > 2)
    return -1;
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | HUPCL;
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= sizes[dcb->ByteSize - 5];
  switch (dcb->Parity) {
    case pOdd: t.c_cflag |= PARENB | PARODD; break;
    case pEven: t.c_cflag |= PARENB; break;
    case pMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case pSpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (dcb->StopBits != 0) t.c_cflag |= CSTOPB;  // with 5 data bits the driver makes it 1.5
  bool rtsFlow = (dcb->Flags & dcbRtsControlMask) == dcbRtsHandshake;
  // The tty has one switch for both directions of RTS/CTS flow.
  if ((dcb->Flags & dcbOutxCtsFlow) || rtsFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (dcb->Flags & dcbOutX) t.c_iflag |= IXON;
  if (dcb->Flags & dcbInX) t.c_iflag |= IXOFF;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
  SetReadTimes(t);
  {
    // Under the lock: a read must not put back the settings being replaced.
    std::lock_guard<std::mutex> g(d->Mu);
    if (::tcsetattr(dev, TCSANOW, &t) != 0) return -1;
    const bool baudSet = detail::GetTtyBaud(dev) == dcb->BaudRate || detail::SetTtyBaud(dev, dcb->BaudRate);
    RecordOwn(*d);
    if (!baudSet) return -1;
  }
  // DTR has no handshake on this platform: a handshaking DTR is kept raised.
  SetLine(dev, TIOCM_DTR, (dcb->Flags & dcbDtrControlMask) != 0);
  if (!rtsFlow) SetLine(dev, TIOCM_RTS, (dcb->Flags & dcbRtsControlMask) != 0);
  const std::uint32_t rate = CharRate(dev);
  std::lock_guard<std::mutex> g(d->Mu);
  d->Shadow = *dcb;
  d->CharsPerSec = rate;
  return 0;
}

int NReadComm(int dev, void* buf, int count) {
  if (count <= 0) return 0;
  if (auto d = Find(dev)) KeepOwnSettings(*d);
  ssize_t n;
  do n = ::read(dev, buf, static_cast<std::size_t>(count));
  while (n < 0 && errno == EINTR);
  if (n < 0 && DeviceGoneErrno(errno)) {
    if (auto d = Find(dev)) {
      std::lock_guard<std::mutex> g(d->Mu);
      d->HungUp = true;
    }
  }
  if (n < 0) return errno == EBADF ? -103 : 0;
  return static_cast<int>(n);
}

int NTransmitCommChar(int dev, char c) {
  if (::write(dev, &c, 1) != 1) return -1;
  NoteWritten(dev, 1);
  return 0;
}
int NUngetCommChar(int, char) { return ecNotSupported; }
// One non-blocking write: what the device takes now (0 when it is full).
int WriteNow(int dev, const void* buf, int count) {
  ssize_t n;
  do n = ::write(dev, buf, static_cast<std::size_t>(count));
  while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  NoteWritten(dev, static_cast<int>(n));
  return static_cast<int>(n);
}

int PollRetry(pollfd* fds, nfds_t n, int timeoutMs);

// Room to write within ms; false on a time-out or a line that is gone.
bool WaitWritable(int dev, int ms) {
  pollfd f{dev, POLLOUT, 0};
  return PollRetry(&f, 1, ms) > 0 && (f.revents & POLLOUT) && !(f.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// Ends a blocking write of this thread after a while: a timer that sends
// the thread a signal whose handler does nothing and does not restart the
// call, so the write returns with what the device took by then. It repeats
// until disarmed, in case the first one comes before the write has begun.
int WriteAlarmSignal() { return SIGRTMAX - 3; }

void IgnoreAlarm(int) {}

bool AlarmHandlerSet() {
  static const bool ok = [] {
    struct sigaction old {};
    // Not if the program has its own use for the signal.
    if (::sigaction(WriteAlarmSignal(), nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return false;
    struct sigaction sa {};
    sa.sa_handler = IgnoreAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the point is to end the write
    return ::sigaction(WriteAlarmSignal(), &sa, nullptr) == 0;
  }();
  return ok;
}

class TWriteAlarm {
 public:
  TWriteAlarm() {
    sigset_t mask;
    // A thread that blocks the signal would never have its write ended.
    if (!AlarmHandlerSet() || ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0 ||
        sigismember(&mask, WriteAlarmSignal()))
      return;
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = WriteAlarmSignal();
    ev._sigev_un._tid = ::gettid();
    ok_ = ::timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
  }
  ~TWriteAlarm() {
    if (ok_) ::timer_delete(timer_);
  }
  TWriteAlarm(const TWriteAlarm&) = delete;
  TWriteAlarm& operator=(const TWriteAlarm&) = delete;

  bool Arm(int ms) {
    itimerspec t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_nsec = (ms % 1000) * 1000000L;
    t.it_interval = t.it_value;
    return ok_ && ::timer_settime(timer_, 0, &t, nullptr) == 0;
  }
  void Disarm() {
    itimerspec t{};
    ::timer_settime(timer_, 0, &t, nullptr);
  }

 private:
  timer_t timer_{};
  bool ok_ = false;
};

// Waits up to about ms for room and writes what the device takes by then
// (0 when none came). On a device opened by path the wait is the kernel's,
// in a blocking write: it takes the bytes as the far end makes room, with
// no trip back here for every wake-up, and a pty reader at the far end
// then has less to do for each read. Otherwise a poll, then a write.
int WriteWithin(int dev, const void* buf, int count, int ms) {
  auto d = Find(dev);
  if (d && d->WriteFd >= 0 && ms > 0) {
    thread_local TWriteAlarm alarm;
    if (alarm.Arm(ms)) {
      ssize_t n = ::write(d->WriteFd, buf, static_cast<std::size_t>(count));
      alarm.Disarm();
      if (n <= 0) return 0;
      NoteWritten(dev, static_cast<int>(n));
      return static_cast<int>(n);
    }
  }
  return WaitWritable(dev, ms) ? WriteNow(dev, buf, count) : 0;
}

int NWriteComm(int dev, const void* buf, int count) {
  return detail::QueueOutput(dev, NOpenComm, buf, count, WriteNow, WriteWithin);
}
int NOptionHook(int dev, bool) { return dev; }

int NAttachHook(int dev, bool attach) {
  if (attach) {
    if (dev < 0) return -1;
    // Reads and writes must return at once, whatever the giver left set.
    int fl = ::fcntl(dev, F_GETFL);
    if (fl >= 0) ::fcntl(dev, F_SETFL, fl | O_NONBLOCK);
    AddRecord(dev);
    return 0;
  }
  if (Remove(dev)) ::close(dev);
  return 0;
}

bool NSetupCommHook(int dev, std::uint16_t, std::uint16_t) { return static_cast<bool>(Find(dev)); }

// ---- thread entries ----

int PollRetry(pollfd* fds, nfds_t n, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int r = ::poll(fds, n, timeoutMs);
    if (r >= 0 || errno != EINTR) return r;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeoutMs = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

std::uint16_t LineEvents(TNativeDev& d, bool force) {
  auto now = Clock::now();
  // While data streams, the lines are looked at every few ms, not at every read.
  if (!force && now - d.LastLineCheck < std::chrono::milliseconds(5)) return 0;
  d.LastLineCheck = now;
  std::uint16_t ev = 0;
  std::uint8_t bits = ModemBits(d);
  std::uint8_t diff = bits ^ d.EventLines;
  if (diff & msCtsOn) ev |= evCts;
  if (diff & msDsrOn) ev |= evDsr;
  if (diff & msDcdOn) ev |= evRlsd;
  if (diff & msRingOn) ev |= evRing;
  if ((diff & msRingOn) && !(bits & msRingOn)) ev |= evRingTe;
  d.EventLines = bits;
  serial_icounter_struct c{};
  if (ReadIcount(d, c)) {
    if (c.brk != d.EventCount.brk) ev |= evBreak;
    if (c.frame != d.EventCount.frame || c.parity != d.EventCount.parity || c.overrun != d.EventCount.overrun ||
        c.buf_overrun != d.EventCount.buf_overrun)
      ev |= evErr;
    d.EventCount = c;
  }
  return ev;
}

// The wait of NWaitCommEvent for the wake descriptor and the device's
// input, as poll() on fds[0..1] would report it; only bytes that arrived
// since the last wait make the device ready. A wait that did not watch the
// input before (the first, or after a full ring) looks at what is there.
int EdgeWait(TNativeDev& d, pollfd* fds, int timeoutMs) {
  if (d.Epoll < 0) d.Epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (d.Epoll >= 0 && !d.EpollDevice) {
    epoll_event dev{};
    dev.events = EPOLLIN | EPOLLET;
    dev.data.fd = fds[1].fd;
    d.EpollDevice = ::epoll_ctl(d.Epoll, EPOLL_CTL_ADD, fds[1].fd, &dev) == 0;
  }
  if (d.EpollDevice && d.EpollWake != fds[0].fd) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = fds[0].fd;
    if (d.EpollWake >= 0) ::epoll_ctl(d.Epoll, EPOLL_CTL_DEL, d.EpollWake, nullptr);
    d.EpollWake = ::epoll_ctl(d.Epoll, EPOLL_CTL_ADD, fds[0].fd, &wake) == 0 ? fds[0].fd : -1;
  }
  if (!d.EpollDevice || d.EpollWake != fds[0].fd) {
    d.RxReported = false;
    return PollRetry(fds, 2, timeoutMs);
  }
  if (!d.RxReported) {
    d.RxReported = true;
    // Edges from before (or while the ring was full) are gone: what is there now counts.
    int r = PollRetry(fds, 2, 0);
    if (r != 0) return r;
  }
  epoll_event got[2];
  int r;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    r = ::epoll_wait(d.Epoll, got, 2, timeoutMs);
    if (r >= 0 || errno != EINTR) break;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeoutMs = left > 0 ? static_cast<int>(left) : 0;
    }
  }
  fds[0].revents = fds[1].revents = 0;
  for (int i = 0; i < r; ++i) {
    short ev = 0;
    if (got[i].events & EPOLLIN) ev |= POLLIN;
    if (got[i].events & EPOLLHUP) ev |= POLLHUP;
    if (got[i].events & EPOLLERR) ev |= POLLERR;
    (got[i].data.fd == fds[0].fd ? fds[0] : fds[1]).revents = ev;
  }
  // A wake (room in a full ring, a stop) finds bytes that waited in the
  // device without a new edge: the next wait looks at what is there.
  if (fds[0].revents) d.RxReported = false;
  return r;
}

std::uint16_t NWaitCommEvent(int dev, std::uint16_t mask, int wakeFd, int timeoutMs) {
  auto d = Find(dev);
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {dev, POLLIN, 0}};
  nfds_t n = (d && (mask & evRxChar)) ? 2 : 1;
  bool hungUp = false;
  if (d) {
    std::lock_guard<std::mutex> g(d->Mu);
    // Without modem lines or counters (a pty) there is nothing to look at on a time-out.
    if (d->NoModemIoctl && d->NoIcount) timeoutMs = -1;
    hungUp = d->HungUp;
  }
  const bool edge = n == 2 && !hungUp;
  int r = edge ? EdgeWait(*d, fds, timeoutMs) : PollRetry(fds, n, timeoutMs);
  if (!d) return 0;
  if (!edge) d->RxReported = false;
  std::uint16_t ev = 0;
  const short re = n == 2 ? fds[1].revents : 0;
  int queued = 0;
  if ((re & POLLIN) && (!(re & (POLLHUP | POLLERR)) || (::ioctl(dev, FIONREAD, &queued) == 0 && queued > 0)))
    ev |= evRxChar;
  else if (re & (POLLHUP | POLLERR | POLLNVAL)) {
    // A hung-up line (the far end of a pty closed, the adapter gone) polls
    // ready for ever with nothing to read: its carrier is lost for good,
    // which the line check below reports once; then wait out the time.
    bool fresh = false;
    {
      std::lock_guard<std::mutex> g(d->Mu);
      fresh = !d->HungUp;
      d->HungUp = true;
    }
    if (fresh) {
      r = 0;  // the lines are looked at now
    } else {
      fds[0].revents = 0;
      PollRetry(fds, 1, timeoutMs < 0 ? 1000 : timeoutMs);
    }
  }
  {
    std::lock_guard<std::mutex> g(d->Mu);
    ev |= LineEvents(*d, r == 0);
  }
  return static_cast<std::uint16_t>(ev & mask);
}

int NWriteDevice(int dev, const void* buf, int count, int wakeFd, int timeoutMs) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    ssize_t n = ::write(dev, buf, static_cast<std::size_t>(count));
    if (n > 0) {
      NoteWritten(dev, static_cast<int>(n));
      return static_cast<int>(n);
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      const int err = errno;
      if (DeviceGoneErrno(err))
        if (auto d = Find(dev)) {
          std::lock_guard<std::mutex> g(d->Mu);
          d->HungUp = true;
        }
      return -platform::MapErrno(err);
    }
    if (attempt == 1) break;
    pollfd fds[2] = {{dev, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    PollRetry(fds, 2, timeoutMs);
    if (!(fds[0].revents & POLLOUT)) break;
  }
  return 0;
}

std::uint8_t NGetModemBits(int dev) {
  auto d = Find(dev);
  if (!d) return 0;
  std::lock_guard<std::mutex> g(d->Mu);
  return ModemBits(*d);
}

int OutQueue(int dev) {
  int n = 0;
  return ::ioctl(dev, TIOCOUTQ, &n) == 0 && n > 0 ? n : 0;
}

// The shift register too, where the driver tells (a UART; not USB adapters).
bool TransmitterEmpty(int dev) {
  unsigned lsr = 0;
  return ::ioctl(dev, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT) != 0;
}

int NDrainComm(int dev, int marginMs) {
  auto d = Find(dev);
  if (!d) return -1;
  const auto start = Clock::now();
  std::uint32_t cps;
  bool pty;
  {
    std::lock_guard<std::mutex> g(d->Mu);
    cps = std::max<std::uint32_t>(d->CharsPerSec, 1);
    pty = d->Pty;
  }
  const auto margin = std::chrono::milliseconds(marginMs);
  if (pty) {
    std::lock_guard<std::mutex> g(d->Mu);
    d->PtyWritten = false;
    return 0;
  }
  // The tty counts its queue but says nothing when it empties: looked at
  // about as often as the queue takes to leave.
  const auto deadline = start + std::chrono::milliseconds(std::uint64_t(OutQueue(dev)) * 1000 / cps) + margin;
  for (;;) {
    const int queued = OutQueue(dev);
    if (queued == 0 && TransmitterEmpty(dev)) return 0;
    const auto now = Clock::now();
    if (now >= deadline) return 1;
    const auto step = std::chrono::milliseconds(std::clamp<std::uint64_t>(std::uint64_t(queued) * 1000 / cps, 1, 20));
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
  }
}

const TDeviceLayerProcs kNative = {
    NBuildCommDCB,    NClearCommBreak, NCloseComm,       NEscapeCommFunction, NFlushComm,    NGetCommError,
    NGetCommEventMask, NGetCommState,  NOpenComm,        NReadComm,           NSetCommBreak, NSetCommEventMask,
    NSetCommState,    NTransmitCommChar, NUngetCommChar, NWriteComm,          NOptionHook,   NAttachHook,
    NSetupCommHook,   NWaitCommEvent,  NWriteDevice,     NGetModemBits,       NDrainComm};

}  // namespace

const TDeviceLayerProcs& Win32DeviceLayer() { return kNative; }

}  // namespace zc
