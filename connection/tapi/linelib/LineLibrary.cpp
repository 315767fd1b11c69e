// The telephony line library: lines are modems on serial devices listed in
// TAPI.INI ([Lines], one key per line: "name|device|init string"). Making a
// call dials with AT commands on a worker thread; call states and replies go
// to the application's callback on the GUI thread through its event loop.
// Once connected, the device is handed out by lineGetID("comm/datamodem").
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/modem/ModemCommand.h"
#include "connection/tapi/TapiDefs.h"
#include "connection/tapi/linelib/LineTable.h"
#include "connection/tapi/linelib/ModemAnswers.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

using namespace zc::tapi;

namespace {

struct App {
  LINECALLBACK callback = nullptr;
  std::vector<LineDef> lines;
  int initTimeoutMs = 5000;
  int dialTimeoutMs = 60000;
};

// An open line is just a handle tying an application to a device index; the serial device itself
// is opened later, by the worker of each call.
struct Line {
  HLINEAPP app = 0;
  std::uint32_t deviceId = 0;
  std::uintptr_t cbInstance = 0;
};

// Dropping lies between lineDrop and the worker's hang-up: the line still counts as in use, but
// the device can no longer be fetched through lineGetID.
enum class CallPhase { Dialling, Connected, Dropping, Idle };

// Shared by the call map and its worker thread. An entry taken out of the map has to go through
// StopCall, because destroying a std::thread that is still joinable ends the program.
struct Call {
  HCALL id = 0;
  HLINE line = 0;
  HLINEAPP app = 0;
  std::uintptr_t cbInstance = 0;
  LineDef def;
  std::string number;
  bool passthrough = false;
  // Opened by the worker and closed by StopCall after the join, so it stays open after the call
  // has ended until the call is removed.
  int fd = -1;
  // An eventfd that wakes the worker out of poll. Nothing reads it back, so after one write it
  // stays readable and each later poll on it returns at once; a wake-up cannot be missed between
  // two steps.
  int wakeFd = -1;
  std::uint32_t rate = 0;
  std::uint32_t bearer = 0;
  std::atomic<CallPhase> phase{CallPhase::Dialling};
  std::atomic<bool> stop{false};
  // Both under the state lock: a drop is either taken by the running worker
  // or answered at once, never lost between the two.
  std::int32_t dropRequest = 0;  // > 0 once lineDrop asked for a hang-up
  // Turns false when the worker has looked at dropRequest for the last time; from then on lineDrop
  // has to answer by itself.
  bool running = true;
  std::thread worker;
};

// The mutex guards the three maps and both counters. It is not recursive, so code holding it must
// not call a function that locks it again, such as StopCallsWhere.
struct State {
  std::mutex mutex;
  std::map<HLINEAPP, App> apps;
  std::map<HLINE, Line> lines;
  std::map<HCALL, std::shared_ptr<Call>> calls;
  std::uint32_t nextHandle = 1;
  std::int32_t nextRequest = 1;
};

State& S() {
  static State s;
  return s;
}

// Call with the state lock held. Applications, lines and calls draw from the same counter, so a
// handle of one kind is not mistaken for another. Counting starts at 1, leaving 0 for "none".
std::uint32_t NewHandle() { return S().nextHandle++; }

// Call with the state lock held. Request ids start at 1 because a dropRequest of 0 means that no
// drop was asked for.
std::int32_t NewRequest() {
  std::int32_t r = S().nextRequest++;
  if (S().nextRequest <= 0) S().nextRequest = 1;
  return r;
}

// Queues one callback to the GUI thread; dropped when the application has
// shut its line use down in between.
void Notify(HLINEAPP app, std::uint32_t device, std::uint32_t msg, std::uintptr_t instance, std::uintptr_t p1,
            std::uintptr_t p2, std::uintptr_t p3) {
  QCoreApplication* qapp = QCoreApplication::instance();
  if (!qapp) return;
  QMetaObject::invokeMethod(
      qapp,
      [=] {
        // The callback is looked up on delivery, not when queued, so messages still waiting after
        // lineShutdown find no application and vanish. The lock is released before the callback
        // runs, which lets the application call back into the library from it.
        LINECALLBACK cb = nullptr;
        {
          std::lock_guard<std::mutex> lock(S().mutex);
          auto it = S().apps.find(app);
          if (it != S().apps.end()) cb = it->second.callback;
        }
        if (cb) cb(device, msg, instance, p1, p2, p3);
      },
      Qt::QueuedConnection);
}

void NotifyState(const Call& c, std::uint32_t state, std::uint32_t detail) {
  Notify(c.app, c.id, LINE_CALLSTATE, c.cbInstance, state, detail, LINECALLPRIVILEGE_OWNER);
}

// Tells the application how an asynchronous request ended: p1 is the id that lineMakeCall or
// lineDrop returned, p2 is 0 or an error code. The cast to 32 bits unsigned keeps a negative code
// from being sign-extended to 64 bits.
void NotifyReply(const Call& c, std::int32_t request, std::int32_t result) {
  Notify(c.app, 0, LINE_REPLY, c.cbInstance, static_cast<std::uint32_t>(request), static_cast<std::uint32_t>(result),
         0);
}

std::vector<LineDef> ReadLines() { return ReadLineTable(zc::platform::SettingsFile("TAPI.INI")); }

// An empty string passes, so the caller checks for that itself. The loop ends before the
// terminating zero, which strchr would otherwise find in any string.
bool DialCharacters(const char* s) {
  for (; *s; ++s) {
    unsigned char ch = static_cast<unsigned char>(*s);
    if (std::isdigit(ch) || ch == ' ' || std::strchr(zc::kDialPunctuation, ch)) continue;
    return false;
  }
  return true;
}

// Returns a descriptor in raw mode, or -1 if the device cannot be opened or is locked. The line
// speed is left as it was set; DeviceRate later reports that value.
int OpenDevice(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a carrier, which is not there before dialling, and
  // O_NOCTTY keeps the device from becoming the controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The lock belongs to the open file description, which a duplicate from lineGetID shares. While
  // the application still holds that duplicate, another call on the same device fails here, even
  // after this call was deallocated.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    // CLOCAL makes the terminal ignore the carrier line, so commands can be exchanged before a
    // connection exists; CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIS, &lines);  // fails harmlessly on a pty
  return fd;
}

// Gives 0 when the descriptor is not a terminal or its speed is not among those listed, so 0 means
// "unknown", not "stopped".
std::uint32_t DeviceRate(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return 0;
  switch (::cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

// Sleeps until the call is told to stop; true when it was.
bool WaitStop(Call& c, int ms) {
  pollfd p{c.wakeFd, POLLIN, 0};
  // A negative ms waits without limit. The stop flag is checked as well, so a poll that timed out
  // or failed still reports a stop that was requested.
  return ::poll(&p, 1, ms) > 0 || c.stop.load();
}

// False means a write error, a device that took nothing for two seconds, or a wake-up from
// lineDrop or StopCall. The descriptor is non-blocking, so a long text may go out in several
// pieces.
bool WriteAll(Call& c, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(c.fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p[2] = {{c.fd, POLLOUT, 0}, {c.wakeFd, POLLIN, 0}};
    if (::poll(p, 2, 2000) <= 0 || (p[1].revents & POLLIN)) return false;
  }
  return true;
}

// Reads modem responses until one of the final results, the time-out or a stop.
// Returns the result line, "" on time-out, "\x01" when stopped.
std::string AwaitResult(Call& c, int timeoutMs) {
  zc::tapi::ModemAnswerReader reader;
  std::string result;
  // A fixed deadline on the steady clock: echoes and intermediate lines use up the time instead of
  // restarting it, and changes of the system clock have no effect.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p[2] = {{c.fd, POLLIN, 0}, {c.wakeFd, POLLIN, 0}};
    int r = ::poll(p, 2, static_cast<int>(left.count()));
    // Tested before any modem data, so a stop wins over a result that arrives at the same moment.
    if (c.stop.load() || (r > 0 && (p[1].revents & POLLIN))) return "\x01";
    if (r <= 0) continue;
    // A device that goes away is reported like a lost carrier, so the caller needs no separate
    // case for it.
    if (p[0].revents & (POLLHUP | POLLERR)) return "NO CARRIER";
    char buf[256];
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i)
      if (reader.Feed(buf[i], result)) return result;
  }
}

// Lowers DTR for 300 ms and raises it again, then sends ATH as a second way to hang up. Where DTR
// cannot be changed, as on a pty, the pause is skipped and ATH alone is sent. Without a device it
// does nothing.
void HangUp(Call& c) {
  if (c.fd < 0) return;
  int dtr = TIOCM_DTR;
  if (::ioctl(c.fd, TIOCMBIC, &dtr) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::ioctl(c.fd, TIOCMBIS, &dtr);
  }
  std::string cmd = "ATH\r";
  (void)!::write(c.fd, cmd.data(), cmd.size());
}

// Reports a call that ended without lineDrop. The phase becomes Idle first, so an application
// reacting to the message can already make a new call on the line.
void Finish(Call& c, std::uint32_t mode) {
  c.phase = CallPhase::Idle;
  NotifyState(c, LINECALLSTATE_DISCONNECTED, mode);
}

// The body of a call's worker thread: open, initialise, dial, then watch the connection. Each way
// out passes through the label at the end, where a pending drop is answered; leaving earlier would
// leave lineDrop without its reply.
void Work(std::shared_ptr<Call> cp, std::int32_t request, int initTimeoutMs, int dialTimeoutMs) {
  Call& c = *cp;
  // A passthrough call counts as connected from the start: it skips the init string and dialling,
  // and the application talks to the modem itself.
  bool connected = c.passthrough;
  c.fd = OpenDevice(c.def.device);
  if (c.fd < 0) {
    c.phase = CallPhase::Idle;
    NotifyReply(c, request, LINEERR_CALLUNAVAIL);
    goto stopped;
  }
  // The request succeeds as soon as the device is open. Whether the other side answers is told
  // later through call states.
  NotifyReply(c, request, 0);
  if (!c.passthrough) {
    // What the modem said before this call (the answer to the last call's
    // ATH, say) must not be taken for the answer to this call's commands.
    ::tcflush(c.fd, TCIFLUSH);
    std::string result;
    if (!c.def.init.empty()) {
      if (!WriteAll(c, c.def.init + "\r")) goto stopped;
      result = AwaitResult(c, initTimeoutMs);
      if (result == "\x01") goto stopped;
      // An empty result, meaning the time-out passed, fails here too, so a silent modem ends the
      // call as unavailable before anything is dialled.
      if (result != "OK") {
        Finish(c, LINEDISCONNECTMODE_UNAVAIL);
        goto stopped;
      }
    }
    NotifyState(c, LINECALLSTATE_DIALING, 0);
    if (!WriteAll(c, "ATDT" + c.number + "\r")) goto stopped;
    NotifyState(c, LINECALLSTATE_PROCEEDING, 0);
    result = AwaitResult(c, dialTimeoutMs);
    if (result == "\x01") goto stopped;
    // A prefix test, since the speed may follow: "CONNECT 33600" gives 33600, while a bare
    // "CONNECT" gives 0 and the speed set on the device is used instead.
    if (result.rfind("CONNECT", 0) == 0) {
      c.rate = zc::tapi::ConnectRate(result);
      if (c.rate == 0) c.rate = DeviceRate(c.fd);
      connected = true;
    } else {
      // Stays in force for "NO ANSWER", "NO CARRIER" and a time-out; the tests below replace it
      // for the results that have a reason of their own.
      std::uint32_t mode = LINEDISCONNECTMODE_NOANSWER;
      if (result == "BUSY") mode = LINEDISCONNECTMODE_BUSY;
      else if (result.rfind("NO DIAL", 0) == 0) mode = LINEDISCONNECTMODE_NODIALTONE;
      else if (result == "ERROR") mode = LINEDISCONNECTMODE_UNAVAIL;
      else if (result == "VOICE") mode = LINEDISCONNECTMODE_REJECT;
      else if (result.empty()) WriteAll(c, "\r");  // a time-out: stop the modem's dialling
      Finish(c, mode);
    }
  }
  if (connected) {
    if (c.rate == 0) c.rate = DeviceRate(c.fd);
    c.phase = CallPhase::Connected;
    NotifyState(c, LINECALLSTATE_CONNECTED, 0);
    // While connected the port owns the data; watch only for the line going away.
    for (;;) {
      // No events are requested for the device, yet poll still reports hang-up and errors. Asking
      // for POLLIN would make this loop spin, because it leaves received data to the application.
      pollfd p[2] = {{c.fd, 0, 0}, {c.wakeFd, POLLIN, 0}};
      int r = ::poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (c.stop.load() || (p[1].revents & POLLIN)) break;
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        Finish(c, LINEDISCONNECTMODE_NORMAL);
        // The worker stays alive after the disconnect, so a later lineDrop is still carried out
        // here, with hang-up, idle state and reply.
        WaitStop(c, -1);
        break;
      }
    }
  }
stopped:
  std::int32_t drop = 0;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    drop = c.dropRequest;
    c.running = false;
  }
  // Runs for lineDrop alone. A call stopped by lineDeallocateCall, lineClose or lineShutdown
  // without a drop gets neither a hang-up command nor further messages from here.
  if (drop > 0) {
    HangUp(c);
    c.phase = CallPhase::Idle;
    NotifyState(c, LINECALLSTATE_IDLE, 0);
    NotifyReply(c, drop, 0);
  }
}

