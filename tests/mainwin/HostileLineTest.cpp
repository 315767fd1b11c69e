// The whole program on a line whose far side means harm (zc-hostile), with a
// restless user at the window (zc-chaosprobe). A run passes when the
// program neither crashes nor trips a sanitizer, still answers from its GUI
// thread once the far side is done (or gone), and ends when the user leaves.
//
// ZC_HOSTILE_SEEDS=A-B and ZC_HOSTILE_SECONDS=S run other seeds for longer;
// without them a handful of fixed seeds run for a few seconds each. With
// ZC_HOSTILE_LOG=DIR each seed's chunks and the program's output are kept there.
//
// The second case calls zc-mailboxsim through zc-modemsim, the mailbox with
// faults of its own (a few, chosen by the seed) and the modem with an odd
// CONNECT now and then; the user logs in with the phone book's entry and
// types the mailbox's menu keys. ZC_MAILBOX_SEEDS and ZC_MAILBOX_SECONDS as
// above.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace zc {
namespace {

std::string Tail(const std::string& s, std::size_t n = 4000) { return s.size() > n ? s.substr(s.size() - n) : s; }

void WriteAll(int fd, const std::string& s) {
  for (std::size_t done = 0; done < s.size();) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

const char* const kEmulations[] = {"ANSI", "VT52", "VT100", "NONE"};

// The program on line, with the far side's run (farRun: false when the far
// side did not finish) once the program is up: what went wrong, empty when
// nothing did.
std::string RunProgram(test::TempDir& dir, const std::string& line, unsigned long seed, bool mailbox,
                       const std::string& keep, const std::function<bool()>& farRun) {
  std::ofstream ini(dir / "ZUBTERM.INI");
  // Some seeds have a download folder that is not there yet (the program
  // asks before it makes one), some XON/XOFF on the line the far side
  // sends garbage into; all go round the emulations, VT52 too.
  ini << "[Devices]\nCOM2=" << line << "\n[Port]\nComPort=COM2\n"
      << "[Directories]\nDownloadDir=" << dir.path() << (seed % 7 == 5 ? "/down/new" : "/down") << "\n"
      << "[TervanTerminal]\nEmulation=" << kEmulations[(seed / 3) % 4] << "\n";
  if (seed % 5 == 4) ini << "[Flow control]\nHWFlowCtl=NONE\nReceiveSwFlowCtl=1\nTransmitSwFlowCtl=1\n";
  ini.close();
  std::ofstream(dir / "prog/ZUBTERM.PB") << "[Index]\nZubMail Demo=#\n\n[Defaults]\n_Entries=1\n\n"
                                            "[ZubMail Demo]\nName=ZubMail Demo\nNumber=1234\nUser=DEMO\nPw=zubdemo\n";

  const std::string out = dir / "probe.out";
  test::ChildOptions po;
  po.pipeIn = true;
  po.outputFile = out;  // a file, never a pipe: a full pipe would stop the GUI thread itself
  std::vector<std::string> args = {test::Tool("zc-chaosprobe"), dir.path(), std::to_string(seed)};
  if (mailbox) args.push_back("mailbox");
  test::ChildProcess program(args, po);
  auto said = [&] { return test::ReadFile(out); };
  if (!test::WaitUntil([&] { return said().find("up\n") != std::string::npos || program.Ended(); }, 60000))
    return "the program did not come up: " + Tail(said());
  if (program.Ended()) return "the program ended at the start: " + Tail(said());

  std::string fault;
  if (!farRun()) fault = "the far side did not finish; ";

  // The GUI thread still answers.
  if (!program.Ended()) {
    const int pongs = test::Count(said(), "pong\n");
    WriteAll(program.In(), "ping\n");
    if (!test::WaitUntil([&] { return test::Count(said(), "pong\n") > pongs || program.Ended(); }, 60000))
      fault += "the window stopped answering; ";
  }
  WriteAll(program.In(), "quit\n");
  if (!test::WaitUntil([&] { return program.Ended(); }, 90000) && !keep.empty()) {
    // Where it hangs, for the one who replays the seed.
    test::ChildOptions go;
    go.outputFile = keep + ".stacks";
    test::ChildProcess gdb({"gdb", "-p", std::to_string(program.pid()), "-batch", "-ex", "thread apply all bt"}, go);
    gdb.Wait(120000);
  }
  const int rc = program.Wait(1000);
  const std::string text = said();
  if (!keep.empty()) test::WriteFile(keep + ".out", text);
  if (rc == -1) fault += "the program did not end after the user left; ";
  else if (rc != 0) fault += "the program ended with " + std::to_string(rc) + "; ";
  if (text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos)
    fault += "a sanitizer report; ";
  if (fault.empty()) return {};
  return fault + "\n" + Tail(text);
}

// One seed: what went wrong, empty when nothing did.
std::string RunSeed(unsigned long seed, double seconds) {
  test::TempDir dir("zc-hostile");
  for (const char* sub : {"/prog", "/down", "/up"}) mkdir((dir.path() + sub).c_str(), 0700);
  test::WriteFile(dir / "up/one.txt", "eine Zeile\r\n");
  test::WriteFile(dir / "up/two.bin", test::RandomString(3000, static_cast<unsigned>(seed)));

  const char* logDir = std::getenv("ZC_HOSTILE_LOG");
  const std::string keep = logDir ? std::string(logDir) + "/seed-" + std::to_string(seed) : std::string();
  test::ChildOptions ho;
  ho.pipeIn = true;
  ho.pipeOut = true;
  std::vector<std::string> hostile = {test::Tool("zc-hostile"), "--seed", std::to_string(seed), "--seconds",
                                      std::to_string(seconds)};
  if (!keep.empty()) {
    hostile.push_back("--trace");
    ho.errorFile = keep + ".trace";
  }
  test::ChildProcess far(hostile, ho);
  const std::string line = far.ReadLine();
  if (line.empty()) return "zc-hostile gave no line";
  std::string end;
  const std::string fault = RunProgram(dir, line, seed, false, keep, [&] {
    WriteAll(far.In(), "go\n");
    end = far.ReadLine(static_cast<int>(seconds * 1000) + 60000);
    return end.rfind("end", 0) == 0;
  });
  far.CloseIn();
  far.Stop();
  if (fault.empty()) return {};
  return "(" + end + ") " + fault;
}

// The mailbox's faults a seed picks from; KEY= ones get a keyword.
const char* const kMailboxFaults[] = {"crlf", "lowercrc", "badcrc", "login-nak", "login-pwderr", "no-logindata",
                                      "screens", "trigger-in-text", "list-no-type", "mixed-case", "nextfile-empty",
                                      "save-nak", "eom-first", "rz-silent", "silence=", "nak=", "endless=",
                                      "slow=", "uplack-silent=3", "sz-cut=3000", "save-delay=4000", "no-nr=2"};
const char* const kMailboxKeys[] = {"LIST:", "LISTMORE:", "READ:", "READNEXT:", "READMORE:", "WRITE:", "MSG:",
                                    "MARK:", "DOWN:", "UPL:", "EXIT:", "SAVEMSG:", "NEXTFILE:", "UPLACK:", "DATA:"};
const char* const kConnects[] = {"CONNECT 14400", "CONNECT 0", "CONNECT 4294967296/ARQ/V42BIS",
                                 "CONNECT 9600/LAPM/MNP5/ARQ", "CONNECT -1", "CONNECT 115200\r\nRING\r\nRING"};

std::string RunMailboxSeed(unsigned long seed, int seconds) {
  test::TempDir dir("zc-hostmbx");
  for (const char* sub : {"/prog", "/down", "/up", "/mbup"}) mkdir((dir.path() + sub).c_str(), 0700);
  test::WriteFile(dir / "up/one.txt", "eine Zeile\r\n");
  test::WriteFile(dir / "up/two.bin", test::RandomString(3000, static_cast<unsigned>(seed)));
  std::mt19937 pick(static_cast<unsigned>(seed));
  std::string sim = test::Tool("zc-mailboxsim") + " --stdio --upload-dir " + dir.path() + "/mbup --log " +
                    dir.path() + "/mailbox.log";
  std::string faults;
  for (unsigned n = 1 + pick() % 3; n > 0; --n) {
    std::string f = kMailboxFaults[pick() % std::size(kMailboxFaults)];
    if (f.back() == '=') f += kMailboxKeys[pick() % std::size(kMailboxKeys)];
    sim += " --fault " + f;
    faults += f + " ";
  }
  const std::string connect = seed % 4 == 3 ? kConnects[pick() % std::size(kConnects)] : kConnects[0];
  const char* logDir = std::getenv("ZC_HOSTILE_LOG");
  const std::string keep = logDir ? std::string(logDir) + "/mailbox-" + std::to_string(seed) : std::string();
  test::ChildOptions mo;
  mo.pipeOut = true;
  test::ChildProcess modem({test::Tool("zc-modemsim"), "--seconds", std::to_string(seconds), "--connect", connect,
                            "--exec", sim},
                           mo);
  const std::string line = modem.ReadLine();
  if (line.empty()) return "zc-modemsim gave no line";
  std::string fault = RunProgram(dir, line, seed, true, keep, [&] {
    return test::WaitUntil([&] { return modem.Ended(); }, seconds * 1000 + 60000);
  });
  modem.Stop();
  const std::string mailboxLog = test::ReadFile(dir / "mailbox.log");
  if (!keep.empty()) test::WriteFile(keep + ".mailbox.log", mailboxLog);
  // What the user did meanwhile must not break a record we sent, unless the
  // user hung up: the modem's "+++" then ends the call in the record.
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; at < mailboxLog.size(); at = nl + 1) {
    nl = std::min(mailboxLog.find('\n', at), mailboxLog.size());
    lines.push_back(mailboxLog.substr(at, nl - at));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("! CRC MISMATCH", 0) != 0 && lines[i].rfind("! CR INSIDE A LINE", 0) != 0) continue;
    bool hungUp = false;
    for (std::size_t j = i >= 4 ? i - 4 : 0; j < std::min(i + 3, lines.size()); ++j)
      hungUp = hungUp || lines[j].find("+++") != std::string::npos;
    if (!hungUp) fault += "the mailbox got a broken record (" + lines[i] + "); ";
  }
  if (fault.empty()) return {};
  return "faults " + faults + "connect \"" + connect + "\": " + fault;
}

