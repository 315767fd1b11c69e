/*
 * Converts a modem between three forms: the text record of the INI database, TModemRecord and
 * TModemData. A single field table drives the creation of the database, its defaults and the
 * copying of texts, so a field's position in the table is its number everywhere else. Reading goes
 * from database text through TextToModemRecord to RecordToModem, and writing takes the opposite
 * way. The functions that touch a database return negative codes on failure and turn a failed
 * allocation into ecOutOfMemory.
 */
#include "connection/records/ModemRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "connection/ZcErrors.h"

namespace zc {

namespace {

// One row per database field. The order of the rows is fixed by the code below: 0 is the name, 1
// to 5 are the commands, 6 and 7 are ConfigCmd and AnswerCmd, 8 to 15 are the messages, and 16 to
// 19 need conversion. Moving a row means changing those numbers too.
struct TextField {
  const char* name;
  int maxChars;
  const char* def;  // default of a new database file
  std::size_t recordOffset;  // in TModemRecord, for the 16 plain texts
};

#define ZC_TEXT(member, max, def) {#member, max, def, offsetof(TModemRecord, member)}
constexpr TextField kFields[] = {
    ZC_TEXT(Name, 31, ""),
    ZC_TEXT(InitCmd, 41, "ATZ^M"),
    ZC_TEXT(DialCmd, 41, "ATD"),
    ZC_TEXT(DialTerm, 41, "^M"),
    ZC_TEXT(DialCancel, 41, "^M"),
    ZC_TEXT(HangupCmd, 41, "+++~~~ATH0^M"),
    ZC_TEXT(ConfigCmd, 255, "ATE1Q0X1V1^M"),
    ZC_TEXT(AnswerCmd, 41, "ATA^M"),
    ZC_TEXT(OkMsg, 21, "OK"),
    ZC_TEXT(ConnectMsg, 21, "CONNECT"),
    ZC_TEXT(BusyMsg, 21, "BUSY"),
    ZC_TEXT(VoiceMsg, 21, "VOICE"),
    ZC_TEXT(NoCarrierMsg, 21, "NO CARRIER"),
    ZC_TEXT(NoDialToneMsg, 21, "NO DIAL"),
    ZC_TEXT(ErrorMsg, 21, "ERROR"),
    ZC_TEXT(RingMsg, 21, "RING"),
    {"ErrorCheckTags", 105, "", 0},
    {"CompressTags", 105, "", 0},
    {"LockDTE", 5, "TRUE", 0},
    {"DefaultBaud", 7, "2400", 0},
};
#undef ZC_TEXT
// Rows from 16 on have a recordOffset of 0, which is also the offset of Name, so RecordText must
// not be used for them.
constexpr std::size_t kPlainTexts = 16;
constexpr std::size_t kFieldCount = sizeof kFields / sizeof kFields[0];
static_assert(kFieldCount == 20);

// Fills the whole destination with zeros first, then copies at most destSize - 1 bytes, so the
// text always ends in NUL and no old bytes remain behind it. A 22-byte message field thus takes up
// to 21 bytes. destSize must be at least 1.
void CopyZ(char* dest, std::size_t destSize, std::string_view text) {
  std::memset(dest, 0, destSize);
  std::memcpy(dest, text.data(), Utf8CutLength(text, destSize - 1));
}

// Stops at size when there is no NUL, so a completely filled field can be read too. The view
// points into the caller's buffer and must not outlive it.
std::string_view ViewZ(const char* s, std::size_t size) { return std::string_view(s, strnlen(s, size)); }

char* RecordText(TModemRecord& r, std::size_t i) { return reinterpret_cast<char*>(&r) + kFields[i].recordOffset; }
const char* RecordText(const TModemRecord& r, std::size_t i) {
  return reinterpret_cast<const char*>(&r) + kFields[i].recordOffset;
}
// The extra byte is for the NUL; for Name 31 + 1 gives 32, the size of the array in TModemRecord.
std::size_t RecordTextSize(std::size_t i) { return static_cast<std::size_t>(kFields[i].maxChars) + 1; }

// Expects at most kMaxModemTags tags, which SplitModemTags ensures; dest has no room for more.
template <std::size_t N>
void TagsToRecord(const std::vector<std::string>& tags, std::uint32_t& count, char (&dest)[kMaxModemTags][N]) {
  count = static_cast<std::uint32_t>(tags.size());
  for (std::size_t k = 0; k < tags.size(); ++k) CopyZ(dest[k], N, tags[k]);
}

template <std::size_t N>
std::vector<std::string> RecordTags(std::uint32_t count, const char (&src)[kMaxModemTags][N]) {
  std::vector<std::string> tags;
  // The count comes from the record, so it is also bounded by the number of slots in the array.
  for (std::uint32_t k = 0; k < count && k < kMaxModemTags; ++k) tags.emplace_back(ViewZ(src[k], N));
  return tags;
}

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Builds the record of defaults from the table. The offsets come from db, so its fields must have
// been added before this is called.
std::vector<char> DefaultText(const IniDatabase& db) {
  std::vector<char> text(static_cast<std::size_t>(db.recordSize), 0);
  for (std::size_t i = 0; i < kFieldCount; ++i)
    CopyZ(text.data() + IniFieldOffset(db, i), static_cast<std::size_t>(kFields[i].maxChars) + 1, kFields[i].def);
  return text;
}

}  // namespace

// Empty text gives no tags, but empty pieces between commas count: "A,,B" gives "A", "" and "B",
// and "A," gives "A" and "". Whatever follows the fifth tag is dropped.
std::vector<std::string> SplitModemTags(const std::string& text) {
  std::vector<std::string> tags;
  if (text.empty()) return tags;
  std::size_t pos = 0;
  while (tags.size() < kMaxModemTags) {
    auto comma = text.find(',', pos);
    tags.push_back(Utf8Cut(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos),
                           kModemTagLength));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return tags;
}

std::string JoinModemTags(const std::vector<std::string>& tags) {
  std::string out;
  for (std::size_t k = 0; k < tags.size(); ++k) out += (k ? "," : "") + tags[k];
  return out;
}

bool ModemTextToBool(const std::string& text) {
  // The longest accepted word has four letters, so longer texts are refused before a copy is made.
  // Anything unknown, empty text included, is false.
  if (text.size() >= 6) return false;
  std::string u = Upper(text);
  return u == "TRUE" || u == "YES" || u == "ON" || u == "1";
}

std::int32_t ModemTextToBaud(const std::string& text) {
  // Ten digits reach at most 9999999999, which fits in a long long, so the sum below cannot
  // overflow before it is compared with INT32_MAX. "57600" gives 57600, while "2147483648" is one
  // too large and gives 2400. A sign or a blank also leads to 2400.
  if (text.empty() || text.size() > 10) return 2400;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 2400;
    v = v * 10 + (c - '0');
  }
  return v > INT32_MAX ? 2400 : static_cast<std::int32_t>(v);
}