// Must run without the state lock: the worker takes it on its way out, and the join would wait
// forever. Both descriptors are closed after the join, since the worker polls them until then.
void StopCall(const std::shared_ptr<Call>& c) {
  c->stop = true;
  std::uint64_t one = 1;
  (void)!::write(c->wakeFd, &one, sizeof one);
  if (c->worker.joinable()) c->worker.join();
  if (c->fd >= 0) ::close(c->fd);
  c->fd = -1;
  if (c->wakeFd >= 0) ::close(c->wakeFd);
  c->wakeFd = -1;
}

// Removes calls of a line (or of every line of an app) under the lock and
// stops them outside it, since their workers take the lock to notify.
template <class Pred>
void StopCallsWhere(Pred pred) {
  std::vector<std::shared_ptr<Call>> doomed;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (auto it = S().calls.begin(); it != S().calls.end();) {
      if (pred(*it->second)) {
        doomed.push_back(it->second);
        it = S().calls.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : doomed) StopCall(c);
}

template <class T>
bool FitRecord(T* rec, std::uint32_t needed) {
  rec->dwNeededSize = needed;
  if (rec->dwTotalSize < needed) {
    rec->dwUsedSize = 12;
    return false;
  }
  rec->dwUsedSize = needed;
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t lineInitialize(HLINEAPP* app, void*, LINECALLBACK callback,
                                                                  const char*, std::uint32_t* numDevs) {
  if (!app || !numDevs || !callback) return LINEERR_INVALPOINTER;
  App a;
  a.callback = callback;
  a.lines = ReadLines();
  const std::string file = zc::platform::SettingsFile("TAPI.INI");
  // At least 1 ms, so a zero or negative entry in the file becomes a very short time-out.
  a.initTimeoutMs = std::max(1, zc::platform::GetPrivateProfileInt("Options", "InitTimeoutMs", 5000, file));
  a.dialTimeoutMs = std::max(1, zc::platform::GetPrivateProfileInt("Options", "DialTimeoutMs", 60000, file));
  std::lock_guard<std::mutex> lock(S().mutex);
  *numDevs = static_cast<std::uint32_t>(a.lines.size());
  *app = NewHandle();
  S().apps[*app] = std::move(a);
  return 0;
}

__attribute__((visibility("default"))) std::int32_t lineShutdown(HLINEAPP app) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!S().apps.count(app)) return LINEERR_INVALAPPHANDLE;
  }
  // Calls go first, while their line and application entries still exist. This blocks until the
  // workers have ended.
  StopCallsWhere([&](const Call& c) { return c.app == app; });
  std::lock_guard<std::mutex> lock(S().mutex);
  for (auto it = S().lines.begin(); it != S().lines.end();)
    it = it->second.app == app ? S().lines.erase(it) : std::next(it);
  S().apps.erase(app);
  return 0;
}

