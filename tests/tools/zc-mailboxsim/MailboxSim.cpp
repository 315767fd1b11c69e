// zc-mailboxsim: the ZubMail mailbox as far as ZubTerm meets it, for tests
// and the demo. On its own pty (the path to open is printed first) or on
// stdin/stdout (--stdio, for zc-modemsim --exec). In screen mode it shows a
// banner and the user-name prompt (on a pty once the caller first sends
// something), echoes keys and offers a menu whose keys
// send the mode triggers; a ZubTerm that identifies itself logs in by
// records. In command mode it answers every record from its data file,
// keeps a stack of modes (each EXIT: returns to the enclosing one) and runs
// sz/rz for the file steps. It checks the CRC of every record it receives:
// a mismatch makes the run fail (exit status 3).
//
// zc-mailboxsim [--stdio] [--data FILE] [--upload-dir DIR]
//               [--reply-delay MS] [--logindata-delay MS] [--downack-delay MS]
//               [--ask-again MS]
//               [--banner-delay MS]
//               [--fault NAME[=ARG]]... [--log FILE] [--seconds N]
// Faults: silence=KEY (no reply to KEY), nak=KEY (NAK: to KEY), crlf,
// lowercrc, badcrc, endless=KEY (a record that never ends), login-nak,
// login-pwderr (PWDERR: and NAK:), no-logindata, screens (ESC screens
// before LOGINDATA:), uplack-silent=N, sz-cut=BYTES, sz-cps=N, trigger-in-text,
// list-no-type (a list without TYP:), mixed-case (the mode triggers in mixed
// letter case), nextfile-empty (NEXTFILE: answered with neither a file nor
// EOM:), save-nak (NAK: to a message record), save-delay=MS (its ACK: only
// after MS of silence), slow=KEY (the reply to KEY 1.5 s late), no-nr=N
// (message N without NR:), eom-first (READ: answered with EOM: alone),
// rz-silent (UPL: acknowledged, then no receiver and no answer until UPLACK:).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/RawPty.h"
#include "tests/tools/RecordCrc.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t crcFailed = 0;

using Clock = std::chrono::steady_clock;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// ---- the record codec, the mailbox's own -----------------------------------------

using zc::tools::RecordCrc;

// ZubTerm's login dialog sends passwords in upper case, the phone book as
// stored: the mailbox takes either, whatever the case of its own entry.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// ZubTerm's login dialog sends passwords in upper case, the phone book as
// stored: the mailbox takes either, whatever the case of its own entry.
bool PasswordMatches(const std::string& stored, const std::string& given) { return Upper(stored) == Upper(given); }

std::string KeyOf(const std::string& line) {
  auto colon = line.find(':');
  return colon == std::string::npos ? std::string() : Upper(line.substr(0, colon + 1));
}

