// zc-hostile: a far side that means harm, on its own pty (the path to open
// is printed first). Once "go" arrives on standard input it sends, for
// --seconds, a seeded mix of random and mutated bytes and the real texts
// that start things: mode triggers, the login prompt, the EMSI request,
// Zmodem/B+/Kermit/Xmodem starts (whole, cut off or followed by garbage),
// keyword records (right and wrong CRCs, overlong lines, NULs, 8-bit bytes),
// escape sequences with huge parameters, modem answers, start texts split
// apart in time and floods far past the receive ring. It
// answers what the program sends (records, AT commands, transfer starts)
// with more of the same. At a seeded moment, or at the end, it may drop the
// line (closes the pty); otherwise it goes quiet until killed or stdin ends.
//
// zc-hostile --seed N [--seconds S] [--now] [--trace]
// Its last line on stdout says how it ended: "end dropped" or "end quiet".
// With --trace each chunk's kind goes to stderr, to replay a seed by eye.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/RawPty.h"
#include "tests/tools/RecordCrc.h"

namespace {

using Clock = std::chrono::steady_clock;

using zc::tools::RecordCrc;

std::uint16_t Crc16(const std::string& s) {
  std::uint16_t crc = 0;
  for (unsigned char b : s) {
    crc = static_cast<std::uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  std::uint32_t Below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(rng_() % n) : 0; }
  bool Chance(int percent) { return Below(100) < static_cast<std::uint32_t>(percent); }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<std::uint32_t>(v.size()))];
  }
  char Byte() { return static_cast<char>(Below(256)); }

  std::string Bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += Byte();
    return s;
  }

  // Small, large, negative, overflowing, odd numbers.
  std::string Number() {
    static const std::vector<std::string> odd = {"0",   "-1",         "1",           "65535",       "65536",
                                                 "255", "2147483647", "2147483648",  "-2147483648", "-2147483649",
                                                 "4294967296", "99999999999999999999999", "1e9", " 42", "0x10",
                                                 "", "7.5", "+3", "--4", "00000000000000000000000000007"};
    if (Chance(60)) return Pick(odd);
    return std::to_string(static_cast<std::int64_t>(rng_()) >> Below(63));
  }

  // A field value: text, numbers, 8-bit and control bytes, overlong lines.
  std::string Value() {
    switch (Below(8)) {
      case 0: return Number();
      case 1: return {};
      case 2: return std::string(Pick<std::size_t>({254, 255, 256, 257, 1000, 5000, 40000}), static_cast<char>('A' + Below(26)));
      case 3: return Bytes(Below(40));
      case 4: return FileName();
      case 5: {  // DOS umlauts, Windows-1252 and broken UTF-8
        static const std::vector<std::string> bits = {"\x81", "\x84", "\x8e", "\x94", "\x99", "\x9a", "\xe1", "#",
                                                      "\xc3",  "\xc3\xbc", "\xe2\x82", "\xf0\x9f\x98", "\xff\xfe",
                                                      "\x80", "\xed\xa0\x80", "|", ",", ":", "\x1b", std::string(1, '\0')};
        std::string s;
        for (std::uint32_t i = 0, n = 1 + Below(30); i < n; ++i) s += Chance(50) ? Pick(bits) : std::string(1, 'a' + Below(26));
        return s;
      }
      case 6: return Number() + " " + Number() + "," + Number();
      default: {
        std::string s;
        for (std::uint32_t i = 0, n = Below(60); i < n; ++i) s += static_cast<char>(32 + Below(95));
        return s;
      }
    }
  }

  std::string FileName() {
    static const std::vector<std::string> names = {
        "../../etc/passwd", "/etc/passwd", "a\\b\\..\\..\\c", "..", ".", "", "CON", "x*?.zip", "name with blanks.txt",
        std::string("nul\0inside", 10), "\x1b[2J.txt", "d\xfc\x81r.zip", "trailing.", "-rf", "~/x", "a/", "\\\\server\\s"};
    if (Chance(70)) return Pick(names);
    return std::string(Pick<std::size_t>({100, 255, 256, 300, 4096}), 'n') + ".bin";
  }

  // "KEY:value" lines and the trailer, the CRC mostly right.
  std::string Record(const std::vector<std::string>& keys, std::uint32_t maxLines) {
    std::vector<std::string> lines;
    for (std::uint32_t i = 0, n = 1 + Below(maxLines); i < n; ++i) {
      std::string key = Pick(keys);
      if (Chance(5)) key = Bytes(1 + Below(8)) + ":";
      if (Chance(3)) key[0] = static_cast<char>(key[0] | 0x20);
      lines.push_back(key + RecordValue(key));
    }
    return WireRecord(lines);
  }

  std::string WireRecord(const std::vector<std::string>& lines) {
    const bool crlf = !clean_ && Chance(10);
    std::string w;
    for (std::string l : lines) {
      if (!clean_ && Chance(3)) l.erase(std::remove(l.begin(), l.end(), '\n'), l.end());
      w += l + (crlf ? "\r\n" : "\n");
    }
    std::int32_t crc = RecordCrc(lines);
    switch (clean_ ? 9 : Below(10)) {
      case 0: crc ^= 0x1234; break;
      case 1: return w;  // no trailer at all
      case 2: w += "crc:" + std::to_string(crc) + "\n"; return w;
      case 3: w += "CRC:" + Number() + "\n"; return w;
      default: break;
    }
    w += "CRC:" + std::to_string(crc) + (crlf ? "\r\n" : "\n");
    return w;
  }

  // A reply that fits the request's first keyword well enough to take the
  // program a step further, its values hostile.
  std::string Reply(const std::string& request, const std::vector<std::string>& anyKeys) {
    std::vector<std::string> lines;
    auto add = [&](const std::string& key) { lines.push_back(key + RecordValue(key)); };
    auto some = [&](const std::string& key, std::uint32_t most) {
      for (std::uint32_t i = 0, n = Below(most + 1); i < n; ++i) add(key);
    };
    clean_ = Chance(50);
    struct Unclean {
      bool& c;
      ~Unclean() { c = false; }
    } unclean{clean_};
    if (Chance(20)) return Record(anyKeys, 12);
    if (Chance(8)) lines.push_back("NAK:");
    if (request == "LIST:" || request == "LISTMORE:") {
      if (request == "LIST:") {
        add("TYP:");
        add("FROM:");
        add("ENTRYS:");
      }
      some("LIST:", Chance(10) ? 300 : 12);
      if (Chance(50)) lines.push_back("LISTEND:");
    } else if (request.rfind("READ", 0) == 0) {
      for (const char* k : {"TYP:", "FROM:", "SUBJ:", "TO:", "DATE:", "NR:", "LEN:", "FILE:", "DL:", "FREEDL:"})
        if (Chance(80)) add(k);
      some("TEXT:", Chance(10) ? 500 : 20);
      if (Chance(50)) lines.push_back(Chance(70) ? "READEND:" : "EOM:");
    } else if (request == "DATA:") {
      lines.push_back(Pick<std::string>({"ACK:", "NAK:", "PWDERR:", "USRERR:", "ONLINEERR:", "LOGINDATA:"}));
      if (Chance(30)) lines.push_back(Pick<std::string>({"PWDERR:", "USRERR:", "ACK:"}));
    } else if (request.rfind("WRITE", 0) == 0) {
      for (const char* k : {"FROM:", "TO:", "SUBJ:", "TYP:"})
        if (Chance(80)) add(k);
      some("TEXT:", 20);
    } else if (request == "NEXTFILE:") {
      if (Chance(25)) {
        lines.push_back("EOM:");
      } else {
        for (const char* k : {"FILE:", "DATE:", "LEN:", "TO:"})
          if (Chance(85)) add(k);
      }
    } else if (request == "MSG:") {
      some("MSG:", 30);
    } else if (request == "EXIT:") {
      lines.push_back(Chance(80) ? "EXIT:" : Pick(anyKeys));
    } else if (request == "DOWN:") {
      lines.push_back("ACK:");
      if (Chance(30)) lines.push_back("DOWNACK:");
    } else {
      lines.push_back(Chance(75) ? "ACK:" : Pick(anyKeys) + Value());
    }
    return WireRecord(lines);
  }

  // Half the replies keep their values on one line of sane length (the
  // bytes in them still odd), so the record gets through and the program
  // goes on with what it says.
  std::string RecordValue(const std::string& key) {
    std::string v = RawValue(key);
    if (clean_) {
      v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '\n' || c == '\r' || c == '\x1b'; }),
              v.end());
      if (v.size() > 250) v.resize(250);
    }
    return v;
  }

  std::string RawValue(const std::string& key) {
    if (clean_ && Chance(75)) {
      if (key == "NR:" || key == "LEN:" || key == "DL:" || key == "ENTRYS:") return std::to_string(Below(100000));
      if (key == "TYP:") return Pick<std::string>({"PM", "BIN", "TEXT"});
      if (key == "FROM:" || key == "DATE:" || key == "TO:") {
        std::string s;
        for (std::uint32_t i = 0, n = 1 + Below(70); i < n; ++i) s += static_cast<char>(33 + Below(222));
        return s;
      }
    }
    if (key == "LIST:" && Chance(70)) {
      // mark nr area sender recipient date time KB downloads _file |description
      std::string s = Pick<std::string>({"X", "-", "", "XX"});
      for (int i = 0; i < 9; ++i) {
        if (Chance(8)) break;
        s += " " + (Chance(50) ? Number() : Value());
      }
      if (Chance(60)) s += " _" + FileName();
      if (Chance(60)) s += " |" + Value();
      return s;
    }
    if (key == "TEXT:" && Chance(80)) return "|" + Value();
    if (key == "TYP:" && Chance(70)) return Pick<std::string>({"PM", "BIN", "TEXT", "pm", "", "B", "TEXTX"});
    if (key == "FREEDL:" && Chance(70)) return Pick<std::string>({"YES", "NO", "", "yes"});
    return Value();
  }

  // A control sequence of the terminal with huge, many or odd parameters.
  std::string Escape() {
    std::string s = "\x1b";
    switch (Below(6)) {
      case 0:
      case 1:
      case 2: {
        s += '[';
        if (Chance(20)) s += Pick<std::string>({"?", "=", ">", "!"});
        for (std::uint32_t i = 0, n = Below(Chance(10) ? 300 : 6); i < n; ++i) {
          if (i) s += ';';
          s += Chance(50) ? std::to_string(Below(100)) : Number();
        }
        static const std::string finals = "ABCDEFGHIJKLMPSTXZ@`abcdefghilmnqrsuxyz~{}";
        s += Chance(90) ? finals[Below(static_cast<std::uint32_t>(finals.size()))] : Byte();
        break;
      }
      case 3:  // VT52 cursor address, far out and below the origin
        s += 'Y';
        s += static_cast<char>(Below(256));
        s += static_cast<char>(Below(256));
        break;
      case 4:
        s += Pick<std::string>({"#8", "(0", ")B", "7", "8", "=", ">", "c", "D", "E", "M", "H", "Z", "<", "G", "F",
                                "[6n", "[5n", "[c", "[0c", "[r", "[2;1r", "[99999;1r", "[1;99999r", "[?6h", "[?3h",
                                "[?3l", "[20h", "[?7l", "[4h", "[1000000000000000000@", "[65535P"});
        break;
      default:
        s += Bytes(1 + Below(4));
        break;
    }
    return s;
  }

  std::string Cut(const std::string& s) {
    switch (Below(4)) {
      case 0: return s.substr(0, Below(static_cast<std::uint32_t>(s.size()) + 1));
      case 1: return s + Bytes(Below(64));
      case 2: {
        std::string m = s;
        if (!m.empty()) m[Below(static_cast<std::uint32_t>(m.size()))] = Byte();
        return m;
      }
      default: return s;
    }
  }

 private:
  std::mt19937_64 rng_;
  bool clean_ = false;
};

