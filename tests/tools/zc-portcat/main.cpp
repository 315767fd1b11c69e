// zc-portcat: copies standard input to a serial port and what the port
// receives to standard output, through the dispatcher's rings and a data
// handler on the port's dispatch thread. Ends at the end of input once the
// output has left the device (or could not in time), or on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"

namespace {

// Self-pipe for the signals: OnSignal writes a byte here, and the polls in main and WaitFor see
// the read end turn readable. The byte is not read out, so once a signal has come each later poll
// reports it at once.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  char c = 1;
  (void)!::write(gSignalPipe[1], &c, 1);
}

// Shared by main and the handler on the dispatch thread. Mu guards Room, and Cv tells of its
// change. Port and RoomTrigger are set before the handler is registered and then only read.
// OutputBroken is atomic because both threads use it without Mu.
struct TCat {
  int Port = 0;
  std::uint16_t RoomTrigger = 0;
  std::mutex Mu;
  std::condition_variable Cv;
  bool Room = false;
  std::atomic<bool> OutputBroken{false};
};

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// w has two meanings: for msgTriggerAvail it is the count passed to GetBlock, for msgTriggerStatus
// the handle of the trigger that fired. After a failed write the blocks are still taken from the
// port but dropped, so reception goes on.
std::uint16_t Handler(zc::platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t l, void* ctx) {
  auto* cat = static_cast<TCat*>(ctx);
  if (msg == zc::msgTriggerAvail) {
    char buf[zc::RxRingSize];
    int n = zc::GetBlock(cat->Port, buf, w);
    if (n > 0 && !cat->OutputBroken && !WriteAll(STDOUT_FILENO, buf, static_cast<std::size_t>(n)))
      cat->OutputBroken = true;
  } else if (msg == zc::msgTriggerStatus) {
    std::lock_guard<std::mutex> g(cat->Mu);
    if (w == cat->RoomTrigger) cat->Room = true;
    cat->Cv.notify_all();
  }
  (void)l;
  return 0;
}

// Waits for a status trigger armed with value; false on a signal.
bool WaitFor(TCat& cat, std::uint16_t trigger, std::uint16_t value, bool TCat::*flag) {
  {
    // The flag is cleared before the trigger is armed. Cleared afterwards, it could wipe out a
    // trigger that had already fired, and the loop below would go on waiting.
    std::lock_guard<std::mutex> g(cat.Mu);
    cat.*flag = false;
  }
  zc::SetStatusTrigger(cat.Port, trigger, value, true);
  std::unique_lock<std::mutex> l(cat.Mu);
  while (!(cat.*flag)) {
    // A signal only writes to the pipe and does not notify Cv, so the wait is cut into 200 ms
    // slices to notice it. The poll has a zero timeout and therefore does not hold Mu for long.
    cat.Cv.wait_for(l, std::chrono::milliseconds(200));
    pollfd p{gSignalPipe[0], POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: zc-portcat --device PATH|COMn [--baud N] [--flow none|rtscts|xonxoff]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device, flow = "none";
  long baud = 115200;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "--device") device = argv[++i];
    else if (a == "--baud") baud = std::strtol(argv[++i], nullptr, 10);
    else if (a == "--flow") flow = argv[++i];
    else return Usage();
  }
  if (device.empty() || baud <= 0 || (flow != "none" && flow != "rtscts" && flow != "xonxoff")) return Usage();
  if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const std::uint16_t inSize = 8192, outSize = 16384;
  TCat cat;
  int r = zc::OpenPortByName(cat.Port, zc::dmThreads, device, static_cast<std::int32_t>(baud), zc::pNone, 8, 1,
                             inSize, outSize);
  if (r != 0) {
    std::fprintf(stderr, "zc-portcat: %s: %s (%d)\n", device.c_str(), zc::ErrorText(r).c_str(), r);
    return 1;
  }
  zc::SetDTR(cat.Port, true);
  zc::SetRTS(cat.Port, true);
  // The marks are nine tenths and one tenth of the input buffer: 8192 gives 7372 and 819. The
  // product 73728 is computed as int, so it does not overflow 16 bits.
  if (flow == "rtscts") r = zc::SetHWFlow(cat.Port, inSize * 9 / 10, inSize / 10, zc::hwfUseRTS | zc::hwfRequireCTS);
  if (flow == "xonxoff")
    r = zc::SetSWFlow(cat.Port, inSize * 9 / 10, inSize / 10, zc::swfReceiveBit | zc::swfTransmitBit);
  int room = zc::AddStatusTrigger(cat.Port, zc::stOutBuffFree);
  if (r != 0 || room < 0) {
    std::fprintf(stderr, "zc-portcat: cannot set up the port (%d)\n", r ? r : room);
    zc::ClosePort(cat.Port);
    return 1;
  }
  cat.RoomTrigger = static_cast<std::uint16_t>(room);
  // RoomTrigger must be set by now, since the handler may run on the other thread from here on and
  // compares against it.
  zc::RegisterTriggerHandler(cat.Port, 0, Handler, true, &cat);
  zc::SetTriggerLength(cat.Port, 1);

  bool signalled = false;
  static char buf[8192];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
    // Tested before the input, so a stop wins even when more input is waiting.
    if (fds[1].revents) {
      signalled = true;
      break;
    }
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of input and a read error leave the loop alike, and both drain the port below.
    if (n <= 0) break;
    int put;
    // All n bytes are offered again after each refusal, once n bytes are reported free. A block is
    // at most 8192 bytes and the output buffer has 16384, so waiting for that much room can
    // succeed.
    while ((put = zc::PutBlock(cat.Port, buf, static_cast<std::uint16_t>(n))) == zc::ecOutputBufferTooSmall)
      if (!WaitFor(cat, cat.RoomTrigger, static_cast<std::uint16_t>(n), &TCat::Room)) {
        signalled = true;
        break;
      }
    if (signalled) break;
    if (put != 0) {
      std::fprintf(stderr, "zc-portcat: write failed: %s (%d)\n", zc::ErrorText(put).c_str(), put);
      zc::ClosePort(cat.Port);
      return 1;
    }
  }
  // Closing discards what the device still holds.
  if (!signalled) zc::DrainPort(cat.Port);
  // The handler holds the address of cat, which lives on this stack, so the port is closed before
  // main returns.
  zc::ClosePort(cat.Port);
  return cat.OutputBroken ? 1 : 0;
}