std::string ValueOf(const std::string& line) {
  auto colon = line.find(':');
  if (colon == std::string::npos) return {};
  std::string v = line.substr(colon + 1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.pop_back();
  std::size_t b = 0;
  while (b < v.size() && static_cast<unsigned char>(v[b]) <= 32) ++b;
  return v.substr(b);
}

// The data file is UTF-8; the mailbox speaks the DOS code page.
std::string ToDos(const std::string& s) {
  static const std::map<std::string, char> kDos = {
      {"ü", '\x81'}, {"ä", '\x84'}, {"Ä", '\x8E'}, {"ö", '\x94'}, {"Ö", '\x99'}, {"Ü", '\x9A'}, {"ß", '\xE1'}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    if (static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size()) {
      auto it = kDos.find(s.substr(i, 2));
      if (it != kDos.end()) {
        out += it->second;
        i += 2;
        done = true;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// A file's name as the mailbox's records hold it: the file system's names
// are UTF-8, the records Windows-1252 (Latin-1 here; anything beyond it "_").
std::string RecordFileName(const fs::path& p) {
  const std::string s = p.filename().string();
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += s[i++];
      continue;
    }
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (len == 2 && i + 1 < s.size() && c <= 0xC3)
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
    else
      out += '_';
    i += std::min(len, s.size() - i);
  }
  return out;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// ---- the mailbox's contents --------------------------------------------------------

struct Entry {
  int nr = 0;
  std::string from, to, date, subj;
  std::vector<std::string> text;
  // files
  std::string file, path;
  int downloads = 0;
  bool freeDl = false;
  bool marked = false;
  long size = 0;
};

struct Area {
  std::string id, type, name;
  std::vector<Entry> entries;
};

struct Data {
  std::map<std::string, std::string> users;  // upper-case name -> password
  std::set<std::string> online;
  std::vector<std::string> messages;
  std::vector<Area> areas;
  Area* Find(const std::string& id) {
    for (auto& a : areas)
      if (a.id == id) return &a;
    return nullptr;
  }
};

bool LoadData(const std::string& file, Data& d) {
  std::ifstream in(file);
  if (!in) return false;
  const fs::path base = fs::path(file).parent_path();
  std::string line;
  Entry* last = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    std::string rest;
    std::getline(s, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    auto w = Words(rest);
    auto tail = [&](std::size_t n) {
      std::istringstream t(rest);
      std::string x;
      for (std::size_t i = 0; i < n; ++i) t >> x;
      std::string r;
      std::getline(t, r);
      if (!r.empty() && r[0] == ' ') r.erase(0, 1);
      return r;
    };
    if (kind == "user" && w.size() >= 2) {
      d.users[Upper(w[0])] = w[1];
    } else if (kind == "online" && !w.empty()) {
      d.online.insert(Upper(w[0]));
    } else if (kind == "msg") {
      d.messages.push_back(rest);
    } else if (kind == "area" && w.size() >= 2) {
      d.areas.push_back({w[0], Upper(w[1]), tail(2), {}});
      last = nullptr;
    } else if (kind == "entry" && w.size() >= 4 && !d.areas.empty()) {
      Entry e;
      e.nr = std::atoi(w[0].c_str());
      e.from = w[1];
      e.to = w[2];
      e.date = w[3];
      e.subj = tail(4);
      d.areas.back().entries.push_back(e);
      last = &d.areas.back().entries.back();
    } else if (kind == "text" && last) {
      last->text.push_back(rest);
    } else if (kind == "file" && w.size() >= 6 && !d.areas.empty()) {
      Entry e;
      e.nr = std::atoi(w[0].c_str());
      e.file = w[1];
      e.from = "SYSOP";
      e.date = w[2];
      e.downloads = std::atoi(w[3].c_str());
      e.freeDl = Upper(w[4]) == "YES";
      e.path = (base / w[5]).string();
      e.subj = tail(6);
      std::error_code ec;
      e.size = static_cast<long>(fs::file_size(e.path, ec));
      if (ec) e.size = 0;
      d.areas.back().entries.push_back(e);
      last = &d.areas.back().entries.back();
    }
  }
  return true;
}

// ---- options ----------------------------------------------------------------------

struct Options {
  bool stdio = false;
  std::string data;
  std::string uploadDir;
  int replyDelay = 30;
  int loginDataDelay = 1000;
  int askAgain = 2000;  // 0: LOGINDATA: and DOWNACK: once only
  int downAckDelay = 6000;
  int bannerDelay = -1;  // -1: 1500 ms on stdin/stdout (after a modem's CONNECT), none on a pty
  std::multimap<std::string, std::string> faults;
  std::string log;
  int seconds = 0;
  bool Fault(const std::string& name) const { return faults.count(name) > 0; }
  bool FaultFor(const std::string& name, const std::string& key) const {
    auto [b, e] = faults.equal_range(name);
    for (auto it = b; it != e; ++it)
      if (Upper(it->second) == key) return true;
    return false;
  }
  int FaultNumber(const std::string& name) const {
    auto it = faults.find(name);
    return it == faults.end() ? 0 : std::atoi(it->second.c_str());
  }
};

// The guard codes of the mode triggers; ZubTerm must know the same ones.
const std::map<std::string, std::string> kTriggerCodes = {{"CHAT", "7Q2KX9"}, {"WRITE", "W4M8ZT"},
                                                          {"LIST", "L3N6PB"}, {"READ", "R5H1VC"},
                                                          {"MSG", "M9D2QF"},  {"UPLOAD", "U6J4SA"}};

std::string Trigger(const std::string& word, bool mixedCase = false) {
  std::string t = "****ZUB" + kTriggerCodes.at(word) + "\\*" + word;
  if (mixedCase) {
    bool lower = false;
    for (char& c : t)
      if (std::isalpha(static_cast<unsigned char>(c))) {
        if (lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lower = !lower;
      }
  }
  return t;
}

// ---- the simulator ----------------------------------------------------------------

class Sim {
 public:
  Sim(const Options& o, Data& d, int in, int out) : opt_(o), data_(d), in_(in), out_(out) {
    if (!o.log.empty()) log_ = std::fopen(o.log.c_str(), "a");
    deadline_ = o.seconds > 0 ? NowMs() + o.seconds * 1000LL : 0;
  }
  ~Sim() {
    if (log_) std::fclose(log_);
  }
  int Run();
  bool waitForCaller_ = false;

 private:
  // ---- bytes ------------------------------------------------------------------------
  // A byte within ms (negative: no limit); false on silence or a closed line.
  bool Get(char& c, int ms) {
    if (!pending_.empty()) {
      c = pending_.front();
      pending_.erase(0, 1);
      return true;
    }
    const std::int64_t until = ms < 0 ? -1 : NowMs() + ms;
    for (;;) {
      if (deadline_ && NowMs() > deadline_) {
        closed_ = true;
        return false;
      }
      int wait = 200;
      if (until >= 0) {
        const std::int64_t left = until - NowMs();
        if (left <= 0) return false;
        wait = static_cast<int>(std::min<std::int64_t>(left, 200));
      }
      pollfd p{in_, POLLIN, 0};
      int r = poll(&p, 1, wait);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        char buf[4096];
        ssize_t n = read(in_, buf, sizeof buf);
        if (n > 0) {
          pending_.append(buf, static_cast<std::size_t>(n));
          c = pending_.front();
          pending_.erase(0, 1);
          return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR && errno != EIO)) {
          closed_ = true;
          return false;
        }
        if (errno == EIO) usleep(20000);  // a pty whose other side is not open yet
      }
    }
  }
  void Put(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      ssize_t n = write(out_, s.data() + done, s.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO)) {
        pollfd p{out_, POLLOUT, 0};
        poll(&p, 1, 50);
      } else {
        return;
      }
    }
  }
  void Log(const char* dir, const std::string& line) {
    if (!log_) return;
    std::string shown = line;
    // The password never reaches the log.
    if (KeyOf(shown) == "DATA:") {
      auto comma = shown.find(',');
      if (comma != std::string::npos && Upper(ValueOf(shown).substr(0, 5)) != "GAST,") shown = shown.substr(0, comma + 1) + "***";
    }
    std::fprintf(log_, "%s %s\n", dir, shown.c_str());
    std::fflush(log_);
  }

  // ---- records ----------------------------------------------------------------------
  void SendRecord(const std::vector<std::string>& lines) {
    if (opt_.replyDelay > 0) usleep(static_cast<useconds_t>(opt_.replyDelay) * 1000);
    const char* eol = opt_.Fault("crlf") ? "\r\n" : "\n";
    std::string wire;
    for (const auto& l : lines) {
      wire += l + eol;
      Log(">", l);
    }
    std::int32_t crc = RecordCrc(lines);
    if (opt_.Fault("badcrc")) crc ^= 0x5A5A;
    const std::string trailer = (opt_.Fault("lowercrc") ? "crc:" : "CRC:") + std::to_string(crc);
    wire += trailer + eol;
    Log(">", trailer);
    Put(wire);
  }
  // A record the caller must answer, sent again (up to three times) while
  // the caller stays silent: a caller that was busy when it came has
  // flushed it and waits for a record that never comes.
  void SendAsking(const std::vector<std::string>& lines) {
    SendRecord(lines);
    for (int again = 0; again < 3 && opt_.askAgain > 0 && pending_.empty(); ++again) {
      char c;
      if (Get(c, opt_.askAgain)) {
        pending_.insert(pending_.begin(), c);
        return;
      }
      if (closed_) return;
      Log("!", "no answer: " + lines.front() + " again");
      SendRecord(lines);
    }
  }
  // Reads one record; false on silence or a closed line.
  bool ReceiveRecord(std::vector<std::string>& lines, int silenceMs) {
    lines.clear();
    std::string line;
    char c;
    while (Get(c, silenceMs)) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (KeyOf(line) == "CRC:") {
        Log("<", line);
        const std::int32_t want = RecordCrc(lines);
        if (ValueOf(line) != std::to_string(want)) {
          ++crcErrors_;
          crcFailed = 1;
          Log("!", "CRC MISMATCH: expected " + std::to_string(want));
          std::fprintf(stderr, "zc-mailboxsim: CRC mismatch (%s, expected %d)\n", line.c_str(), want);
        }
        return true;
      }
      if (line.find('\r') != std::string::npos) {
        ++crcErrors_;  // ZubTerm never sends CR inside a record
        crcFailed = 1;
        Log("!", "CR INSIDE A LINE");
      }
      Log("<", line);
      lines.push_back(line);
      line.clear();
    }
    return false;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& key) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return KeyOf(l) == key; });
  }
  static std::string ValueFor(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& l : lines)
      if (KeyOf(l) == key) return ValueOf(l);
    return {};
  }

  // ---- screen mode ------------------------------------------------------------------
  void Banner() {
    Put("\x1b[2J\x1b[H\x1b[1;37;44m  ZubMail  \x1b[0;36m Demo-Mailbox der Zub Software \x1b[0m\r\n\r\n"
        "Willkommen! Bitte melden Sie sich an.\r\n");
    Put(" \b\r\nUSERNAME:");
  }
  void Menu() {
    Put("\r\n\x1b[1;33mHauptmen\x81\x1b[0m  (Brett: " + current_ + ")\r\n"
        "  \x1b[1mL\x1b[0m Brettinhalt    \x1b[1mR\x1b[0m Nachrichten lesen   \x1b[1mW\x1b[0m Nachricht schreiben\r\n"
        "  \x1b[1mU\x1b[0m Datei-Upload   \x1b[1mM\x1b[0m Mailbox-Nachrichten \x1b[1mC\x1b[0m Chat\r\n"
        "  \x1b[1mB\x1b[0m Brett wechseln \x1b[1mD\x1b[0m Datei holen         \x1b[1mG\x1b[0m Abmelden\r\n"
        "Ihre Wahl: ");
  }
  bool ScreenLogin();
  bool CommandLogin();
  void ScreenLoop();
  // ---- command mode -----------------------------------------------------------------
  void CommandMode(const std::string& mode);
  void Answer(const std::vector<std::string>& request, std::vector<std::string>& stack, bool& endMode);
  std::vector<std::string> ListPage(Area& a, bool first);
  std::vector<std::string> MessageRecord(Area& a, int index, bool first);
  void Upload(std::vector<std::string>& request);
  void Download(const std::vector<std::string>& request);
  void RzSilent();
  int RunPeer(const std::vector<std::string>& argv, const std::string& dir, long cutAfter);
  std::string ListEntry(const Area& a, const Entry& e) const;

  const Options& opt_;
  Data& data_;
  int in_, out_;
  std::string pending_;
  FILE* log_ = nullptr;
  std::int64_t deadline_ = 0;
  bool closed_ = false;
  int crcErrors_ = 0;
  std::string user_;
  std::string current_ = "1";
  // Reading position per area and the list page position.
  int readIndex_ = -1;
  std::size_t listPos_ = 0;
  std::size_t textPos_ = 0;
  int uplackLeft_ = 0;
  bool uploadOk_ = false;
  std::vector<std::string> received_;  // uploaded files not yet offered for a description
  std::string uploadArea_;             // the area of the upload mode
  std::vector<std::string> lastUpload_;
};