__attribute__((visibility("default"))) std::int32_t lineNegotiateAPIVersion(HLINEAPP app, std::uint32_t deviceId,
                                                                           std::uint32_t low, std::uint32_t high,
                                                                           std::uint32_t* version, void* extId) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().apps.find(app);
  if (it == S().apps.end()) return LINEERR_INVALAPPHANDLE;
  if (deviceId >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  // Exactly one version is supported, so the caller's range from low to high must include it.
  if (low > TAPI_VERSION || high < TAPI_VERSION) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (!version) return LINEERR_INVALPOINTER;
  *version = TAPI_VERSION;
  if (extId) std::memset(extId, 0, 16);
  return 0;
}

__attribute__((visibility("default"))) std::int32_t lineGetDevCaps(HLINEAPP app, std::uint32_t deviceId,
                                                                  std::uint32_t, std::uint32_t, LINEDEVCAPS* caps) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().apps.find(app);
  if (it == S().apps.end()) return LINEERR_INVALAPPHANDLE;
  if (deviceId >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  if (!caps) return LINEERR_INVALPOINTER;
  // The three size fields take 12 bytes, and FitRecord writes to them without a check.
  if (caps->dwTotalSize < 12) return LINEERR_STRUCTURETOOSMALL;
  const std::string& name = it->second.lines[deviceId].name;
  const std::uint32_t nameSize = static_cast<std::uint32_t>(name.size() + 1);
  const std::uint32_t fixed = sizeof(LINEDEVCAPS);
  // The fixed part is filled even when the name does not fit. Clearing starts at byte 12 to spare
  // the size fields.
  if (caps->dwTotalSize >= fixed) {
    std::uint32_t total = caps->dwTotalSize;
    std::memset(reinterpret_cast<char*>(caps) + 12, 0, fixed - 12);
    caps->dwTotalSize = total;
    caps->dwStringFormat = 1;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH;
    caps->dwMediaModes = LINEMEDIAMODE_DATAMODEM;
    caps->dwPermanentLineID = deviceId;
  }
  // The name follows the fixed part with its terminating zero: "Modem 1" adds 8 bytes. If it does
  // not fit, the result is still 0 and the caller sees dwNeededSize above dwTotalSize.
  if (FitRecord(caps, fixed + nameSize)) {
    caps->dwLineNameSize = nameSize;
    caps->dwLineNameOffset = fixed;
    std::memcpy(reinterpret_cast<char*>(caps) + fixed, name.c_str(), nameSize);
  }
  return 0;
}

