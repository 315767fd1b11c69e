// The profile functions: an INI document model with Windows' lookup rules,
// and files written through by temp file, fsync and rename. Parsed files are
// cached by identity (inode, size, time) so a loader reading hundreds of
// keys parses the file once.
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/Folders.h"
#include "platform/TextEncoding.h"

namespace zc::platform {

namespace {

// CR counts as blank, so one left at the end of a line is trimmed from keys and values.
constexpr const char* kSpace = " \t\r\v\f";

std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// Changes ASCII letters only, so the bytes of UTF-8 sequences stay intact and the result does not
// depend on the locale.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Text after the first ']' is ignored: "[ Main ] x" yields "Main". A '[' line without ']' is
// neither a section nor a key, since KeyLine refuses it too.
bool SectionLine(const std::string& line, std::string* name) {
  auto b = line.find_first_not_of(kSpace);
  if (b == std::string::npos || line[b] != '[') return false;
  auto close = line.find(']', b + 1);
  if (close == std::string::npos) return false;
  if (name) *name = Trim(line.substr(b + 1, close - b - 1));
  return true;
}

// Splits at the first '=', so "a = b=c" yields key "a" and value "b=c". Either output may be null,
// and both stay untouched when the result is false.
bool KeyLine(const std::string& line, std::string* key, std::string* value) {
  auto b = line.find_first_not_of(kSpace);
  if (b == std::string::npos || line[b] == ';' || line[b] == '[') return false;
  auto eq = line.find('=', b);
  if (eq == std::string::npos) return false;
  std::string k = Trim(line.substr(b, eq - b));
  if (k.empty()) return false;
  if (key) *key = std::move(k);
  if (value) *value = Trim(line.substr(eq + 1));
  return true;
}

// A file that is not UTF-8 was written on Windows, in its code page.
std::string Text(const std::string& raw) { return ValidUtf8(raw) ? raw : Win1252ToUtf8(raw); }

// A value written into one line: cut at the first line break.
std::string OneLine(const std::string& v) {
  auto nl = v.find_first_of("\r\n");
  return nl == std::string::npos ? v : v.substr(0, nl);
}

}  // namespace

// ---- the document ---------------------------------------------------------

// Lookups go by the hash of the lower-case name, checked against the line
// itself: a few words per key instead of a copy of every key and section
// name, so a large file is held little more than once.
struct IniDocument::Index {
  using Entry = std::pair<std::size_t, std::size_t>;  // hash of the lower-case name, line or section
  struct Section {
    std::size_t header;          // line of "[name]"
    std::size_t end;             // one past its last line
    std::size_t keyFrom, keyTo;  // its part of keys and keyLines
  };
  // The keys of all sections, one run per section: in keys sorted (equal
  // hashes in line order), in keyLines in the order of the file.
  std::vector<Entry> keys;
  std::vector<std::size_t> keyLines;
  std::vector<Section> sections;
  std::vector<Entry> byName;  // sorted: equal hashes in section order

  static std::size_t Hash(const std::string& lower) { return std::hash<std::string>{}(lower); }
  static std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> Range(
      const std::vector<Entry>& v, std::size_t h) {
    return std::equal_range(v.begin(), v.end(), Entry{h, 0},
                            [](const Entry& a, const Entry& b) { return a.first < b.first; });
  }
  std::string Name(const std::vector<std::string>& lines, std::size_t i) const {
    std::string name;
    SectionLine(lines[sections[i].header], &name);
    return name;
  }
  // The first section of that name.
  const Section* Find(const std::vector<std::string>& lines, const std::string& name) const {
    const std::string lower = Lower(name);
    auto [from, to] = Range(byName, Hash(lower));
    for (auto it = from; it != to; ++it)
      if (Lower(Name(lines, it->second)) == lower) return &sections[it->second];
    return nullptr;
  }
  // The first line of that key in sec, or npos.
  std::size_t KeyAt(const std::vector<std::string>& lines, const Section& sec, const std::string& lowerKey) const {
    const auto h = Hash(lowerKey);
    auto from = std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(sec.keyFrom),
                                 keys.begin() + static_cast<std::ptrdiff_t>(sec.keyTo), Entry{h, 0});
    auto to = from;
    while (to != keys.begin() + static_cast<std::ptrdiff_t>(sec.keyTo) && to->first == h) ++to;
    std::string key;
    for (auto it = from; it != to; ++it) {
      KeyLine(lines[it->second], &key, nullptr);
      if (Lower(key) == lowerKey) return it->second;
    }
    return std::string::npos;
  }
};

// An empty index exists from the start, so index() can dereference it without a check.
IniDocument::IniDocument() : index_(std::make_shared<Index>()) {}