bool Sim::CommandLogin() {
  // LOGINDATA: a moment after the identification (screens first, if asked).
  usleep(static_cast<useconds_t>(opt_.loginDataDelay) * 1000);
  if (opt_.Fault("screens")) {
    for (int i = 0; i < 3; ++i) Put("\x1b[2J\x1b[1;1H\x1b[1;37mZubMail\x1b[0m Demo - Moment bitte ...\r\n");
  }
  if (opt_.Fault("no-logindata")) return false;
  // A caller that stalled past its ident pause flushes the request away.
  SendAsking({"LOGINDATA:"});
  if (closed_) return false;
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::vector<std::string> r;
    if (!ReceiveRecord(r, 60000)) return false;
    const std::string data = ValueFor(r, "DATA:");
    if (!Has(r, "VERSION:")) Log("!", "no VERSION: line");
    const auto comma = data.find(',');
    const std::string name = data.substr(0, comma);
    const std::string pwd = comma == std::string::npos ? std::string() : data.substr(comma + 1);
    if (opt_.Fault("login-nak")) {
      SendRecord({"NAK:"});
      continue;
    }
    if (opt_.Fault("login-pwderr")) {
      SendRecord({"NAK:", "PWDERR:"});
      continue;
    }
    if (name == "GAST") {
      user_ = "GAST";
      SendRecord({"ACK:"});
      return true;
    }
    auto it = data_.users.find(name);
    if (it == data_.users.end()) {
      SendRecord({"NAK:", "USRERR:"});
    } else if (!PasswordMatches(it->second, pwd)) {
      SendRecord({"NAK:", "PWDERR:"});
    } else if (data_.online.count(name)) {
      SendRecord({"ONLINEERR:"});
    } else {
      user_ = name;
      SendRecord({"ACK:"});
      return true;
    }
  }
  return false;
}

