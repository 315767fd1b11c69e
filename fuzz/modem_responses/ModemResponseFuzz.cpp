// Whatever a modem answers: the modem engine on a scripted device gets the
// input as replies to a dial or a command, in pieces, and must take it
// without harm (results, connect speeds, error-correction and compression
// tags). The engine runs on the port's threads as it does in the program.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "connection/modem/ModemEngine.h"
#include "connection/port/ZcPort.h"
#include "tests/support/FakeDeviceLayer.h"
#include "tests/support/HayesRecord.h"

namespace {

zc::TModemRecord Record() {
  zc::TModemRecord r = zc::test::HayesRecord();
  r.NumErrors = 2;
  zc::test::SetField(r.Errors[0], "ARQ");
  zc::test::SetField(r.Errors[1], "LAPM");
  r.NumComps = 2;
  zc::test::SetField(r.Compression[0], "V42BIS");
  zc::test::SetField(r.Compression[1], "MNP5");
  r.LockDTE = 0;
  return r;
}

// Waits (bounded) until the port has taken what the device holds.
void Drain(const zc::TFakeDevice& dev) {
  for (int i = 0; i < 2000 && dev.InputPending() != 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    zc::RegisterFakeDeviceLayer();
    return true;
  }();
  (void)registered;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  zc::TFakeDevice dev = zc::FakeDevice("COM9");
  int port = 0;
  if (zc::OpenPortByName(port, zc::dmThreads, "COM9", 9600, zc::pNone, 8, 1, 8192, 4096) != 0) return 0;
  zc::ClearPortOptions(port, zc::poReadDirect);
  zc::TModemEngine* engine = nullptr;
  if (zc::CreateModemEngine(engine, port, Record()) == 0) {
    zc::AddModemNotifyTarget(engine, 0, [](zc::TModemEngine*, std::uint32_t, zc::platform::WParam, zc::platform::LParam) {});
    zc::StartModemEngine(engine, (mode & 1) != 0);
    zc::SetModemTildeDelay(engine, 0);
    zc::SetModemCharDelay(engine, 0);
    zc::SetModemDelayFactor(engine, 0);
    const int started = (mode & 2) ? zc::SendModemCommand(engine, "AT^M") : zc::ModemDial(engine, "1");
    if (started == 0) {
      dev.WaitOutput(3, 2000);
      const std::size_t step = 1 + (mode >> 2) * 5;
      for (std::size_t pos = 0; pos < size; pos += step) {
        dev.Input({reinterpret_cast<const char*>(data + pos), std::min(step, size - pos)});
        Drain(dev);
      }
    }
    zc::ModemCancel(engine);
    zc::StopModemEngine(engine);
    zc::DoneModemEngine(engine);
  }
  zc::ClosePort(port);
  zc::ResetFakeDevices();
  return 0;
}