__attribute__((visibility("default"))) std::int32_t lineOpen(HLINEAPP app, std::uint32_t deviceId, HLINE* line,
                                                            std::uint32_t version, std::uint32_t,
                                                            std::uintptr_t cbInstance, std::uint32_t,
                                                            std::uint32_t, const LINECALLPARAMS*) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().apps.find(app);
  if (it == S().apps.end()) return LINEERR_INVALAPPHANDLE;
  if (deviceId >= it->second.lines.size()) return LINEERR_BADDEVICEID;
  if (version != TAPI_VERSION) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (!line) return LINEERR_INVALPOINTER;
  *line = NewHandle();
  // The same device may be opened more than once; a conflict shows when a second call tries to
  // lock the device.
  S().lines[*line] = Line{app, deviceId, cbInstance};
  return 0;
}

// Checks the handle but stores no filter: the requested masks have no effect on which messages are
// sent.
__attribute__((visibility("default"))) std::int32_t lineSetStatusMessages(HLINE line, std::uint32_t, std::uint32_t) {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().lines.count(line) ? 0 : LINEERR_INVALLINEHANDLE;
}

__attribute__((visibility("default"))) std::int32_t lineMakeCall(HLINE line, HCALL* call, const char* address,
                                                                std::uint32_t, const LINECALLPARAMS* params) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto lit = S().lines.find(line);
  if (lit == S().lines.end()) return LINEERR_INVALLINEHANDLE;
  if (!call) return LINEERR_INVALPOINTER;
  const App& app = S().apps[lit->second.app];
  // The record must reach past its second 32-bit field, hence 8 bytes, before the bearer mode may
  // be read.
  bool passthrough = params && params->dwTotalSize >= 8 && params->dwBearerMode == LINEBEARERMODE_PASSTHROUGH;
  std::string number = address ? address : "";
  // The number goes to the modem as it stands, so only dial characters may pass.
  if (!passthrough && (number.empty() || number.size() > 60 || !DialCharacters(number.c_str())))
    return LINEERR_INVALADDRESS;
  // Ended calls stay in the map until deallocated, so an idle one must not block the next call on
  // this line.
  for (auto& [id, c] : S().calls)
    if (c->line == line && c->phase != CallPhase::Idle) return LINEERR_INUSE;
  auto c = std::make_shared<Call>();
  c->id = NewHandle();
  c->line = line;
  c->app = lit->second.app;
  c->cbInstance = lit->second.cbInstance;
  c->def = app.lines[lit->second.deviceId];
  c->number = number;
  c->passthrough = passthrough;
  c->bearer = passthrough ? LINEBEARERMODE_PASSTHROUGH : LINEBEARERMODE_VOICE;
  c->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->wakeFd < 0) return LINEERR_RESOURCEUNAVAIL;
  std::int32_t request = NewRequest();
  *call = c->id;
  S().calls[c->id] = c;
  // The worker gets its own reference to the call and copies of the time-outs, so it does not
  // depend on the App entry. The call is already in the map, where a lineDrop can find it.
  c->worker = std::thread(Work, c, request, app.initTimeoutMs, app.dialTimeoutMs);
  return request;
}

