/*
 * Screens a name from the line before local use, and makes a displayable form of it.
 */
#include "transfer/ReceivedName.h"

#include "connection/ZcUtil.h"

namespace zc {

bool SafeReceivedName(std::string_view lineName, std::string& safeName) {
  safeName.clear();
  std::string name = PeerFileName(lineName);
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxReceivedName) return false;
  // Unsigned, so bytes from 0x80 up, as in UTF-8, pass instead of comparing as negative.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  safeName = std::move(name);
  return true;
}

std::string PrintableName(std::string_view lineName) {
  std::string shown(lineName.substr(0, kMaxReceivedName));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

}  // namespace zc
