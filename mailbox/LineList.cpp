/*
 * Keeps lines in insertion order or, when Sorted, in byte order, where adding a line first removes
 * an equal one found by binary search. That search relies on the order, so lines added unsorted
 * need Sort before it. Searches and FreeLine count from 0, GetLine from 1.
 */
#include "mailbox/LineList.h"

#include <algorithm>

namespace zc {

int TStrList::Compare(std::string_view a, std::string_view b) const {
  // Every probe then counts as smaller, so Search ends at Count() with nothing found.
  if (NoCompare) return -1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TStrList::FreeLine(std::int32_t index) {
  if (index < 0 || index >= Count()) return;
  lines_.erase(lines_.begin() + index);
}

bool TStrList::Search(std::string_view key, std::int32_t& index) const {
  std::int32_t low = 0, high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const std::int32_t mid = (low + high) >> 1;
    const int c = Compare(lines_[static_cast<std::size_t>(mid)], key);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the loop at this match; with Duplicates it goes on left to the first equal line: in
        // b, b, b from 1 to 0.
        if (!Duplicates) low = mid;
      }
    }
  }
  index = low;
  return found;
}

void TStrList::Insert(std::string line) {
  if (!Sorted) {
    lines_.push_back(std::move(line));
    return;
  }
  // Appending and re-sorting puts the line after any equal ones.
  auto at = std::upper_bound(lines_.begin(), lines_.end(), line);
  lines_.insert(at, std::move(line));
}

void TStrList::Sort() { std::stable_sort(lines_.begin(), lines_.end()); }

void TLineList::DeleteLine(std::string_view s) {
  std::int32_t index = 0;
  if (Search(s, index)) FreeLine(index);
}

void TLineList::AddLine(std::string_view s) {
  if (Sorted) DeleteLine(s);
  Insert(std::string(s));
}

// Outside 1 to Count(), s is emptied and Current stays.
void TLineList::GetLine(std::int32_t i, std::string& s) {
  if (i >= 1 && i <= Count()) {
    s = lines_[static_cast<std::size_t>(i - 1)];
    Current = i;
  } else {
    s.clear();
  }
}

std::unique_ptr<TLineList> NewLineList() { return std::make_unique<TLineList>(0); }

}  // namespace zc
