/*
 * Routes the record layer's traffic through replaceable callables, so that layer holds no port
 * itself. InstallPortHooks fills all six; the four that touch the port ask for it anew at each
 * call and turn a missing or closed port, or an exception, into a plain failure. Sending goes
 * through PutWhole, which keeps running window messages while the ring is full.
 */
#include "mailbox/LineProcs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "connection/ZcComPort.h"
#include "mailbox/MailTimer.h"
#include "mailbox/RecordLayer.h"
#include "platform/Messages.h"

namespace zc {

std::function<bool(std::string_view)> PutStringProc;
std::function<char()> GetCharProc;
std::function<bool()> CharReadyProc;
std::function<void()> FlushInProc;
std::function<bool()> OnlineProc;
std::function<bool()> UserAbortProc;
int PutRoomWaitMs = 30000;

namespace {

// The output ring refuses a block it has no room for; the text waits for
// room (the line drains it) instead of being dropped.
bool PutWhole(TZcCustomComPort& port, std::string_view s) {
  // Each block gets its own PutRoomWaitMs, so a slow line that keeps draining may take longer in
  // total. On false, earlier blocks have already been handed over: 600 bytes go as 256, 256 and
  // 88, and a stall at the last leaves 512 with the port.
  constexpr std::size_t kChunk = 256;
  while (!s.empty()) {
    const std::size_t n = std::min(s.size(), kChunk);
    TMsTickTimer limit;
    StartTimerMs(limit, PutRoomWaitMs);
    while (port.OutBuffFree() < n) {
      if (!port.Open() || TickTimerExpired(limit)) return false;
      platform::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    port.PutBlock(s.data(), static_cast<std::uint16_t>(n));
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace

void InstallPortHooks(std::function<TZcCustomComPort*()> currentPort) {
  auto port = std::make_shared<std::function<TZcCustomComPort*()>>(std::move(currentPort));
  PutStringProc = [port](std::string_view s) {
    try {
      TZcCustomComPort* p = (*port)();
      return p && p->Open() && PutWhole(*p, s);
    } catch (...) {
      return false;
    }
  };
  GetCharProc = [port]() -> char {
    try {
      TZcCustomComPort* p = (*port)();
      return p && p->Open() ? p->GetChar() : '\0';
    } catch (...) {
      return '\0';
    }
  };
  CharReadyProc = [port] {
    try {
      TZcCustomComPort* p = (*port)();
      return p && p->Open() && p->CharReady();
    } catch (...) {
      return false;
    }
  };
  FlushInProc = [port] {
    try {
      TZcCustomComPort* p = (*port)();
      if (p && p->Open()) p->FlushInBuffer();
    } catch (...) {
    }
  };
  OnlineProc = [] { return true; };
  // A wider check, like the one InstallCommandMode binds, must be set after this call, which would
  // overwrite it.
  UserAbortProc = [] { return AbortFlag; };
}

}  // namespace zc
