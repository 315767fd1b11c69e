// zc-bplushost: a B+ host on a pty, written from what the terminal side
// sends and expects. It prints the device path to open, then starts a
// transfer the way a host does (ENQ, ESC "I", parameters, the "T" request),
// serves a download (asking with ENQ ENQ when an acknowledgement does not
// come) or takes an upload (answering the terminal's ENQ with the
// acknowledgement of the last packet it took), and can break off mid-file.
//   zc-bplushost --download FILE [--name NAME] | --upload NAME --save FILE
//                [--crc 0|1] [--block N] [--send-ahead 0|1] [--cut-after N]
//                [--refuse-resume] [--seconds S] [--device PATH]
// Exit 0 when the transfer completed as the host saw it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "transfer/Crc.h"

namespace {

constexpr unsigned char ENQ = 0x05, ETX = 0x03, DLE = 0x10, NAK = 0x15, ESC = 0x1B;

struct Options {
  std::string download, name, upload, save, device;
  bool crc = true;
  int block = 4;
  int sendAhead = 0;
  int cutAfter = -1;
  bool refuseResume = false;
  int seconds = 60;
} opt;

int fd = -1;
std::vector<unsigned char> pushback;
bool crcAgreed = false;
unsigned quoteMask[2] = {0x1400D400u, 0};  // what the terminal asked us to quote (default until told)
constexpr int kCut = 4;  // exit code of a transfer broken off on purpose
int seq = 0;  // the shared counter: last packet seen, advanced before we send
// While we receive: the number of the last packet we took, which a sender's
// ENQ asks us to acknowledge again (-1: not receiving).
int answerEnq = -1;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "zc-bplushost: %s\n", what);
  std::exit(1);
}

std::optional<unsigned char> Get(int ms) {
  if (!pushback.empty()) {
    unsigned char c = pushback.front();
    pushback.erase(pushback.begin());
    return c;
  }
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return std::nullopt;
  unsigned char c;
  if (read(fd, &c, 1) != 1) return std::nullopt;
  if (std::getenv("ZC_BPLUSHOST_TRACE")) std::fprintf(stderr, "<%02x", c);
  return c;
}

void Send(const std::vector<unsigned char>& v) {
  if (std::getenv("ZC_BPLUSHOST_TRACE")) {
    std::fprintf(stderr, "\n>");
    for (unsigned char c : v) std::fprintf(stderr, "%02x", c);
    std::fprintf(stderr, "\n");
  }
  std::size_t done = 0;
  while (done < v.size()) {
    ssize_t n = write(fd, v.data() + done, v.size() - done);
    if (n <= 0) Fail("write failed");
    done += static_cast<std::size_t>(n);
  }
}

bool Quoted(unsigned char c) {
  if (c < 0x20) return (quoteMask[0] >> (31 - c)) & 1;
  if (c >= 0x80 && c < 0xA0) return (quoteMask[1] >> (31 - (c - 0x80))) & 1;
  return false;
}

unsigned short Check(unsigned short v, unsigned char c) {
  if (crcAgreed) return static_cast<unsigned short>((v << 8) ^ zc::kCrc16Table[((v >> 8) ^ c) & 0xFF]);
  unsigned s = v * 2u;
  if (s > 255) s = (s & 255) + 1;
  s += c;
  if (s > 255) s = (s & 255) + 1;
  return static_cast<unsigned short>(s);
}

void Put(std::vector<unsigned char>& out, unsigned char c) {
  if (Quoted(c)) {
    out.push_back(DLE);
    out.push_back(c < 0x20 ? static_cast<unsigned char>(0x40 + c) : static_cast<unsigned char>(0x60 + c - 0x80));
  } else {
    out.push_back(c);
  }
}

std::vector<unsigned char> Packet(int number, char type, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out = {DLE, 'B', static_cast<unsigned char>('0' + number)};
  unsigned short check = crcAgreed ? 0xFFFF : 0;
  check = Check(check, out[2]);
  Put(out, static_cast<unsigned char>(type));
  check = Check(check, static_cast<unsigned char>(type));
  for (unsigned char c : data) {
    Put(out, c);
    check = Check(check, c);
  }
  out.push_back(ETX);
  check = Check(check, ETX);
  if (crcAgreed) {
    Put(out, static_cast<unsigned char>(check >> 8));
    Put(out, static_cast<unsigned char>(check));
  } else {
    Put(out, static_cast<unsigned char>(check));
  }
  return out;
}