const std::vector<std::string> kModeWords = {"CHAT", "WRITE", "LIST", "READ", "MSG", "UPLOAD"};
const std::vector<std::string> kModeCodes = {"7Q2KX9", "W4M8ZT", "L3N6PB", "R5H1VC", "M9D2QF", "U6J4SA"};

const std::vector<std::string> kKeys = {
    "ACK:",  "NAK:",   "LOGINDATA:", "LIST:",   "LISTMORE:", "LISTEND:", "TYP:",   "FROM:",   "ENTRYS:",   "EOM:",
    "NEXTFILE:", "TEXT:", "READEND:", "SUBJ:", "TO:", "DATE:", "NR:", "LEN:", "FILE:", "DL:", "FREEDL:", "DOWNACK:",
    "EXIT:", "MSG:",  "MARK:",  "UPL:",   "UPLACK:", "DOWN:", "PWDERR:", "USRERR:", "ONLINEERR:", "DATA:", "SAVE:"};

// mailOnly: the mailbox's texts alone, no transfer starts.
std::string Trigger(Gen& g, bool mailOnly) {
  switch (g.Below(mailOnly ? 5 : 9)) {
    case 0:
    case 1:
    case 2: {
      const std::uint32_t m = g.Below(6);
      std::string t = "****ZUB" + kModeCodes[m] + "\\*" + kModeWords[m];
      if (g.Chance(10)) for (char& c : t) c = static_cast<char>(g.Chance(50) ? std::tolower(c) : c);
      return t;
    }
    case 3: return " \b\r\nUSERNAME:";
    case 4: return "**EMSI_REQA77E";
    case 5: return "rz\r";
    case 6: return "\x05";                                       // B+ enquiry
    case 7: return std::string("\x10") + "B" + g.Bytes(g.Below(20));  // B+ packet lead-in
    default: return "**\x18" "B00000000000000\r\x8a\x11";           // Zmodem ZRQINIT
  }
}

