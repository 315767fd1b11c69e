// TZcAbstractStatus: the base of the status displays that the protocol
// component reports to (first, in-between and last report of a file).
// Descendants supply the display; this headless part keeps the links.
#pragma once

#include "connection/ZcComponent.h"

namespace zc {

class TZcCustomProtocol;

enum class TPosition { poDesigned, poDefault, poScreenCenter };

class TZcAbstractStatus : public TZcComponent {
 public:
  explicit TZcAbstractStatus(TZcComponent* owner = nullptr) : TZcComponent(owner) {}

  TZcCustomProtocol* Protocol() const { return protocol_; }
  void SetProtocol(TZcCustomProtocol* protocol);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);

  virtual void UpdateDisplay(bool First, bool Last) = 0;

 protected:
  // Descendants: apply a changed value to their display when it exists.
  virtual void ApplyPosition() {}
  virtual void ApplyCtl3D() {}
  virtual void ApplyVisible() {}
  // Descendants take the values from their new display with this.
  void TakeDisplayValues(TPosition position, bool ctl3D, bool visible) {
    position_ = position;
    ctl3D_ = ctl3D;
    visible_ = visible;
  }
  void Notification(TZcComponent* component, TOperation operation) override;

 private:
  TZcCustomProtocol* protocol_ = nullptr;
  TPosition position_ = TPosition::poScreenCenter;
  bool ctl3D_ = true;
  bool visible_ = false;
};

}  // namespace zc
