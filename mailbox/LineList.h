// The line lists that hold the lines of one mailbox record. Sorted lists
// (the default) are sets of lines in ascending byte order; unsorted lists
// keep every line in the order it was added (message text, lists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zc {

class TStrList {
 public:
  TStrList() = default;
  virtual ~TStrList() = default;

  bool Duplicates = false;  // Search reports the first of several equal lines
  bool Sorted = true;       // every Insert keeps the list in order
  bool NoCompare = false;   // Compare reports every line as smaller

  // -1, 0 or 1 by byte order; a prefix is smaller. -1 whenever NoCompare is set.
  virtual int Compare(std::string_view a, std::string_view b) const;
  // The line at a 0-based index.
  const std::string& At(std::int32_t index) const { return lines_[static_cast<std::size_t>(index)]; }
  // Removes the line at a 0-based index.
  void FreeLine(std::int32_t index);
  // Binary search in a sorted list: true when key is there; index is its
  // position, or where it would be inserted.
  bool Search(std::string_view key, std::int32_t& index) const;
  void Insert(std::string line);
  void FreeAll() { lines_.clear(); }
  void Sort();
  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }

 protected:
  std::vector<std::string> lines_;
};

class TLineList : public TStrList {
 public:
  explicit TLineList(std::uint16_t id = 0) : id_(id) {}

  std::uint16_t GetId() const { return id_; }
  void Clear() { FreeAll(); }
  void DeleteLine(std::string_view s);
  // Sorted: a line equal to s is replaced, not doubled. Unsorted: appended.
  void AddLine(std::string_view s);
  // 1-based: line i (and Current := i); past the end an empty text and
  // Current unchanged.
  void GetLine(std::int32_t i, std::string& s);
  std::string Line(std::int32_t i) {
    std::string s;
    GetLine(i, s);
    return s;
  }
  std::int32_t Current = 1;

  // For range loops over the lines in list order.
  std::vector<std::string>::const_iterator begin() const { return lines_.begin(); }
  std::vector<std::string>::const_iterator end() const { return lines_.end(); }

 private:
  std::uint16_t id_;
};

// A new, empty, sorted list with Id 0.
std::unique_ptr<TLineList> NewLineList();

}  // namespace zc
