// A length-prefixed text of at most N bytes in N + 1 bytes (the record
// fields of the phone book and the modem settings). Cut on a UTF-8
// character boundary so a cut text stays valid.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/TextEncoding.h"

namespace zc {

using platform::Utf8Cut;
using platform::Utf8CutLength;

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  std::uint8_t len = 0;
  char data[N] = {};

  ShortString() = default;
  ShortString(std::string_view s) { assign(s); }  // NOLINT: converts like the text it holds
  ShortString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }

  void assign(std::string_view s) {
    std::size_t n = Utf8CutLength(s, N);
    std::memset(data, 0, N);
    std::memcpy(data, s.data(), n);
    len = static_cast<std::uint8_t>(n);
  }
  std::string str() const { return std::string(data, std::min<std::size_t>(len, N)); }
  std::string_view view() const { return std::string_view(data, std::min<std::size_t>(len, N)); }
  bool empty() const { return len == 0; }
  static constexpr std::size_t capacity() { return N; }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
};

}  // namespace zc