const IniDocument::Index& IniDocument::index() const { return *index_; }

void IniDocument::changed() {
  auto idx = std::make_shared<Index>();
  // Room for every line that may be a key at once: growing the key lists
  // would hold up to twice them.
  std::size_t maybeKeys = 0;
  for (const std::string& line : lines_) maybeKeys += line.find('=') != std::string::npos;
  idx->keys.reserve(maybeKeys);
  idx->keyLines.reserve(maybeKeys);
  std::string name, key;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (SectionLine(lines_[i], &name)) {
      if (!idx->sections.empty()) idx->sections.back().end = i;
      idx->byName.emplace_back(Index::Hash(Lower(name)), idx->sections.size());
      idx->sections.push_back({i, lines_.size(), idx->keys.size(), idx->keys.size()});
    } else if (!idx->sections.empty() && KeyLine(lines_[i], &key, nullptr)) {
      idx->keys.emplace_back(Index::Hash(Lower(key)), i);
      idx->keyLines.push_back(i);
      idx->sections.back().keyTo = idx->keys.size();
    }
  }
  std::sort(idx->byName.begin(), idx->byName.end());
  for (auto& sec : idx->sections)
    std::sort(idx->keys.begin() + static_cast<std::ptrdiff_t>(sec.keyFrom),
              idx->keys.begin() + static_cast<std::ptrdiff_t>(sec.keyTo));
  index_ = std::move(idx);
}

void IniDocument::insertLine(std::size_t at, std::string line) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  changed();
}

void IniDocument::eraseLines(std::size_t from, std::size_t to) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(to));
  changed();
}

// Refuses a key that KeyLine would not read back unchanged: outer blanks would be trimmed, '='
// would split it early, and a leading ';' or '[' would turn the line into something else.
bool IniDocument::ValidKey(const std::string& key) {
  std::string t = Trim(key);
  return !t.empty() && t == key && key.find_first_of("=\r\n") == std::string::npos && key[0] != ';' &&
         key[0] != '[';
}

// A ']' would end the name early when read back, and a line break would tear the header apart.
bool IniDocument::ValidSection(const std::string& section) {
  return !Trim(section).empty() && section.find_first_of("]\r\n") == std::string::npos;
}

IniDocument IniDocument::Parse(const std::string& input) {
  IniDocument doc;
  std::string_view text(input);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.bom_ = true;
    text.remove_prefix(3);
  }
  auto firstNl = text.find('\n');
  doc.crlf_ = firstNl != std::string_view::npos && firstNl > 0 && text[firstNl - 1] == '\r';
  doc.finalNewline_ = text.empty() || text.back() == '\n';
  // One allocation for the lines: a growing vector holds up to twice them.
  doc.lines_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Only a CR LF file owns its CRs; elsewhere a CR stays part of the line.
    if (doc.crlf_ && nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    doc.lines_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  doc.changed();
  return doc;
}

std::string IniDocument::Serialize() const {
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || finalNewline_) out += eol;
  }
  return out;
}

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const {
  const Index::Section* sec = index().Find(lines_, section);
  if (!sec) return std::nullopt;
  const std::size_t line = index().KeyAt(lines_, *sec, Lower(Trim(key)));
  if (line == std::string::npos) return std::nullopt;
  std::string value;
  KeyLine(lines_[line], nullptr, &value);
  return Text(value);
}

void IniDocument::Set(const std::string& section, const std::string& key, const std::optional<std::string>& value) {
  if (!ValidSection(section) || !ValidKey(key)) return;
  const Index::Section* sec = index().Find(lines_, section);
  if (!sec) {
    if (!value) return;
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + OneLine(*value));
    changed();
    return;
  }
  if (const std::size_t line = index().KeyAt(lines_, *sec, Lower(key)); line != std::string::npos) {
    if (!value) {
      eraseLines(line, line + 1);
    } else {
      std::string oldKey;
      KeyLine(lines_[line], &oldKey, nullptr);
      lines_[line] = oldKey + "=" + OneLine(*value);
      changed();
    }
    return;
  }
  if (!value) return;
  // After the section's last non-blank line, so blank separators stay last.
  std::size_t at = sec->end;
  while (at > sec->header + 1 && Trim(lines_[at - 1]).empty()) --at;
  insertLine(at, key + "=" + OneLine(*value));
}

void IniDocument::DeleteSection(const std::string& section) {
  const Index::Section* sec = index().Find(lines_, section);
  if (sec) eraseLines(sec->header, sec->end);
}

