// Unpacks one archive of the medium into a folder: the archive's directory is
// checked first, unzip extracts into a fresh staging folder inside the
// target, and what it made is moved in by rename without following links.
// The user's own files (settings, telephony lines, key, phone book,
// history) are moved in only where the target has none yet.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zc::setup {

// The hidden folder inside the target that unzip extracts into.
constexpr const char* kStagingPrefix = ".zubterm-unpack-";

struct TUnpackResult {
  bool ok = false;
  bool started = true;  // false when the unpacker could not be started
  std::string error;    // German, the cause first
};

struct TUnpackRequest {
  std::string archive;   // absolute path
  std::string argument;  // one argument for unzip; empty for none
  std::string target;    // an existing or creatable folder
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};
  std::function<void()> idle;
};

TUnpackResult UnpackArchive(const TUnpackRequest& request);

// A file the user changes after installing, which an update keeps.
bool IsUserFile(const std::string& name);

// Removes a folder tree without following links.
bool RemoveTree(const std::string& path);

}  // namespace zc::setup
