#include "app/ui/ComSelectForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "connection/ZcComPort.h"

namespace zc {

namespace {
std::function<std::string()> gChooser;
}

TComSelectForm::TComSelectForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Ungültige Schnittstelle");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Die eingestellte serielle Schnittstelle existiert nicht!", this));
  layout->addWidget(new QLabel("Bitte wählen Sie eine andere Schnittstelle:", this));
  auto* group = new QGroupBox("Schnittstellen:", this);
  auto* grid = new QHBoxLayout(group);
  bool checked = false;
  for (int n = 1; n <= 8; ++n) {
    auto* b = new QRadioButton(QString("COM%1").arg(n), group);
    b->setObjectName(QString("Com%1Btn").arg(n));
    const bool available = PortAvailable(n);
    b->setEnabled(available);
    if (available && !checked) {
      b->setChecked(true);
      checked = true;
    }
    grid->addWidget(b);
    ComBtn[static_cast<std::size_t>(n)] = b;
  }
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  OkBtn = new QPushButton("OK", this);
  AbortBtn = new QPushButton("Abbruch", this);
  OkBtn->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(AbortBtn);
  layout->addLayout(buttons);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(AbortBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TComSelectForm::PortAvailable(int n) {
  try {
    TZcComPort probe;
    probe.SetComNumber(static_cast<std::uint16_t>(n));
    probe.SetOpen(true);
    probe.SetOpen(false);
    return true;
  } catch (...) {
    return false;
  }
}

std::string TComSelectForm::SelectedPort() const {
  for (int n = 1; n <= 8; ++n)
    if (ComBtn[static_cast<std::size_t>(n)]->isChecked()) return "COM" + std::to_string(n);
  return "COM1";
}

void TComSelectForm::SetChooserHandler(std::function<std::string()> handler) { gChooser = std::move(handler); }

std::string TComSelectForm::Choose(QWidget* parent) {
  if (gChooser) return gChooser();
  TComSelectForm form(parent);
  return form.exec() == QDialog::Accepted ? form.SelectedPort() : std::string();
}

}  // namespace zc
