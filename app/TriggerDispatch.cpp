/*
 * Maps a trigger handle to an action by comparing it with the installed handles in a fixed order,
 * where the first match wins.
 */
#include "app/TriggerDispatch.h"

namespace zc {

TTriggerAction ClassifyTrigger(std::uint16_t handle, const TTriggerHandles& h, bool loginWatch, bool cmdTransfer) {
  // Tested first because fields of triggers not installed also hold 0 and would match.
  if (handle == 0) return TTriggerAction::None;  // 0 is the "none installed" mark
  if (handle == h.Cmd[1]) return TTriggerAction::Write;
  if (handle == h.Cmd[2]) return TTriggerAction::List;
  if (handle == h.Cmd[3]) return TTriggerAction::Read;
  if (handle == h.Cmd[4]) return TTriggerAction::Msg;
  if (handle == h.Cmd[5]) return TTriggerAction::Upload;
  if (handle == h.Emsi && loginWatch) return TTriggerAction::EmsiAnswer;
  if (handle == h.User && loginWatch) return TTriggerAction::Login;
  if (handle == h.Zmodem && !cmdTransfer) return TTriggerAction::ZmodemStart;
  return TTriggerAction::None;
}

}  // namespace zc