__attribute__((visibility("default"))) std::int32_t lineDrop(HCALL call, const char*, std::uint32_t) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().calls.find(call);
  if (it == S().calls.end()) return LINEERR_INVALCALLHANDLE;
  Call& c = *it->second;
  std::int32_t request = NewRequest();
  // Only the first drop is handed to the worker. Its request id is stored under the same lock with
  // which the worker clears running, then the eventfd wakes it.
  if (c.running && c.dropRequest == 0) {
    c.phase = CallPhase::Dropping;
    c.dropRequest = request;
    std::uint64_t one = 1;
    (void)!::write(c.wakeFd, &one, sizeof one);
  } else {
    // Nothing to hang up (or a drop already under way): answer at once.
    NotifyState(c, LINECALLSTATE_IDLE, 0);
    NotifyReply(c, request, 0);
  }
  return request;
}

__attribute__((visibility("default"))) std::int32_t lineDeallocateCall(HCALL call) {
  bool found = false;
  // The assignment runs only for the matching id, so found tells whether such a call existed.
  // StopCallsWhere does the locking and waits for the worker.
  StopCallsWhere([&](const Call& c) { return c.id == call && (found = true); });
  return found ? 0 : LINEERR_INVALCALLHANDLE;
}

__attribute__((visibility("default"))) std::int32_t lineClose(HLINE line) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!S().lines.count(line)) return LINEERR_INVALLINEHANDLE;
  }
  // The line entry is removed only after its calls have been stopped, and the lock is free
  // meanwhile so their workers can finish.
  StopCallsWhere([&](const Call& c) { return c.line == line; });
  std::lock_guard<std::mutex> lock(S().mutex);
  S().lines.erase(line);
  return 0;
}