std::string ZmodemFrame(Gen& g) {
  static const char* hex = "0123456789abcdef";
  auto hexHeader = [&](int type, const std::string& flags) {
    std::string h;
    h += static_cast<char>(type);
    h += flags;
    std::string s = "**\x18" "B";
    for (unsigned char b : h) {
      s += hex[b >> 4];
      s += hex[b & 15];
    }
    const std::uint16_t crc = Crc16(h);
    s += hex[(crc >> 12) & 15];
    s += hex[(crc >> 8) & 15];
    s += hex[(crc >> 4) & 15];
    s += hex[crc & 15];
    return s + "\r\x8a\x11";
  };
  std::string out;
  const int type = g.Chance(80) ? static_cast<int>(g.Below(20)) : static_cast<int>(g.Below(256));
  out += hexHeader(type, g.Bytes(4));
  if (g.Chance(60)) {
    // A ZFILE-like binary header and a data subpacket: a name and a size line.
    out += std::string("*\x18" "A") + static_cast<char>(4) + g.Bytes(4) + g.Bytes(2);
    std::string data = g.FileName();
    data += '\0';
    data += g.Number() + " " + g.Number() + " " + g.Number();
    if (g.Chance(30)) data += g.Bytes(g.Below(3000));
    out += data + "\x18" + static_cast<char>("hijk"[g.Below(4)]) + g.Bytes(2 + g.Below(3));
  }
  if (g.Chance(20)) out += std::string(2 + g.Below(8), '\x18');  // cancel
  return out;
}

