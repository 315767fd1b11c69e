// zc-xfer: one file transfer through the real stack (port dispatcher,
// protocol component, event loop), for tests against real peers.
//   zc-xfer send|receive --protocol P --device PATH|--fd N [--baud N] [--dir DIR]
//           [--history FILE] [--set KEY=VALUE]... [FILE...]
// --fd takes an inherited open descriptor (the master of a pty, say) as the
// line, attached as an outside device handle: its line settings are left.
// Exit 0 on success; otherwise non-zero with the error text on stderr. The
// last line on stdout: bytes=N seconds=S cps=C errors=E.
#include <QCoreApplication>
#include <QTimer>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "transfer/DispatcherPort.h"
#include "transfer/ZcProtocol.h"
#include "transfer/ZcProtocolLog.h"
#include "tests/tools/zc-xfer/XferBPlus.h"

using namespace zc;

namespace {

// Returns 2 so that main can report a bad command line and leave in one statement. A port that
// won't open or a transfer that fails gives 1 instead, which lets a test script tell the two
// apart.
int Usage(const char* why) {
  std::fprintf(stderr,
               "zc-xfer: %s\nusage: zc-xfer send|receive --protocol P --device PATH|--fd N [--baud N] [--dir DIR]\n"
               "        [--history FILE] [--set KEY=VALUE]... [FILE...]\n",
               why);
  return 2;
}

// The spellings --protocol accepts, matched exactly and in lower case. Without --protocol the name
// stays empty, is no key here, and the run ends in the usage text before a port is opened.
const std::map<std::string, std::uint16_t> kProtocols = {
    {"xmodem", ptXmodem},   {"xmodem-crc", ptXmodemCRC}, {"xmodem-1k", ptXmodem1K}, {"xmodem-1kg", ptXmodem1KG},
    {"ymodem", ptYmodem},   {"ymodem-g", ptYmodemG},     {"zmodem", ptZmodem},      {"kermit", ptKermit},
    {"ascii", ptAscii},     {"bplus", ptBPlus},
};

// Looked up first for each --set. A key found here never reaches SetRecordValue, so a name added
// to both places would take the engine route.
const std::map<std::string, TEngineOption> kEngineOptions = {
    {"XYmodemBlockWait", eoXYmodemBlockWait},   {"ZmodemOptionOverride", eoZmodemOptionOverride},
    {"ZmodemSkipNoFile", eoZmodemSkipNoFile},   {"ZmodemFileOption", eoZmodemFileOption},
    {"ZmodemRecover", eoZmodemRecover},         {"Zmodem8K", eoZmodem8K},
    {"ZmodemFinishRetry", eoZmodemFinishRetry}, {"KermitMaxLen", eoKermitMaxLen},
    {"KermitMaxWindows", eoKermitMaxWindows},   {"KermitSWCTurnDelay", eoKermitSWCTurnDelay},
    {"KermitTimeoutSecs", eoKermitTimeoutSecs}, {"KermitPadCharacter", eoKermitPadCharacter},
    {"KermitPadCount", eoKermitPadCount},       {"KermitTerminator", eoKermitTerminator},
    {"KermitCtlPrefix", eoKermitCtlPrefix},     {"KermitHighbitPrefix", eoKermitHighbitPrefix},
    {"KermitRepeatPrefix", eoKermitRepeatPrefix}, {"AsciiCharDelay", eoAsciiCharDelay},
    {"AsciiLineDelay", eoAsciiLineDelay},       {"AsciiEOLChar", eoAsciiEOLChar},
    {"AsciiCRTranslation", eoAsciiCRTranslation}, {"AsciiLFTranslation", eoAsciiLFTranslation},
    {"AsciiEOFTimeout", eoAsciiEOFTimeout},
};

// Record settings and Boolean options by their property names.
bool SetRecordValue(TZcProtocol& p, const std::string& key, const std::string& value) {
  // Base 0 reads decimal, 0x hexadecimal and leading-zero octal: 0x10 gives 16, 010 gives 8. Text
  // that is no number, such as "true", gives 0, so a Boolean option is turned on with a non-zero
  // number.
  const unsigned long v = std::strtoul(value.c_str(), nullptr, 0);
  const auto u16 = static_cast<std::uint16_t>(v);
  // Tested on the full value, before the cut to 16 bits.
  const bool on = v != 0;
  if (key == "HandshakeRetry") p.SetHandshakeRetry(u16);
  else if (key == "HandshakeWait") p.SetHandshakeWait(u16);
  else if (key == "TransmitTimeout") p.SetTransmitTimeout(u16);
  else if (key == "FinishWait") p.SetFinishWait(u16);
  else if (key == "StatusInterval") p.SetStatusInterval(u16);
  else if (key == "WriteFailAction") p.SetWriteFailAction(u16);
  else if (key == "UpcaseFileNames") p.SetUpcaseFileNames(on);
  else if (key == "HonorDirectory") p.SetHonorDirectory(on);
  else if (key == "IncludeDirectory") p.SetIncludeDirectory(on);
  else if (key == "RTSLowForWrite") p.SetRTSLowForWrite(on);
  else if (key == "AbortNoCarrier") p.SetAbortNoCarrier(on);
  else if (key == "BP2KTransmit") p.SetBP2KTransmit(on);
  else if (key == "AsciiSuppressCtrlZ") p.SetAsciiSuppressCtrlZ(on);
  else if (key == "BlockCheckMethod") p.SetBlockCheckMethod(u16);
  else if (key == "UploadDirectory") p.SetUploadDirectory(value);
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's event processing needs the application object, so it is made before anything that posts
  // or waits for messages.
  QCoreApplication app(argc, argv);
  platform::InitMessages();
  if (argc < 2) return Usage("no direction");
  const std::string direction = argv[1];
  if (direction != "send" && direction != "receive") return Usage("the direction is send or receive");
  std::string protocolName, device, dir, history;
  // Negative means "not given"; 0 is a valid descriptor.
  int fd = -1;
  std::uint32_t baud = 38400;
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves i past it, so a value is not parsed again as an
    // option or a file. After the last argument it yields an empty string.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--protocol") protocolName = next();
    else if (a == "--device") device = next();
    else if (a == "--fd") fd = static_cast<int>(std::strtol(next().c_str(), nullptr, 10));
    else if (a == "--baud") baud = static_cast<std::uint32_t>(std::strtoul(next().c_str(), nullptr, 10));
    else if (a == "--dir") dir = next();
    else if (a == "--history") history = next();
    else if (a == "--set") {
      std::string kv = next();
      // The first '=' splits, so the value may hold more of them: UploadDirectory=/a=b gives the
      // value /a=b.
      auto eq = kv.find('=');
      if (eq == std::string::npos) return Usage("--set needs KEY=VALUE");
      // Kept in command-line order and applied once the protocol type is set; for a repeated key
      // the later value is applied last.
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (a.rfind("--", 0) == 0) {
      return Usage(("unknown option " + a).c_str());
    } else {
      files.push_back(a);
    }
  }
  auto proto = kProtocols.find(protocolName);
  if (proto == kProtocols.end()) return Usage("unknown protocol");
  // The two sides are equal when both or neither are given: no device and fd -1 is true == true, a
  // device and fd 3 is false == false.
  if (device.empty() == (fd < 0)) return Usage("one of --device and --fd");
  if (direction == "send" && files.empty()) return Usage("nothing to send");

  int port = 0;
  int r = fd >= 0 ? OpenPortOnHandle(port, dmThreads, "COM1", static_cast<std::int32_t>(baud), pNone, 8, 1, 8192, 8192, fd)
                   : OpenPortByName(port, dmThreads, device, static_cast<std::int32_t>(baud), pNone, 8, 1, 8192, 8192);
  // Replaced before the error check, so that the message names the descriptor rather than an empty
  // path.
  if (fd >= 0) device = "descriptor " + std::to_string(fd);
  if (r < 0) {
    std::fprintf(stderr, "zc-xfer: %s: %s\n", device.c_str(), ErrorText(r).c_str());
    return 1;
  }
  // Declared outside the block because it is returned after it. The block's end destroys the
  // protocol and its log, so nothing uses the port any more when it is drained and closed below.
  int result = 1;
  {
    TZcProtocol p;
    TZcProtocolLog log;
    p.SetLine(MakeDispatcherPort(static_cast<std::uint16_t>(port)), baud);
    if (!history.empty()) {
      log.SetHistoryName(history);
      log.SetProtocol(&p);
      p.SetProtocolLog(&log);
    }
    try {
      // The type comes before the settings, so a --set value has the last word over whatever the
      // type change puts in place.
      p.SetProtocolType(proto->second);
      if (!dir.empty()) p.SetDestinationDirectory(dir);
      for (const auto& [key, value] : sets) {
        if (auto e = kEngineOptions.find(key); e != kEngineOptions.end()) {
          p.SetEngineOption(e->second, static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0)));
        } else if (!SetRecordValue(p, key, value)) {
          std::fprintf(stderr, "zc-xfer: unknown setting %s\n", key.c_str());
          // Leaving here skips the close at the end of main, so the port is closed by hand; the
          // handler below does the same.
          ClosePort(port);
          return 2;
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zc-xfer: %s\n", e.what());
      ClosePort(port);
      return 1;
    }

    std::uint64_t bytes = 0;
    unsigned errors = 0;
    int finish = 0;
    bool finished = false;
    std::size_t nextFile = 0;
    // Hands out the names in command-line order, then an empty name on every further call. With
    // two files the answers are first, second, "", "".
    p.OnProtocolNextFile = [&](TZcCustomProtocol&, std::string& name) {
      name = nextFile < files.size() ? files[nextFile++] : "";
    };
    // A batch's last report is of its closing header: each file's bytes come
    // from its own log entry. A received file is counted as it stands at the
    // end, after Ymodem cut the last block's padding.
    std::uint64_t lastReports = 0, fileBytes = 0;
    // Chooses between the two sums at the end. A flag is needed because a logged file of zero
    // bytes is a valid result that a test of fileBytes against 0 would miss.
    bool fileLogged = false;
    // The logged size is kept beside the name as a fallback for a file that can't be examined
    // afterwards.
    std::vector<std::pair<std::string, std::uint64_t>> received;
    p.OnProtocolStatus = [&](TZcCustomProtocol& cp, std::uint16_t options) {
      // The options are bit flags. Reports without soLast are passed over, since their running
      // totals would be counted again in the final one.
      if (options & soLast) {
        lastReports += cp.BytesTransferred();
        errors += cp.TotalErrors();
      }
    };
    p.OnProtocolLog = [&](TZcCustomProtocol& cp, std::uint16_t what) {
      // Other log events carry no finished file and must not set fileLogged.
      if (what != lfReceiveOk && what != lfReceiveFail && what != lfTransmitOk && what != lfTransmitFail) return;
      fileLogged = true;
      if (what == lfReceiveOk) received.emplace_back(cp.FileName(), cp.BytesTransferred());
      else fileBytes += cp.BytesTransferred();
    };
    p.OnProtocolError = [](TZcCustomProtocol& cp, int code) {
      const std::string note = code == ecFileRejected ? cp.RefusedNote() : std::string();
      std::fprintf(stderr, "zc-xfer: error %d: %s%s%s\n", code, ErrorText(code).c_str(), note.empty() ? "" : ": ",
                   note.c_str());
    };
    // Runs inside processEvents; the wait loop sees the flag once that call returns.
    p.OnProtocolFinish = [&](TZcCustomProtocol&, int code) {
      finish = code;
      finished = true;
    };
    const auto t0 = std::chrono::steady_clock::now();
    try {
      // B+ is started by its own helper, but its end is awaited in the same loop through
      // OnProtocolFinish.
      if (proto->second == ptBPlus) {
        XferBPlus(p, port, direction == "send");
      } else if (direction == "send") {
        p.StartTransmit();
      } else {
        if (!files.empty()) p.SetFileName(files.front());
        p.StartReceive();
      }
      // The finish comes as a message to this thread, so no wake-up timer
      // is needed to see it; an idle transfer costs no CPU while it waits.
      while (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zc-xfer: %s\n", e.what());
      // An exception counts as a failed transfer: the summary line is still printed, and the exit
      // status becomes 1.
      finish = ecInternal;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& [name, logged] : received) {
      struct stat st{};
      // The size on disk replaces the logged count: 1000 bytes sent in a padded block of 1024
      // count as 1000.
      fileBytes += ::stat(name.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : logged;
    }
    bytes = fileLogged ? fileBytes : lastReports;
    if (finish != 0) std::fprintf(stderr, "zc-xfer: failed: %s (%d)\n", ErrorText(finish).c_str(), finish);
    // A run of zero measured seconds prints cps=0 instead of dividing by zero; 1000 bytes in half
    // a second print cps=2000.
    std::printf("bytes=%llu seconds=%.2f cps=%.0f errors=%u\n", static_cast<unsigned long long>(bytes), secs,
                secs > 0 ? bytes / secs : 0.0, errors);
    std::fflush(stdout);
    result = finish == 0 ? 0 : 1;
  }
  // The last acknowledgement may still be on its way out, and closing
  // discards what is queued.
  DrainPort(port);
  ClosePort(port);
  return result;
}
