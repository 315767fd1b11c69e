#include "transfer/ReceivedName.h"

#include "connection/ZcUtil.h"

namespace zc {

bool SafeReceivedName(std::string_view lineName, std::string& safeName) {
  safeName.clear();
  std::string name = PeerFileName(lineName);
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxReceivedName) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  safeName = std::move(name);
  return true;
}

}  // namespace zc
