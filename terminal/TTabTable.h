// A table of tab stops: a fixed number of entries, sorted ascending with
// empty entries (0) first. Entries are 0-based columns (or screen rows);
// a stop at 0 is never needed, since a tab never moves to the first place.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace zc {

template <int N>
class TTabTable {
 public:
  const std::array<std::uint8_t, N>& Entries() const { return e_; }
  bool Full() const { return e_[0] != 0; }

  void Clear() { e_.fill(0); }
  // Stops every 8 places below limit (8, 16, ..., 8 x (limit div 8)).
  void SetDefaults(int limit) {
    Clear();
    for (int v = 8; v <= limit && v <= 255 && !Full(); v += 8) Set(v);
  }
  void Set(int v) {
    if (v <= 0 || v > 255 || Full()) return;
    if (std::find(e_.begin(), e_.end(), v) != e_.end()) return;
    e_[0] = static_cast<std::uint8_t>(v);
    std::sort(e_.begin(), e_.end());
  }
  void Remove(int v) {
    bool changed = false;
    for (auto& x : e_)
      if (v > 0 && x == v) x = 0, changed = true;
    if (changed) std::sort(e_.begin(), e_.end());
  }
  // The n-th stop after v below limit; the last found, or v when none.
  int Next(int v, int n, int limit) const {
    int result = v;
    for (auto x : e_) {
      if (x > v && x < limit) {
        result = x;
        if (--n <= 0) break;
      }
    }
    return result;
  }
  // The n-th stop before v; the last found, or v when none.
  int Prev(int v, int n) const {
    int result = v;
    for (int i = N - 1; i >= 0; --i) {
      int x = e_[i];
      if (x != 0 && x < v) {
        result = x;
        if (--n <= 0) break;
      }
    }
    return result;
  }
  bool Sorted() const { return std::is_sorted(e_.begin(), e_.end()); }

 private:
  std::array<std::uint8_t, N> e_{};
};

}  // namespace zc
