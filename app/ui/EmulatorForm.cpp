/*
 * Shows the stored emulation as a list entry and writes the chosen index back as the setting, so
 * the order of the entries is the meaning of the number.
 */
#include "app/ui/EmulatorForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "app/Settings.h"

namespace zc {

TEmulatorForm::TEmulatorForm(QWidget* parent) : TOptionsDialog(parent, "Terminal Emulation", "emulation.html") {
  EmulatorTypes = new QComboBox(this);
  EmulatorTypes->setObjectName("EmulatorTypes");
  EmulatorTypes->addItems({"None", "ANSI", "VT52", "VT100"});
  // Index equals setting: 0 is None, 3 is VT100. A stored 7 shows as 1, ANSI.
  EmulatorTypes->setCurrentIndex(termcfg::TermEmulation <= 3 ? termcfg::TermEmulation : 1);
  auto* form = new QFormLayout;
  form->addRow("&Emulation:", EmulatorTypes);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  AddButtons(layout);
}

bool TEmulatorForm::Store() {
  if (EmulatorTypes->currentIndex() >= 0) termcfg::TermEmulation = static_cast<std::uint16_t>(EmulatorTypes->currentIndex());
  return true;
}

}  // namespace zc
