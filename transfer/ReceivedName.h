// The one rule for file names that come from the line: the last component
// only (both '/' and '\' separate), and empty, ".", "..", control
// characters and over-long names refused.
#pragma once

#include <string>
#include <string_view>

namespace zc {

constexpr std::size_t kMaxReceivedName = 255;

// True and the safe name, or false when the name must be refused.
bool SafeReceivedName(std::string_view lineName, std::string& safeName);
// The name as it came, for the user: control characters as "?", at most
// kMaxReceivedName characters.
std::string PrintableName(std::string_view lineName);

}  // namespace zc
