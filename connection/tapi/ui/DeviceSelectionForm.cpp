/*
 * Lets the user pick a telephony line or a direct serial port and turns the choice into a mode, a
 * port number and a device name. The caller sets those public fields before showing the dialog to
 * preselect an entry, and reads them back once it is accepted; cancelling leaves them as they
 * were.
 */
#include "connection/tapi/ui/DeviceSelectionForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection/tapi/TapiLoader.h"
#include "connection/port/ZcPort.h"

namespace zc {

namespace {
// Both the prefix that marks a direct port and the text before its number; the OK handler relies
// on its length of 13.
const std::string kDirect = "Direct to COM";
}  // namespace

TDeviceSelectionForm::TDeviceSelectionForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Device Selection"));
  dsfComboBox = new QComboBox;
  dsfOkBitBtn = new QPushButton(QStringLiteral("OK"));
  dsfCancelBitBtn = new QPushButton(QStringLiteral("Cancel"));
  connect(dsfOkBitBtn, &QPushButton::clicked, this, [this] { dsfOkBitBtnClick(); });
  connect(dsfCancelBitBtn, &QPushButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(dsfOkBitBtn);
  buttons->addWidget(dsfCancelBitBtn);
  auto* all = new QVBoxLayout(this);
  all->addWidget(dsfComboBox);
  all->addLayout(buttons);
}

// Filling never processes messages: the form must not close under it.
void TDeviceSelectionForm::AddComPorts() {
  for (int n = 1; n <= 16; ++n)
    if (IsPortAvailable(n)) deviceList_.push_back(kDirect + std::to_string(n));
}

void TDeviceSelectionForm::AddTapiLines() {
  for (auto& name : TapiLineNames()) deviceList_.push_back(std::move(name));
}

// Telephony lines come before ports. Each call appends to the list without clearing it first.
void TDeviceSelectionForm::FillDeviceList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (ShowTapiDevices) AddTapiLines();
  AddComPorts();
  QApplication::restoreOverrideCursor();
}

void TDeviceSelectionForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The list is built on the first showing only; later ones keep the entries and the current
  // selection.
  if (filled_) return;
  FillDeviceList();
  dsfComboBox->clear();
  for (const auto& d : deviceList_) dsfComboBox->addItem(QString::fromStdString(d));
  const std::string want = TapiMode != tmOff ? DeviceName : kDirect + std::to_string(ComNumber);
  // A wanted device that is not in the list gives index -1, which leaves nothing selected.
  dsfComboBox->setCurrentIndex(dsfComboBox->findText(QString::fromStdString(want)));
  filled_ = true;
}

void TDeviceSelectionForm::dsfOkBitBtnClick() {
  DeviceName = dsfComboBox->currentText().toStdString();
  if (DeviceName.find(kDirect) != std::string::npos) {
    TapiMode = tmOff;
    // Skips the 13 characters of the prefix: "Direct to COM3" gives 3.
    ComNumber = static_cast<std::uint8_t>(std::atoi(DeviceName.c_str() + 13));
  } else {
    TapiMode = tmAuto;
    ComNumber = 0;
  }
  accept();
}

}  // namespace zc