void ModemToRecord(const TModemData& d, TModemRecord& r) {
  // Clears the tag slots beyond the counts and any padding, so nothing from an earlier modem stays
  // in a reused record.
  std::memset(&r, 0, sizeof r);
  CopyZ(r.Name, sizeof r.Name, d.Name.view());
  const ShortString<41>* cmds[] = {&d.InitCmd, &d.DialCmd, &d.DialTerm, &d.DialCancel, &d.HangupCmd};
  // The array follows table rows 1 to 5, hence i + 1; the messages below start at row 8, hence i +
  // 8.
  for (std::size_t i = 0; i < 5; ++i) CopyZ(RecordText(r, i + 1), RecordTextSize(i + 1), cmds[i]->view());
  CopyZ(r.ConfigCmd, sizeof r.ConfigCmd, d.ConfigCmd.view());
  CopyZ(r.AnswerCmd, sizeof r.AnswerCmd, d.AnswerCmd.view());
  const ShortString<21>* msgs[] = {&d.OkMsg,         &d.ConnectMsg,    &d.BusyMsg,  &d.VoiceMsg,
                                   &d.NoCarrierMsg, &d.NoDialToneMsg, &d.ErrorMsg, &d.RingMsg};
  for (std::size_t i = 0; i < 8; ++i) CopyZ(RecordText(r, i + 8), RecordTextSize(i + 8), msgs[i]->view());
  // Limits the count before the loop uses it, so neither array of tags is indexed past its last
  // slot.
  r.NumErrors = d.NumErrors > kMaxModemTags ? kMaxModemTags : d.NumErrors;
  for (std::uint32_t k = 0; k < r.NumErrors; ++k) CopyZ(r.Errors[k], sizeof r.Errors[k], d.Errors[k].view());
  r.NumComps = d.NumComps > kMaxModemTags ? kMaxModemTags : d.NumComps;
  for (std::uint32_t k = 0; k < r.NumComps; ++k)
    CopyZ(r.Compression[k], sizeof r.Compression[k], d.Compression[k].view());
  r.LockDTE = d.LockDTE ? 1 : 0;
  r.DefaultBaud = d.DefaultBaud;
}

