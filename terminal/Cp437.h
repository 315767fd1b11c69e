// Code page 437 to Unicode: how a received byte is shown.
#pragma once

#include <cstdint>
#include <string>

namespace zc {

char32_t Cp437ToUnicode(std::uint8_t b);
std::string Cp437ToUtf8(std::uint8_t b);

}  // namespace zc
