/*
 * Serves reads and writes at any file position from one window of the file held in memory. C_Seek
 * just moves position_; the next C_Read or C_Write has Ensure bring the right window in, and
 * C_ReadCache flushes changed bytes before it loads other ones. The buffer holds plain bytes, and
 * Mask is applied on the way to and from the disk. Changes reach the file when the window moves or
 * the cache closes, so C_Close's result tells whether the last of them were written.
 */
#include "setup/FileCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "setup/SetupLog.h"

namespace zc::setup {

TFileCache::~TFileCache() { C_Close(); }

// Depends on the absolute file position and not on the place in the buffer, so any window can be
// unscrambled without the bytes before it. The value is combined by XOR, so the same call
// scrambles and restores.
std::uint8_t TFileCache::Mask(std::int64_t position) const {
  // Position and key mixed so equal bytes at different places differ.
  const std::uint32_t x = static_cast<std::uint32_t>(position) * 2654435761u ^ (static_cast<std::uint32_t>(key_) * 40503u);
  return static_cast<std::uint8_t>((x >> 13) ^ (x >> 5) ^ key_);
}

bool TFileCache::C_OpenRW(const std::string& name, std::size_t size) {
  C_Close();
  Dos_Assign(file_, name);
  if (!Dos_ResetNew(file_, 1, smDenyNone)) return false;
  try {
    // At least one byte, because with an empty buffer C_Write would copy nothing per pass and
    // never end.
    buffer_.assign(std::max<std::size_t>(size, 1), 0);
  } catch (const std::bad_alloc&) {
    LogMessage("ZUB_RWCA", "C_OpenRW: Out of memory to allocate buffer " + name, "C_OpenRW", 43, 2);
    Dos_Close(file_);
    return false;
  }
  start_ = position_ = 0;
  length_ = 0;
  // Low above high means no changes; the min and max in C_Write then work from the first write on.
  dirtyLow_ = SIZE_MAX;
  dirtyHigh_ = 0;
  return C_ReadCache(0);
}

bool TFileCache::Flush() {
  if (dirtyLow_ >= dirtyHigh_) return true;
  // Works on a copy, so the buffer stays plain and usable after the flush. With start_ 100 and a
  // changed range of 10 to 14, four bytes go to file position 110.
  std::vector<std::uint8_t> out(buffer_.begin() + static_cast<std::ptrdiff_t>(dirtyLow_),
                                buffer_.begin() + static_cast<std::ptrdiff_t>(dirtyHigh_));
  if (scramble_)
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= Mask(start_ + static_cast<std::int64_t>(dirtyLow_ + i));
  const bool ok = Share_WriteBlock(file_, out.data(), start_ + static_cast<std::int64_t>(dirtyLow_), false,
                                   static_cast<std::uint32_t>(out.size()));
  dirtyLow_ = SIZE_MAX;
  dirtyHigh_ = 0;
  return ok;
}

bool TFileCache::C_ReadCache(std::int64_t position) {
  if (!IsOpen()) {
    LogMessage("ZUB_RWCA", "C_ReadCache: Cache is not open", "C_ReadCache", 43, 2);
    return false;
  }
  // Must come before start_ changes, since the dirty offsets count from the old start_.
  if (!Flush()) return false;
  struct stat st {};
  ::fstat(file_.fd, &st);
  start_ = position;
  // With a 64-byte buffer and a 100-byte file, position 80 gives 20 valid bytes; at or past the
  // end it is 0, which C_Read takes as the end.
  length_ = static_cast<std::size_t>(std::clamp<std::int64_t>(st.st_size - position, 0, static_cast<std::int64_t>(buffer_.size())));
  if (length_ > 0 && !Share_ReadBlock(file_, buffer_.data(), position, static_cast<std::uint32_t>(length_))) return false;
  if (scramble_)
    for (std::size_t i = 0; i < length_; ++i) buffer_[i] ^= Mask(position + static_cast<std::int64_t>(i));
  return true;
}

// The window holds position, or position is where it could grow to.
bool TFileCache::Ensure(std::int64_t position) {
  // The last condition keeps a write from starting beyond the valid bytes, which would leave a gap
  // of stale buffer content in between.
  const bool inside = position >= start_ && position < start_ + static_cast<std::int64_t>(buffer_.size()) &&
                      position <= start_ + static_cast<std::int64_t>(length_);
  return inside || C_ReadCache(position);
}

bool TFileCache::C_Seek(std::int64_t position) {
  if (position < 0) return false;
  position_ = position;
  return true;
}

bool TFileCache::C_Write(const void* data, std::size_t count) {
  if (!IsOpen()) {
    LogMessage("ZUB_RWCA", "C_Write: Cache is not open", "C_Write", 43, 2);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    if (!Ensure(position_)) return false;
    const std::size_t at = static_cast<std::size_t>(position_ - start_);
    // Ensure leaves at below the buffer size, so n is at least 1 and the loop advances; longer
    // data continues in the next window.
    const std::size_t n = std::min(count, buffer_.size() - at);
    std::memcpy(buffer_.data() + at, bytes, n);
    length_ = std::max(length_, at + n);
    dirtyLow_ = std::min(dirtyLow_, at);
    dirtyHigh_ = std::max(dirtyHigh_, at + n);
    position_ += static_cast<std::int64_t>(n);
    bytes += n;
    count -= n;
  }
  return true;
}

std::size_t TFileCache::C_Read(void* data, std::size_t count) {
  if (!IsOpen()) return 0;
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < count) {
    if (!Ensure(position_)) break;
    const std::size_t at = static_cast<std::size_t>(position_ - start_);
    if (at >= length_) break;  // the end of the file
    const std::size_t n = std::min(count - done, length_ - at);
    std::memcpy(bytes + done, buffer_.data() + at, n);
    position_ += static_cast<std::int64_t>(n);
    done += n;
  }
  return done;
}

bool TFileCache::C_ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  char c;
  while (C_Read(&c, 1) == 1) {
    any = true;
    line += c;
    // Compared after each byte, so "ab\r\n" ends at the fourth and is cut back to "ab". With an
    // empty Terminator the rest of the file is one line.
    if (!Terminator.empty() && line.size() >= Terminator.size() &&
        line.compare(line.size() - Terminator.size(), Terminator.size(), Terminator) == 0) {
      line.resize(line.size() - Terminator.size());
      return true;
    }
  }
  // A last line without a terminator still counts; false means that not one byte was left.
  return any;
}

bool TFileCache::C_WriteLine(const std::string& line) {
  return C_Write(line.data(), line.size()) && C_Write(Terminator.data(), Terminator.size());
}

bool TFileCache::C_Close() {
  if (!IsOpen()) return true;
  const bool ok = Flush();
  Dos_Close(file_);
  buffer_.clear();
  return ok;
}

}  // namespace zc::setup