std::vector<unsigned long> Seeds(const char* variable, std::vector<unsigned long> fixed) {
  if (const char* s = std::getenv(variable)) {
    const std::string r = s;
    const auto dash = r.find('-');
    const unsigned long a = std::stoul(r.substr(0, dash));
    const unsigned long b = dash == std::string::npos ? a : std::stoul(r.substr(dash + 1));
    std::vector<unsigned long> v;
    for (unsigned long i = a; i <= b; ++i) v.push_back(i);
    return v;
  }
  return fixed;
}

TEST(HostileLine, TheProgramSurvivesAndEnds) {
  const char* secs = std::getenv("ZC_HOSTILE_SECONDS");
  const double seconds = secs ? std::atof(secs) : 3.0;
  // Each focus of the far side (seed % 3) and each emulation ((seed / 3) % 4)
  // once; 19 has XON/XOFF and a download folder still to be made.
  for (unsigned long seed : Seeds("ZC_HOSTILE_SEEDS", {1, 3, 11, 19})) {
    const std::string fault = RunSeed(seed, seconds);
    EXPECT_TRUE(fault.empty()) << "seed " << seed << ": " << fault;
  }
}

TEST(HostileLine, TheProgramSurvivesAMailboxWithFaults) {
  const char* secs = std::getenv("ZC_MAILBOX_SECONDS");
  const int seconds = secs ? std::atoi(secs) : 6;
  for (unsigned long seed : Seeds("ZC_MAILBOX_SEEDS", {2, 7})) {
    const std::string fault = RunMailboxSeed(seed, seconds);
    EXPECT_TRUE(fault.empty()) << "seed " << seed << ": " << fault;
  }
}

}  // namespace
}  // namespace zc