struct Got {
  int number;
  char type;
  std::vector<unsigned char> data;
};

// The next whole packet from the terminal (its DLE "B" already read when
// started is true); nullopt on a time-out or a bad check (NAK sent).
std::optional<Got> ReadPacket(bool started, int ms) {
  if (!started) {
    for (;;) {
      auto c = Get(ms);
      if (!c) return std::nullopt;
      if (*c == ENQ && answerEnq >= 0) {
        // The sender asks which packet we have (after a NAK or a lost ack).
        Send({DLE, static_cast<unsigned char>('0' + answerEnq)});
        continue;
      }
      if (*c != DLE) continue;
      auto b = Get(ms);
      if (!b) return std::nullopt;
      if (*b == 'B') break;
    }
  }
  auto raw = [&]() -> std::optional<std::pair<unsigned char, bool>> {
    auto c = Get(ms);
    if (!c) return std::nullopt;
    if (*c == ENQ && answerEnq >= 0) {
      // ENQ is always quoted inside a packet: a bare one means the packet
      // lost its end, and the sender asks where we stand.
      Send({DLE, static_cast<unsigned char>('0' + answerEnq)});
      return std::nullopt;
    }
    if (*c != DLE) return std::make_pair(*c, false);
    auto q = Get(ms);
    if (!q) return std::nullopt;
    unsigned char v = *q < 0x60 ? (*q & 0x1F) : ((*q & 0x1F) | 0x80);
    return std::make_pair(v, true);
  };
  auto n = Get(ms);
  if (!n) return std::nullopt;
  Got g{*n - '0', 0, {}};
  unsigned short check = Check(crcAgreed ? 0xFFFF : 0, *n);
  auto t = raw();
  if (!t) return std::nullopt;
  g.type = static_cast<char>(t->first);
  check = Check(check, t->first);
  for (;;) {
    auto c = raw();
    if (!c) return std::nullopt;
    check = Check(check, c->first);
    if (c->first == ETX && !c->second) break;
    g.data.push_back(c->first);
  }
  bool ok;
  if (crcAgreed) {
    auto h = raw(), l = raw();
    if (!h || !l) return std::nullopt;
    check = Check(Check(check, h->first), l->first);
    ok = check == 0;
  } else {
    auto s = raw();
    if (!s) return std::nullopt;
    ok = (check & 0xFF) == s->first;
  }
  if (!ok) {
    Send({NAK});
    return std::nullopt;
  }
  return g;
}

bool lastWaitTimedOut = false;

// Waits for DLE and the digit of number; false on a time-out
// (lastWaitTimedOut) or a NAK.
bool WaitAck(int number, int ms) {
  lastWaitTimedOut = false;
  for (;;) {
    auto c = Get(ms);
    if (!c) {
      lastWaitTimedOut = true;
      return false;
    }
    if (*c == NAK) return false;
    if (*c != DLE) continue;
    auto d = Get(ms);
    if (!d) {
      lastWaitTimedOut = true;
      return false;
    }
    if (*d == '0' + number) return true;
    if (*d == 'B') {
      // A packet of theirs (a resume request) comes before the ack.
      pushback.insert(pushback.begin(), {DLE, 'B'});
      return false;
    }
  }
}

// After a wait without an acknowledgement: ENQ ENQ asks the terminal which
// packet it has; true when its answers name this one.
bool AskAck(int number, int ms) {
  Send({ENQ, ENQ});
  for (int answers = 0; answers < 2;) {
    auto c = Get(ms);
    if (!c) return false;
    if (*c != DLE) continue;
    auto d = Get(ms);
    if (!d) return false;
    if (*d == 'B') {
      pushback.insert(pushback.begin(), {DLE, 'B'});
      return false;
    }
    if (*d == '0' + number) return true;
    if (*d >= '0' && *d <= '9') ++answers;
  }
  return false;
}

void SendReliably(char type, const std::vector<unsigned char>& data) {
  seq = (seq + 1) % 10;
  auto pkt = Packet(seq, type, data);
  for (int tries = 0; tries < 10; ++tries) {
    Send(pkt);
    if (WaitAck(seq, 3000)) return;
    // No NAK came (a NAK is answered by the packet again at once): our
    // packet or its acknowledgement was lost.
    if (lastWaitTimedOut && AskAck(seq, 3000)) return;
  }
  std::fprintf(stderr, "zc-bplushost: packet %d %c\n", seq, type);
  Fail("no acknowledgement");
}

