#include "transfer/ProtocolFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ErrnoMap.h"
#include "platform/TextEncoding.h"

#include "connection/ZcErrors.h"
#include "transfer/Crc.h"
#include "transfer/FileSearch.h"
#include "transfer/ProtocolTime.h"
#include "transfer/ReceivedName.h"

namespace zc {
namespace {

// errno as the error numbers the user sees with a text (ELOOP alone would
// show as a bare number).
int IoError(int err) { return err == ENOSPC ? ecDiskFull : -platform::MapErrno(err); }

bool AllocBuffer(TProtocolData& P) {
  P.FileBuffer.reset(new (std::nothrow) std::uint8_t[kFileBufferSize]);
  if (!P.FileBuffer) {
    ReportProtocolError(P, ecOutOfMemory);
    return false;
  }
  return true;
}

void CloseWorkFile(TProtocolData& P) {
  if (P.WorkFile >= 0) ::close(P.WorkFile);
  // Reset at once, so that a second call can't close a descriptor number that has since been given
  // to another file.
  P.WorkFile = -1;
}

// Reads up to count bytes at offset; returns the bytes read or an error number.
long ReadAt(int fd, std::uint8_t* dest, std::size_t count, std::uint32_t offset) {
  std::size_t got = 0;
  // pread may deliver less than asked or be interrupted, so it is repeated. A result below count
  // therefore means the end of the file, which ReadProtocolBlock relies on.
  while (got < count) {
    ssize_t n = ::pread(fd, dest + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// Writes count bytes at offset; RTS is low meanwhile when asked, so that the
// remote holds off while the disk is busy.
bool WriteOut(TProtocolData& P, const std::uint8_t* data, std::size_t count, std::uint32_t offset, bool lowerRts) {
  bool rts = lowerRts && FlagIsSet(P.Options, poRTSLowForWrite) && P.Port;
  if (rts) P.Port->SetRTS(false);
  std::size_t done = 0;
  int err = 0;
  while (done < count) {
    ssize_t n = ::pwrite(P.WorkFile, data + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = IoError(errno);
      break;
    }
    // A write that takes nothing would repeat forever, so it counts as a full disk.
    if (n == 0) {
      err = ecDiskFull;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Raised again before the error is reported, so the remote isn't held off while the report waits
  // for the window.
  if (rts) P.Port->SetRTS(true);
  if (err != 0) {
    ReportProtocolError(P, err);
    return false;
  }
  return true;
}

// Writes the buffered bytes from BufferStart up to end.
bool FlushBuffer(TProtocolData& P, std::uint32_t end, bool lowerRts) {
  // Nothing is buffered below BufferStart. With BufferStart 8192 and end 10240, 2048 bytes go to
  // offset 8192.
  if (end <= P.BufferStart) return true;
  return WriteOut(P, P.FileBuffer.get(), end - P.BufferStart, P.BufferStart, lowerRts);
}

void RestartBuffer(TProtocolData& P, std::uint32_t at) {
  P.BufferStart = at;
  P.BufferEnd = at + static_cast<std::uint32_t>(kFileBufferSize);
  P.BufferLast = at;
}

}  // namespace

std::string DollarFileName(const std::string& path) {
  std::size_t start = path.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = path;
  for (std::size_t i = start; i < name.size(); ++i) {
    name[i] = '$';
    struct stat st{};
    // Only ENOENT proves that a name is free; another error counts as taken. lstat also sees a
    // link whose target is missing.
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return {};
}

int ProbeReceiveFile(TProtocolData& P, TReceiveTarget& T) {
  T = {};
  struct stat st{};
  // lstat looks at the link itself, so a link to a plain file is not accepted as a plain file.
  if (::lstat(P.PathName.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    return ReportProtocolError(P, IoError(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    P.ProtocolStatus = psCantWriteFile;
    P.ForceStatus = true;
    // Returned with only the status set, unlike the error above, which has already been reported.
    // PrepareWriting makes up for it.
    return ecCantWriteFile;
  }
  T.Exists = true;
  T.Size = static_cast<std::uint64_t>(st.st_size);
  T.ModSecs = static_cast<std::int64_t>(st.st_mtime);
  return 0;
}

namespace {

// An open of a received file that failed: a link, a folder, a FIFO nobody
// reads or a socket under the name is a file that can't be written.
int OpenFailure(int err) { return err == ELOOP || err == EISDIR || err == ENXIO ? ecCantWriteFile : IoError(err); }

// A received file just opened is kept only when it is a plain file. That
// never blocks, so the flag that kept the open from hanging goes.
int PlainFileOnly(int fd) {
  // Takes over the descriptor: it is either returned, or closed and replaced by an error code.
  struct stat st{};
  const int err = ::fstat(fd, &st) != 0 ? IoError(errno) : (S_ISREG(st.st_mode) ? 0 : ecCantWriteFile);
  if (err != 0) {
    ::close(fd);
    return err;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenPlainFile(const std::string& path, int flags) {
  // O_NOFOLLOW covers the last part of the path only, so links among the folders are still
  // followed here. The mode matters only when flags has O_CREAT, and the umask narrows it.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  return fd < 0 ? OpenFailure(errno) : PlainFileOnly(fd);
}

namespace {

// A received file below the download folder is opened level by level from
// the folder's descriptor, never through a link, so a folder swapped for a
// link after the name was chosen leads nowhere. Other names (the user's own
// choice) are opened as they stand.
int OpenReceivePath(const TProtocolData& P, int flags) {
  const std::string base = AppendBackslashZ(P.DestDirectory);
  // The separator at the end of base matters: with the folder /dl, the name /dl/a/b.txt matches
  // and leaves a/b.txt to walk, while /dlx/b.txt doesn't and is opened directly.
  if (P.DestDirectory.empty() || P.PathName.size() <= base.size() || P.PathName.compare(0, base.size(), base) != 0)
    return OpenPlainFile(P.PathName, flags);
  // Opened without O_NOFOLLOW, so the download folder itself may be a link; only the levels below
  // it may not.
  int dir = ::open(P.DestDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return IoError(errno);
  std::string_view rest(P.PathName);
  rest.remove_prefix(base.size());
  for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const std::string part(rest.substr(0, slash));
    if (part.empty()) continue;
    int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(dir);
    if (next < 0) return err == ELOOP || err == ENOTDIR ? ecCantWriteFile : IoError(err);
    // Each level is opened relative to the one before, and just one folder descriptor is held at a
    // time.
    dir = next;
  }
  const std::string name(rest);
  const int fd = ::openat(dir, name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  const int err = errno;
  ::close(dir);
  return fd < 0 ? OpenFailure(err) : PlainFileOnly(fd);
}

}  // namespace

bool CreateReceiveFile(TProtocolData& P, bool exclusive) {
  if (!P.FileBuffer && !AllocBuffer(P)) return false;
  struct stat before{};
  const bool existed = ::lstat(P.PathName.c_str(), &before) == 0;
  P.CreatedFile.clear();
  P.FileComplete = false;
  int fd = OpenReceivePath(P, O_WRONLY | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0));
  if (fd < 0) {
    ReportProtocolError(P, fd);
    P.FileBuffer.reset();
    return false;
  }
  if (!existed) P.CreatedFile = P.PathName;
  P.WorkFile = fd;
  RestartBuffer(P, 0);
  P.FileOpen = true;
  return true;
}

bool OpenReceiveFileAt(TProtocolData& P, std::uint32_t offset) {
  if (!P.FileBuffer && !AllocBuffer(P)) return false;
  P.CreatedFile.clear();
  P.FileComplete = false;
  int fd = OpenReceivePath(P, O_WRONLY);
  if (fd < 0) {
    ReportProtocolError(P, fd);
    P.FileBuffer.reset();
    return false;
  }
  P.WorkFile = fd;
  RestartBuffer(P, offset);
  P.FileOffset = offset;
  P.FileOpen = true;
  return true;
}


void SetDefaultFileProcs(TProtocolData& P) {
  P.PrepareReadProc = PrepareReading;
  P.ReadProc = ReadProtocolBlock;
  P.FinishReadProc = FinishReading;
  P.PrepareWriteProc = PrepareWriting;
  P.WriteProc = WriteProtocolBlock;
  P.FinishWriteProc = FinishWriting;
}

// ---- reading ---------------------------------------------------------------------------

void PrepareReading(TProtocolData& P) {
  P.LastError = 0;
  // A file that is already open is kept with its position and buffer, and only LastError is
  // cleared.
  if (P.FileOpen) return;
  if (P.PathName.empty()) {
    ReportProtocolError(P, ecFileNotFound);
    return;
  }
  if (!AllocBuffer(P)) return;
  int fd = ::open(P.PathName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  int err = fd < 0 ? IoError(errno) : (::fstat(fd, &st) != 0 ? IoError(errno) : 0);
  // A file of 4 GB or more does not fit the protocols' 32-bit sizes.
  if (err == 0 && st.st_size > static_cast<off_t>(UINT32_MAX)) err = IoError(EOVERFLOW);
  // Sizes and reads at an offset make sense for plain files only, so folders and devices are
  // turned down.
  if (err == 0 && !S_ISREG(st.st_mode)) err = IoError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (err != 0) {
    if (fd >= 0) ::close(fd);
    P.FileBuffer.reset();
    ReportProtocolError(P, err);
    return;
  }
  P.WorkFile = fd;
  P.FileSize = static_cast<std::uint32_t>(st.st_size);
  P.BytesRemaining = P.FileSize.load();
  // Called once FileSize and BytesRemaining are set, so that the report can show them.
  if (P.StatusProc) P.StatusProc(P, soMiddle);
  P.FileDate = UnixSecsToFileDate(st.st_mtime);
  // An empty range at 0 makes the first ReadProtocolBlock load the buffer.
  P.FileOffset = P.BufferStart = P.BufferEnd = P.BufferLast = 0;
  P.BufferAtEOF = false;
  P.FileOpen = true;
}

bool ReadProtocolBlock(TProtocolData& P, std::uint8_t* Block, std::uint16_t& Count) {
  // Also the answer for an empty file, and for one whose data ended exactly with a full buffer:
  // the last block of an 8192-byte file returns false, and the end shows in the next call with
  // Count 0.
  if (!P.FileOpen || P.FileOffset >= P.FileSize) {
    Count = 0;
    return true;
  }
  if (Count > kFileBufferSize) Count = static_cast<std::uint16_t>(kFileBufferSize);
  // A position outside BufferLast to BufferEnd makes the buffered bytes useless. Moving BufferEnd
  // there gives keep the value 0 below and reads from the new position.
  if (P.FileOffset > P.BufferEnd || P.FileOffset < P.BufferLast) P.BufferEnd = P.FileOffset;
  if (P.FileOffset + Count > P.BufferEnd) {
    // Bytes already loaded are moved to the front and not read again. With 0 to 8192 buffered,
    // offset 8000 and Count 1024, keep is 192, 8000 bytes are read at 8192, and the buffer then
    // covers 8000 to 16192.
    std::uint32_t keep = P.BufferEnd - P.FileOffset;
    std::uint8_t* buf = P.FileBuffer.get();
    if (keep > 0) std::memmove(buf, buf + (P.FileOffset - P.BufferStart), keep);
    std::size_t want = kFileBufferSize - keep;
    long got = ReadAt(P.WorkFile, buf + keep, want, P.BufferEnd);
    if (got < 0) {
      ReportProtocolError(P, static_cast<int>(got));
      Count = 0;
      return true;
    }
    // Comes after the move and the read, because both need the old BufferStart and BufferEnd.
    RestartBuffer(P, P.FileOffset);
    if (static_cast<std::size_t>(got) < want) {
      // The rest is filled up, so a short last block can be sent at full length. For a file of
      // 10000 bytes, the load at 8192 gets 1808 and BufferEOF becomes 10000; reading 1024 at 9216
      // then gives Count 784, with padding behind it in Block.
      std::memset(buf + keep + got, kCpmEof, want - static_cast<std::size_t>(got));
      P.BufferEOF = P.BufferStart + keep + static_cast<std::uint32_t>(got);
      P.BufferAtEOF = true;
    } else {
      P.BufferAtEOF = false;
    }
  }
  std::memcpy(Block, P.FileBuffer.get() + (P.FileOffset - P.BufferStart), Count);
  P.BufferLast = P.FileOffset;
  if (P.BufferAtEOF && P.FileOffset + Count >= P.BufferEOF) {
    // A file that shrank while it was sent ends where its data ends.
    Count = P.FileOffset < P.BufferEOF ? static_cast<std::uint16_t>(P.BufferEOF - P.FileOffset) : 0;
    return true;
  }
  return false;
}

void FinishReading(TProtocolData& P) {
  // The test on WorkFile lets the destructor close a descriptor even when FileOpen is false.
  // Nothing is flushed here; buffered bytes of a received file are written by FinishWriting.
  if (!P.FileOpen && P.WorkFile < 0) return;
  CloseWorkFile(P);
  P.FileBuffer.reset();
  P.FileOpen = false;
}

// ---- writing ---------------------------------------------------------------------------

void PrepareWriting(TProtocolData& P) {
  if (!AllocBuffer(P)) return;
  TReceiveTarget target;
  if (int r = ProbeReceiveFile(P, target); r != 0) {
    // Other failures were reported inside ProbeReceiveFile, and reporting them again would raise a
    // second error event.
    if (r == ecCantWriteFile) ReportProtocolError(P, r);
    P.FileBuffer.reset();
    return;
  }
  const bool exists = target.Exists;
  // Under this action an existing file only sets the status; no error event is raised. Actions
  // other than this and wfWriteRename go on to empty the existing file.
  if (exists && P.WriteFailAction == wfWriteFail) {
    P.ProtocolStatus = psCantWriteFile;
    P.ForceStatus = true;
    P.FileBuffer.reset();
    return;
  }
  bool exclusive = false;
  if (exists && P.WriteFailAction == wfWriteRename) {
    // The "$" name never replaces a file that exists.
    std::string renamed = DollarFileName(P.PathName);
    if (renamed.empty()) {
      P.ProtocolStatus = psCantWriteFile;
      P.ForceStatus = true;
      P.FileBuffer.reset();
      return;
    }
    P.PathName = renamed;
    exclusive = true;
  }
  // Called after the renaming, so the report shows the name that is really used.
  if (P.StatusProc) P.StatusProc(P, soMiddle);
  CreateReceiveFile(P, exclusive);
}

bool WriteProtocolBlock(TProtocolData& P, const std::uint8_t* Block, std::uint16_t Count) {
  P.LastError = 0;
  if (!P.FileOpen) {
    ReportProtocolError(P, ecFileNotOpen);
    return true;
  }
  // BufferStart to BufferLast holds bytes not yet written, and a block at BufferLast simply
  // continues them.
  std::uint32_t at = P.FileOffset;
  if (at < P.BufferLast) {
    // The engine went back: keep what lies before the new position.
    if (at > P.BufferStart && !FlushBuffer(P, at, true)) return true;
    // With 0 to 3072 buffered and a block at 2048, bytes 0 to 2048 were written above and the rest
    // is dropped, since the engine sends it again.
    RestartBuffer(P, at);
  } else if (at > P.BufferLast) {
    // The engine skipped ahead: write what is buffered, start afresh there.
    if (!FlushBuffer(P, P.BufferLast, true)) return true;
    RestartBuffer(P, at);
  }
  // The block doesn't fit behind the buffered bytes: with 0 to 8000 buffered, 1024 more would end
  // at 9024, past 8192. The 8000 bytes are written and the buffer starts anew at 8000.
  if (at + Count > P.BufferEnd) {
    if (!FlushBuffer(P, at, true)) return true;
    RestartBuffer(P, at);
  }
  if (Count > kFileBufferSize) {
    // Larger than the buffer: straight to the disk.
    RestartBuffer(P, at + Count);
    // The step above has already flushed older bytes, so the order on disk is kept. The buffer now
    // starts behind this block, where the next one is expected. WriteOut returns true for success,
    // this procedure true for failure.
    return !WriteOut(P, Block, Count, at, true);
  }
  std::memcpy(P.FileBuffer.get() + (at - P.BufferStart), Block, Count);
  P.BufferLast = at + Count;
  return false;
}

void FinishWriting(TProtocolData& P) {
  if (!P.FileOpen) return;
  // A failed write is reported inside WriteOut, and the file is closed all the same. RTS is left
  // alone here.
  FlushBuffer(P, P.BufferLast, false);
  struct stat st{};
  // Asked after the flush, so the size includes the last bytes. FileDate becomes the local file's
  // own time.
  if (::fstat(P.WorkFile, &st) == 0) {
    P.FileSize = static_cast<std::uint32_t>(st.st_size);
    P.FileDate = UnixSecsToFileDate(st.st_mtime);
  }
  // Some file systems report a failed write only at close, so its result is checked too.
  if (::close(P.WorkFile) != 0) ReportProtocolError(P, IoError(errno));
  P.WorkFile = -1;
  P.FileBuffer.reset();
  P.FileOpen = false;
}

void DiscardFailedFile(TProtocolData& P) {
  if (P.FileOpen) return;  // its close comes first
  if (P.DiscardFailed && !P.CreatedFile.empty()) ::unlink(P.CreatedFile.c_str());
  P.CreatedFile.clear();
}

// ---- names -------------------------------------------------------------------------------

void SetReceivePathName(TProtocolData& P, std::string_view Name) {
  std::string path;
  // Only "/" marks a path here. A bare name goes into the destination folder, a name with a folder
  // is taken as it stands, and either is cut at kMaxPathName.
  if (Name.find('/') == std::string_view::npos) {
    path = AppendBackslashZ(P.DestDirectory);
    path += Name;
  } else {
    path = std::string(Name);
  }
  if (path.size() > kMaxPathName) path.resize(kMaxPathName);
  P.PathName = std::move(path);
}

namespace {

enum class TFolders { Kept, Dropped, Refused };

// With HonorDirectory: the name's folders below the destination, each made
// safe and created when missing, walked from the destination's descriptor
// without following links. Dropped when they cannot be kept (a "..", a file
// in the way, too deep), and the file then lands in the destination;
// Refused when a link stands in the way: the name would lead out.
TFolders HonoredFolders(const TProtocolData& P, std::string_view lineName, std::string& folders) {
  folders.clear();
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= lineName.size(); ++i) {
    if (i < lineName.size() && lineName[i] != '/' && lineName[i] != '\\') continue;
    std::string_view part = lineName.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return TFolders::Dropped;
    if (parts.empty() && part.size() == 2 && part[1] == ':') continue;  // a drive of the sender's
    parts.emplace_back(part);
  }
  // Fewer than two parts means there is no folder to keep, and 16 parts allow 15 folders besides
  // the file's name.
  if (parts.size() < 2 || parts.size() > 16) return TFolders::Dropped;
  parts.pop_back();  // the file's own name
  std::vector<std::string> safeParts;
  for (const auto& part : parts) {
    std::string safe;
    if (!SafeReceivedName(part, safe)) return TFolders::Dropped;
    safeParts.push_back(std::move(safe));
  }
  const std::string base = P.DestDirectory.empty() ? std::string(".") : P.DestDirectory;
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return TFolders::Dropped;
  TFolders result = TFolders::Kept;
  std::string kept;
  for (const auto& safe : safeParts) {
    int next = ::openat(dir, safe.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder just made is opened again with the same flags, so a link put in its place meanwhile
    // is not followed either.
    if (next < 0 && errno == ENOENT && ::mkdirat(dir, safe.c_str(), 0777) == 0)
      next = ::openat(dir, safe.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat st{};
      // The failed open alone doesn't tell a link from a file in the way, so the entry itself is
      // looked at.
      const bool link = ::fstatat(dir, safe.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      result = link ? TFolders::Refused : TFolders::Dropped;
      break;
    }
    ::close(dir);
    dir = next;
    kept += safe + '/';
  }
  ::close(dir);
  // Handed out only when every level was opened, so the caller never gets half a path. Folders
  // made before a failure stay on the disk.
  if (result == TFolders::Kept) folders = std::move(kept);
  return result;
}

}  // namespace

// Raises no error event; the caller gets the code and finds the reason in RefusedNote. PathName
// takes the printable form, so later reports show which name was refused.
int RefuseReceivedName(TProtocolData& P, std::string_view LineName, const std::string& Why) {
  P.PathName = PrintableName(LineName);
  P.RefusedNote = Why + ": \"" + P.PathName + "\"";
  return ecFileRejected;
}

int SetReceivedFileName(TProtocolData& P, std::string_view LineName) {
  std::string safe;
  if (!SafeReceivedName(LineName, safe)) return RefuseReceivedName(P, LineName, "name refused as unsafe");
  std::string folders;
  if (FlagIsSet(P.Options, poHonorDirectory) && HonoredFolders(P, LineName, folders) == TFolders::Refused)
    return RefuseReceivedName(P, LineName, "name refused: its folders pass through a link");
  const std::string where = AppendBackslashZ(P.DestDirectory) + folders;
  std::string path = where + safe;
  if (path.size() > kMaxPathName) {
    // A path too long is cut to fit, within the name and not inside a
    // character; the cut name must be one that would be taken as it stands.
    const std::size_t room = kMaxPathName > where.size() ? kMaxPathName - where.size() : 0;
    std::string cut = platform::Utf8Cut(safe, room), checked;
    if (!SafeReceivedName(cut, checked) || checked != cut)
      return RefuseReceivedName(P, LineName,
                                "name refused: with the download folder it is " + std::to_string(path.size()) +
                                    " characters long, more than " + std::to_string(kMaxPathName) +
                                    ", and cut to fit no safe name is left");
    path = where + cut;
  }
  P.PathName = std::move(path);
  P.RefusedNote.clear();
  return 0;
}

// Gives one name per call and keeps the search open in SearchRec between calls. The end of the
// list returns false without an error. As the search is dropped then, one more call would start
// again from the first file.
bool NextFileByMask(TProtocolData& P, std::string& Name) {
  if (P.SearchMask.empty()) {
    ReportProtocolError(P, ecNoSearchMask);
    Name.clear();
    return false;
  }
  std::string dir = ExtractPath(P.SearchMask);
  if (P.FindFirstPending || !P.SearchRec) {
    P.SearchRec = std::make_unique<FileSearch>();
    int r = P.SearchRec->Open(dir, ExtractFileNameZ(P.SearchMask));
    P.SearchOpen = true;
    if (r == 0 && P.SearchRec->Empty()) r = ecNoMatchingFiles;
    P.FindFirstPending = false;
    if (r != 0) {
      ReportProtocolError(P, r == -3 ? ecDirNotFound : r);
      Name.clear();
      P.SearchRec.reset();
      P.SearchOpen = false;
      return false;
    }
  }
  std::string found;
  if (!P.SearchRec->Next(found)) {
    Name.clear();
    P.SearchRec.reset();
    P.SearchOpen = false;
    return false;
  }
  // The search gives bare names, so the folder of the mask is put back in front.
  Name = dir.empty() ? found : AppendBackslashZ(dir) + found;
  return true;
}

std::uint32_t FileCrc32(TProtocolData& P, const std::string& FileName, std::uint32_t Count) {
  std::uint32_t crc = 0xFFFFFFFFu;
  int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ReportProtocolError(P, IoError(errno));
    return 0;
  }
  std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[kFileBufferSize]);
  if (!buf) {
    ::close(fd);
    ReportProtocolError(P, ecOutOfMemory);
    return 0;
  }
  // Count 0 means the whole file. A larger Count than the file has covers the file up to its end.
  std::uint64_t left = Count == 0 ? UINT64_MAX : Count;
  std::uint32_t offset = 0;
  while (left > 0) {
    std::size_t want = left < kFileBufferSize ? static_cast<std::size_t>(left) : kFileBufferSize;
    long got = ReadAt(fd, buf.get(), want, offset);
    if (got <= 0) break;
    crc = Crc32Update({buf.get(), static_cast<std::size_t>(got)}, crc);
    offset += static_cast<std::uint32_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  // The running value is stored without a final inversion here. On the failures above the result
  // is 0 and CheckValue keeps its old value.
  P.CheckValue = crc;
  return crc;
}

void ApplyFileDate(TProtocolData& P) {
  // A date of 0 means none is known. FinishWriting replaces FileDate with the local file's time,
  // so a date from the sender has to be put back before this call.
  if (P.FileDate != 0 && !P.PathName.empty()) SetFileDate(P.PathName, P.FileDate);
}

}  // namespace zc
