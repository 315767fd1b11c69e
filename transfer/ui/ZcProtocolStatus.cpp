/*
 * Drives the status window through a transfer: the first report attaches, places and shows it,
 * later ones refresh its values, and the last hides it. The window can be destroyed along with the
 * parent it was given, so UpdateDisplay checks display_ and creates a new one when needed.
 */
#include "transfer/ui/ZcProtocolStatus.h"

#include <QApplication>
#include <QScreen>

#include "transfer/ZcProtocol.h"
#include "transfer/ui/StandardDisplay.h"

namespace zc {

TZcProtocolStatus::TZcProtocolStatus(TZcComponent* owner) : TZcAbstractStatus(owner) {
  CreateDisplay();
  // Reads display_, so CreateDisplay has to run first.
  TakeDisplayValues(TPosition::poScreenCenter, true, display_->isVisible());
}

TZcProtocolStatus::~TZcProtocolStatus() { DestroyDisplay(); }

TStandardDisplay* TZcProtocolStatus::Display() const { return display_.data(); }

void TZcProtocolStatus::CreateDisplay() {
  display_ = new TStandardDisplay();
  display_->SetProtocol(Protocol());
}

void TZcProtocolStatus::DestroyDisplay() {
  delete display_.data();
  display_ = nullptr;
}

void TZcProtocolStatus::BelongTo(QWidget* window) {
  if (display_->parentWidget() == window) return;
  // setParent without flags would reset them and turn the dialog into an embedded child. It also
  // hides the widget, so UpdateDisplay calls show afterwards.
  const Qt::WindowFlags flags = display_->windowFlags();
  display_->setParent(window, flags);
}

void TZcProtocolStatus::ApplyPosition() {
  if (display_ && Position() == TPosition::poScreenCenter)
    if (QScreen* s = display_->screen()) display_->move(s->availableGeometry().center() - display_->rect().center());
}

void TZcProtocolStatus::ApplyVisible() {
  if (display_) display_->setVisible(Visible());
}

void TZcProtocolStatus::UpdateDisplay(bool First, bool Last) {
  if (!display_) {
    // The window it belonged to has gone: a running file shows again.
    CreateDisplay();
    if (!Last) First = true;
  }
  if (First) {
    QWidget* owner = nullptr;
    if (OwnerWindowProc) {
      owner = OwnerWindowProc();
    } else {
      QWidget* modal = QApplication::activeModalWidget();
      // The display may itself be the active modal widget and must not become its own parent.
      owner = modal && modal != display_ ? modal : ownerWindow_.data();
    }
    BelongTo(owner);
    display_->SetProtocol(Protocol());
    ApplyPosition();
    display_->show();
  } else if (Last) {
    display_->hide();
    return;
  }
  if (TZcCustomProtocol* p = Protocol()) display_->UpdateValues(*p);
  display_->update();
}

}  // namespace zc
