/*
 * Draws the core's progress state in a small window: the constructor registers it as the progress
 * view, and the core can then show, move and hide it through the three Progress methods.
 */
#include "mailbox/ui/ProgressForm.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace zc {

TfrmProg* frmProg = nullptr;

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
  // Another view may have been registered since; that one stays.
  if (ProgressView() == this) SetProgressView(nullptr);
  if (frmProg == this) frmProg = nullptr;
}

void TfrmProg::ProgressShown(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect r = s->availableGeometry();
    // On a free area of 1920 by 1040 the window of 275 by 19 goes to 822, 510.
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
}

void TfrmProg::ProgressMoved(int position) { pbarProg->setValue(std::clamp(position, 0, 100)); }

void TfrmProg::ProgressHidden() { hide(); }

}  // namespace zc
