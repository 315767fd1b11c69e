/*
 * Provides the starting entries of the four modes, each of which ignores its arguments and ends
 * the command mode, until a window puts its own in place.
 */
#include "mailbox/ModeEntries.h"

#include "mailbox/ShortExchanges.h"

namespace zc {

TModeEntries DefaultModeEntries() {
  return TModeEntries{
      [](const std::string&, const std::string&, std::int32_t, bool) { ExitCommandMode(); },
      [](const std::string&) { ExitCommandMode(); },
      [](const std::string&, std::int32_t) { ExitCommandMode(); },
      [](const std::string&) { ExitCommandMode(); },
  };
}

TModeEntries ModeEntries = DefaultModeEntries();

}  // namespace zc
