/*
 * Builds the request that opens a message, reads the mailbox's answer into a proposal and turns
 * the finished message into the record that stores it. The functions keep no state and send
 * nothing themselves. EditorLines yields the kind of line vector that BuildMessageRecord expects
 * as the message text.
 */
#include "mailbox/WriteMessage.h"

#include "mailbox/RecordLayer.h"
#include "mailbox/strings/StringRoutines.h"

namespace zc {

namespace {

constexpr std::size_t kShortString = 255;

void Add(TLineList& record, std::string line) {
  if (line.size() > kShortString) line.resize(kShortString);
  record.AddLine(line);
}

// Blank or control character: what a trimming receiver drops at the ends.
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string WriteRequest(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm) {
  if (nr > 0 && !area.empty()) return (pm ? "WRITEQUOTEPM:" : "WRITEQUOTEAREA:") + NumToStr(nr) + "," + area;
  return "WRITE:0," + recipient;
}

std::string RecipientName(const std::string& recipient) { return recipient.substr(0, recipient.find(" (")); }

TWriteProposal CollectProposal(const TLineList& lines, const std::string& to) {
  TWriteProposal p;
  p.To = to;
  for (const std::string& line : lines) {
    const std::string key = LineKeyword(line).substr(0, 20);
    if (key == "SUBJ:") {
      p.Subj = LineValue(line);
      OemToAnsiGerman(p.Subj);
    } else if (key == "TO:") {
      // A "-1" leaves the field empty, so a later TO: can still fill it.
      if (p.To.empty()) {
        const std::string v = LineValue(line);
        p.To = v == "-1" ? std::string() : RecipientName(v);
      }
    } else if (key == "TEXT:") {
      // Only the "|" that protects leading blanks goes.
      std::string t = line.substr(line.find(':') + 1);
      // LineValue would strip a quote's indentation, so the raw tail is used: "TEXT:|  abc" ends
      // as "  abc".
      OemToAnsiGerman(t);
      if (!t.empty()) t.erase(0, 1);
      p.Text.push_back(t);
    } else if (key == "NAK:") {
      p.Nak = true;
    }
  }
  // The personal messages' area stands for no recipient.
  if (p.To == "-1") p.To.clear();
  return p;
}

std::vector<std::string> EditorLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Without a further line feed, find gives npos, which min turns into the text's end. The text
    // "a\n\nb\n" gives "a", "" and "b".
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

void BuildMessageRecord(const TWriteMessage& m, TLineList& record) {
  record.Clear();
  record.Sorted = false;
  if (!m.File.empty()) {
    Add(record, "FILE:" + m.File);
    Add(record, "TYP:BIN");
  } else {
    for (const std::string& line : m.Text) {
      std::size_t pos = 0;
      // Runs at least once, so an empty editor line still goes out as "TEXT:|".
      do {
        std::size_t n = std::min(kTextChunk, line.size() - pos);
        if (pos + n < line.size()) {
          // A piece that ended in blanks would lose them to a trimming
          // receiver: they open the next piece instead, behind its "|".
          std::size_t k = n;
          while (k > 0 && Blank(line[pos + k - 1])) --k;
          // With 300 characters and a single blank at the 249th, the pieces are 248 and 52 long. A
          // piece of nothing but blanks keeps its full length, because a length of 0 would never
          // advance pos.
          if (k > 0) n = k;
        }
        record.AddLine("TEXT:|" + line.substr(pos, n));
        pos += n;
      } while (pos < line.size());
    }
    Add(record, "TYP:TEXT");
  }
  Add(record, "SAVE:");
  Add(record, "TO:" + TrimStr(m.To));
  const std::string copy = TrimStr(m.Copy);
  if (!copy.empty()) Add(record, "TO:" + copy);
  Add(record, "SUBJ:" + m.Subj);
}

}  // namespace zc
