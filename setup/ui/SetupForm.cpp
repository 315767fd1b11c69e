/*
 * Shows a screen-sized gradient with a shadowed title and opens the wizard from a timer.
 * FormCreate sizes the window and chooses the number of bands, and resizeEvent keeps the gradient
 * as large as the window. SetInstForm has to come before the timer fires, otherwise the window
 * closes without a wizard.
 */
#include "setup/ui/SetupForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "setup/ui/GradientFill.h"
#include "setup/ui/InstForm.h"

namespace zc::setup {

int ColoursForDepth(int depth) { return depth >= 9 ? 64 : depth <= 4 ? 1 : 16; }

TSetupForm::TSetupForm(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("ZubTerm-Installation"));
  GradientFill = new TGradientFill(this);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(32);
  font.setBold(true);
  font.setItalic(true);
  // Siblings created later lie on top: both labels above the gradient, and the white one, created
  // last, above its black shadow.
  labSetupName2 = new QLabel(this);
  labSetupName1 = new QLabel(this);
  for (QLabel* l : {labSetupName2, labSetupName1}) {
    l->setFont(font);
    l->setAttribute(Qt::WA_TranslucentBackground);
  }
  labSetupName2->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  labSetupName1->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  labSetupName2->move(16, 16);
  labSetupName1->move(12, 20);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TSetupForm::FormCreate() {
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    resize(s->geometry().size());
    GradientFill->SetNumberOfColors(static_cast<std::uint8_t>(ColoursForDepth(s->depth())));
  }
}

void TSetupForm::SetTitle(const QString& title) {
  for (QLabel* l : {labSetupName2, labSetupName1}) {
    l->setText(title);
    l->adjustSize();
  }
}

void TSetupForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  GradientFill->setGeometry(rect());
}

void TSetupForm::Timer1Timer() {
  // The timer repeats, and exec() runs its own event loop; without the stop it would fire again
  // while the wizard is open.
  Timer1->stop();
  if (instForm_) instForm_->exec();
  close();
}

}  // namespace zc::setup
