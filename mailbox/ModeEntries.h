// The entries of the list, read, write and upload modes. Their windows fill
// them in at start (ui); until then each entry only ends the mailbox's
// command mode, so the mailbox returns to its screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zc {

struct TModeEntries {
  std::function<void(const std::string& recipient, const std::string& area, std::int32_t nr, bool pm)> RunWriteMode;
  std::function<void(const std::string& area)> RunListMode;
  std::function<void(const std::string& area, std::int32_t nr)> RunReadMode;
  std::function<void(const std::string& area)> RunUploadMode;
};

extern TModeEntries ModeEntries;

}  // namespace zc