bool Sim::ScreenLogin() {
  // What a user types at the prompt; "0ZUBTERM" CR is ZubTerm.
  for (;;) {
    std::string typed;
    char c;
    while (Get(c, -1)) {
      if (c == '\r' || c == '\n') break;
      if (c == 8 || c == 127) {
        if (!typed.empty()) {
          typed.pop_back();
          Put("\b \b");
        }
        continue;
      }
      typed += c;
      // A client's identification is not echoed; a person's typing is.
      const std::string ident = "0ZUBTERM";
      if (ident.compare(0, typed.size(), typed) == 0) continue;
      if (typed.size() > 1 && ident.compare(0, typed.size() - 1, typed, 0, typed.size() - 1) == 0)
        Put(typed);
      else
        Put(std::string(1, c));
    }
    if (closed_) return false;
    if (typed == "0ZUBTERM") {
      Log("<", "0ZUBTERM");
      if (CommandLogin()) return true;
      Put("\r\nAnmeldung fehlgeschlagen.\r\n");
      Put(" \b\r\nUSERNAME:");
      continue;
    }
    if (typed.empty()) {
      Put(" \b\r\nUSERNAME:");
      continue;
    }
    const std::string name = Upper(typed);
    Put("\r\nPASSWORT:");
    std::string pwd;
    while (Get(c, -1) && c != '\r' && c != '\n') {
      pwd += c;
      Put("*");
    }
    auto it = data_.users.find(name);
    if (name == "GAST" || (it != data_.users.end() && PasswordMatches(it->second, pwd))) {
      user_ = name;
      return true;
    }
    Put("\r\nFalsch.\r\n USERNAME:");
  }
}

void Sim::ScreenLoop() {
  Put("\r\n\x1b[1;32mHallo " + user_ + "!\x1b[0m Sie sind angemeldet.\r\n");
  Menu();
  char c;
  while (Get(c, -1)) {
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string mode;
    switch (k) {
      case 'L': mode = "LIST"; break;
      case 'R': mode = "READ"; break;
      case 'W': mode = "WRITE"; break;
      case 'U': mode = "UPLOAD"; break;
      case 'M': mode = "MSG"; break;
      case 'C':
        Put("\r\n" + Trigger("CHAT") + "\r\nDer Sysop ist leider nicht da.\r\n");
        Menu();
        continue;
      case 'B': {
        // The next area in the file.
        for (std::size_t i = 0; i < data_.areas.size(); ++i)
          if (data_.areas[i].id == current_) {
            current_ = data_.areas[(i + 1) % data_.areas.size()].id;
            break;
          }
        Menu();
        continue;
      }
      case 'D': {
        // A download from the screen: sz announces itself with "rz" CR.
        Put("D\r\nDatei wird gesendet ...\r\n");
        for (const auto& area : data_.areas)
          for (const auto& e : area.entries)
            if (!e.path.empty()) {
              RunPeer({"sz", "-b", e.path}, {}, 0);
              Menu();
              goto next;
            }
        Menu();
        continue;
      }
      case 'G':
        Put("\r\nAuf Wiedersehen!\r\n");
        return;
      case '\r':
      case '\n':
        Menu();
        continue;
      default:
        Put(std::string(1, c));
        continue;
    }
    Put(std::string(1, c) + "\r\n");
    Put(Trigger(mode, opt_.Fault("mixed-case")));
    CommandMode(mode);
    if (closed_) return;
    Menu();
  next:;
  }
}