void Ack(int number) { Send({DLE, static_cast<unsigned char>('0' + number)}); }

std::string ReadLineCR(int ms) {
  std::string s;
  for (;;) {
    auto c = Get(ms);
    if (!c) Fail("no identification");
    if (*c == '\r') return s;
    if (s.empty() && *c != '#') continue;  // late answers to our ENQs
    s += static_cast<char>(*c);
  }
}

void Negotiate() {
  // ENQ until the terminal is there and answers.
  std::optional<unsigned char> first;
  for (int tries = 0; tries < 60 && !first; ++tries) {
    Send({ENQ});
    first = Get(500);
  }
  std::vector<unsigned char> want = {DLE, '+', '+', DLE, '0'};
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto c = i == 0 ? first : Get(5000);
    if (!c || *c != want[i]) Fail("bad ENQ answer");
  }
  // Answers to ENQs sent before the terminal listened.
  while (auto extra = Get(200)) {
  }
  Send({ESC, 'I'});
  std::string id = ReadLineCR(5000);
  if (id.rfind("#IB1,", 0) != 0) Fail("bad identification");
  // Our parameters; the mask asks for nothing beyond the default.
  std::vector<unsigned char> params = {static_cast<unsigned char>(opt.sendAhead), 0,
                                       static_cast<unsigned char>(opt.block), static_cast<unsigned char>(opt.crc),
                                       1, 0, 0x14, 0x00, 0xD4, 0x00, 0, 0, 0, 0, 1, 0, 1};
  seq = 1;
  for (int tries = 0;; ++tries) {
    if (tries == 5) Fail("no parameters from the terminal");
    Send(Packet(seq, '+', params));
    auto g = ReadPacket(false, 5000);
    if (!g || g->type != '+') continue;
    seq = g->number;
    Ack(seq);
    // From now on with the agreed check and the terminal's mask.
    crcAgreed = opt.crc && g->data.size() > 3 && g->data[3];
    if (g->data.size() >= 14) {
      quoteMask[0] = 0;
      quoteMask[1] = 0;
      for (int i = 0; i < 4; ++i) quoteMask[0] = (quoteMask[0] << 8) | g->data[6 + i];
      for (int i = 0; i < 4; ++i) quoteMask[1] = (quoteMask[1] << 8) | g->data[10 + i];
      quoteMask[0] |= 0x1400D400u;  // ours as well
    }
    int theirs = g->data.size() > 2 ? g->data[2] : 4;
    if (theirs == 0) theirs = 4;
    opt.block = std::min(opt.block == 0 ? 4 : opt.block, theirs);
    return;
  }
}

int Download() {
  std::ifstream in(opt.download, std::ios::binary);
  if (!in) Fail("no file to serve");
  std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
  std::string name = opt.name.empty() ? opt.download.substr(opt.download.find_last_of('/') + 1) : opt.name;
  std::vector<unsigned char> req = {'D', 'B'};
  req.insert(req.end(), name.begin(), name.end());
  seq = (seq + 1) % 10;
  Send(Packet(seq, 'T', req));
  std::size_t offset = 0;
  // The terminal acks, or asks to resume with a packet of its own.
  if (!WaitAck(seq, 10000)) {
    auto g = ReadPacket(false, 5000);
    if (!g) Fail("no answer to the transfer request");
    if (g->type == 'F') {
      Ack(g->number);
      std::fprintf(stderr, "zc-bplushost: refused: %.*s\n", static_cast<int>(g->data.size()),
                   reinterpret_cast<const char*>(g->data.data()));
      return 3;
    }
    if (g->type != 'T' || g->data.empty() || g->data[0] != 'r') Fail("unexpected answer");
    seq = g->number;
    Ack(seq);
    std::string text(g->data.begin() + 1, g->data.end());
    unsigned long have = std::strtoul(text.c_str(), nullptr, 10);
    unsigned long theirCheck = std::strtoul(text.substr(text.find(' ') + 1).c_str(), nullptr, 10);
    unsigned short check = 0xFFFF;
    for (unsigned long i = 0; i < have && i < file.size(); ++i) check = Check(check, file[i]);
    if (opt.refuseResume || have > file.size() || check != theirCheck) {
      SendReliably('T', {'f'});
    } else {
      offset = have;
      std::fprintf(stderr, "zc-bplushost: resuming at %lu\n", have);
    }
  }
  std::string size = "IB " + std::to_string(file.size());
  SendReliably('T', std::vector<unsigned char>(size.begin(), size.end()));
  const std::size_t block = static_cast<std::size_t>(opt.block) * 128;
  int sent = 0;
  for (std::size_t at = offset; at < file.size(); at += block) {
    if (opt.cutAfter >= 0 && sent++ == opt.cutAfter) {
      std::fprintf(stderr, "zc-bplushost: cutting the line at %zu\n", at);
      return kCut;
    }
    std::vector<unsigned char> data(file.begin() + static_cast<long>(at),
                                    file.begin() + static_cast<long>(std::min(file.size(), at + block)));
    SendReliably('N', data);
  }
  SendReliably('T', {'C'});
  return 0;
}