std::vector<std::string> IniDocument::Keys(const std::string& section) const {
  std::vector<std::string> out;
  const Index::Section* sec = index().Find(lines_, section);
  if (!sec) return out;
  std::string key;
  for (std::size_t k = sec->keyFrom; k < sec->keyTo; ++k) {
    const std::size_t line = index().keyLines[k];
    KeyLine(lines_[line], &key, nullptr);
    if (index().KeyAt(lines_, *sec, Lower(key)) == line) out.push_back(key);  // as stored, so it finds its value
  }
  return out;
}

std::vector<std::string> IniDocument::SectionLines(const std::string& section) const {
  std::vector<std::string> out;
  const Index::Section* sec = index().Find(lines_, section);
  if (!sec) return out;
  std::string key, value;
  for (std::size_t k = sec->keyFrom; k < sec->keyTo; ++k) {
    const std::size_t line = index().keyLines[k];
    KeyLine(lines_[line], &key, &value);
    out.push_back(Text(key + "=" + value));
  }
  return out;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> out;
  const Index& idx = index();
  for (std::size_t i = 0; i < idx.sections.size(); ++i) {
    std::string name = idx.Name(lines_, i);
    if (idx.Find(lines_, name) == &idx.sections[i]) out.push_back(std::move(name));
  }
  return out;
}

void IniDocument::ReplaceSection(const std::string& section, const std::vector<std::string>& lines) {
  if (!ValidSection(section)) return;
  std::vector<std::string> body;
  for (const auto& l : lines) body.push_back(OneLine(l));
  const Index::Section* sec = index().Find(lines_, section);
  if (!sec) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.insert(lines_.end(), body.begin(), body.end());
    changed();
    return;
  }
  // Keep trailing blank lines as the separator to the next section.
  std::size_t end = sec->end;
  while (end > sec->header + 1 && Trim(lines_[end - 1]).empty()) --end;
  std::size_t from = sec->header + 1;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(end));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(from), body.begin(), body.end());
  changed();
}

// ---- files ----------------------------------------------------------------

namespace {

struct CachedFile {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  // What the bytes the document was parsed from were, without keeping a
  // second copy of a large file: their length and hash.
  std::size_t rawSize = 0;
  std::size_t rawHash = 0;
  std::shared_ptr<const IniDocument> doc;
};

std::mutex gFileMutex;  // serialises every read-modify-write of a profile file
// Keyed by the path as given to Load, before links are resolved; guarded by gFileMutex.
std::map<std::string, CachedFile> gCache;
// Runs with the temp file's path just before the rename, while gFileMutex is held, so a hook must
// not call the profile functions.
std::function<void(const std::string&)> gCommitHook;

// File times are coarse (a few ms): a file changed within the last seconds
// may have changed again without a new time, so its bytes are compared.
bool SettledSame(const CachedFile& c, const struct stat& st) {
  if (!c.doc || c.dev != st.st_dev || c.ino != st.st_ino || c.size != st.st_size ||
      c.mtime.tv_sec != st.st_mtim.tv_sec || c.mtime.tv_nsec != st.st_mtim.tv_nsec)
    return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds are compared: a file changed in second 100 counts as settled from second 103. A
  // time in the future never does.
  return now.tv_sec - st.st_mtim.tv_sec > 2;
}

void Remember(const std::string& path, const struct stat& st, const std::string& raw,
              std::shared_ptr<const IniDocument> doc) {
  CachedFile& c = gCache[path];
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
  c.rawSize = raw.size();
  c.rawHash = std::hash<std::string>{}(raw);
  c.doc = std::move(doc);
}

// The document of a file (empty when it does not exist or cannot be read).
// Caller holds gFileMutex.
std::shared_ptr<const IniDocument> Load(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    gCache.erase(path);
    return std::make_shared<IniDocument>();
  }
  auto it = gCache.find(path);
  if (it != gCache.end() && SettledSame(it->second, st)) return it->second.doc;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::make_shared<IniDocument>();
  struct stat fst {};
  ::fstat(fd, &fst);
  // Read straight into one buffer of the file's size: no growing copies.
  std::string text;
  text.resize(fst.st_size > 0 ? static_cast<std::size_t>(fst.st_size) : 0);
  std::size_t got = 0;
  char buf[65536];
  for (;;) {
    char* into = got < text.size() ? text.data() + got : buf;
    const std::size_t room = got < text.size() ? text.size() - got : sizeof buf;
    ssize_t n = ::read(fd, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (into == buf) text.append(buf, static_cast<std::size_t>(n));  // grew meanwhile
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  if (it != gCache.end() && it->second.doc && it->second.rawSize == text.size() &&
      it->second.rawHash == std::hash<std::string>{}(text))
    return it->second.doc;
  // Not const itself: a change with no other reader may edit it in place.
  std::shared_ptr<const IniDocument> doc = std::make_shared<IniDocument>(IniDocument::Parse(text));
  Remember(path, fst, text, doc);
  return doc;
}

// write may accept fewer bytes than asked, so the loop continues from what is done.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes through: temp file beside the target, fsync, rename. A crash at any
// point leaves either the old file or the new one, whole. Caller holds gFileMutex.
bool Store(const std::string& path, std::shared_ptr<const IniDocument> doc) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {  // write through a link to its file
    target = real;
    std::free(real);
  }
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = dir + "/." + base + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  struct stat old {};
  mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  std::string text = doc->Serialize();
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && gCommitHook) gCommitHook(tmp);
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) Remember(path, st, text, std::move(doc));
  return true;
}

