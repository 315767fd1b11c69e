/*
 * Keeps the display settings and the protocol link, and calls a descendant's apply hook only when
 * a setter really changes a value.
 */
#include "transfer/ZcAbstractStatus.h"

#include "transfer/ZcProtocol.h"

namespace zc {

void TZcAbstractStatus::SetProtocol(TZcCustomProtocol* protocol) { Link(protocol_, protocol); }

void TZcAbstractStatus::SetPosition(TPosition value) {
  if (value == position_) return;
  // Stored before the hook runs, so an overriding ApplyPosition reads the new value from
  // Position().
  position_ = value;
  ApplyPosition();
}

void TZcAbstractStatus::SetCtl3D(bool value) {
  if (value == ctl3D_) return;
  ctl3D_ = value;
  ApplyCtl3D();
}

void TZcAbstractStatus::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  ApplyVisible();
}

void TZcAbstractStatus::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  Unlink(protocol_, component, operation);
}

}  // namespace zc
