// A modem component on a port component on zc-modemsim, in a temporary
// settings folder whose [Devices] map names the simulator's pty.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "connection/port/DeviceMap.h"
#include "connection/modem/Modem.h"
#include "platform/Folders.h"

namespace zc::test {

struct ModemRig {
  ModemRig(int com, std::vector<std::string> simArgs) {
    dir = MakeTempDir("zc-modem");
    platform::SetSettingsFolderOverride(dir);
    sim = std::make_unique<Sim>(std::move(simArgs), false, false);
    EXPECT_TRUE(SetDevicePathForPort(com, sim->path_));
    owner = std::make_unique<TZcComponent>();
    port = new TZcComPort(owner.get());
    port->SetComNumber(static_cast<std::uint16_t>(com));
    port->SetBaud(115200);
    // Plays the terminal, which takes the bytes the modem only looks at.
    port->OnTriggerAvail = [](TZcCustomComPort* cp, std::uint16_t count) {
      char buf[512];
      while (count > 0) {
        int n = cp->GetBlock(buf, std::min<std::uint16_t>(count, sizeof buf));
        if (n <= 0) break;
        count = static_cast<std::uint16_t>(count - n);
      }
    };
    modem = new TZcModem(owner.get());
  }
  ~ModemRig() {
    owner.reset();
    sim.reset();
    platform::SetSettingsFolderOverride("");
    std::filesystem::remove_all(dir);
  }

  std::string dir;
  std::unique_ptr<Sim> sim;
  std::unique_ptr<TZcComponent> owner;
  TZcComPort* port = nullptr;  // owned by owner
  TZcModem* modem = nullptr;   // owned by owner
};

}  // namespace zc::test
