// A buffered window over a file: reads and writes go through one buffer
// that is loaded at a position and flushed (its changed range only) before
// it moves or when the cache closes. Optionally every byte is scrambled on
// its way to the file and unscrambled on its way back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/BlockIO.h"

namespace zc::setup {

class TFileCache {
 public:
  ~TFileCache();

  bool C_OpenRW(const std::string& name, std::size_t size = 65520);
  // Loads the window at position (flushing the changed range first).
  bool C_ReadCache(std::int64_t position);
  bool C_Seek(std::int64_t position);
  std::int64_t C_Position() const { return position_; }
  bool C_Write(const void* data, std::size_t count);
  // Bytes read (fewer at the end of the file).
  std::size_t C_Read(void* data, std::size_t count);
  // A line up to the terminator (not included); false at the end of the file.
  bool C_ReadLine(std::string& line);
  bool C_WriteLine(const std::string& line);
  bool C_Close();
  bool IsOpen() const { return file_.fd >= 0; }

  std::string Terminator = "\r\n";
  void SetScramble(bool on, std::uint16_t key) {
    scramble_ = on;
    key_ = key;
  }

 private:
  bool Flush();
  bool Ensure(std::int64_t position);
  std::uint8_t Mask(std::int64_t position) const;

  TDosFile file_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t start_ = 0;   // file position of buffer_[0]
  std::size_t length_ = 0;   // valid bytes in the buffer
  std::int64_t position_ = 0;
  std::size_t dirtyLow_ = SIZE_MAX, dirtyHigh_ = 0;
  bool scramble_ = false;
  std::uint16_t key_ = 0;
};

}  // namespace zc::setup
