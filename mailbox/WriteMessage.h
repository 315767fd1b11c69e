// The records of the write mode without the window: the request that opens
// a message, what the mailbox proposes for it, and the message record that
// stores it. Values here are Windows-1252 bytes, as on the line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailbox/LineList.h"

namespace zc {

// The request: a quoted reply when nr > 0 and an area is given, else
// "WRITE:0," and the recipient as given (empty for a new message).
std::string WriteRequest(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm);

// A recipient such as "HANS (privat)" keeps only the name.
std::string RecipientName(const std::string& recipient);

// What the mailbox's answer to the request proposes.
struct TWriteProposal {
  std::string To;    // as shown: the given recipient, or the mailbox's TO:
  std::string Subj;  // umlauts converted
  std::vector<std::string> Text;  // the quoted lines without their "|", umlauts converted
  bool Nak = false;
};
// to is the recipient the window opens with (already cut); a TO: from the
// mailbox counts only while it is empty, and "-1" stands for none.
TWriteProposal CollectProposal(const TLineList& lines, const std::string& to);

// The editor's lines: an empty editor has none, and a line break at the
// end starts no further line.
std::vector<std::string> EditorLines(const std::string& text);

// The longest editor text one TEXT: line carries: the line is a short
// string of 255 with "TEXT:|" in front.
inline constexpr std::size_t kTextChunk = 249;

// What the window hands over for storing.
struct TWriteMessage {
  std::vector<std::string> Text;  // the editor's lines (ignored with a file)
  std::string File;               // the file's name without folder; empty: a text message
  std::string To, Copy, Subj;
};
// The message record in the mailbox's order: the TEXT: lines and
// "TYP:TEXT" (or FILE: and "TYP:BIN"), "SAVE:", TO:, the copy's TO:, SUBJ:.
// An editor line too long for one TEXT: line goes out over several, none
// of them ending in a blank, so nothing is cut and a receiver that trims
// its values loses nothing; every other line is cut at 255.
void BuildMessageRecord(const TWriteMessage& m, TLineList& record);

}  // namespace zc
