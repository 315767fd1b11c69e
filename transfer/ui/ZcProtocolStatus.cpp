/*
 * Owns the status window and passes the protocol's reports on to it. A first report binds the
 * current protocol and shows the window, later ones refresh the values, and the last hides it
 * without a refresh.
 */
#include "transfer/ui/ZcProtocolStatus.h"

#include <QScreen>

#include "transfer/ZcProtocol.h"
#include "transfer/ui/StandardDisplay.h"

namespace zc {

TZcProtocolStatus::TZcProtocolStatus(TZcComponent* owner) : TZcAbstractStatus(owner) {
  CreateDisplay();
  // Reads the window's visibility, so CreateDisplay must have run.
  TakeDisplayValues(TPosition::poScreenCenter, true, display_->isVisible());
}

TZcProtocolStatus::~TZcProtocolStatus() { DestroyDisplay(); }

void TZcProtocolStatus::CreateDisplay() {
  display_ = std::make_unique<TStandardDisplay>();
  display_->SetProtocol(Protocol());
}

void TZcProtocolStatus::DestroyDisplay() { display_.reset(); }

void TZcProtocolStatus::ApplyPosition() {
  if (display_ && Position() == TPosition::poScreenCenter)
    if (QScreen* s = display_->screen()) display_->move(s->availableGeometry().center() - display_->rect().center());
}

void TZcProtocolStatus::ApplyVisible() {
  if (display_) display_->setVisible(Visible());
}

void TZcProtocolStatus::UpdateDisplay(bool First, bool Last) {
  if (!display_) return;
  // First wins when both flags are set: the window is shown and filled.
  if (First) {
    display_->SetProtocol(Protocol());
    display_->show();
  } else if (Last) {
    display_->hide();
    return;
  }
  if (TZcCustomProtocol* p = Protocol()) display_->UpdateValues(*p);
  display_->update();
}

}  // namespace zc
