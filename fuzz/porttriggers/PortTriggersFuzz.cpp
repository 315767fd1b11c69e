// The line through a port on the scripted device, with the session's data
// triggers armed (mode words, login prompt, EMSI request, Zmodem start) and
// a reader that takes what each avail message offers, as the terminal does.
// The first byte picks the avail length and the piece size. Whatever comes,
// every byte is read once and in order, and each trigger fires as often as
// its text occurs in the stream.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SessionTexts.h"
#include "connection/port/TriggerMatch.h"
#include "connection/port/ZcPort.h"
#include "tests/support/FakeDeviceLayer.h"

namespace {

using namespace zc;

struct Sink {
  int port = 0;
  std::mutex mu;
  std::string read;
  std::vector<std::uint16_t> fired;
  std::atomic<std::uint16_t> fence{0};
  std::atomic<int> fences{0};
};

std::uint16_t Handler(platform::MsgHandle, std::uint32_t msg, std::uint16_t w, std::int32_t, void* ctx) {
  auto* s = static_cast<Sink*>(ctx);
  if (msg == msgTriggerStatus && w == s->fence) {
    ++s->fences;
    return 0;
  }
  std::lock_guard<std::mutex> g(s->mu);
  if (msg == msgTriggerAvail) {
    std::string buf(w, '\0');
    const int n = GetBlock(s->port, buf.data(), w);
    if (n < 0 || n > w) std::abort();
    s->read.append(buf.data(), static_cast<std::size_t>(n));
  } else if (msg == msgTriggerData) {
    s->fired.push_back(w);
  }
  return 0;
}

bool WaitFor(const std::function<bool()>& pred) {
  for (int i = 0; i < 20000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// Until the port has taken what the device holds and delivered what that
// gave rise to: a status trigger that always holds, armed twice, fires in a
// later pass than everything the dispatch thread had in hand.
void Settle(const TFakeDevice& dev, Sink& s) {
  if (!WaitFor([&] { return dev.Taken(); })) std::abort();
  const int fence = AddStatusTrigger(s.port, stOutBuffFree);
  if (fence < 2) std::abort();
  s.fence = static_cast<std::uint16_t>(fence);
  for (int round = 0; round < 2; ++round) {
    const int seen = s.fences;
    SetStatusTrigger(s.port, static_cast<std::uint16_t>(fence), 0, true);
    if (!WaitFor([&] { return s.fences > seen; })) std::abort();
  }
  s.fence = 0;
  RemoveTrigger(s.port, static_cast<std::uint16_t>(fence));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterFakeDeviceLayer();
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  TFakeDevice dev = FakeDevice("COM9");
  Sink sink;
  if (OpenPortByName(sink.port, dmThreads, "COM9", 38400, pNone, 8, 1, 8192, 4096) != 0) return 0;
  SetTriggerLength(sink.port, static_cast<std::uint16_t>(1 + (mode & 7)));
  struct Armed {
    std::string text;
    bool ignoreCase;
    std::uint16_t handle;
  };
  std::vector<Armed> armed;
  for (int i = 0; i < kCmdTriggerCount; ++i) armed.push_back({CommandTriggerText(i), true, 0});
  armed.push_back({kLoginPromptText, true, 0});
  armed.push_back({kEmsiRequestText, true, 0});
  armed.push_back({kZmodemTriggerText, false, 0});
  for (auto& a : armed) {
    const int h = AddDataTrigger(sink.port, a.text.data(), static_cast<std::uint16_t>(a.text.size()), a.ignoreCase);
    if (h < 2) std::abort();
    a.handle = static_cast<std::uint16_t>(h);
  }
  RegisterTriggerHandler(sink.port, 0, Handler, true, &sink);
  const std::size_t step = 1 + (mode >> 3) * 9;
  for (std::size_t pos = 0; pos < input.size(); pos += step) {
    dev.Input(std::string_view(input).substr(pos, step));
    if (mode & 0x80) Settle(dev, sink);
  }
  Settle(dev, sink);
  // What is left below the avail length is read at the end, as a reader
  // that looks again would.
  {
    std::lock_guard<std::mutex> g(sink.mu);
    char rest[4096];
    int n;
    while ((n = GetBlock(sink.port, rest, sizeof rest)) > 0) sink.read.append(rest, static_cast<std::size_t>(n));
  }
  DeregisterTriggerHandler(sink.port, 0, Handler, &sink);
  ClosePort(sink.port);
  ResetFakeDevices();

  if (sink.read != input) std::abort();
  for (auto& a : armed) {
    TDataTrigger t;
    t.IgnoreCase = a.ignoreCase;
    t.Length = static_cast<std::uint16_t>(a.text.size());
    for (std::size_t k = 0; k < a.text.size(); ++k)
      t.Text[k] = a.ignoreCase ? static_cast<char>(std::toupper(static_cast<unsigned char>(a.text[k]))) : a.text[k];
    std::size_t expected = 0;
    for (unsigned char c : input) expected += MatchDataTrigger(t, c) ? 1 : 0;
    std::size_t got = 0;
    for (std::uint16_t h : sink.fired) got += h == a.handle ? 1 : 0;
    if (got != expected) std::abort();
  }
  return 0;
}
