// zc-mailboxsim on its own pty, our port component on the other side, the
// line procedures bound to that port and a protocol component for the file
// steps, linked as the session links it. Times are cut down so every
// exchange runs in seconds; Zmodem runs in real time.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/ZcComPort.h"
#include "connection/port/DeviceMap.h"
#include "mailbox/CmdTransfer.h"
#include "mailbox/LineProcs.h"
#include "mailbox/MailboxUi.h"
#include "mailbox/RecordLayer.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "transfer/ZcProtocol.h"

namespace zc::test {

inline std::string ReadFile(const std::filesystem::path& p) { return ReadFile(p.string()); }

class MailboxSim {
 public:
  explicit MailboxSim(std::vector<std::string> args, const std::string& log) {
    std::vector<std::string> all = {Tool("zc-mailboxsim"), "--log", log};
    all.insert(all.end(), args.begin(), args.end());
    ChildOptions o;
    o.pipeOut = true;
    child_ = std::make_unique<ChildProcess>(all, o);
    path_ = child_->ReadLine();
    while (!path_.empty() && path_.back() == '\r') path_.pop_back();
  }
  // The simulator's exit status (3: a CRC it received was wrong).
  int Stop() { return child_->Stop(); }
  const std::string& Path() const { return path_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::string path_;
};

class SimLine {
 public:
  SimLine(const std::vector<std::string>& simArgs) {
    dir_ = std::filesystem::temp_directory_path() / ("zcmbx-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
    std::filesystem::create_directories(dir_ / "up");
    std::filesystem::create_directories(dir_ / "down");
    log_ = (dir_ / "sim.log").string();
    std::vector<std::string> args = {"--reply-delay", "0", "--logindata-delay", "1200", "--downack-delay", "1000",
                                     "--upload-dir", (dir_ / "up").string()};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    sim_ = std::make_unique<MailboxSim>(args, log_);
    platform::SetSettingsFolderOverride(dir_.string());
    SetDevicePathForPort(7, sim_->Path());
    port_ = new TZcComPort(&owner_);
    port_->SetComNumber(7);
    port_->SetBaud(115200);
    port_->SetOpen(true);
    protocol_ = new TZcProtocol(&owner_);
    protocol_->SetComPort(port_);
    protocol_->OnProtocolFinish = [this](TZcCustomProtocol&, int code) {
      finishCode = code;
      if (cmdTransfer) cmdTransferDone = true;
    };
    protocol_->OnProtocolNextFile = sessionNextFile;
    InstallPortHooks([this] { return port_; });
    CmdTransferLinkProc = [this] {
      return TCmdTransferLink{protocol_, &cmdTransfer, &cmdTransferDone, &finishCode, &closing};
    };
    RecordLayerInit();
    saved_ = MailboxTimes;
    MailboxTimes.SendPauseMs = 20;
    // Well short of the mailbox's 1200 ms before LOGINDATA:, or a slow
    // machine flushes the record away after the pause.
    MailboxTimes.IdentPauseMs = 300;
    MailboxTimes.LoginFirstSilenceMs = 3000;
    MailboxTimes.LoginReplySilenceMs = 3000;
    MailboxTimes.ReplySilenceMs = 3000;
    MailboxTimes.SaveReplySilenceMs = 3000;
    MailboxTimes.UplAckSilenceMs = 800;
    MailboxTimes.UploadPauseMs = 200;
    MailboxTimes.DownloadSettleStepMs = 50;
    MailboxTimes.DrainLimitMs = 2000;
    MailboxTimes.DrainStepMs = 50;
  }
  ~SimLine() {
    MailboxTimes = saved_;
    CmdTransferLinkProc = nullptr;
    InstallPortHooks([] { return static_cast<TZcCustomComPort*>(nullptr); });
    MailboxErrorBoxProc = nullptr;
    MailboxInfoBoxProc = nullptr;
    ShowLoginDialogProc = nullptr;
    owner_.DestroyComponents();
    sim_->Stop();
    platform::SetSettingsFolderOverride("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The simulator's record log so far.
  std::string Log() const { return ReadFile(log_); }
  // The log once it holds text (times times; the simulator logs what it
  // reads a moment after we sent it); the log as it is after 10 s otherwise.
  std::string LogWith(const std::string& text, int times = 1) const {
    std::string log;
    platform::ProcessMessagesUntil(
        [&] {
          log = Log();
          return Count(log, text) >= times;
        },
        10000);
    return log;
  }
  // Keys typed into the mailbox's screen (as the terminal would send them).
  void Type(const std::string& keys) { port_->PutString(keys); }
  // Waits until the line has brought text (a trigger) times times since
  // the start; true when it came.
  bool WaitFor(const std::string& text, int ms = 10000, int times = 1) {
    return platform::ProcessMessagesUntil(
        [&] {
          while (port_->CharReady()) seen_ += port_->GetChar();
          return Count(seen_, text) >= times;
        },
        ms);
  }
  int StopSim() { return sim_->Stop(); }
  const std::filesystem::path& Dir() const { return dir_; }

  bool cmdTransfer = false;
  bool cmdTransferDone = false;
  int finishCode = 0;
  bool closing = false;  // the user has left the program
  int sessionNextFileCalls = 0;
  TProtocolNextFileEvent sessionNextFile = [this](TZcCustomProtocol&, std::string&) { ++sessionNextFileCalls; };
  TZcComPort* Port() { return port_; }
  TZcProtocol* Protocol() { return protocol_; }

 private:
  static int& Serial() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  std::string log_;
  std::unique_ptr<MailboxSim> sim_;
  TZcComponent owner_;
  TZcComPort* port_ = nullptr;
  TZcProtocol* protocol_ = nullptr;
  TMailboxTimes saved_;
  std::string seen_;
};

}  // namespace zc::test