std::string KermitPacket(Gen& g) {
  std::string p = "\x01";
  std::string body;
  const std::uint32_t len = g.Below(100);
  body += static_cast<char>(32 + (g.Chance(80) ? std::min<std::uint32_t>(len + 3, 94) : g.Below(95)));
  body += static_cast<char>(32 + g.Below(64));
  body += g.Pick<std::string>({"S", "F", "D", "Z", "B", "E", "Y", "N", "A", "X", "I", "G"});
  if (g.Chance(50))
    body += g.Bytes(len);
  else
    for (std::uint32_t i = 0; i < len; ++i) body += static_cast<char>(32 + g.Below(95));
  int sum = 0;
  for (unsigned char c : body) sum += c;
  body += static_cast<char>(32 + ((sum + ((sum & 192) / 64)) & 63));
  return p + body + "\r";
}

std::string XmodemBlock(Gen& g) {
  if (g.Chance(15)) return g.Pick<std::string>({"\x04", "\x18\x18", "\x06", "\x15", "C"});
  const bool big = g.Chance(30);
  std::string b(1, big ? '\x02' : '\x01');
  const unsigned char n = static_cast<unsigned char>(g.Below(256));
  b += static_cast<char>(n);
  b += static_cast<char>(g.Chance(80) ? 255 - n : g.Below(256));
  std::string data = g.Chance(30) ? g.FileName() + std::string(1, '\0') + g.Number() : std::string();
  data += g.Bytes((big ? 1024 : 128) - std::min<std::size_t>(data.size(), big ? 1024 : 128));
  data.resize(big ? 1024 : 128);
  b += data;
  const std::uint16_t crc = Crc16(data);
  b += static_cast<char>(crc >> 8);
  b += static_cast<char>(crc & 0xFF);
  return g.Cut(b);
}

