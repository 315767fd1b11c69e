// The component base: an owner frees the components it owns, components hear
// of others being inserted and removed (Notification), and a component knows
// whether it is being loaded (its property setters then must not fail).
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace zc {

enum class TOperation { opInsert, opRemove };

// Bits of ComponentState().
enum : std::uint32_t { csLoading = 1u << 0, csDesigning = 1u << 1, csDestroying = 1u << 2 };

class TZcComponent {
 public:
  explicit TZcComponent(TZcComponent* owner = nullptr);
  virtual ~TZcComponent();
  TZcComponent(const TZcComponent&) = delete;
  TZcComponent& operator=(const TZcComponent&) = delete;

  TZcComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TZcComponent* Components(int i) const { return components_.at(static_cast<std::size_t>(i)); }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  std::uint32_t ComponentState() const { return state_; }
  bool IsLoading() const { return (state_ & csLoading) != 0; }
  bool IsDesigning() const { return (state_ & csDesigning) != 0; }
  // Marks the start of loading from a form; Loaded() ends it.
  void BeginLoading() { state_ |= csLoading; }
  void SetDesigning(bool on) { state_ = on ? (state_ | csDesigning) : (state_ & ~csDesigning); }
  // Called when loading has finished; overrides call the base first.
  virtual void Loaded();

  // Takes ownership of c (removing it from a previous owner).
  void InsertComponent(TZcComponent* c);
  // Gives up ownership of c without freeing it.
  void RemoveComponent(TZcComponent* c);
  // Frees every owned component, newest first.
  void DestroyComponents();

  // Asks to be told (opRemove) when other is freed, though this does not own it.
  void FreeNotification(TZcComponent* other);
  void RemoveFreeNotification(TZcComponent* other);

 protected:
  // A link to a component this one does not own: Link points it at other and
  // asks to hear of other's end (letting go of the one it pointed at);
  // Unlink, from Notification, clears it when component is the one that goes.
  template <class T>
  void Link(T*& link, std::type_identity_t<T>* other) {
    if (link == other) return;
    if (link) RemoveFreeNotification(link);
    link = other;
    if (link) FreeNotification(link);
  }
  template <class T>
  static bool Unlink(T*& link, TZcComponent* component, TOperation operation) {
    if (operation != TOperation::opRemove || !link || static_cast<TZcComponent*>(link) != component) return false;
    link = nullptr;
    return true;
  }

  // Told of a component inserted into or removed from this one's owner tree,
  // and of a freed component this one asked about. The base passes it on to
  // the owned components; overrides call the base.
  virtual void Notification(TZcComponent* component, TOperation operation);

 private:
  void NotifyAll(TZcComponent* component, TOperation operation);

  TZcComponent* owner_ = nullptr;
  std::vector<TZcComponent*> components_;
  std::vector<TZcComponent*> freeNotifies_;  // both directions of FreeNotification
  std::string name_;
  std::uint32_t state_ = 0;
};

}  // namespace zc