void RecordToModem(const TModemRecord& r, TModemData& d) {
  // Resets all fields, so tags beyond the counts are empty and not left over from the previous
  // contents.
  d = TModemData{};
  d.Name = ViewZ(r.Name, sizeof r.Name);
  ShortString<41>* cmds[] = {&d.InitCmd, &d.DialCmd, &d.DialTerm, &d.DialCancel, &d.HangupCmd};
  for (std::size_t i = 0; i < 5; ++i) *cmds[i] = ViewZ(RecordText(r, i + 1), RecordTextSize(i + 1));
  d.ConfigCmd = ViewZ(r.ConfigCmd, sizeof r.ConfigCmd);
  d.AnswerCmd = ViewZ(r.AnswerCmd, sizeof r.AnswerCmd);
  ShortString<21>* msgs[] = {&d.OkMsg,         &d.ConnectMsg,    &d.BusyMsg,  &d.VoiceMsg,
                             &d.NoCarrierMsg, &d.NoDialToneMsg, &d.ErrorMsg, &d.RingMsg};
  for (std::size_t i = 0; i < 8; ++i) *msgs[i] = ViewZ(RecordText(r, i + 8), RecordTextSize(i + 8));
  d.NumErrors = static_cast<std::uint16_t>(r.NumErrors > kMaxModemTags ? kMaxModemTags : r.NumErrors);
  for (std::uint16_t k = 0; k < d.NumErrors; ++k) d.Errors[k] = ViewZ(r.Errors[k], sizeof r.Errors[k]);
  d.NumComps = static_cast<std::uint16_t>(r.NumComps > kMaxModemTags ? kMaxModemTags : r.NumComps);
  for (std::uint16_t k = 0; k < d.NumComps; ++k) d.Compression[k] = ViewZ(r.Compression[k], sizeof r.Compression[k]);
  d.LockDTE = r.LockDTE != 0;
  d.DefaultBaud = r.DefaultBaud;
}

// Lays out every field at the offset and size that db reports. Tag lists become one text joined by
// commas, the flag becomes TRUE or FALSE and the rate becomes decimal digits, the forms
// TextToModemRecord parses back.
std::vector<char> ModemRecordToText(const IniDatabase& db, const TModemRecord& r) {
  std::vector<char> text(static_cast<std::size_t>(db.recordSize), 0);
  auto put = [&](std::size_t i, std::string_view v) {
    CopyZ(text.data() + IniFieldOffset(db, i), static_cast<std::size_t>(db.fields[i].size), v);
  };
  for (std::size_t i = 0; i < kPlainTexts; ++i) put(i, ViewZ(RecordText(r, i), RecordTextSize(i)));
  put(16, JoinModemTags(RecordTags(r.NumErrors, r.Errors)));
  put(17, JoinModemTags(RecordTags(r.NumComps, r.Compression)));
  put(18, r.LockDTE ? "TRUE" : "FALSE");
  put(19, std::to_string(r.DefaultBaud));
  return text;
}

