/*
 * Shows the progress of a dial attempt in a small window: who is called, over which line, which
 * attempt, and a log of messages. TZcTapiStatus owns the window and passes it updates; a first
 * update opens and clears it, later ones add text, and a last one hides it. The window reads its
 * values from the TAPI device it points to.
 */
#include "connection/tapi/ui/TapiStatusDisplay.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/tapi/TapiDefs.h"

namespace zc {

TZcStandardTapiDisplay::TZcStandardTapiDisplay(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Anwahlstatus"));
  setFont(QFont(QStringLiteral("Arial")));
  auto* top = new QGridLayout;
  dpLabel1 = new QLabel(QStringLiteral("Status:"));
  dpDialing = new QLabel;
  dpUsing = new QLabel;
  dpAttempt = new QLabel;
  dpTotalAttempts = new QLabel;
  top->addWidget(dpLabel1, 0, 0);
  top->addWidget(dpDialing, 0, 1, 1, 3);
  top->addWidget(new QLabel(QStringLiteral("Benutze:")), 1, 0);
  top->addWidget(dpUsing, 1, 1, 1, 3);
  top->addWidget(new QLabel(QStringLiteral("Versuch:")), 2, 0);
  top->addWidget(dpAttempt, 2, 1);
  top->addWidget(new QLabel(QStringLiteral("von")), 2, 2);
  top->addWidget(dpTotalAttempts, 2, 3);
  auto* lower = new QVBoxLayout;
  for (auto& label : dpStat) {
    label = new QLabel;
    label->setMinimumWidth(320);
    lower->addWidget(label);
  }
  dpCancel = new QPushButton(QStringLiteral("Abbruch"));
  connect(dpCancel, &QPushButton::clicked, this, [this] { dpCancelClick(); });
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addLayout(lower);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(dpCancel);
  buttons->addStretch();
  all->addLayout(buttons);
  ClearLines();
}

// Also forgets the elapsed line, so the first message of a new call can't overwrite one from the
// call before.
void TZcStandardTapiDisplay::ClearLines() {
  for (QLabel* l : dpStat) l->clear();
  linesInUse_ = 0;
  elapsedLine_ = false;
}

void TZcStandardTapiDisplay::AddLine(const std::string& text) {
  ++linesInUse_;
  // The log holds nine lines. The tenth message moves the texts of labels 1 to 8 up to 0 to 7,
  // sets the count back to 9 and goes into label 8.
  if (linesInUse_ > 9) {
    for (int i = 0; i < 8; ++i) dpStat[static_cast<std::size_t>(i)]->setText(dpStat[static_cast<std::size_t>(i) + 1]->text());
    linesInUse_ = 9;
  }
  dpStat[static_cast<std::size_t>(linesInUse_ - 1)]->setText(QString::fromStdString(text));
}

// Rewrites the newest log line instead of adding one, so a repeating message counts seconds in
// place. With an empty log there is nothing to rewrite, and the text is added as it is.
void TZcStandardTapiDisplay::UpdateElapsed(const std::string& text) {
  if (linesInUse_ == 0) {
    AddLine(text);
    return;
  }
  std::string line = text + "[elapsed seconds: " + std::to_string(TapiDevice ? TapiDevice->Seconds() : 0) + "]";
  dpStat[static_cast<std::size_t>(linesInUse_ - 1)]->setText(QString::fromStdString(line.substr(0, 255)));
}

void TZcStandardTapiDisplay::UpdateValues(TZcCustomTapiDevice* device, std::int32_t, std::int32_t message,
                                          std::int32_t param1, std::int32_t, std::int32_t) {
  if (!device) return;
  dpDialing->setText(QString::fromStdString(device->Number()));
  dpUsing->setText(QString::fromStdString(device->SelectedDevice()));
  if (device->Outgoing()) {
    dpAttempt->setText(QString::number(device->Attempt()));
    dpTotalAttempts->setText(QString::number(device->MaxAttempts));
  } else {
    dpAttempt->setText(QStringLiteral("1"));
    dpTotalAttempts->setText(QStringLiteral("1"));
  }
  bool repeat = false;
  // Two messages recur while time passes: the call proceeding and the wait before a redial. Device
  // state and message parameter must agree, so another message arriving in the same state still
  // gets a line of its own.
  const bool proceeding = device->State() == tlsProceeding &&
                          static_cast<std::uint32_t>(param1) == tapi::LINECALLSTATE_PROCEEDING;
  const bool waiting = device->State() == tlsWaitRedial && param1 == tsWaitRetry;
  if (proceeding || waiting) {
    // The first such message adds a line and sets the flag; those directly after it update that
    // line. Any other message clears the flag, so the next proceeding message starts a new line.
    repeat = elapsedLine_;
    elapsedLine_ = true;
  } else {
    elapsedLine_ = false;
  }
  std::string text = device->StatusMsg(message, param1);
  if (repeat)
    UpdateElapsed(text);
  else
    AddLine(text);
}

void TZcStandardTapiDisplay::dpCancelClick() {
  // Only asks the device to cancel. The window stays open until the last update hides it.
  if (TapiDevice) TapiDevice->CancelCall();
}

TZcTapiStatus::TZcTapiStatus(TZcComponent* owner) : TZcAbstractTapiStatus(owner) {
  CreateDisplay();
  SetVisible(display_->isVisible());
}

TZcTapiStatus::~TZcTapiStatus() { DestroyDisplay(); }

void TZcTapiStatus::CreateDisplay() {
  // Created without a parent, so Qt does not delete it; DestroyDisplay has to.
  display_ = new TZcStandardTapiDisplay;
  display_->TapiDevice = TapiDevice();
}

void TZcTapiStatus::DestroyDisplay() {
  delete display_;
  // The null pointer makes later calls to ApplyVisible and UpdateDisplay do nothing.
  display_ = nullptr;
}

void TZcTapiStatus::ApplyVisible() {
  if (display_) display_->setVisible(Visible());
}

void TZcTapiStatus::UpdateDisplay(bool first, bool last, std::int32_t device, std::int32_t message,
                                  std::int32_t param1, std::int32_t param2, std::int32_t param3) {
  if (!display_) return;
  // Checked before last, so an update marked as both opens the window. The device pointer is set
  // again here because the device may have changed since the window was made. The message that
  // comes with a first or last update is not logged.
  if (first) {
    display_->TapiDevice = TapiDevice();
    display_->ClearLines();
    display_->dpLabel1->setText(QStringLiteral("Dialing:"));
    display_->show();
    return;
  }
  if (last) {
    display_->hide();
    return;
  }
  display_->UpdateValues(TapiDevice(), device, message, param1, param2, param3);
}

}  // namespace zc