__attribute__((visibility("default"))) std::int32_t lineAccept(HCALL, const char*, std::uint32_t) {
  return LINEERR_OPERATIONUNAVAIL;
}

__attribute__((visibility("default"))) std::int32_t lineAnswer(HCALL, const char*, std::uint32_t) {
  return LINEERR_OPERATIONUNAVAIL;
}

__attribute__((visibility("default"))) std::int32_t lineConfigDialog(std::uint32_t, std::uintptr_t, const char*) {
  return LINEERR_OPERATIONUNAVAIL;
}

__attribute__((visibility("default"))) std::int32_t lineGetID(HLINE line, std::uint32_t, HCALL call, std::uint32_t select,
                                                             VARSTRING* out, const char* deviceClass) {
  std::lock_guard<std::mutex> lock(S().mutex);
  if (!S().lines.count(line)) return LINEERR_INVALLINEHANDLE;
  if (!out) return LINEERR_INVALPOINTER;
  if (out->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
  if (!deviceClass || strcasecmp(deviceClass, "comm/datamodem") != 0) return LINEERR_INVALDEVICECLASS;
  if (select != LINECALLSELECT_CALL) return LINEERR_INVALPARAM;
  auto it = S().calls.find(call);
  if (it == S().calls.end() || it->second->line != line) return LINEERR_INVALCALLHANDLE;
  Call& c = *it->second;
  // The phase is tested first on purpose: the worker sets fd before it stores Connected in the
  // atomic phase, so seeing Connected guarantees that fd is visible here.
  if (c.phase != CallPhase::Connected || c.fd < 0) return LINEERR_INVALCALLSTATE;
  const std::uint32_t fixed = sizeof(VARSTRING);
  // The data is a 4-byte descriptor followed by the device path and its zero: "/dev/ttyS0" gives 4
  // + 10 + 1 = 15 bytes.
  const std::uint32_t size = static_cast<std::uint32_t>(sizeof(std::int32_t) + c.def.device.size() + 1);
  // Checked before duplicating, so a caller that first asks for the size with a small record does
  // not leave a descriptor open.
  if (!FitRecord(out, fixed + size)) return 0;
  // The caller owns the descriptor it is given and closes it when done.
  std::int32_t handle = ::fcntl(c.fd, F_DUPFD_CLOEXEC, 0);
  if (handle < 0) return LINEERR_RESOURCEUNAVAIL;
  char* base = reinterpret_cast<char*>(out);
  out->dwStringFormat = STRINGFORMAT_BINARY;
  out->dwStringSize = size;
  out->dwStringOffset = fixed;
  std::memcpy(base + fixed, &handle, sizeof handle);
  std::memcpy(base + fixed + sizeof handle, c.def.device.c_str(), c.def.device.size() + 1);
  return 0;
}

__attribute__((visibility("default"))) std::int32_t lineGetCallInfo(HCALL call, LINECALLINFO* info) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().calls.find(call);
  if (it == S().calls.end()) return LINEERR_INVALCALLHANDLE;
  if (!info) return LINEERR_INVALPOINTER;
  if (info->dwTotalSize < 12) return LINEERR_STRUCTURETOOSMALL;
  if (!FitRecord(info, sizeof(LINECALLINFO))) return 0;
  const Call& c = *it->second;
  const Line& l = S().lines[c.line];
  info->hLine = c.line;
  info->dwLineDeviceID = l.deviceId;
  info->dwAddressID = 0;
  info->dwBearerMode = c.bearer;
  info->dwRate = c.rate;
  info->dwMediaMode = LINEMEDIAMODE_DATAMODEM;
  // Dialling is reported as proceeding even while the init string is still being answered, and a
  // call being dropped already reads as idle.
  switch (c.phase.load()) {
    case CallPhase::Dialling: info->dwCallState = LINECALLSTATE_PROCEEDING; break;
    case CallPhase::Connected: info->dwCallState = LINECALLSTATE_CONNECTED; break;
    default: info->dwCallState = LINECALLSTATE_IDLE; break;
  }
  return 0;
}

}  // extern "C"