std::string ModemAnswer(Gen& g) {
  switch (g.Below(4)) {
    case 0: {
      std::string s;
      for (std::uint32_t i = 0, n = 1 + g.Below(200); i < n; ++i) s += "\r\nRING\r\n";
      return s;
    }
    case 1:
      return "\r\nCONNECT " + g.Pick<std::string>({"", "0", "-1", "4294967296", "99999999999999999999", "2400/ARQ/V42",
                                                   "115200/REL", std::string(300, '9'), "abc", "1200/75"}) + "\r\n";
    default:
      return "\r\n" + g.Pick<std::string>({"OK", "ERROR", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER", "CONNECT",
                                           "RINGING", "DELAYED", "BLACKLISTED", "VCON", "+FCERROR"}) + "\r\n";
  }
}

struct Line {
  int master = -1, slave = -1;
  bool Open() const { return master >= 0; }
  void Put(const std::string& s) {
    std::size_t done = 0;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (done < s.size() && master >= 0 && Clock::now() < until) {
      const ssize_t n = ::write(master, s.data() + done, s.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return;
      pollfd p{master, POLLOUT, 0};
      poll(&p, 1, 20);  // the program reads slowly or not at all: drop what does not fit
    }
  }
  void Drop() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
  }
};

// What the program sent, answered now and then with more trouble.
class Answerer {
 public:
  Answerer(Gen& g, Line& line) : g_(g), line_(line) {}
  void Feed(const char* p, std::size_t n) {
    if (trace_) {
      std::string shown;
      for (std::size_t i = 0; i < n && i < 200; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        shown += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : std::string(hex);
      }
      std::fprintf(stderr, "got %zu: %s\n", n, shown.c_str());
    }
    seen_.append(p, n);
    if (seen_.size() > 8192) seen_.erase(0, seen_.size() - 4096);
    auto has = [&](const char* t) { return seen_.find(t) != std::string::npos; };
    std::string reply;
    if (has("CRC:") && seen_.find('\n', seen_.find("CRC:")) != std::string::npos) {
      if (g_.Chance(90)) reply = g_.Reply(RequestKey(), kKeys);
    } else if (has("ZUBTERM")) {
      if (g_.Chance(70)) reply = g_.WireRecord({"LOGINDATA:"});
    } else if (has("\x18" "B01") || has("\x18" "B0")) {
      reply = ZmodemFrame(g_);
    } else if (has("AT") && has("\r")) {
      reply = ModemAnswer(g_);
    } else if (seen_.find('\x01') != std::string::npos) {
      reply = KermitPacket(g_);
    } else if (n == 1 && (p[0] == 'C' || p[0] == '\x15' || p[0] == 'G')) {
      reply = XmodemBlock(g_);
    } else {
      return;
    }
    seen_.clear();
    if (trace_) std::fprintf(stderr, "answer %zu bytes\n", reply.size());
    line_.Put(reply);
  }
  bool trace_ = false;

