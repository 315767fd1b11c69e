/*
 * Tells port users of opening and closing through one registered callback each; null and repeated
 * users are ignored.
 */
#include "app/ui/MainComPort.h"

namespace zc {

TMainComPort::~TMainComPort() {
  for (auto& [user, token] : users_) DeregisterUserCallback(token);
  users_.clear();
}

void TMainComPort::AddUser(TTerminalPortUser* user) {
  if (!user) return;
  for (auto& u : users_)
    if (u.first == user) return;
  // The callback holds the plain pointer, so a user must be removed before it is destroyed.
  THookToken token = RegisterUserCallback([user](TZcCustomComPort*, bool opening) {
    if (opening)
      user->PortOpened();
    else
      user->PortClosing();
  });
  users_.emplace_back(user, token);
}

void TMainComPort::RemoveUser(TTerminalPortUser* user) {
  for (auto it = users_.begin(); it != users_.end(); ++it) {
    if (it->first != user) continue;
    DeregisterUserCallback(it->second);
    users_.erase(it);
    return;
  }
}

}  // namespace zc
