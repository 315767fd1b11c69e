// Files and folders for the installer: plain existence tests, the free space
// where a folder would go, mkdir -p, a copy that never leaves a half-written
// target, deleting by mask and changing the working folder.
#pragma once

#include <cstdint>
#include <string>

namespace zc::setup {

// An existing regular file (links followed).
bool FileExist(const std::string& name);
// An existing folder; a trailing "/" is ignored.
bool DirExist(const std::string& path);
// Free bytes for an unprivileged user on the file system that holds path, or
// that would hold it: the nearest existing folder above it. 0 when unknown.
std::uint64_t DriveFree(const std::string& path);
// Creates every missing level of path (mode 0755); true when it is a folder
// afterwards. A failure is reported ("MakeDir").
bool MakeDir(const std::string& path);
// Copies source to target through a temporary file beside target and a
// rename, so target is either the old file or the whole new one.
bool CopyFileTo(const std::string& source, const std::string& target);
// Deletes the regular files of an absolute folder that match the mask's
// name part (shell wildcards); false for a relative mask.
bool DeleteFiles(const std::string& mask);
// Changes the working folder to the folder part of path (up to its last
// "/"); a leading "@" is dropped. A failure is reported ("ChDir").
bool ChangeDir(const std::string& path);

// Finding files by a mask ("folder/pattern" with shell wildcards). Entries
// that are hidden (a leading dot) or folders are skipped unless their
// attribute is asked for.
enum : std::uint8_t { faHidden = 0x02, faDirectory = 0x10 };
struct TDosSearch {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t time = 0;  // seconds since 1970
  std::uint8_t attributes = 0;
  // private
  void* handle = nullptr;
  std::string folder, pattern;
  std::uint8_t wanted = 0;
};
// 0 when an entry was found, else an errno value (ENOENT when none is left).
int Dos_FindFirst(const std::string& mask, std::uint8_t attributes, TDosSearch& search);
int Dos_FindNext(TDosSearch& search);
void Dos_FindClose(TDosSearch& search);
// path with exactly one "/" at its end.
std::string WithSlash(const std::string& path);

// The errno value of the last find, folder change or folder creation; 0
// when it went well.
int DosLastError();
// A failure's line for the log, module "ZUB_DOS": the routine, the last
// error and the name, the way the block I/O unit reports its own.
void ReportDosError(const std::string& routine, const std::string& name);

}  // namespace zc::setup
