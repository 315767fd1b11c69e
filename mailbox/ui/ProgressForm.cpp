/*
 * Shows the core's progress state as one bar in a small fixed-size window. The constructor
 * registers the object both as frmProg and as the core's progress view, so it must outlive the
 * core's calls or withdraw, which the destructor does. Each showing works out the position anew
 * before the window appears.
 */
#include "mailbox/ui/ProgressForm.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace zc {

TfrmProg* frmProg = nullptr;

namespace {
QMargins FrameOf(const QWidget* w) {
  const QRect g = w->geometry(), f = w->frameGeometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}
}  // namespace

TfrmProg::TfrmProg(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmProg");
  setWindowTitle("Übertragungsstatus....");
  pbarProg = new QProgressBar(this);
  pbarProg->setObjectName("pbarProg");
  pbarProg->setRange(0, 100);
  pbarProg->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pbarProg);
  setFixedSize(275, 19);
  frmProg = this;
  SetProgressView(this);
}

TfrmProg::~TfrmProg() {
  // Both pointers are cleared only while they still name this object, so a window registered later
  // stays in place.
  if (ProgressView() == this) SetProgressView(nullptr);
  if (frmProg == this) frmProg = nullptr;
}

void TfrmProg::ProgressShown(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
  Place();
  show();
  raise();
}

void TfrmProg::Place() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect avail = s->availableGeometry();
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  // Not shown yet, the window has no frame: take its owner's.
  const QMargins frame = isVisible() ? FrameOf(this) : owner ? FrameOf(owner) : QMargins();
  // Placement reckons with the outer size, because move() positions the frame's corner and not the
  // client area's.
  const QSize outer = size().grownBy(frame);
  QRect r(avail.center() - QPoint(outer.width() / 2, outer.height() / 2), outer);  // centred on the screen
  // Not over the main window's status bar, where the line's messages stand:
  // below that window, else just above the bar.
  const QStatusBar* bar = owner ? owner->findChild<QStatusBar*>() : nullptr;
  if (bar && bar->isVisible()) {
    const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    if (r.intersects(barRect)) {
      // QRect::bottom() is the last row inside, hence the +1 here and below: with an owner ending
      // at 999 and the screen at 1039, a height of 40 still fits.
      const int below = owner->frameGeometry().bottom() + 1;
      if (below + r.height() <= avail.bottom() + 1)
        r.moveTop(below);
      else
        r.moveBottom(barRect.top() - 1);
    }
  }
  move(r.topLeft());
}

void TfrmProg::ProgressMoved(int position) { pbarProg->setValue(std::clamp(position, 0, 100)); }

void TfrmProg::ProgressHidden() { hide(); }

}  // namespace zc
