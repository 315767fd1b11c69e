// The upload mode without its window: the request that opens an upload
// into an area, the file sent, then the files the mailbox has received,
// offered one by one for a description. The window describes or skips each
// one through a hook. Values are record bytes (Windows-1252).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailbox/LineList.h"

namespace zc {

// One answer to NEXTFILE:.
struct TNextFile {
  std::string File, Date, LenText;  // LenText as received, for the window
  std::string To;                   // the mode's area unless the answer names one
  std::int32_t Len = -1;            // -1 without LEN:
  bool Eom = false, Nak = false;
  // A name and a length, and not the end of the list.
  bool Describable() const { return Len >= 0 && !File.empty() && !Eom; }
};

TNextFile CollectNextFile(const TLineList& lines, const std::string& area);

// The "SUBJ:" line stays within a record line of 255.
inline constexpr std::size_t kMaxDescription = 250;
// Each line preceded by one blank, joined without line breaks.
std::string DescriptionOf(const std::vector<std::string>& lines);
// "SAVE:", "TO:", "FILE:", "SUBJ:" in the mailbox's order (unsorted).
std::unique_ptr<TLineList> DescriptionRecord(const std::string& to, const std::string& file,
                                             const std::string& description);

// Answers to NEXTFILE: with neither a file nor EOM:, in a row, before the
// mode stops asking.
inline constexpr int kMaxIdleNextFile = 3;

struct TUploadHooks {
  // The path of the file to send; empty when the user cancelled.
  std::function<std::string()> ChooseFile;
  // Shows a received file for its description; true when the user aborted
  // the mode (no further file is asked for).
  std::function<bool(const TNextFile&)> Describe;
};

// The whole mode but the window: WRITE:0, and the area, the upload, the
// NEXTFILE: series, EXIT: unless it was refused or aborted. True when the
// mailbox ended the series with EOM:.
bool UploadExchanges(const std::string& area, const TUploadHooks& hooks);

}  // namespace zc