std::string Sim::ListEntry(const Area& a, const Entry& e) const {
  // mark nr area sender recipient date time KB downloads _file |description
  const std::string mark = e.marked ? "X" : "-";
  const long kb = a.type == "BIN" ? (e.size + 1023) / 1024 : static_cast<long>(e.text.size() / 10 + 1);
  const std::string file = e.file.empty() ? "_-" : "_" + e.file;
  return "LIST:" + mark + " " + std::to_string(e.nr) + " " + a.id + " " + e.from + " " +
         (e.to.empty() ? "-" : e.to) + " " + e.date + " 12:00 " + std::to_string(kb) + " " +
         std::to_string(e.downloads) + " " + file + (e.subj.empty() ? "" : " |" + ToDos(e.subj));
}

std::vector<std::string> Sim::ListPage(Area& a, bool first) {
  constexpr std::size_t kPage = 8;
  std::vector<std::string> r;
  if (first) {
    listPos_ = 0;
    if (!opt_.Fault("list-no-type")) r.push_back("TYP:" + a.type);
    r.push_back("FROM:" + a.id);
    r.push_back("ENTRYS:" + std::to_string(a.entries.size()));
  }
  for (std::size_t n = 0; n < kPage && listPos_ < a.entries.size(); ++n, ++listPos_)
    r.push_back(ListEntry(a, a.entries[listPos_]));
  if (listPos_ >= a.entries.size()) r.push_back("LISTEND:");
  return r;
}

std::vector<std::string> Sim::MessageRecord(Area& a, int index, bool first) {
  constexpr std::size_t kLines = 20;
  std::vector<std::string> r;
  if (index < 0 || index >= static_cast<int>(a.entries.size())) return {"EOM:"};
  Entry& e = a.entries[static_cast<std::size_t>(index)];
  if (first) {
    textPos_ = 0;
    r.push_back("TYP:" + a.type);
    r.push_back("FROM:" + e.from);
    r.push_back("SUBJ:" + ToDos(e.subj));
    r.push_back("TO:" + (e.to.empty() ? a.id : e.to));
    r.push_back("DATE:" + e.date);
    if (opt_.FaultNumber("no-nr") != e.nr) r.push_back("NR:" + std::to_string(e.nr));
    if (a.type == "BIN") {
      r.push_back("LEN:" + std::to_string(e.size));
      r.push_back("FILE:" + e.file);
      r.push_back("DL:" + std::to_string(e.downloads));
      r.push_back(std::string("FREEDL:") + (e.freeDl ? "YES" : "NO"));
    } else {
      std::size_t len = 0;
      for (const auto& t : e.text) len += t.size() + 2;
      r.push_back("LEN:" + std::to_string(len));
    }
  }
  std::vector<std::string> text = e.text;
  if (opt_.Fault("trigger-in-text") && first) text.insert(text.begin(), "Wer " + Trigger("LIST") + " tippt, ...");
  for (std::size_t n = 0; n < kLines && textPos_ < text.size(); ++n, ++textPos_) r.push_back("TEXT:|" + ToDos(text[textPos_]));
  if (textPos_ >= text.size()) r.push_back("READEND:");
  return r;
}