// Unusable text is not an error here: an unknown LockDTE becomes 0 and a bad DefaultBaud becomes
// 2400.
void TextToModemRecord(const IniDatabase& db, const char* text, TModemRecord& r) {
  std::memset(&r, 0, sizeof r);
  auto get = [&](std::size_t i) {
    return std::string(ViewZ(text + IniFieldOffset(db, i), static_cast<std::size_t>(db.fields[i].size)));
  };
  for (std::size_t i = 0; i < kPlainTexts; ++i) CopyZ(RecordText(r, i), RecordTextSize(i), get(i));
  TagsToRecord(SplitModemTags(get(16)), r.NumErrors, r.Errors);
  TagsToRecord(SplitModemTags(get(17)), r.NumComps, r.Compression);
  r.LockDTE = ModemTextToBool(get(18)) ? 1 : 0;
  r.DefaultBaud = ModemTextToBaud(get(19));
}

int OpenModemDatabase(std::unique_ptr<IniDatabase>& db, const std::string& fileName) {
  try {
    if (int rc = CreateIniDatabase(db, fileName); rc < 0) return rc;
    int rc = 0;
    // Fields are added in table order, which makes the row index valid as the field index in db.
    // The last argument is true for Name alone.
    for (std::size_t i = 0; i < kFieldCount && rc == 0; ++i)
      rc = AddIniDBStringField(*db, kFields[i].name, kFields[i].maxChars, i == 0);
    if (rc == 0) {
      // The defaults can be laid out only now that all fields are known and the record size is
      // settled.
      std::vector<char> defaults = DefaultText(*db);
      rc = iPrepareIniDatabase(*db, defaults.data());
    }
    if (rc < 0) FreeIniDatabase(db);
    return rc;
  } catch (const std::bad_alloc&) {
    // The exception may come after the database was created, so it is released here as on any
    // other failure.
    FreeIniDatabase(db);
    return ecOutOfMemory;
  }
}

void CloseModemDatabase(std::unique_ptr<IniDatabase>& db) { FreeIniDatabase(db); }

int GetModemRecord(IniDatabase& db, const std::string& name, TModemRecord& record) {
  // Cleared before the lookup, so a failed one leaves an empty record and not the previous modem.
  std::memset(&record, 0, sizeof record);
  try {
    std::vector<char> text(static_cast<std::size_t>(db.recordSize), 0);
    if (int rc = GetIniRecord(db, name, text.data()); rc < 0) return rc;
    TextToModemRecord(db, text.data(), record);
    return 0;
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
}

int WriteModemRecordToIni(IniDatabase& db, const TModemRecord& record, const std::string& section,
                          const std::string& fileName) {
  try {
    std::vector<char> text = ModemRecordToText(db, record);
    return WriteRecordToIniSection(db, text.data(), section, fileName);
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
}

int ReadModemRecordFromIni(IniDatabase& db, TModemRecord& record, const std::string& section,
                           const std::string& fileName) {
  try {
    std::vector<char> text(static_cast<std::size_t>(db.recordSize), 0);
    // On failure the record keeps its earlier contents, unlike in GetModemRecord.
    if (int rc = ReadRecordFromIniSection(db, text.data(), section, fileName); rc < 0) return rc;
    TextToModemRecord(db, text.data(), record);
    return 0;
  } catch (const std::bad_alloc&) {
    return ecOutOfMemory;
  }
}

}  // namespace zc
