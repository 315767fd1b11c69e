/*
 * Transfers records and byte ranges over POSIX descriptors, with advisory locks deciding who may
 * go ahead. Opening only probes for conflicting locks and places none; the lock routines place
 * exclusive ones, and the Share routines probe again for the exact range they touch. Open,
 * LockRange and the Share routines answer a conflict with up to kTries attempts and a wait between
 * them. Fail sets the calling thread's result, logs it and gives back false, so DosLastResult has
 * to be read before a later call replaces it. A TDosFile needs a name and then a successful open
 * before any transfer.
 */
#include "setup/BlockIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "setup/SetupLog.h"

namespace zc::setup {

namespace {

// One result per thread, so a failure in one thread does not overwrite what another is about to
// read.
thread_local int gResult = 0;
std::atomic<long long> gRetryMs{200};
// Counts attempts, not waits: 30 tries have 29 waits between them, so at 200 ms a lasting lock
// fails after about 5.8 seconds.
constexpr int kTries = 30;

void Report(const char* routine, const TDosFile& f) {
  LogMessage("ZUB_IO",
             std::string(routine).substr(0, 80) + ": I/O-Error Nr.: " + std::to_string(gResult) +
                 " - File:" + f.name.substr(0, 80),
             routine, 43, 2);
}

// The result is set before Report runs because Report prints it; the constant false lets callers
// return the call directly.
bool Fail(const char* routine, const TDosFile& f, int result) {
  gResult = result;
  Report(routine, f);
  return false;
}

struct flock LockOver(short type, std::int64_t start, std::int64_t len) {
  // The zeroing matters: the open-file-description lock commands require l_pid to be 0. A length
  // of 0 reaches to the end of the file, however far it grows.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = len;
  return l;
}

// Another holder's lock over the range, of a kind that conflicts with type.
bool HeldByOther(int fd, short type, std::int64_t start, std::int64_t len) {
  struct flock l = LockOver(type, start, len);
  // The query overwrites l with a conflicting lock, or sets its type to F_UNLCK when there is
  // none. Locks held through this same descriptor are not conflicts.
  if (::fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
  return l.l_type != F_UNLCK;
}

// Does not block: a conflict comes back as false with errno set, which LockRange reads to tell it
// from other errors.
bool SetLock(int fd, short type, std::int64_t start, std::int64_t len) {
  struct flock l = LockOver(type, start, len);
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

std::function<void(int)> gRetryHook;

void Wait(int triesLeft) {
  if (gRetryHook) gRetryHook(triesLeft);
  std::this_thread::sleep_for(std::chrono::milliseconds(gRetryMs.load()));
}

int Flags(TFileAccess a) { return a == faRead ? O_RDONLY : a == faWrite ? O_WRONLY : O_RDWR; }

// Denying others reading or writing conflicts with any lock they hold;
// sharing conflicts only with a lock against writers (an exclusive one).
short ProbeFor(TShareMode share) { return share == smDenyAll || share == smDenyWrite ? F_WRLCK : F_RDLCK; }

bool Open(TDosFile& f, std::uint32_t recSize, TShareMode share, TFileAccess access, const char* routine) {
  // A TDosFile can be opened again without closing it first; the old descriptor is given up even
  // if the new open fails.
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.recSize = recSize == 0 ? 1 : recSize;
  f.access = access;
  for (int tries = kTries;; --tries) {
    const int fd = ::open(f.name.c_str(), Flags(access) | O_CLOEXEC);
    // A failed open ends the call at once, even with result 5; only a lock conflict goes round the
    // loop.
    if (fd < 0) return Fail(routine, f, errno == EACCES || errno == EBUSY ? 5 : 2);
    if (!HeldByOther(fd, ProbeFor(share), 0, 0)) {
      f.fd = fd;
      gResult = 0;
      return true;
    }
    ::close(fd);
    gResult = 5;
    if (tries <= 1) return Fail(routine, f, 5);
    Wait(tries - 1);
  }
}

bool LockRange(TDosFile& f, std::int64_t start, std::int64_t len, const char* routine) {
  for (int tries = kTries;; --tries) {
    if (SetLock(f.fd, F_WRLCK, start, len)) {
      gResult = 0;
      return true;
    }
    // EAGAIN and EACCES mean another holder has the range. Anything else, such as a descriptor not
    // open for writing, would not change by waiting.
    if (errno != EAGAIN && errno != EACCES) return Fail(routine, f, 2);
    if (tries <= 1) return Fail(routine, f, 5);
    Wait(tries - 1);
  }
}

}  // namespace

int DosLastResult() { return gResult; }
void SetRetryWait(std::chrono::milliseconds wait) { gRetryMs = wait.count(); }
void SetRetryHook(std::function<void(int)> hook) { gRetryHook = std::move(hook); }

void Dos_Assign(TDosFile& f, const std::string& name) { f.name = name; }

bool Dos_Reset(TDosFile& f, std::uint32_t recSize, TShareMode share, TFileAccess access) {
  return Open(f, recSize, share, access, "Dos_Reset");
}

bool Dos_ResetNew(TDosFile& f, std::uint32_t recSize, TShareMode share) {
  if (::access(f.name.c_str(), F_OK) != 0) {
    // There is no O_TRUNC, so a file that appears between the check and this open keeps its
    // contents.
    const int fd = ::open(f.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("Dos_ResetNew", f, 2);
    ::close(fd);
  }
  return Open(f, recSize, share, faReadWrite, "Dos_ResetNew");
}

bool Dos_Rewrite(TDosFile& f, std::uint32_t recSize, TShareMode share) {
  // O_TRUNC would empty the file before the lock probe could refuse, so the cut is a separate step
  // after it.
  const int fd = ::open(f.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("Dos_Rewrite", f, 2);
  // Truncating under another holder's lock would destroy what it protects.
  if (HeldByOther(fd, F_WRLCK, 0, 0)) {
    ::close(fd);
    return Fail("Dos_Rewrite", f, 5);
  }
  const bool cut = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  if (!cut) return Fail("Dos_Rewrite", f, 2);
  return Open(f, recSize, share, faReadWrite, "Dos_Rewrite");
}

bool Dos_Seek(TDosFile& f, std::int64_t position) {
  // Positions count records: position 3 with a record size of 128 seeks to byte 384.
  if (f.fd < 0 || position < 0 || ::lseek(f.fd, position * f.recSize, SEEK_SET) < 0) return Fail("Dos_Seek", f, 2);
  gResult = 0;
  return true;
}

bool Dos_Close(TDosFile& f) {
  if (f.fd < 0) return true;
  const bool ok = ::close(f.fd) == 0;
  f.fd = -1;
  return ok;
}

bool Dos_BlockRead(TDosFile& f, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  const std::size_t want = static_cast<std::size_t>(count) * f.recSize;
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(f.fd, static_cast<char*>(buffer) + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("Dos_BlockRead", f, 100);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Reaching the end of the file is a success with a smaller count, and only whole records are
  // counted. With 300 bytes left and 4 records of 128 wanted, done is 2, though the file position
  // has moved past the last 44 bytes too.
  done = static_cast<std::uint32_t>(got / f.recSize);
  gResult = 0;
  return true;
}

bool Dos_BlockWrite(TDosFile& f, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  const std::size_t want = static_cast<std::size_t>(count) * f.recSize;
  std::size_t put = 0;
  while (put < want) {
    const ssize_t n = ::write(f.fd, static_cast<const char*>(buffer) + put, want - put);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, as the loop would otherwise never end. The caller
    // still learns how many whole records went out.
    if (n <= 0) {
      done = static_cast<std::uint32_t>(put / f.recSize);
      return Fail("Dos_BlockWrite", f, 101);
    }
    put += static_cast<std::size_t>(n);
  }
  done = count;
  gResult = 0;
  return true;
}

bool Dos_LockFile(TDosFile& f) {
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return Fail("Dos_LockFile", f, 2);
  // An empty file has nothing to lock, and passing length 0 on would lock every byte added later.
  if (st.st_size == 0) return true;
  return LockRange(f, 0, st.st_size, "Dos_LockFile");
}

bool Dos_UnlockFile(TDosFile& f) {
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return Fail("Dos_UnlockFile", f, 2);
  if (st.st_size == 0) return true;
  return SetLock(f.fd, F_UNLCK, 0, st.st_size) || Fail("Dos_UnlockFile", f, 2);
}

bool Dos_LockFileSpace(TDosFile& f, std::int64_t bytes) {
  // Zero is refused because fcntl would take it as "to the end of the file". The range may reach
  // beyond the present end.
  if (f.fd < 0 || bytes <= 0) return Fail("Dos_LockFileSpace", f, 2);
  return LockRange(f, 0, bytes, "Dos_LockFileSpace");
}

bool Dos_UnlockFileSpace(TDosFile& f, std::int64_t bytes) {
  if (f.fd < 0 || bytes <= 0) return Fail("Dos_UnlockFileSpace", f, 2);
  return SetLock(f.fd, F_UNLCK, 0, bytes) || Fail("Dos_UnlockFileSpace", f, 2);
}

bool Share_ReadBlock(TDosFile& f, void* buffer, std::int64_t position, std::uint32_t count) {
  if (f.fd < 0) return Fail("Share_ReadBlock", f, 2);
  for (int tries = kTries;; --tries) {
    // Probing as a reader lets other readers' shared locks pass; only an exclusive lock on the
    // range makes this wait.
    if (!HeldByOther(f.fd, F_RDLCK, position, count)) break;
    gResult = 5;
    if (tries <= 1) return Fail("Share_ReadBlock", f, 5);
    Wait(tries - 1);
  }
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(f.fd, static_cast<char*>(buffer) + got, count - got, position + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("Share_ReadBlock", f, 100);  // short reads are failures here
    got += static_cast<std::size_t>(n);
  }
  gResult = 0;
  return true;
}

bool Share_WriteBlock(TDosFile& f, const void* buffer, std::int64_t position, bool lock, std::uint32_t count) {
  if (f.fd < 0) return Fail("Share_WriteBlock", f, 2);
  // A negative position means the descriptor's current offset, fixed here once because pwrite
  // neither uses nor moves it.
  const std::int64_t at = position < 0 ? ::lseek(f.fd, 0, SEEK_CUR) : position;
  if (at < 0) return Fail("Share_WriteBlock", f, 2);
  if (lock && !LockRange(f, at, count, "Share_WriteBlock")) return false;
  bool ok = true;
  for (int tries = kTries;; --tries) {
    // With lock set, the range is already held and this passes at once; without it, the probe is
    // what keeps the write off other holders' ranges.
    if (!HeldByOther(f.fd, F_WRLCK, at, count)) break;
    if (tries <= 1) {
      ok = Fail("Share_WriteBlock", f, 5);
      break;
    }
    Wait(tries - 1);
  }
  std::size_t put = 0;
  while (ok && put < count) {
    const ssize_t n = ::pwrite(f.fd, static_cast<const char*>(buffer) + put, count - put, at + static_cast<std::int64_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = Fail("Share_WriteBlock", f, 101);
    else put += static_cast<std::size_t>(n);
  }
  // Moves the offset past the block, so successive calls with position -1 append one after
  // another.
  if (ok && position < 0) ::lseek(f.fd, at + count, SEEK_SET);
  // Runs after a failed write too, so the range does not stay locked.
  if (lock) SetLock(f.fd, F_UNLCK, at, count);
  if (ok) gResult = 0;
  return ok;
}

bool Dos_CopyDirect(const std::string& source, std::int64_t sourcePos, std::int64_t count, bool lock,
                    std::int64_t targetPos, const std::string& target) {
  TDosFile in, out;
  Dos_Assign(in, source);
  Dos_Assign(out, target);
  if (!Dos_Reset(in, 1, smDenyNone, faRead)) return false;
  struct stat st {};
  ::fstat(in.fd, &st);
  // With a source of 1000 bytes, position 900 and count 500, this leaves 100; a position past the
  // end leaves 0, and the target is still created.
  count = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(st.st_size - sourcePos, 0));
  // Reading a lock needs a descriptor open for reading: a lock on the first
  // byte is a shared one here.
  if (lock && st.st_size > 0 && !SetLock(in.fd, F_RDLCK, 0, 1)) {
    Dos_Close(in);
    return Fail("Dos_CopyDirect", in, 5);
  }
  bool ok = Dos_ResetNew(out, 1, smDenyNone) && Dos_LockFile(out);
  std::vector<char> buffer(32764);
  for (std::int64_t done = 0; ok && done < count;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buffer.size())));
    // Dos_LockFile has already locked what the target held. Locking per block on the same
    // descriptor would release each part of that lock after its write.
    ok = Share_ReadBlock(in, buffer.data(), sourcePos + done, n) &&
         Share_WriteBlock(out, buffer.data(), targetPos + done, false, n);
    done += n;
  }
  // If the target never opened, unlocking would fail and replace the result that tells why.
  if (out.fd >= 0) Dos_UnlockFile(out);
  Dos_Close(out);
  Dos_Close(in);
  return ok;
}

}  // namespace zc::setup
