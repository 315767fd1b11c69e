/*
 * Collects the lines of a received message record into a TReadMessage and builds the value that
 * requests one. Each line is sorted by its keyword; TEXT: lines pile up, while for the other
 * values the last line with a keyword wins. The line lists must be unsorted, since a sorted list
 * would reorder the text and merge equal lines.
 */
#include "mailbox/ReadMessage.h"

#include "mailbox/RecordLayer.h"
#include "mailbox/strings/StringRoutines.h"

namespace zc {

namespace {

std::string Cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The value of a TEXT: line keeps its leading blanks: only the "|" that
// protects them is dropped.
bool TextLine(const std::string& line, std::string& text) {
  if (LineKeyword(line).substr(0, 20) != "TEXT:") return false;
  // Taken from the raw line, as LineValue would trim the leading blanks.
  text = line.substr(line.find(':') + 1);
  OemToAnsiGerman(text);
  // Drops the first character whatever it is; an empty value stays an empty text line.
  if (!text.empty()) text.erase(0, 1);
  return true;
}

}  // namespace

bool TReadMessage::Complete() const {
  // Len and Nr start at -1, so a received 0 counts as present.
  return Type != 0 && !Date.empty() && !From.empty() && Len >= 0 && Nr >= 0 && !Nak;
}

std::string ReadRequestValue(const std::string& area, std::int32_t nr) {
  // Number 12 in area NEWS gives "12,NEWS"; without an area just "12".
  std::string v = NumToStr(nr);
  if (!area.empty()) v += "," + area;
  return v;
}

TReadMessage CollectMessage(const TLineList& lines) {
  TReadMessage m;
  for (const std::string& line : lines) {
    const std::string key = LineKeyword(line).substr(0, 20);
    std::string value = LineValue(line);
    std::string text;
    if (TextLine(line, text)) {
      m.HasText = true;
      m.Text.push_back(text);
    } else if (key == "TYP:") {
      m.Type = MessageTypeOf(value);
    } else if (key == "FROM:") {
      m.From = Cut(value, 64);
    } else if (key == "SUBJ:") {
      OemToAnsiGerman(value);
      m.Subj = Cut(value, 64);
    } else if (key == "DATE:") {
      m.Date = Cut(value, 10);
    } else if (key == "LEN:") {
      m.Len = LeadingNumber(value);
    } else if (key == "FILE:") {
      m.File = Cut(value, 80);
    } else if (key == "DL:") {
      m.Downloads = LeadingNumber(value);
    } else if (key == "FREEDL:") {
      // Setting bit 0x20 folds ASCII letters to lower case, so "Yes" and "YES" both match.
      m.FreeDL = value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' && (value[2] | 0x20) == 's';
    } else if (key == "TO:") {
      m.To = Cut(value, 64);
    } else if (key == "NR:") {
      m.Nr = LeadingNumber(value);
    } else if (key == "NAK:") {
      m.Nak = true;
    } else if (key == "EOM:") {
      m.Eom = true;
    } else if (key == "READEND:") {
      m.TextEnd = true;
    }
  }
  return m;
}

// Adds to what text already holds and reads on after READEND:, so the position of that line in the
// record does not matter.
bool AppendMoreText(const TLineList& lines, std::vector<std::string>& text) {
  bool end = false;
  for (const std::string& line : lines) {
    std::string t;
    if (TextLine(line, t))
      text.push_back(t);
    else if (LineKeyword(line).substr(0, 20) == "READEND:")
      end = true;
  }
  return end;
}

}  // namespace zc
