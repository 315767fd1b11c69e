// Block I/O on files with locks and retries: a file that another holder has
// locked is tried again, 30 times 200 ms apart. Locks are open-file-
// description fcntl locks; on Linux they are advisory, so "locked" means
// another holder has such a lock, and every routine here honours it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zc::setup {

enum TShareMode { smCompat, smDenyNone, smDenyRead, smDenyWrite, smDenyAll };
enum TFileAccess { faRead, faWrite, faReadWrite };

struct TDosFile {
  int fd = -1;
  TFileAccess access = faReadWrite;
  std::uint32_t recSize = 128;  // bytes per unit of positions and counts
  std::string name;
};

// 0 success, 2 open, create or seek failed, 5 locked by another (retried),
// 100 read failed, 101 write failed.
int DosLastResult();

void Dos_Assign(TDosFile& f, const std::string& name);
bool Dos_Reset(TDosFile& f, std::uint32_t recSize, TShareMode share, TFileAccess access = faReadWrite);
// As Dos_Reset, a missing file being created first.
bool Dos_ResetNew(TDosFile& f, std::uint32_t recSize, TShareMode share);
// Creates or truncates the file, then opens it with the share mode.
bool Dos_Rewrite(TDosFile& f, std::uint32_t recSize, TShareMode share);
bool Dos_Seek(TDosFile& f, std::int64_t position);
bool Dos_Close(TDosFile& f);
bool Dos_BlockRead(TDosFile& f, void* buffer, std::uint32_t count, std::uint32_t& done);
bool Dos_BlockWrite(TDosFile& f, const void* buffer, std::uint32_t count, std::uint32_t& done);
bool Dos_LockFile(TDosFile& f);
bool Dos_UnlockFile(TDosFile& f);
bool Dos_LockFileSpace(TDosFile& f, std::int64_t bytes);
bool Dos_UnlockFileSpace(TDosFile& f, std::int64_t bytes);
// Byte positions and counts; the record size does not apply.
bool Share_ReadBlock(TDosFile& f, void* buffer, std::int64_t position, std::uint32_t count);
// position -1: the current one.
bool Share_WriteBlock(TDosFile& f, const void* buffer, std::int64_t position, bool lock, std::uint32_t count);
// Copies count bytes (clamped to the source's end) from a position of the
// source to a position of the target, which is created when missing.
bool Dos_CopyDirect(const std::string& source, std::int64_t sourcePos, std::int64_t count, bool lock,
                    std::int64_t targetPos, const std::string& target);

// Tests: the wait between tries (200 ms), and a call before each wait with
// the tries left.
void SetRetryWait(std::chrono::milliseconds wait);
void SetRetryHook(std::function<void(int triesLeft)> hook);

}  // namespace zc::setup