template <class F>
bool Modify(const std::string& file, F&& change) {
  std::string path = ProfilePath(file);
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(gFileMutex);
  std::shared_ptr<const IniDocument> current = Load(path);
  std::shared_ptr<IniDocument> doc;
  auto cached = gCache.find(path);
  if (cached != gCache.end() && cached->second.doc == current && current.use_count() == 2) {
    // Nobody else reads this document: changed in place instead of copied,
    // which for a large file would hold it twice. The cache forgets it
    // until the change is stored.
    gCache.erase(cached);
    doc = std::const_pointer_cast<IniDocument>(std::move(current));
  } else {
    doc = std::make_shared<IniDocument>(*current);
  }
  if (!change(*doc)) return false;
  return Store(path, std::move(doc));
}

// The lock ends with this call; the caller goes on reading the shared const document without it.
std::shared_ptr<const IniDocument> Read(const std::string& file) {
  std::string path = ProfilePath(file);
  std::lock_guard<std::mutex> lock(gFileMutex);
  if (path.empty()) return std::make_shared<IniDocument>();
  return Load(path);
}

}  // namespace

// A name with a slash is used as it stands, even a relative one such as "./x.ini"; a bare name
// goes to the settings folder.
std::string ProfilePath(const std::string& file) {
  if (file.empty()) return {};
  if (file.find('/') != std::string::npos) return file;
  return SettingsFile(file);
}

void SetProfileCommitHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(gFileMutex);
  gCommitHook = std::move(hook);
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& file) {
  auto v = Read(file)->Get(section, key);
  // The default stands in for a missing key only; a key with an empty value returns the empty
  // string.
  return v ? *v : def;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& file) {
  auto v = Read(file)->Get(section, key);
  if (!v) return def;
  const std::string& s = *v;
  std::size_t i = 0;
  bool neg = false;
  // Accepts one sign and then needs a digit: "-12abc" gives -12, while "abc" and "-" give the
  // default.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return def;
  long long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    n = n * 10 + (s[i] - '0');
    // Capping at each step keeps n from overflowing. The cap is one above INT_MAX so that the
    // negated value can reach INT_MIN; the positive side is cut below.
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<int>(n);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value, const std::string& file) {
  // Checked here because Set ignores invalid names without a result, and the write would then
  // report success.
  if (!IniDocument::ValidSection(section) || !IniDocument::ValidKey(key)) return false;
  return Modify(file, [&](IniDocument& d) {
    d.Set(section, key, value);
    return true;
  });
}

bool WritePrivateProfileValues(const std::string& section,
                               const std::vector<std::pair<std::string, std::optional<std::string>>>& values,
                               const std::string& file) {
  if (!IniDocument::ValidSection(section)) return false;
  // Every key is checked before the file is touched, so one bad key writes nothing; otherwise all
  // values reach the file in a single store.
  for (const auto& kv : values)
    if (!IniDocument::ValidKey(kv.first)) return false;
  return Modify(file, [&](IniDocument& d) {
    for (const auto& [key, value] : values) d.Set(section, key, value);
    return true;
  });
}

bool DeletePrivateProfileSection(const std::string& section, const std::string& file) {
  // A section that does not exist is no error: the result depends only on the path and the store.
  return Modify(file, [&](IniDocument& d) {
    d.DeleteSection(section);
    return true;
  });
}

bool WritePrivateProfileSection(const std::string& section, const std::vector<std::string>& lines,
                                const std::string& file) {
  // ReplaceSection would skip an invalid name silently, so it is refused here.
  if (!IniDocument::ValidSection(section)) return false;
  return Modify(file, [&](IniDocument& d) {
    d.ReplaceSection(section, lines);
    return true;
  });
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& file) {
  // A missing file or section gives an empty list, as in the two functions below.
  return Read(file)->Keys(section);
}

std::vector<std::string> GetPrivateProfileSection(const std::string& section, const std::string& file) {
  return Read(file)->SectionLines(section);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file) {
  return Read(file)->SectionNames();
}

}  // namespace zc::platform
