// The port component link.
#include "terminal/ComPortLink.h"

namespace zc {

// The port must outlive this link, since its callbacks are taken back here.
TComPortLink::~TComPortLink() {
  for (auto& [user, token] : users_) port_->DeregisterUserCallback(token);
}

void TComPortLink::AddUser(TTerminalPortUser* user) {
  // A second registration would overwrite the first token, and that callback could no longer be
  // removed.
  if (users_.count(user)) return;
  users_[user] = port_->RegisterUserCallback([user](TZcCustomComPort*, bool opening) {
    opening ? user->PortOpened() : user->PortClosing();
  });
}

void TComPortLink::RemoveUser(TTerminalPortUser* user) {
  auto it = users_.find(user);
  if (it == users_.end()) return;
  port_->DeregisterUserCallback(it->second);
  users_.erase(it);
}

}  // namespace zc