int Upload() {
  std::vector<unsigned char> req = {'U', 'B'};
  req.insert(req.end(), opt.upload.begin(), opt.upload.end());
  seq = (seq + 1) % 10;
  Send(Packet(seq, 'T', req));
  std::vector<unsigned char> got;
  int lastTaken = seq;
  answerEnq = lastTaken;
  for (int idle = 0; idle < 10;) {
    auto g = ReadPacket(false, 3000);
    if (!g) {
      ++idle;
      continue;
    }
    idle = 0;
    Ack(g->number);
    if (g->number == lastTaken) continue;  // a repeat
    lastTaken = g->number;
    answerEnq = lastTaken;
    if (g->type == 'N') {
      got.insert(got.end(), g->data.begin(), g->data.end());
    } else if (g->type == 'T' && !g->data.empty() && g->data[0] == 'C') {
      std::ofstream(opt.save, std::ios::binary).write(reinterpret_cast<const char*>(got.data()),
                                                      static_cast<long>(got.size()));
      return 0;
    } else if (g->type == 'F') {
      std::fprintf(stderr, "zc-bplushost: failure: %.*s\n", static_cast<int>(g->data.size()),
                   reinterpret_cast<const char*>(g->data.data()));
      return 3;
    }
  }
  Fail("the upload stopped");
}

// A transfer that ended in order leaves the line up until the terminal has
// gone: closing the master at once hangs up the terminal's side, and the
// kernel drops what it has not yet read there, our last acknowledgement
// among it.
void HoldLine(int& slave) {
  if (slave >= 0) {
    close(slave);  // from now on a hang-up means the terminal closed its side
    slave = -1;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0 || (p.revents & (POLLHUP | POLLERR))) return;
    unsigned char junk[256];
    if (read(fd, junk, sizeof junk) <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--download") opt.download = next();
    else if (a == "--name") opt.name = next();
    else if (a == "--upload") opt.upload = next();
    else if (a == "--save") opt.save = next();
    else if (a == "--crc") opt.crc = next() != "0";
    else if (a == "--block") opt.block = std::atoi(next().c_str());
    else if (a == "--send-ahead") opt.sendAhead = std::atoi(next().c_str());
    else if (a == "--cut-after") opt.cutAfter = std::atoi(next().c_str());
    else if (a == "--refuse-resume") opt.refuseResume = true;
    else if (a == "--seconds") opt.seconds = std::atoi(next().c_str());
    else if (a == "--device") opt.device = next();
    else {
      std::fprintf(stderr, "zc-bplushost: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (opt.download.empty() == opt.upload.empty()) {
    std::fprintf(stderr, "zc-bplushost: give --download FILE or --upload NAME --save FILE\n");
    return 2;
  }
  int slave = -1;
  if (!opt.device.empty()) {
    // A line given by the test (a relay's side) instead of a pty of our own.
    fd = open(opt.device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) Fail("cannot open the device");
    struct termios raw{};
    if (tcgetattr(fd, &raw) == 0) {
      cfmakeraw(&raw);
      tcsetattr(fd, TCSANOW, &raw);
    }
  } else {
    char name[256];
    struct termios raw{};
    cfmakeraw(&raw);
    if (openpty(&fd, &slave, name, &raw, nullptr) != 0) Fail("no pty");
    std::printf("%s\n", name);
    std::fflush(stdout);
  }
  alarm(static_cast<unsigned>(opt.seconds));
  Negotiate();
  int r = opt.download.empty() ? Upload() : Download();
  alarm(0);  // the hold has its own limit
  if (r != kCut) HoldLine(slave);
  if (slave >= 0) close(slave);
  return r;
}
