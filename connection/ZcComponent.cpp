/*
 * Keeps the ownership tree and the two-way links between components, and carries news of
 * insertions and removals through both. InsertComponent and RemoveComponent announce a change to
 * the owner, whose Notification hands it down to the components it owns, not up to its own owner.
 * FreeNotification stores a link on both sides, so whichever end dies first can take itself off
 * the other's list.
 */
#include "connection/ZcComponent.h"

#include <algorithm>

namespace zc {

namespace {

void Erase(std::vector<TZcComponent*>& v, TZcComponent* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); }

bool Contains(const std::vector<TZcComponent*>& v, TZcComponent* c) {
  return std::find(v.begin(), v.end(), c) != v.end();
}

}  // namespace

TZcComponent::TZcComponent(TZcComponent* owner) {
  // Runs before any derived constructor body, so a handler of this opInsert sees only the base
  // part of the new component.
  if (owner) owner->InsertComponent(this);
}

TZcComponent::~TZcComponent() {
  state_ |= csDestroying;
  // Those that asked about this one hear of its end; the links go both ways.
  std::vector<TZcComponent*> links;
  // Swapped out first, because the Notification calls below edit freeNotifies_, which would upset
  // a loop over the member itself.
  links.swap(freeNotifies_);
  for (TZcComponent* other : links) {
    Erase(other->freeNotifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TZcComponent::Loaded() { state_ &= ~csLoading; }

void TZcComponent::InsertComponent(TZcComponent* c) {
  if (!c || c == this) return;
  if (c->owner_) c->owner_->RemoveComponent(c);
  components_.push_back(c);
  c->owner_ = this;
  NotifyAll(c, TOperation::opInsert);
}

void TZcComponent::RemoveComponent(TZcComponent* c) {
  if (!c || c->owner_ != this) return;
  NotifyAll(c, TOperation::opRemove);
  Erase(components_, c);
  c->owner_ = nullptr;
}

void TZcComponent::DestroyComponents() {
  while (!components_.empty()) {
    TZcComponent* c = components_.back();
    // Detaches c before the delete, so its destructor finds owner_ null and does not come back to
    // edit this list.
    RemoveComponent(c);
    delete c;
  }
}

void TZcComponent::FreeNotification(TZcComponent* other) {
  if (!other || other == this) return;
  if (!Contains(freeNotifies_, other)) freeNotifies_.push_back(other);
  if (!Contains(other->freeNotifies_, this)) other->freeNotifies_.push_back(this);
}

void TZcComponent::RemoveFreeNotification(TZcComponent* other) {
  if (!other) return;
  Erase(freeNotifies_, other);
  Erase(other->freeNotifies_, this);
}

void TZcComponent::Notification(TZcComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove) RemoveFreeNotification(component);
  // A copy: a handler may insert or remove components.
  std::vector<TZcComponent*> owned = components_;
  for (TZcComponent* c : owned)
    if (c != component && Contains(components_, c)) c->Notification(component, operation);
}

void TZcComponent::NotifyAll(TZcComponent* component, TOperation operation) {
  Notification(component, operation);
}

}  // namespace zc