int Sim::RunPeer(const std::vector<std::string>& argv, const std::string& dir, long cutAfter) {
  // The peer talks through us, so a cut can be made at an exact byte.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  close(sv[1]);
  const int peer = sv[0];
  fcntl(peer, F_SETFL, O_NONBLOCK);
  long sent = 0;
  bool cut = false;
  int status = -1;
  // A slow line for what a download sends: so many characters a second.
  const long cps = argv[0] == "sz" ? opt_.FaultNumber("sz-cps") : 0;
  if (!pending_.empty()) {
    (void)!write(peer, pending_.data(), pending_.size());
    pending_.clear();
  }
  for (;;) {
    pollfd p[2] = {{in_, POLLIN, 0}, {peer, POLLIN, 0}};
    int r = poll(p, 2, 100);
    if (r < 0 && errno != EINTR) break;
    char buf[8192];
    if (p[0].revents & POLLIN) {
      ssize_t n = read(in_, buf, sizeof buf);
      if (n > 0) (void)!write(peer, buf, static_cast<std::size_t>(n));
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      const std::size_t room = cps > 0 ? static_cast<std::size_t>(std::max(1L, cps / 20)) : sizeof buf;
      ssize_t n = read(peer, buf, std::min(room, sizeof buf));
      if (cps > 0) usleep(50000);
      if (n > 0) {
        std::size_t take = static_cast<std::size_t>(n);
        if (cutAfter > 0 && sent + n >= cutAfter) {
          take = static_cast<std::size_t>(std::max(0L, cutAfter - sent));
          cut = true;
        }
        Put(std::string(buf, take));
        sent += static_cast<long>(take);
        if (cut) {
          kill(pid, SIGKILL);
          Log("!", "sender cut after " + std::to_string(sent) + " bytes");
          // A sender that gives up mid-file cancels the session.
          Put(std::string(8, '\x18') + std::string(8, '\b'));
          break;
        }
      } else if (n == 0) {
        break;
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // What the peer wrote before it ended still goes out.
      ssize_t n;
      while ((n = read(peer, buf, sizeof buf)) > 0) Put(std::string(buf, static_cast<std::size_t>(n)));
      pid = -1;
      break;
    }
  }
  if (pid > 0) waitpid(pid, &status, 0);
  close(peer);
  if (cut) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Sim::Upload(std::vector<std::string>& request) {
  (void)request;
  if (opt_.FaultFor("nak", "UPL:")) {
    SendRecord({"NAK:"});
    return;
  }
  SendRecord({"ACK:"});
  if (opt_.Fault("rz-silent")) {
    RzSilent();
    return;
  }
  const std::string dir = opt_.uploadDir.empty() ? fs::temp_directory_path().string() : opt_.uploadDir;
  std::set<std::string> before;
  for (auto& e : fs::directory_iterator(dir)) before.insert(e.path().filename().string());
  const int rc = RunPeer({"rz", "-y", "-b"}, dir, 0);
  uploadOk_ = rc == 0;
  Log("!", std::string("rz ") + (uploadOk_ ? "ok" : "failed"));
  lastUpload_.clear();
  for (auto& e : fs::directory_iterator(dir))
    if (!before.count(e.path().filename().string())) lastUpload_.push_back(e.path().string());
  if (uploadOk_)
    for (const auto& f : lastUpload_) received_.push_back(f);
  uplackLeft_ = opt_.FaultNumber("uplack-silent");
}

// No receiver after the ACK: what the caller sends is swallowed without an
// answer until its UPLACK: comes (or the line ends); the log says whether a
// Zmodem start and a cancel were among it.
void Sim::RzSilent() {
  uploadOk_ = false;
  std::string got;
  char c;
  std::size_t at = std::string::npos;
  while ((at = got.find("UPLACK:\n")) == std::string::npos && !closed_)
    if (Get(c, 200)) got += c;
  const std::string before = got.substr(0, std::min(at, got.size()));
  if (at != std::string::npos) pending_.insert(0, got.substr(at));
  const bool start = before.find("rz\r**\x18" "B00") != std::string::npos;
  const bool cancel = before.find(std::string(8, '\x18') + std::string(8, '\b')) != std::string::npos;
  Log("!", std::string("rz-silent: ") + (start ? "zmodem start" : "no zmodem start") + (cancel ? ", cancelled" : ""));
}

void Sim::Download(const std::vector<std::string>& request) {
  Area* a = data_.Find(current_);
  std::vector<std::string> files;
  std::vector<Entry*> marked;
  for (auto& area : data_.areas)
    for (auto& e : area.entries)
      if (e.marked && !e.path.empty()) {
        files.push_back(e.path);
        marked.push_back(&e);
      }
  const std::string v = ValueFor(request, "DOWN:");
  if (files.empty() && a) {
    // DOWN:n names one file of the current area.
    const int nr = std::atoi(v.c_str());
    for (auto& e : a->entries)
      if (e.nr == nr && !e.path.empty()) {
        files.push_back(e.path);
        marked.push_back(&e);
      }
  }
  if (files.empty() || opt_.FaultFor("nak", "DOWN:")) {
    SendRecord({"NAK:"});
    return;
  }
  SendRecord({"ACK:"});
  std::vector<std::string> argv = {"sz", "-b"};
  for (const auto& f : files) argv.push_back(f);
  const int rc = RunPeer(argv, {}, opt_.FaultNumber("sz-cut"));
  Log("!", std::string("sz ") + (rc == 0 ? "ok" : "failed"));
  usleep(static_cast<useconds_t>(opt_.downAckDelay) * 1000);
  // A caller still settling after the transfer drains it off the line.
  SendAsking({"DOWNACK:"});
  std::vector<std::string> reply;
  if (ReceiveRecord(reply, 15000) && Has(reply, "ACK:")) {
    for (Entry* e : marked) {
      e->marked = false;
      ++e->downloads;
    }
  }
}

void Sim::Answer(const std::vector<std::string>& r, std::vector<std::string>& stack, bool& endMode) {
  if (r.empty()) {
    Log("!", "empty record");
    return;
  }
  std::string key;
  for (const auto& l : r) {
    const std::string k = KeyOf(l);
    if (k != "VERSION:") {
      key = k;
      break;
    }
  }
  if (opt_.FaultFor("silence", key)) {
    Log("!", "silent to " + key);
    return;
  }
  if (opt_.FaultFor("slow", key)) {
    Log("!", "slow to " + key);
    usleep(1500 * 1000);
  }
  if (opt_.FaultFor("nak", key) && key != "UPL:" && key != "DOWN:") {
    SendRecord({"NAK:"});
    return;
  }
  if (opt_.FaultFor("endless", key)) {
    for (int i = 0; !closed_ && i < 100000; ++i) {
      Put("TEXT:|und noch eine Zeile " + std::to_string(i) + "\n");
      usleep(2000);
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;  // the other side gave up and talks again
    }
    return;
  }
  Area* a = data_.Find(current_);
  const std::string top = stack.empty() ? std::string() : stack.back();
  auto nested = [&](const std::string& mode) {
    // The first record of a mode belongs to the triggered mode; later ones
    // open a mode inside it.
    if (!stack.empty() && stack.back() == mode + "?")
      stack.back() = mode;
    else
      stack.push_back(mode);
  };
  if (key == "EXIT:") {
    SendRecord({"EXIT:"});
    if (!stack.empty()) stack.pop_back();
    if (stack.empty()) endMode = true;
  } else if (key == "LIST:") {
    nested("LIST");
    if (!a) {
      SendRecord({"NAK:"});
      return;
    }
    SendRecord(ListPage(*a, true));
    std::vector<std::string> ack;
    ReceiveRecord(ack, 20000);  // ACK: or NAK:
    if (Has(ack, "NAK:")) {
      stack.pop_back();
      if (stack.empty()) endMode = true;
    }
  } else if (key == "LISTMORE:") {
    if (a) SendRecord(ListPage(*a, false));
  } else if (key == "READ:") {
    nested("READ");
    const std::string v = ValueFor(r, "READ:");
    const int nr = std::atoi(v.c_str());
    const auto comma = v.find(',');
    if (comma != std::string::npos && data_.Find(v.substr(comma + 1))) current_ = v.substr(comma + 1);
    a = data_.Find(current_);
    readIndex_ = 0;
    if (a && nr >= 0)
      for (std::size_t i = 0; i < a->entries.size(); ++i)
        if (a->entries[i].nr == nr) readIndex_ = static_cast<int>(i);
    if (!a || a->entries.empty()) {
      SendRecord({"NAK:"});
      return;
    }
    if (opt_.Fault("eom-first")) {
      SendRecord({"EOM:"});
      return;
    }
    SendRecord(MessageRecord(*a, readIndex_, true));
  } else if (key == "READNEXT:" || key == "READPREV:") {
    if (!a) return;
    const int next = readIndex_ + (key == "READNEXT:" ? 1 : -1);
    if (next < 0 || next >= static_cast<int>(a->entries.size())) {
      SendRecord({"EOM:"});
      return;
    }
    readIndex_ = next;
    SendRecord(MessageRecord(*a, readIndex_, true));
  } else if (key == "READMORE:") {
    if (a) SendRecord(MessageRecord(*a, readIndex_, false));
  } else if (key == "WRITE:" || key == "WRITEQUOTEPM:" || key == "WRITEQUOTEAREA:") {
    const std::string v = ValueFor(r, key);
    const auto comma = v.find(',');
    const std::string arg = comma == std::string::npos ? std::string() : v.substr(comma + 1);
    const bool upload = top == "UPLOAD?" || (key == "WRITE:" && data_.Find(arg) && data_.Find(arg)->type == "BIN");
    nested(upload ? "UPLOAD" : "WRITE");
    if (upload) {
      Area* target = data_.Find(arg);
      if (!target)
        for (auto& x : data_.areas)
          if (x.type == "BIN") target = &x;
      if (!target) {
        SendRecord({"NAK:"});
        return;
      }
      uploadArea_ = target->id;
      SendRecord({"TYP:BIN", "TO:" + target->id});
      return;
    }
    std::vector<std::string> reply = {"FROM:" + user_};
    if (key == "WRITE:") {
      reply.push_back("TO:" + (arg.empty() ? std::string("-1") : arg));
      reply.push_back("SUBJ:");
    } else {
      const int nr = std::atoi(v.c_str());
      // The read window names the message's TO: (a board such as ALLE):
      // what is no area of ours is the current one.
      Area* qa = comma == std::string::npos ? a : data_.Find(arg);
      if (!qa) qa = a;
      const Entry* e = nullptr;
      if (qa)
        for (const auto& x : qa->entries)
          if (x.nr == nr) e = &x;
      if (!e) {
        SendRecord({"NAK:"});
        return;
      }
      reply.push_back("TO:" + (key == "WRITEQUOTEPM:" ? e->from + " (privat)" : qa->id));
      reply.push_back("SUBJ:" + ToDos("Re: " + e->subj));
      for (const auto& t : e->text) reply.push_back("TEXT:|> " + ToDos(t));
    }
    reply.push_back("TYP:TEXT");
    SendRecord(reply);
  } else if (key == "SAVEMSG:") {
    SendRecord({"ACK:"});
    std::vector<std::string> msg;
    if (!ReceiveRecord(msg, 30000)) return;
    if (Has(msg, "SAVE:") && !opt_.Fault("save-nak")) {
      if (const int delay = opt_.FaultNumber("save-delay"); delay > 0) {
        Log("!", "storing slowly");
        usleep(static_cast<useconds_t>(delay) * 1000);
      }
      Log("!", "stored: " + ValueFor(msg, "SUBJ:"));
      const std::string file = ValueFor(msg, "FILE:");
      if (!file.empty()) {
        // A file message names the file just uploaded; names compare as on
        // DOS, the sender may have sent it in lower case.
        const auto it = std::find_if(lastUpload_.begin(), lastUpload_.end(), [&](const std::string& p) {
          return Upper(RecordFileName(p)) == Upper(file);
        });
        if (it != lastUpload_.end()) {
          Log("!", "described: " + fs::path(*it).filename().string());
          received_.erase(std::remove(received_.begin(), received_.end(), *it), received_.end());
        } else {
          Log("!", "no upload named " + file);
        }
      }
      SendRecord({"ACK:"});
    } else {
      SendRecord({"NAK:"});
    }
  } else if (key == "NEXTFILE:") {
    if (opt_.Fault("nextfile-empty")) {
      // Neither a file nor the end of the list, however often asked.
      SendRecord({"TYP:BIN"});
      return;
    }
    if (received_.empty()) {
      SendRecord({"EOM:"});
      return;
    }
    // Each received file is offered once, described or not.
    const fs::path p = received_.front();
    received_.erase(received_.begin());
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    SendRecord({"FILE:" + RecordFileName(p), "LEN:" + std::to_string(ec ? 0 : size), "DATE:26.12.26",
                "TO:" + uploadArea_});
  } else if (key == "UPL:") {
    std::vector<std::string> req = r;
    Upload(req);
  } else if (key == "UPLACK:") {
    if (uplackLeft_ > 0) {
      --uplackLeft_;
      Log("!", "silent to UPLACK:");
      return;
    }
    SendRecord({uploadOk_ ? "ACK:" : "NAK:"});
  } else if (key == "DOWN:") {
    Download(r);
  } else if (key == "MARK:") {
    const std::string v = ValueFor(r, "MARK:");
    std::vector<std::string> f;
    std::string part;
    std::istringstream s(v);
    while (std::getline(s, part, ',')) f.push_back(part);
    if (f.size() != 3) {
      SendRecord({"NAK:"});
      return;
    }
    Area* ma = data_.Find(f[1]);
    bool found = false;
    if (ma)
      for (auto& e : ma->entries)
        if (e.nr == std::atoi(f[0].c_str())) {
          e.marked = Upper(f[2]) == "ON";
          found = true;
        }
    SendRecord({found ? "ACK:" : "NAK:"});
  } else if (key == "MSG:") {
    std::vector<std::string> m;
    for (const auto& t : data_.messages) m.push_back("MSG:" + ToDos(t));
    SendRecord(m);
    if (top == "MSG?") {
      stack.pop_back();
      if (stack.empty()) endMode = true;
    }
  } else {
    Log("!", "unknown record " + key);
    SendRecord({"NAK:"});
  }
}

void Sim::CommandMode(const std::string& mode) {
  std::vector<std::string> stack = {mode + "?"};
  bool endMode = false;
  while (!endMode && !closed_) {
    std::vector<std::string> r;
    // A long silence: the user may sit in a window for a while.
    if (!ReceiveRecord(r, 600000)) {
      Log("!", "command mode left on silence");
      return;
    }
    Answer(r, stack, endMode);
  }
}

int Sim::Run() {
  if (waitForCaller_) {
    // On a pty nobody may be listening yet (and opening the port flushes
    // what waits): the banner comes when the caller first sends something.
    char c;
    if (!Get(c, -1)) return crcErrors_ ? 3 : 0;
    pending_.insert(pending_.begin(), c);
  }
  // A mailbox answering a call takes a moment before its first screen.
  if (opt_.bannerDelay > 0) usleep(static_cast<useconds_t>(opt_.bannerDelay) * 1000);
  Banner();
  while (!closed_) {
    if (!ScreenLogin()) break;
    ScreenLoop();
    if (closed_) break;
    Banner();
  }
  return crcErrors_ ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  opt.data = (self.parent_path() / "zc-mailboxsim.data" / "demo.mbx").string();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--stdio") {
      opt.stdio = true;
    } else if (a == "--data") {
      opt.data = value();
    } else if (a == "--upload-dir") {
      opt.uploadDir = value();
    } else if (a == "--reply-delay") {
      opt.replyDelay = std::atoi(value().c_str());
    } else if (a == "--logindata-delay") {
      opt.loginDataDelay = std::atoi(value().c_str());
    } else if (a == "--ask-again") {
      opt.askAgain = std::atoi(value().c_str());
    } else if (a == "--banner-delay") {
      opt.bannerDelay = std::atoi(value().c_str());
    } else if (a == "--downack-delay") {
      opt.downAckDelay = std::atoi(value().c_str());
    } else if (a == "--fault") {
      std::string f = value();
      auto eq = f.find('=');
      opt.faults.emplace(f.substr(0, eq), eq == std::string::npos ? std::string() : f.substr(eq + 1));
    } else if (a == "--log") {
      opt.log = value();
    } else if (a == "--seconds") {
      opt.seconds = std::atoi(value().c_str());
    } else {
      std::fprintf(stderr, "zc-mailboxsim: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (opt.bannerDelay < 0) opt.bannerDelay = opt.stdio ? 1500 : 0;
  Data data;
  if (!LoadData(opt.data, data)) {
    std::fprintf(stderr, "zc-mailboxsim: cannot read %s\n", opt.data.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Stopped from outside, the run still fails when a CRC was wrong.
  signal(SIGTERM, [](int) { _exit(crcFailed ? 3 : 0); });
  int in = 0, out = 1, slave = -1;
  if (!opt.stdio) {
    int master = -1;
    std::string path;
    // The sim keeps the port side open, so ZubTerm may close and reopen it.
    slave = zc::tools::OpenRawPty(master, path);
    if (slave < 0) {
      std::perror("zc-mailboxsim: openpty");
      return 1;
    }
    in = out = master;
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
  }
  Sim sim(opt, data, in, out);
  sim.waitForCaller_ = !opt.stdio;
  const int rc = sim.Run();
  if (slave >= 0) close(slave);
  return rc;
}
