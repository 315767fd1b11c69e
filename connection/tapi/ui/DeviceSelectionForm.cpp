#include "connection/tapi/ui/DeviceSelectionForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "connection/tapi/TapiLoader.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"

namespace zc {

namespace {
const std::string kDirect = "Direct to COM";
void IgnoreLineEvents(std::uint32_t, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                      std::uintptr_t) {}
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
  tapi::HLINEAPP app = 0;
  try {
    std::uint32_t devices = 0;
    CheckException(nullptr, TapiLineInitialize(&app, nullptr, &IgnoreLineEvents, "", &devices));
    for (std::uint32_t id = 0; id < (devices & 0xFFFF); ++id) {
      std::uint32_t version = 0;
      char ext[16];
      if (TapiNegotiateAPIVersion(app, id, tapi::TAPI_VERSION, tapi::TAPI_VERSION, &version, ext) != 0) continue;
      tapi::LINEDEVCAPS* caps = nullptr;
      CheckException(nullptr, TapiGetDevCaps(app, id, version, 0, caps));
      if (!caps) break;
      std::string name = TapiRecordText(caps, caps->dwLineNameOffset, caps->dwLineNameSize & 0xFF);
      std::free(caps);
      deviceList_.push_back(name.empty() ? "<noname>" : name);
    }
  } catch (...) {
    // Without telephony the list keeps what it has.
  }
  TapiLineShutdown(app);
}

void TDeviceSelectionForm::FillDeviceList() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (ShowTapiDevices) AddTapiLines();
  AddComPorts();
  QApplication::restoreOverrideCursor();
}

void TDeviceSelectionForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (filled_) return;
  FillDeviceList();
  dsfComboBox->clear();
  for (const auto& d : deviceList_) dsfComboBox->addItem(QString::fromStdString(d));
  const std::string want = TapiMode != tmOff ? DeviceName : kDirect + std::to_string(ComNumber);
  dsfComboBox->setCurrentIndex(dsfComboBox->findText(QString::fromStdString(want)));
  filled_ = true;
}

void TDeviceSelectionForm::dsfOkBitBtnClick() {
  DeviceName = dsfComboBox->currentText().toStdString();
  if (DeviceName.find(kDirect) != std::string::npos) {
    TapiMode = tmOff;
    ComNumber = static_cast<std::uint8_t>(std::atoi(DeviceName.c_str() + 13));
  } else {
    TapiMode = tmAuto;
    ComNumber = 0;
  }
  accept();
}

}  // namespace zc