 private:
  // The first keyword of the record that ended with the last CRC: line.
  std::string RequestKey() const {
    const std::size_t crc = seen_.rfind("CRC:");
    std::size_t from = seen_.rfind("CRC:", crc == 0 ? 0 : crc - 1);
    from = from == std::string::npos || from == crc ? 0 : seen_.find('\n', from);
    if (from == std::string::npos) from = 0;
    for (std::size_t at = from; at < crc;) {
      const std::size_t end = seen_.find('\n', at);
      const std::string line = seen_.substr(at, (end == std::string::npos ? crc : end) - at);
      const std::size_t colon = line.find(':');
      std::size_t b = 0;
      while (b < line.size() && (line[b] == '\n' || line[b] == '\r')) ++b;
      if (colon != std::string::npos && colon > b) {
        // Keys typed just before the record are no part of its keyword.
        std::size_t k = colon;
        while (k > b && line[k - 1] >= 'A' && line[k - 1] <= 'Z') --k;
        return line.substr(k, colon + 1 - k);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return {};
  }

  Gen& g_;
  Line& line_;
  std::string seen_;
};

volatile sig_atomic_t stop = 0;

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  double seconds = 5;
  bool now = false, trace = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--now")
      now = true;
    else if (a == "--trace")
      trace = true;
    else {
      std::fprintf(stderr, "usage: zc-hostile --seed N [--seconds S] [--now] [--trace]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, [](int) { stop = 1; });
  Line line;
  std::string path;
  line.slave = zc::tools::OpenRawPty(line.master, path);
  if (line.slave < 0) {
    std::perror("openpty");
    return 1;
  }
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  if (!now) {
    char buf[64];
    std::string in;
    while (in.find("go") == std::string::npos) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }

  Gen g(seed);
  // The answers draw from their own stream: how the program's timing
  // interleaves with ours does not shift what the stream itself sends.
  Gen answers(seed ^ 0x9E3779B97F4A7C15ull);
  Answerer answerer(answers, line);
  answerer.trace_ = trace;
  const std::uint64_t focus = seed % 3;
  const int ending = static_cast<int>(g.Below(3));  // 0 drop mid-way, 1 drop at the end, 2 stay quiet
  const double dropAt = ending == 0 ? seconds * g.Below(1000) / 1000.0 : seconds;
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto pump = [&](int ms) {
    // Reads what the program sends for ms (0: what is there now).
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      pollfd p{line.master, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50)))) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        const ssize_t n = ::read(line.master, buf, sizeof buf);
        if (n > 0) answerer.Feed(buf, static_cast<std::size_t>(n));
      }
    } while (Clock::now() < until && !stop);
  };

  while (!stop && elapsed() < dropAt) {
    std::string chunk;
    const char* kind = "";
    // Every third seed keeps to the mailbox: no transfer takes the line, so
    // the modes and their windows get the time.
    static const std::uint32_t kMailKinds[] = {1, 2, 4, 5, 6, 6, 6, 7, 8, 13};
    const std::uint32_t pick = focus == 1 ? kMailKinds[g.Below(10)] : g.Below(14);
    switch (pick) {
      case 0: kind = "bytes"; chunk = g.Bytes(1 + g.Below(g.Chance(10) ? 6000 : 300)); break;
      case 1: {
        kind = "text";
        for (std::uint32_t i = 0, n = g.Below(400); i < n; ++i)
          chunk += g.Chance(focus == 1 ? 1 : 5) ? g.Pick<std::string>({"\r", "\n", "\r\n", "\t", "\b", "\a", std::string(1, '\0')})
                               : std::string(1, static_cast<char>(32 + g.Below(224)));
        break;
      }
      case 2:
      case 3: kind = "escape"; for (std::uint32_t i = 0, n = 1 + g.Below(30); i < n; ++i) chunk += g.Escape(); break;
      case 4:
      case 5: kind = "trigger"; chunk = g.Cut(Trigger(g, focus == 1)); break;
      case 6: kind = "trigger+record"; chunk = Trigger(g, focus == 1) + "\r\n" + g.Record(kKeys, 20); break;
      case 7: kind = "record"; chunk = g.Record(kKeys, g.Chance(10) ? 400 : 20); break;
      case 8: kind = "modem"; chunk = ModemAnswer(g); break;
      case 9: kind = "zmodem"; chunk = (g.Chance(50) ? "rz\r" : "") + ZmodemFrame(g); break;
      case 10: kind = "kermit"; for (std::uint32_t i = 0, n = 1 + g.Below(8); i < n; ++i) chunk += KermitPacket(g); break;
      case 11: kind = "xmodem"; for (std::uint32_t i = 0, n = 1 + g.Below(4); i < n; ++i) chunk += XmodemBlock(g); break;
      case 12: kind = "bplus"; chunk = std::string("\x05") + "\x10" + g.Pick<std::string>({"+", "B", "0", "1"}) + g.Bytes(g.Below(200)); break;
      default:
        if (g.Chance(25)) {
          // A flood far past the receive ring: garbage or one answer over and over.
          kind = "flood";
          const std::string unit = g.Chance(50) ? g.Bytes(4096) : g.Chance(50) ? "RING\r\n" : Trigger(g, focus == 1);
          for (std::size_t n = 64 * 1024 + g.Below(1024 * 1024); chunk.size() < n;) chunk += unit;
        } else if (g.Chance(40)) {
          // A start text in pieces, the pieces apart in time.
          kind = "split";
          const std::string t = Trigger(g, focus == 1);
          for (std::size_t at = 0; at < t.size();) {
            const std::size_t n = 1 + g.Below(static_cast<std::uint32_t>(t.size() - at));
            line.Put(t.substr(at, n));
            at += n;
            pump(static_cast<int>(g.Below(300)));
          }
        } else {
          kind = "silence";
        }
        break;
    }
    if (trace) std::fprintf(stderr, "%.2f %s %zu\n", elapsed(), kind, chunk.size());
    line.Put(chunk);
    // Mostly short gaps; now and then a silence long enough for a time-out.
    // After a start text, often a while of answers only: the exchange it
    // started gets somewhere before the next garbage.
    const bool started = std::strncmp(kind, "trigger", 7) == 0 || std::strcmp(kind, "zmodem") == 0;
    if (started && g.Chance(60))
      pump(1000 + static_cast<int>(g.Below(4000)));
    else
      pump(g.Chance(8) ? 300 + static_cast<int>(g.Below(2500)) : static_cast<int>(g.Below(120)));
  }
  if (ending != 2) {
    line.Drop();
    // The user meets the dead line for a moment before we say so.
    usleep(static_cast<useconds_t>(g.Below(3000)) * 1000);
    std::printf("end dropped\n");
    std::fflush(stdout);
    return 0;
  }
  std::printf("end quiet\n");
  std::fflush(stdout);
  // Quiet but present, still reading, until told to go.
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  while (!stop) {
    pollfd p[2] = {{line.master, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(p, 2, 200) <= 0) continue;
    char buf[4096];
    if (p[0].revents & POLLIN) (void)!::read(line.master, buf, sizeof buf);
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) break;
    }
  }
  line.Drop();
  return 0;
}
